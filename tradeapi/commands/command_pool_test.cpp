// The command pool and the command life cycle against a data receiver that answers only when the
// test says so: numbering, throttling of bursts, the bound, time-outs that free their slot, and
// the handling of replies and HTTP errors.
#include "tradeapi/commands/command_pool.h"

#include <gtest/gtest.h>

#include "platform/loop/epoll_event_loop.h"
#include "tradecore/receiver/string_container.h"
#include "tradeapi/commands/session_commands.h"

namespace kestrix {
namespace {

using platform::com::ComString;
using platform::com::HRESULT;
using platform::com::S_OK;

// Records every request; the test answers them.
class FakeReceiver final : public platform::com::Object<dravel::IDataReceiverContainer> {
 public:
  // Drives the pool with a fake receiver, a small host and a manual clock, so that nothing happens
  // until a test asks for it. DoGet only stores the request; Answer and Fail later fill its
  // container and fire the event, which the command's sink posts through the gate to the loop. A
  // test must therefore call Settle, or let the pool pump the loop, before it looks at the result.
  // Timers follow the same pattern: advance the clock, then Settle.
  struct Request {
    std::string url;
    bool isGet;
    // A counted reference, so the container can still be answered after the command has timed out
    // or been freed.
    dravel::ComPtr<dravel::IStringContainer> reply;
  };
  std::vector<Request> requests;

  HRESULT get_ServerHost(ComString*) override { return S_OK; }
  HRESULT put_ServerHost(const ComString&) override { return S_OK; }
  HRESULT get_ServerPort(std::int32_t*) override { return S_OK; }
  HRESULT put_ServerPort(std::int32_t) override { return S_OK; }
  HRESULT get_ThreadCount(std::int32_t*) override { return S_OK; }
  HRESULT put_ThreadCount(std::int32_t) override { return S_OK; }
  HRESULT get_UseHTTPS(bool*) override { return S_OK; }
  HRESULT put_UseHTTPS(bool) override { return S_OK; }
  HRESULT EveryMinute() override { return S_OK; }
  HRESULT EverySecond() override { return S_OK; }
  HRESULT LockContainer() override { return S_OK; }
  HRESULT DoGet(const ComString& url, dravel::IStringContainer* reply, bool isGet,
                bool) override {
    // Requests are kept in the order they were sent, which is the index that Answer and Fail take.
    // A delayed command has no entry until its timer has fired.
    requests.push_back({url.str(), isGet, dravel::ComPtr<dravel::IStringContainer>(reply)});
    return S_OK;
  }
  HRESULT Clear() override { return S_OK; }
  HRESULT Finalize() override { return S_OK; }
  HRESULT RefreshProxySettings(const ComString&, std::int32_t, const ComString&,
                               const ComString&) override {
    return S_OK;
  }
  HRESULT put_Events(platform::com::IDispatch*) override { return S_OK; }

