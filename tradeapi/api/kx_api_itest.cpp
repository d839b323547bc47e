// KX_API against the test trading server, with Dravel's classes offered in this process: the
// logon sequence and its failures, the local copy as fallback, the session's guards, time-outs,
// events on the creating thread, and no secret in any message-list text.
#include "tradeapi/api/kx_api.h"

#include <stdlib.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "testing/support/temp_dir.h"
#include "testing/tradeserver/trade_server.h"
#include "tradecore/core/core.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/settings_container.h"

namespace kestrix {
namespace {

using testing_support::TTradeReply;

class KXApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    using platform::com::makeClassFactory;
    platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer,
                                       makeClassFactory<dravel::TDataReceiverContainer>());
    platform::com::registerClassObject(dravel::CLSID_StringContainer,
                                       makeClassFactory<dravel::TStringContainer>());
    platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
    platform::com::registerClassObject(dravel::CLSID_SettingsContainer,
                                       makeClassFactory<dravel::TSettingsContainer>());
  }
  void SetUp() override {
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    ::setenv("DRAVEL_LIBRARY_DIR", dir_.path().c_str(), 1);
    NewProcess();
    WriteServers("");
    std::string error;
    api_ = TKX_API::Create(&error);
    ASSERT_TRUE(api_) << error;
  }
  void TearDown() override {
    if (api_) api_->Finalize();
    api_.reset();
    ::unsetenv("DRAVEL_LIBRARY_DIR");
    ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
    dravel::TRegistries::Instance().Reset();
  }
  // Dravel's state as in a fresh process: its own shared registries (no cached documents, no
  // shared sessions) and no session.
  void NewProcess() {
    static int counter = 0;
    std::string suffix = "kxapi" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    ::setenv("DRAVEL_REGISTRY_SUFFIX", suffix.c_str(), 1);
    dravel::TRegistries::Instance().Reset();
    dravel::TSessionState::Instance().Reset();
  }
  void WriteServers(const std::string& extra) {
    testing_support::WriteFile(dir_ / "servers.api.ini",
                               "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server_.Port()) +
                                   "\nAlias=Test\nInterfaceEntryPoint=/interface\n"
                                   "VersionEntryPoint=/version\n" +
                                   extra);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    std::int32_t count = 0;
    api_->Containers().messages->get_Count(&count);
    for (std::int32_t i = 0; i < count; ++i) {
      dravel::ComPtr<dravel::IMsgItem> item;
      api_->Containers().messages->get_List(i, &item);
      platform::com::ComString text;
      item->get_EventDetail(0, &text);
      out.push_back(text.str());
    }
    return out;
  }
  bool Logged(const std::string& text) {
    for (const auto& m : Messages())
      if (m == text) return true;
    return false;
  }

  testing_support::TempDir dir_{"kxapi"};
  testing_support::TTradeServer server_;
  platform::ManualClock clock_;
  platform::EpollEventLoop loop_{clock_};
  platform::com::ComPtr<TKX_API> api_;
};

TEST_F(KXApiTest, LogonOutcomes) {
  struct Case {
    const char* name;
    std::function<void(testing_support::TTradeServer&)> script;
    std::string password;
    std::int32_t server;
    ERRORS result;
    TProtocolKind kind;
  } cases[] = {
      {"logged on through the interface document", nullptr, "secret", 0, NO_ERROR,
       kInterfaceDocument},
      {"server index beyond the list", nullptr, "secret", 1, INVALID_SERVER_INDEX, kNoDocument},
      {"negative server index", nullptr, "secret", -1, INVALID_SERVER_INDEX, kNoDocument},
      {"wrong password (code -1)", nullptr, "wrong", 0, WRONG_PASSWORD, kInterfaceDocument},
      {"error code 200",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<error code='200' message='x'/>")); },
       "secret", 0, WRONG_PASSWORD, kInterfaceDocument},
      {"another error code",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<error code='7' message='x'/>")); },
       "secret", 0, UNKNOWN_ERROR, kInterfaceDocument},
      {"status 403 on the logon",
       [](auto& s) { s.Script("/logon", TTradeReply::Status(403)); }, "secret", 0,
       WRONG_PASSWORD, kInterfaceDocument},
      {"no interface document: the version document",
       [](auto& s) { s.Script("/interface", TTradeReply::Status(404)); }, "secret", 0, NO_ERROR,
       kVersionDocument},
      {"interface fails, no local copy",
       [](auto& s) { s.Script("/interface", TTradeReply::Status(500)); }, "secret", 0,
       HTTP_ERROR, kNoDocument},
      {"unexpected logon reply",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<hello/>")); }, "secret", 0,
       XML_CONTENT_ERROR, kInterfaceDocument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "servers");
    NewProcess();
    api_->Server().protocolKind = kNoDocument;
    std::size_t requests = server_.Requests().size();
    if (c.script) c.script(server_);
    EXPECT_EQ(api_->Login("trader", c.password, c.server), c.result);
    EXPECT_EQ(api_->LoggedIn(), c.result == NO_ERROR);
    EXPECT_FALSE(api_->LoginInProgress());
    EXPECT_EQ(api_->Server().protocolKind, c.kind);
    if (c.result == INVALID_SERVER_INDEX) EXPECT_EQ(server_.Requests().size(), requests);
    if (c.result == NO_ERROR) {
      EXPECT_EQ(api_->Login("trader", "secret", 0), ALREADY_LOGGED_ERROR);
      EXPECT_EQ(api_->Logout(), NO_ERROR);
    }
    EXPECT_EQ(api_->Logout(), NOT_LOGGED_ERROR);
    EXPECT_TRUE(server_.Trading().LogonSessions().empty());
    EXPECT_TRUE(server_.Trading().MailboxSessions().empty());
  }
}

