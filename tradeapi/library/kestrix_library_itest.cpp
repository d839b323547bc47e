// libkestrix.so as a host sees it: both libraries registered with qavix-regsvr in a registry
// file of the test's own, KX_API made by ProgID on the test's loop, and a session with the test
// trading server through dispatch calls only.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_server.h"

namespace {

using namespace platform::com;

constexpr DispId kLogin = 2, kLogout = 22, kGetServerList = 1, kLoggedIn = 57;

class KestrixLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QAVIX_COM_REGISTRY", (dir_ / "components.ini").c_str(), 1);
    ::setenv("DRAVEL_LIBRARY_DIR", dir_.path().c_str(), 1);
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    testing_support::WriteFile(
        dir_ / "servers.api.ini",
        "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server_.Port()) +
            "\nAlias=Test server\nInterfaceEntryPoint=/interface\nVersionEntryPoint=/version\n");
  }
  void TearDown() override {
    ::unsetenv("QAVIX_COM_REGISTRY");
    ::unsetenv("DRAVEL_LIBRARY_DIR");
  }
  int RegSvr(const std::string& args) {
    return std::system((std::string(QAVIX_REGSVR) + " " + args + " >/dev/null 2>&1").c_str());
  }
  Variant Call(IDispatch* api, DispId id, std::vector<Variant> args = {},
               InvokeKind kind = InvokeKind::kMethod) {
    Variant result;
    EXPECT_EQ(api->Invoke(id, kind, Args(args.data(), args.size()), &result), S_OK);
    return result;
  }

  testing_support::TempDir dir_{"kestrixlib"};
  testing_support::TTradeServer server_;
  platform::EpollEventLoop loop_;
};

TEST_F(KestrixLibraryTest, RegisteredApiLogsOnAndOffByDispatch) {
  ASSERT_EQ(RegSvr(DRAVEL_LIBRARY), 0);
  ASSERT_EQ(RegSvr(KESTRIX_LIBRARY), 0);
  Guid clsid;
  ASSERT_EQ(clsidFromString("Kestrix.KX_API", &clsid), S_OK);
  ComPtr<IDispatch> api;
  ASSERT_EQ(createInstance(clsid, &api, kInProcess), S_OK);
  ComPtr<IDispatch> other;
  ASSERT_EQ(createInstance(clsid, &other, kInProcess), S_OK);
  EXPECT_NE(api.get(), other.get()) << "every creation makes a new object";
  other.reset();

  ComString list;
  Call(api.get(), kGetServerList).toString(&list);
  EXPECT_EQ(list.str(),
            "<?xml version=\"1.0\"?>\r\n<servers>\r\n   <server id=\"0\" alias=\"Test server\"/>"
            "\r\n</servers>");

  std::int32_t result = -1;
  Call(api.get(), kLogin, {Variant("trader"), Variant("secret"), Variant(std::int32_t(0))})
      .toInt32(&result);
  EXPECT_EQ(result, 0);
  bool loggedIn = false;
  Call(api.get(), kLoggedIn, {}, InvokeKind::kPropertyGet).toBool(&loggedIn);
  EXPECT_TRUE(loggedIn);
  EXPECT_EQ(server_.Trading().LogonSessions().size(), 1u);
  EXPECT_EQ(server_.Trading().MailboxSessions().size(), 1u);

  Call(api.get(), kLogout).toInt32(&result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(server_.Trading().LogonSessions().empty());
  EXPECT_TRUE(server_.Trading().MailboxSessions().empty());
  Call(api.get(), kLoggedIn, {}, InvokeKind::kPropertyGet).toBool(&loggedIn);
  EXPECT_FALSE(loggedIn);
}

}  // namespace