  // Answers request `i` as Dravel's worker would: the text, its parse, the event.
  void Answer(std::size_t i, const std::string& xml) {
    // at() throws if the request was never sent, so a wrong index fails the test instead of
    // reading past the end.
    auto& r = requests.at(i);
    r.reply->put_Str(ComString(xml));
    std::string error;
    auto root = platform::xml::ParseXml(xml, &error);
    r.reply->put_XMLNode(root.get());
    // Text that does not parse leaves a null node and a non-empty exception message; the command
    // looks at the message first and ends with PARSE_ERROR.
    r.reply->put_ExceptionMessage(ComString(root ? "" : error));
    // Fire is called on the concrete class. The cast holds because TestHost::NewStringContainer
    // creates exactly this type.
    static_cast<dravel::TStringContainer*>(r.reply.get())->Fire(dravel::kOnDataRecivedAsync);
  }
  // `text` is the status line passed as the event's argument, `body` the document that came with
  // it. With an empty body the command logs the status text alone.
  void Fail(std::size_t i, const std::string& text, const std::string& body = "") {
    auto& r = requests.at(i);
    r.reply->put_Str(ComString(body));
    // Lives only until Fail returns, while the handler runs later from the loop; the sink has to
    // take its text during Fire.
    platform::com::Variant arg(text);
    static_cast<dravel::TStringContainer*>(r.reply.get())
        ->Fire(dravel::kOnHttpError, platform::com::Args(&arg, 1));
  }
};

class TestHost final : public TCommandHost {
 public:
  explicit TestHost(platform::EventLoop& loop) : loop_(loop) {
    // In seconds; the command multiplies by 1000, which gives the 60000 ms seen in the time-out
    // test.
    server_.commandTimeoutS = 60;
    session_.loggedIn = true;
    session_.ssi = "SESSION42";
    pugi::xml_document doc;
    doc.load_string("<trading-system-interface><application><name>FOREX-Trading</name>"
                    "<compose ref='t'/></application><service-instance><name>t</name>"
                    "<type>x</type><binding><url>http://srv:1</url></binding>"
                    "</service-instance><service-definition><type>x</type>"
                    "<end-point id='doKeepAlive' href='keepAlive'/>"
                    "<end-point id='doBeginTradeSession' href='logon'/>"
                    "<end-point id='doChangePassword' href='changePassword'/>"
                    "</service-definition></trading-system-interface>");
    std::string error;
    urls_.LoadInterfaceDocument(doc.document_element(), &server_, &error);
  }
  platform::EventLoop& Loop() override { return loop_; }
  TServerURLList& URLList() override { return urls_; }
  TserverDescriptor& Server() override { return server_; }
  TSession& Session() override { return session_; }
  dravel::IDataReceiverContainer* Receiver() override { return receiver.get(); }
  dravel::ComPtr<dravel::IStringContainer> NewStringContainer() override {
    return platform::com::make<dravel::TStringContainer>();
  }
  void Log(std::int32_t sender, MessageLevel level, const std::string& text,
           const std::string&) override {
    // Stored as "number level text", for example "-100 0 User not logged in."; the hash is left
    // out.
    log.push_back(std::to_string(sender) + " " + std::to_string(level) + " " + text);
  }
  void ActivityLog(const std::string& text) override { activity.push_back(text); }
  std::string LibraryFolder() override { return ""; }
  void LoggedOn(const std::string&) override {}
  void MailboxActivated(const std::string&) override {}
  ERRORS DataReceived(platform::xml::IXmlNode*) override { return NO_ERROR; }
  void LogoutSending() override {}
  void LoggedOut() override {}

  dravel::ComPtr<FakeReceiver> receiver = platform::com::make<FakeReceiver>();
  std::vector<std::string> log, activity;

 private:
  platform::EventLoop& loop_;
  TServerURLList urls_;
  TserverDescriptor server_;
  TSession session_;
};

class CommandPoolTest : public ::testing::Test {
 protected:
  // Runs what Dravel's "worker" posted.
  void Settle() {
    // A zero wait never blocks. The loop repeats until a pass handles nothing, because a task or
    // timer may queue further work.
    while (loop_.pump(platform::Duration::zero()) > 0) {
    }
  }
  std::shared_ptr<TKeepAliveCommand> KeepAlive() {
    // Must be a shared_ptr, since the command hands out weak pointers to itself for its events and
    // timers.
    return std::make_shared<TKeepAliveCommand>(host_);
  }