TEST_F(KXApiTest, UnreachableDocumentsFallBackToTheUsersLocalCopy) {
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "servers/127.0.0.1/interface-trader.xml"));
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(Logged("Interface data loaded from local copy."));
  EXPECT_EQ(api_->URLList().Source(), "interface");
  ASSERT_EQ(api_->Logout(), NO_ERROR);

  // A torn copy is refused, and the logon fails as the server's error says.
  testing_support::WriteFile(dir_ / "servers/127.0.0.1/interface-trader.xml",
                             "<?xml version=\"1.0\" ?><trading-system-interface><appl");
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  EXPECT_FALSE(Logged("Interface data loaded from local copy."));

  // The version document's copy, when the interface is missing and the version unreachable.
  NewProcess();
  server_.Script("/interface", TTradeReply::Status(404));
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  NewProcess();
  server_.Script("/interface", TTradeReply::Status(404));
  server_.Script("/version", TTradeReply::Status(500));
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(Logged("Version data loaded from local copy."));
  EXPECT_EQ(api_->Server().protocolKind, kVersionDocument);
}

TEST_F(KXApiTest, ASecondLoginWhileOneRunsIsRefused) {
  server_.Script("/getData", TTradeReply{.body = "<all idseq='0' idbrc='-1'/>", .delayMs = 300});
  ERRORS second = NO_ERROR;
  bool inProgress = false;
  loop_.post([&] {
    inProgress = api_->LoginInProgress();
    second = api_->Login("trader", "secret", 0);
  });
  EXPECT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(inProgress);
  EXPECT_EQ(second, LOGIN_IN_PROGRESS);
  EXPECT_TRUE(api_->LoggedIn());
}

TEST_F(KXApiTest, ATradingStateThatNeverComesEndsTheLogonByItsTimeOut) {
  WriteServers("CommandTimeout=5\n");
  server_.Script("/getData", TTradeReply{.body = "<all/>", .delayMs = 20000});
  std::thread mover([this] {
    // Once the request is at the server, the client's clock moves past the time-out.
    for (int i = 0; i < 500 && server_.Requests("/getData").empty(); ++i)
      server_.WaitForRequests(server_.Requests().size() + 1, std::chrono::milliseconds(20));
    clock_.advance(std::chrono::seconds(6));
    loop_.post([] {});
  });
  EXPECT_EQ(api_->Login("trader", "secret", 0), TIMEOUT_ERROR);
  mover.join();
  EXPECT_TRUE(Logged("Command Timeout (5000 ms) expired."));
  EXPECT_FALSE(api_->LoggedIn());
  EXPECT_EQ(api_->Pool().Unfinished(), 0u);
  EXPECT_EQ(server_.Requests("/logoff").size(), 1u) << "the half-made session is ended";
}

TEST_F(KXApiTest, NoSecretInAnyMessageText) {
  server_.Script("/getData", TTradeReply::Status(500));
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  std::filesystem::remove_all(dir_ / "servers");
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  std::string session = dravel::TSessionState::Instance().Session(dravel::kLogonSession);
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("secret"), std::string::npos) << m;
    EXPECT_EQ(m.find(session), std::string::npos) << m;
  }
}

TEST_F(KXApiTest, EventsReachTheOneSinkOnTheCreatingThread) {
  std::vector<std::pair<platform::com::DispId, std::thread::id>> seen;
  auto sink = platform::com::make<platform::com::EventSink>(
      [&](platform::com::DispId id, platform::com::Args) {
        seen.emplace_back(id, std::this_thread::get_id());
      });
  EXPECT_EQ(api_->UnSetMsgRefresh(), INTERFACE_NOT_SET_ERROR);
  EXPECT_EQ(api_->SetMsgRefresh(sink->unknown()), NO_ERROR);
  EXPECT_EQ(api_->SetMsgRefresh(sink->unknown()), INTERFACE_ALREADY_SET_ERROR);
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  // Every message-list line of the logon became one OnNewServerMessage, in order, here.
  ASSERT_FALSE(seen.empty());
  for (auto& [id, thread] : seen) {
    EXPECT_EQ(id, kOnNewServerMessage);
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(seen.size(), Messages().size());
  EXPECT_EQ(api_->UnSetMsgRefresh(), NO_ERROR);
  EXPECT_EQ(api_->UnSetMsgRefresh(), INTERFACE_NOT_SET_ERROR);
}

}  // namespace
}  // namespace kestrix
