// Out-of-process tests: the stand-in server program is started on demand through the registry,
// serves two client processes at once, delivers events in order, refuses what is malformed, and
// ends after its last object is released.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/com/com_test_support.h"
#include "platform/com/connection_point.h"
#include "platform/com/remote.h"
#include "platform/com/wire.h"
#include "platform/ipc/local_socket.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::com {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class RemoteTest : public ComEnvironment {
 protected:
  void SetUp() override {
    ComEnvironment::SetUp();
    // The server program detaches from its starter; as sub-reaper this test still reaps it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string cmd = std::string(QAVIX_STANDIN_SERVER) + " --regserver";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  ComPtr<IDispatch> create() {
    Guid clsid;
    EXPECT_EQ(clsidFromString("Qavix.StandIn.1", &clsid), S_OK);
    ComPtr<IDispatch> obj;
    HRESULT hr = createInstance(clsid, &obj, kLocalServer);
    EXPECT_EQ(hr, S_OK) << resultName(hr);
    return obj;
  }
  Variant call(const ComPtr<IDispatch>& obj, const std::string& name,
               std::vector<Variant> args = {}) {
    Variant r;
    HRESULT hr = invokeByName(obj.get(), name, args, &r);
    EXPECT_EQ(hr, S_OK) << name << ": " << resultName(hr);
    return r;
  }
  // Waits for the server process to end; returns its exit status or -1.
  int waitForExit(pid_t pid) {
    int status = -1;
    bool ended = loop_.pumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s);
    return ended ? status : -1;
  }

  // Creates an object, checks worker events, starts endless ones and dies without releasing.
  static void crashingClient(int pipeFd) {
    EpollEventLoop loop;
    ComPtr<IDispatch> obj;
    if (createInstance(kStandIn, &obj, kLocalServer) != S_OK) ::_exit(1);
    auto sink = make<RecordingSink>();
    if (!adviseSink(obj, sink->unknown())) ::_exit(5);
    Variant n(300), pid;
    invokeByName(obj.get(), "ProcessId", {}, &pid, InvokeKind::kPropertyGet);
    invokeByName(obj.get(), "FireFromWorker", Args(&n, 1), nullptr);
    if (!loop.pumpUntil([&] { return sink->events.size() == 300; }, 10s)) ::_exit(2);
    for (int i = 0; i < 300; ++i) {
      if (sink->events[i].args[0] != Variant(i + 1)) ::_exit(3);
    }
    // Endless worker events, then the client dies without releasing anything.
    Variant many(100'000'000);
    invokeByName(obj.get(), "FireFromWorker", Args(&many, 1), nullptr);
    loop.pumpUntil([&] { return sink->events.size() > 310; }, 10s);
    std::int32_t serverPid = *pid.get<std::int32_t>();
    [[maybe_unused]] auto w = ::write(pipeFd, &serverPid, sizeof serverPid);
    ::_exit(0);
  }

  EpollEventLoop loop_;
};