  // The order of these members matters. They are destroyed from the bottom up, so the pool cancels
  // its commands, which stop their timers through the host, while host, loop and clock still
  // exist.
  platform::ManualClock clock_;
  platform::EpollEventLoop loop_{clock_};
  TestHost host_{loop_};
  std::shared_ptr<TLoopGate> gate_ = std::make_shared<TLoopGate>(loop_);
  TCommandPool pool_{loop_, gate_};
};

TEST_F(CommandPoolTest, NumbersCountDownFromMinus100AndStartAgainAfterCancelAll) {
  EXPECT_EQ(pool_.RunAsync(KeepAlive()), -100);
  EXPECT_EQ(pool_.RunAsync(KeepAlive()), -101);
  // The first command found an empty pool and had no delay, so its request is recorded without any
  // pumping.
  EXPECT_EQ(host_.receiver->requests[0].url, "http://srv:1/keepAlive?ssi=SESSION42");
  pool_.CancelAll();
  EXPECT_EQ(pool_.Size(), 0u);
  EXPECT_EQ(pool_.RunAsync(KeepAlive()), -100);
}

// The delay is 10 * n - 50 ms for n commands in the pool, and applies only above 5: 6 gives 10 ms
// and 8 gives 30 ms, while 5 still goes out at once.
TEST_F(CommandPoolTest, BurstsBeyondFiveUnfinishedCommandsWaitTenMillisecondsEach) {
  // unfinished in the pool before the add -> delay before sending
  const std::pair<int, int> cases[] = {{0, 0}, {5, 0}, {6, 10}, {8, 30}};
  for (auto [unfinished, delay] : cases) {
    SCOPED_TRACE(unfinished);
    pool_.CancelAll();
    for (int i = 0; i < unfinished; ++i) pool_.RunAsync(KeepAlive());
    // While filling up to 8, the seventh and eighth commands get delays of 10 and 20 ms
    // themselves. One second covers these and stays well below the 60 s time-out, so all of them
    // remain unfinished.
    clock_.advance(std::chrono::milliseconds(1000));  // the earlier ones have gone out
    Settle();
    ASSERT_EQ(pool_.Unfinished(), static_cast<std::size_t>(unfinished));
    auto command = KeepAlive();
    // Requests from earlier cases are still in the list, so the check compares with this starting
    // count.
    std::size_t sent = host_.receiver->requests.size();
    pool_.RunAsync(command);
    EXPECT_EQ(command->Delay(), delay);
    if (delay > 0) {
      // One millisecond short of the delay nothing may go out; the next millisecond must release
      // the request.
      clock_.advance(std::chrono::milliseconds(delay - 1));
      Settle();
      EXPECT_EQ(host_.receiver->requests.size(), sent) << "not before its delay";
      clock_.advance(std::chrono::milliseconds(1));
      Settle();
    }
    EXPECT_EQ(host_.receiver->requests.size(), sent + 1);
  }
}

TEST_F(CommandPoolTest, FinishedCommandsAreFreedAtTheNextAdd) {
  pool_.RunAsync(KeepAlive());
  pool_.RunAsync(KeepAlive());
  host_.receiver->Answer(0, "<keepAlive/>");
  Settle();
  // The answered command is done but still counted, as nothing has been added since.
  EXPECT_EQ(pool_.Size(), 2u);
  pool_.RunAsync(KeepAlive());
  // One finished command is dropped and one new one added, so the size stays at 2 and both are
  // open.
  EXPECT_EQ(pool_.Size(), 2u);
  EXPECT_EQ(pool_.Unfinished(), 2u);
}

TEST_F(CommandPoolTest, ACommandWhoseReplyNeverComesEndsByItsTimeOutAndFreesItsSlot) {
  auto lost = KeepAlive();
  pool_.RunAsync(lost);
  EXPECT_THROW(lost->Result(), TCommandInProgress);
  // 59 s is just short of the limit; the second added below reaches exactly 60 s.
  clock_.advance(std::chrono::seconds(59));
  Settle();
  EXPECT_FALSE(lost->Done());
  clock_.advance(std::chrono::seconds(1));
  Settle();
  ASSERT_TRUE(lost->Done());
  EXPECT_EQ(lost->Result(), TIMEOUT_ERROR);
  EXPECT_EQ(host_.log.back(), "-100 0 Command Timeout (60000 ms) expired.");
  // A late reply changes nothing.
  host_.receiver->Answer(0, "<keepAlive/>");
  // Finish has detached the event sink, so the late event no longer leads to the command.
  Settle();
  EXPECT_EQ(lost->Result(), TIMEOUT_ERROR);
  pool_.RunAsync(KeepAlive());
  // The timed-out command was freed by this add, leaving only the new one.
  EXPECT_EQ(pool_.Size(), 1u);
}

TEST_F(CommandPoolTest, ThePoolHoldsAtMostItsBoundOfUnfinishedCommands) {
  // The clock stands still here, so only the first six commands are really sent; the others wait
  // for their delay timers but already count as unfinished.
  for (std::size_t i = 0; i < TCommandPool::kMaxUnfinished; ++i) pool_.RunAsync(KeepAlive());
  ASSERT_EQ(pool_.Unfinished(), TCommandPool::kMaxUnfinished);
  // The next add waits until a slot is free: the first command's reply frees one.
  loop_.post([this] { host_.receiver->Answer(0, "<keepAlive/>"); });
  // The answer posted above runs when AddAndSend pumps the full pool. It finishes the first
  // command, whose request has index 0 because it was sent without delay.
  auto next = KeepAlive();
  pool_.RunAsync(next);
  // With 63 commands left the new one gets a delay of 580 ms, so it is stored but not yet sent.
  EXPECT_FALSE(next->Done());
  EXPECT_EQ(pool_.Unfinished(), TCommandPool::kMaxUnfinished);
  EXPECT_LE(pool_.Size(), TCommandPool::kMaxUnfinished + 1);
}

TEST_F(CommandPoolTest, RepliesHttpErrorsAndChecksGiveTheirResults) {
  // One row per way a reply can end: what the receiver does, then the expected result, HTTP status
  // and last message-list line.
  struct Case {
    const char* name;
    std::function<void(FakeReceiver&)> answer;
    ERRORS result;
    std::int32_t status;
    std::string lastLog;
  } cases[] = {
      {"expected element", [](FakeReceiver& r) { r.Answer(0, "<KeepAlive/>"); }, NO_ERROR, 200,
       "-100 5 Command received \"OK\"."},
      {"error element",
       [](FakeReceiver& r) { r.Answer(0, "<error details='no such thing'/>"); },
       XML_CONTENT_ERROR, 200, "-100 5 Command received error (no such thing)."},
      {"unparsable reply", [](FakeReceiver& r) { r.Answer(0, "<keep"); }, PARSE_ERROR, 200,
       "-100 0 Command response error (EXmlParseError: Start-end tags mismatch at offset 5)."},
      {"HTTP error with an error document",
       [](FakeReceiver& r) {
         // The leading digits become the status 403, and the message attribute is appended to the
         // logged line.
         r.Fail(0, "403 Forbidden", "<error message='Go away'/>");
       },
       HTTP_ERROR, 403, "-100 0 Command HTTP error (403 Forbidden). Go away"},
      {"network failure", [](FakeReceiver& r) { r.Fail(0, "Connection refused"); }, HTTP_ERROR,
       0, "-100 0 Command HTTP error (Connection refused). "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the numbering, so each command is -100 again as the expected lines assume; clearing
    // the requests likewise makes index 0 this row's request.
    pool_.CancelAll();
    host_.receiver->requests.clear();
    host_.log.clear();
    auto command = KeepAlive();
    pool_.RunAsync(command);
    c.answer(*host_.receiver);
    Settle();
    ASSERT_TRUE(command->Done());
    EXPECT_EQ(command->Result(), c.result);
    EXPECT_EQ(command->HttpStatus(), c.status);
    // The message of the unparsable row includes the parser's own wording and is not compared; its
    // result and status are.
    if (c.name != std::string("unparsable reply")) EXPECT_EQ(host_.log.back(), c.lastLog);
  }
  // The list is not cleared between rows, so a single entry shows that only the accepted reply
  // reached the activity log. The tab replaces the blank after "Sent".
  EXPECT_EQ(host_.activity, std::vector<std::string>{"Sent\tKeepAlive command."});

  host_.Session().loggedIn = false;
  pool_.CancelAll();
  auto command = KeepAlive();
  pool_.RunAsync(command);
  // No Settle is needed: the login check finishes the command inside RunAsync, before any request
  // is made.
  EXPECT_EQ(command->Result(), NOT_LOGGED_ERROR);
  EXPECT_EQ(host_.log.back(), "-100 0 User not logged in.");
}

TEST_F(CommandPoolTest, RunSyncWaitsForTheReplyWhileTheLoopGoesOn) {
  // The blank, "&" and "=" in the arguments test the encoding: a raw "&" would split the password
  // into two parameters.
  auto command = std::make_shared<TChangePasswordCommand>(host_, "tr ader", "old&pw", "new=pw");
  loop_.post([this] { host_.receiver->Answer(0, "<ok/>"); });
  // The posted answer cannot run before RunSync pumps the loop, and by then the request it refers
  // to has been recorded.
  EXPECT_EQ(pool_.RunSync(command), NO_ERROR);
  EXPECT_EQ(host_.receiver->requests[0].url,
            "http://srv:1/changePassword?login_name=tr%20ader&old_password=old%26pw&"
            "new_password=new%3Dpw&ssi=SESSION42");
  // The URL carries the old password and the session id, so this checks that neither appears in a
  // message-list line.
  for (const std::string& line : host_.log) {
    EXPECT_EQ(line.find("old&pw"), std::string::npos) << line;
    EXPECT_EQ(line.find("SESSION42"), std::string::npos) << line;
  }
}

TEST(CustomizeFeedTest, TheContractListsEverySubscribedInstrument) {
  // Contract is called without a command object, so no host or loop is needed. The text is
  // compared exactly, including CRLF line ends, tab depth and the order of the ids.
  EXPECT_EQ(TCustomizeFeedCommand::Contract({"1", "4"}),
            "<feed-distribution-contract>\r\n\t<transport>messaging</transport>\r\n"
            "\t<include-currencies>\r\n"
            "\t\t<currency instrumentId=\"1\" />\r\n"
            "\t\t<currency instrumentId=\"4\" />\r\n"
            "\t</include-currencies>\r\n</feed-distribution-contract>");
}

}  // namespace
}  // namespace kestrix