TEST_F(RemoteTest, StartsTheServerCallsByNameAndIdAndPassesErrors) {
  auto obj = create();
  ASSERT_TRUE(obj);
  Variant pid = call(obj, "ProcessId");
  ASSERT_TRUE(pid.get<std::int32_t>());
  pid_t server = *pid.get<std::int32_t>();
  EXPECT_NE(server, ::getpid());
  EXPECT_EQ(call(obj, "Add", {Variant(40), Variant(2)}), Variant(42));
  Variant r;
  Variant args[] = {Variant(1), Variant(2)};
  EXPECT_EQ(obj->Invoke(1, InvokeKind::kMethod, args, &r), S_OK);  // by DISPID
  EXPECT_EQ(r, Variant(3));
  for (const Variant& v :
       {Variant(ComString()), Variant(""), Variant(ByteArray{1, 2, 3}), Variant(Date{45000.25}),
        Variant(std::int64_t{1} << 40), Variant(VariantArray{Variant(true), Variant("x")})}) {
    EXPECT_EQ(call(obj, "Echo", {v}), v) << v.describe();
  }
  DispId id = 0;
  EXPECT_EQ(obj->GetIDsOfNames("nothing", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(obj->Invoke(99, InvokeKind::kMethod, {}, nullptr), DISP_E_MEMBERNOTFOUND);
  Variant text("remote boom");
  EXPECT_EQ(invokeByName(obj.get(), "Fail", Args(&text, 1), nullptr), E_FAIL);
  auto info = takeErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "StandIn");
  EXPECT_EQ(info->description, "remote boom");
  // Objects do not cross processes.
  auto sink = make<RecordingSink>();
  Variant object(ComPtr<IUnknown>(sink->unknown()));
  EXPECT_EQ(invokeByName(obj.get(), "Echo", Args(&object, 1), &r), DISP_E_TYPEMISMATCH);
  // A malformed request closes only that connection.
  std::string error;
  ipc::BlockingClient raw;
  ASSERT_TRUE(raw.connect(endpointForClass(kStandIn), &error)) << error;
  ASSERT_TRUE(raw.send(2, "bad", &error));
  ipc::Frame f;
  EXPECT_FALSE(raw.receive(f, 10'000, &error));
  EXPECT_EQ(error, "peer closed the connection");
  EXPECT_EQ(call(obj, "Add", {Variant(2), Variant(2)}), Variant(4));

  obj.reset();
  int status = waitForExit(server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RemoteTest, TwoClientProcessesShareOneServerWhichEndsAfterTheLastRelease) {
  auto mine = create();
  ASSERT_TRUE(mine);
  pid_t server = *call(mine, "ProcessId").get<std::int32_t>();
  // A second client process, with its own loop and sink.
  pid_t child = ::fork();
  if (child == 0) {
    int rc = 1;
    // A fresh thread with its own loop: the fixture's epoll instance is shared with the parent.
    std::thread([&] {
      EpollEventLoop loop;
      ComPtr<IDispatch> obj;
      if (createInstance(kStandIn, &obj, kLocalServer) == S_OK) {
        auto sink = make<RecordingSink>();
        if (!adviseSink(obj, sink->unknown())) ::_exit(5);
        Variant n(500), pid;
        invokeByName(obj.get(), "Fire", Args(&n, 1), nullptr);
        invokeByName(obj.get(), "ProcessId", {}, &pid, InvokeKind::kPropertyGet);
        bool inOrder = sink->events.size() == 501;
        for (int i = 0; inOrder && i < 500; ++i)
          inOrder = sink->events[i].args[0] == Variant(i + 1);
        if (inOrder && pid == Variant(static_cast<std::int32_t>(server))) rc = 0;
      }
    }).join();
    ::_exit(rc);
  }
  auto sink = make<RecordingSink>();
  ASSERT_NE(adviseSink(mine, sink->unknown()), 0u);
  call(mine, "Fire", {Variant(1000)});
  // Events caused by a call reach the sink before the call returns, in order.
  ASSERT_EQ(sink->events.size(), 1001u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sink->events[i].args[0], Variant(i + 1));
  EXPECT_EQ(sink->events[1000].args[0], Variant("fired 1000"));
  int status = -1;
  ASSERT_TRUE(loop_.pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The server is still serving this client.
  EXPECT_EQ(::waitpid(server, &status, WNOHANG), 0);
  EXPECT_EQ(call(mine, "Add", {Variant(1), Variant(1)}), Variant(2));
  mine.reset();
  status = waitForExit(server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RemoteTest, WorkerEventsArriveInOrderAndACrashedClientsObjectIsReleased) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  pid_t child = ::fork();
  if (child == 0) {
    // A fresh thread with its own loop: the fixture's epoll instance is shared with the parent.
    std::thread([&] { crashingClient(pipeFds[1]); }).join();
    ::_exit(4);
  }
  ::close(pipeFds[1]);
  std::int32_t server = 0;
  ASSERT_EQ(::read(pipeFds[0], &server, sizeof server), static_cast<ssize_t>(sizeof server));
  ::close(pipeFds[0]);
  int status = -1;
  ASSERT_TRUE(loop_.pumpUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The server drops the object of the vanished client (joining its worker) and ends.
  status = waitForExit(server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A client that floods itself with events and never reads is cut off; the server and its other
// clients carry on.
TEST_F(RemoteTest, AClientThatStopsReadingIsDroppedAndOthersCarryOn) {
  auto obj = create();
  ASSERT_TRUE(obj);
  pid_t server = *call(obj, "ProcessId").get<std::int32_t>();
  std::string error;
  ipc::BlockingClient raw;
  ASSERT_TRUE(raw.connect(endpointForClass(kStandIn), &error)) << error;
  auto request = [&](std::uint16_t kind, auto&& body) {
    wire::Writer w;
    w.u32(1);
    body(w);
    ASSERT_TRUE(raw.send(kind, w.data(), &error)) << error;
  };
  request(1, [](wire::Writer& w) { w.guid(kStandIn); });  // Create
  request(4, [](wire::Writer& w) { w.guid(Guid{}); });    // Advise
  request(2, [](wire::Writer& w) {                        // Invoke Fire(1000000)
    w.i32(3);
    w.u8(1);
    w.u32(1);
    w.variant(Variant(1'000'000));
  });
  // This client's own calls are answered while the flood is cut off.
  EXPECT_EQ(call(obj, "Add", {Variant(20), Variant(22)}), Variant(42));
  ipc::Frame f;
  while (raw.receive(f, 20'000, &error)) {
  }
  EXPECT_EQ(error, "peer closed the connection");
  EXPECT_EQ(call(obj, "Add", {Variant(1), Variant(2)}), Variant(3));
  obj.reset();
  int status = waitForExit(server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace platform::com
