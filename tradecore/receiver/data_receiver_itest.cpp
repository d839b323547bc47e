// The data receiver container against the test trading server, asserting on its request log:
// session parameters as cookies, 503 repeats, zipped and bad replies, failure counting into
// OnConnectionLost, shared logon sessions, the local copy of the version document, deadlines,
// HTTPS with the test CA and Finalize during a running exchange; connections kept alive between
// requests, one per request under way, and a request never sent twice by itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/com/event_sink.h"
#include "platform/xml/xml_node.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/string_container.h"

namespace dravel {
namespace {

using namespace std::chrono_literals;
using platform::com::make;
using testing_support::TTradeReply;
using testing_support::TTradeServer;

// Events as they arrive on any thread: (dispatch id, text or number).
class Events {
 public:
  // The sink keeps a pointer to this object, and events arrive on receiver threads. The object
  // must therefore outlive each receiver that can still raise events into it. Several sinks may
  // feed the same record.
  ComPtr<IDispatch> Sink() {
    return make<platform::com::EventSink>([this](platform::com::DispId id,
                                                 platform::com::Args args) {
      std::string text;
      // An event without arguments is recorded with an empty text, so it still counts in Of and
      // WaitFor.
      if (!args.empty()) {
        ComString s;
        args[0].toString(&s);
        text = s.str();
      }
      std::lock_guard lock(mutex_);
      seen_.emplace_back(id, text);
      changed_.notify_all();
    });
  }
  bool WaitFor(platform::com::DispId id, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    // The 20 seconds only bound a failing run; an event that is already there ends the wait at
    // once.
    return changed_.wait_for(lock, 20s, [&] { return Count(id) >= count; });
  }
  std::vector<std::string> Of(platform::com::DispId id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [i, t] : seen_)
      if (i == id) out.push_back(t);
    return out;
  }

 private:
  // The caller holds mutex_, which is not recursive; locking it here again would deadlock.
  std::size_t Count(platform::com::DispId id) const {
    std::size_t n = 0;
    for (auto& [i, t] : seen_) n += i == id;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<platform::com::DispId, std::string>> seen_;
};

class DataReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registries of this test process only.
    setenv("DRAVEL_REGISTRY_SUFFIX", ("-it" + std::to_string(getpid())).c_str(), 1);
    // Both singletons outlive a test. Without the resets, sessions and failure counts of one test
    // would show up in the next.
    TRegistries::Instance().Reset();
    TSessionState::Instance().Reset();
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    // The container takes its own reference, so the temporary pointer may go at the end of the
    // line.
    container_->put_Events(containerEvents_.Sink().get());
  }
  // Needed before the members go: containerEvents_ is destroyed ahead of the container, which must
  // have dropped its sink by then.
  void TearDown() override { container_->Finalize(); }

  // One request, waited for to its end; the string container holds the reply.
  ComPtr<TStringContainer> Get(const std::string& path, Events* events, bool isGet = true,
                               const std::string& body = "") {
    auto s = make<TStringContainer>();
    s->put_Events(events->Sink().get());
    // The text is the body of a POST; a GET empties the container before it asks.
    s->put_Str(ComString(body));
    EXPECT_EQ(container_->DoGet(ComString(server_.BaseUrl() + path), s.get(), isGet, false),
              platform::com::S_OK);
    // Afterwards no receiver raises events any more, so the caller may read the results and let
    // its Events object go.
    WaitIdle();
    return s;
  }
  void WaitIdle() {
    for (int i = 0; i < 2000; ++i) {
      // Clear removes finished receivers and counts the rest; without it the count would not fall
      // while no new request comes.
      container_->Clear();
      std::int32_t n = 0;
      container_->get_ThreadCount(&n);
      if (n == 0) return;
      std::this_thread::sleep_for(10ms);  // polls a condition, not a timer
    }
    FAIL() << "receivers did not finish";
  }
  static std::string Str(TStringContainer* s) {
    ComString v;
    s->get_Str(&v);
    return v.str();
  }
  // Logs on with fixed credentials and returns the session from the reply, or an empty string when
  // there is none. The searched text has nine characters, so the value starts at `at + 9` and ends
  // before the next quote.
  std::string Logon() {
    Events e;
    auto s = Get("/logon?login=trader&password=secret", &e);
    std::string reply = Str(s.get());
    std::size_t at = reply.find("session=\"");
    return at == std::string::npos ? "" : reply.substr(at + 9, reply.find('"', at + 9) - at - 9);
  }

  TTradeServer server_;
  ComPtr<TDataReceiverContainer> container_ = make<TDataReceiverContainer>();
  Events containerEvents_;
};

TEST_F(DataReceiver, SessionParameterTravelsAsCookieAndTheQueryKeepsItsOrder) {
  std::string session = Logon();
  ASSERT_FALSE(session.empty());
  Events e;
  // The session item stands in the middle here and is the whole query in the next request. The
  // first shows that the order of the other items is kept, the second that the "?" disappears with
  // the last item.
  auto s = Get("/getData?a=1&ssi=" + session + "&b=2", &e);
  Get("/getData?ssi=" + session, &e);
  auto log = server_.Requests("/getData");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].query, "a=1&b=2");
  EXPECT_EQ(log[0].Cookie("ssi"), session);
  EXPECT_EQ(log[0].Header("User-Agent"), "Kestrix1_2006042800");
  EXPECT_EQ(log[1].target, "/getData");
  EXPECT_EQ(log[1].Cookie("ssi"), session);
  EXPECT_EQ(e.Of(kOnAfterOpenXML).size(), 2u);
  EXPECT_EQ(e.Of(kOnDataRecivedAsync).size(), 2u);
  ComPtr<IUnknown> node;
  s->get_XMLNode(&node);
  ASSERT_TRUE(node.query<platform::xml::IXmlNode>());
  EXPECT_STREQ(node.query<platform::xml::IXmlNode>()->Node().name(), "all");
}

TEST_F(DataReceiver, A503WithRetryAfterRepeatsTheSameRequestAndCountsNothing) {
  // The first reply asks for a repeat after one second, the second one answers it.
  server_.Script("/keepAlive", TTradeReply::Status(503, "1"));
  server_.Script("/keepAlive", TTradeReply::Xml("<keepAlive />"));
  Events e;
  auto s = Get("/keepAlive?x=1&ssi=S9", &e, false, "<body/>");  // a POST, repeated whole
  auto log = server_.Requests("/keepAlive");
  ASSERT_EQ(log.size(), 2u);
  // The second request must match the first in full, although the string container was emptied
  // before the first exchange. That works because the receiver keeps its own copy of the body.
  for (const auto& r : log) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.query, "x=1");
    EXPECT_EQ(r.Cookie("ssi"), "S9");
    EXPECT_EQ(r.body, "<body/>");
  }
  EXPECT_EQ(Str(s.get()), "<keepAlive />");
  EXPECT_TRUE(e.Of(kOnHttpError).empty());
  EXPECT_EQ(TSessionState::Instance().OtherFailures(kLogonSession).Get(), 0);

  server_.Script("/keepAlive", TTradeReply::Status(503));  // without Retry-After: one failure
  Get("/keepAlive?ssi=S9", &e);
  // Two requests from the first part and a single one now: without a wait time there is no repeat.
  EXPECT_EQ(server_.Requests("/keepAlive").size(), 3u);
  EXPECT_EQ(TSessionState::Instance().OtherFailures(kLogonSession).Get(), 1);
}

TEST_F(DataReceiver, ZippedRepliesAreUnpackedAndBadXmlIsReported) {
  Events e;
  auto zipped = Get("/version?user=trader&zip=Z", &e);
  // A "<" at the start shows that the archive in the container was replaced by its unpacked
  // member.
  EXPECT_EQ(Str(zipped.get()).rfind("<", 0), 0u) << Str(zipped.get());
  ComPtr<IUnknown> node;
  zipped->get_XMLNode(&node);
  ASSERT_TRUE(node);
  EXPECT_STREQ(node.query<platform::xml::IXmlNode>()->Node().name(), "version");

  // In "<a><b></a>" the two opening tags fill offsets 0 to 5 and "</" 6 and 7, so offset 8 is the
  // name of the wrong closing tag. The second text begins with "PK" and is therefore read as an
  // archive, not as XML.
  struct Case {
    TTradeReply reply;
    const char* message;
  } cases[] = {
      {TTradeReply::Xml("<a><b></a>"), "EXmlParseError: Start-end tags mismatch at offset 8"},
      {TTradeReply::Xml("PK not a zip"), "EZipError: Not a ZIP archive"},
  };
  for (const auto& c : cases) {
    server_.Script("/getData", c.reply);
    // A record of its own for each case, so that the counts below start at zero.
    Events bad;
    auto s = Get("/getData", &bad);
    ComString message;
    s->get_ExceptionMessage(&message);
    EXPECT_EQ(message.str(), c.message);
    ComPtr<IUnknown> none;
    s->get_XMLNode(&none);
    EXPECT_FALSE(none);
    // Opening the XML failed, so its event is missing, while the event for received data still
    // comes. A client has to look at the exception message to tell the two outcomes apart.
    EXPECT_TRUE(bad.Of(kOnAfterOpenXML).empty());
    EXPECT_EQ(bad.Of(kOnDataRecivedAsync).size(), 1u);
  }
}

TEST_F(DataReceiver, AReplyBodyBeyondTheLimitFailsTheRequestAsATransportFailure) {
  // A bounded peer (one byte over the limit), so that a client without the limit stays bounded
  // too; a body of exactly the limit is still taken.
  struct Case {
    std::size_t size;
    bool taken;
  };
  for (const Case c : {Case{TDataReceiver::kMaxReplyBody + 1, false},
                       Case{TDataReceiver::kMaxReplyBody, true}}) {
    // "<ok/>" has five characters, so the padding brings the body to exactly the wanted size. The
    // blanks stand in front, where the parser skips them.
    server_.Script("/getData", TTradeReply::Xml(std::string(c.size - 5, ' ') + "<ok/>"));
    Events e;
    auto s = Get("/getData", &e);
    if (c.taken) {
      EXPECT_EQ(e.Of(kOnAfterOpenXML).size(), 1u);
      EXPECT_TRUE(e.Of(kOnHttpError).empty());
      continue;
    }
    ASSERT_EQ(e.Of(kOnHttpError).size(), 1u);
    // The number is 64 << 20, the value of kMaxReplyBody.
    EXPECT_NE(e.Of(kOnHttpError)[0].find("larger than 67108864 bytes"), std::string::npos)
        << e.Of(kOnHttpError)[0].substr(0, 200);
    // An oversized body is not handed over in part: there is no data event, and the container
    // stays as empty as the request left it.
    EXPECT_TRUE(e.Of(kOnDataRecivedAsync).empty());
    EXPECT_TRUE(Str(s.get()).empty());
  }
}

TEST_F(DataReceiver, RegistryNamesTakenInAdvanceByAnotherUserDoNotBlockTheLogon) {
  // Giving an object to another user with fchown needs this privilege.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create objects of another user";
  TRegistries::Instance().Reset();  // opened again below, after the names are taken
  const std::string suffix = std::getenv("DRAVEL_REGISTRY_SUFFIX");
  std::vector<std::string> taken;
  for (const char* base : {TLoginManager::kRegion, TLoginManager::kMutex, TVersionManager::kRegion,
                           TVersionManager::kMutex}) {
    // Each base name is taken twice, plain and with the ending ".mutex", which makes eight
    // objects.
    for (const char* ending : {"", ".mutex"}) {
      taken.push_back("/qavix-" + std::to_string(::geteuid()) + "-" + base + suffix + ending);
      // O_EXCL makes the call fail on an existing object, so the test knows that it created each
      // one itself.
      const int fd = ::shm_open(taken.back().c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      ASSERT_GE(fd, 0) << taken.back();
      ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
      ::close(fd);
    }
  }
  // Passes if the logon gets a session although the names are already held by objects of another
  // user.
  EXPECT_FALSE(Logon().empty());
  // Shared memory objects outlive the process, so they are removed by name.
  for (const std::string& name : taken) ::shm_unlink(name.c_str());
}

TEST_F(DataReceiver, ElevenFailuresOrOne401LoseTheConnection) {
  // Enough failures for the ten requests of the loop and the eleventh after it.
  server_.Script("/getData", TTradeReply::Status(500), 11);
  Events e;
  for (int i = 0; i < 10; ++i) Get("/getData?ssi=S", &e);
  container_->EverySecond();
  EXPECT_TRUE(containerEvents_.Of(kOnConnectionLost).empty());  // ten is not above the limit
  Get("/getData?ssi=S", &e);
  container_->EverySecond();
  // The second call shows that a loss is reported once: the list below still has a single entry.
  container_->EverySecond();
  // The sink turns the numeric reason into text. Here "5" stands for the run of other errors, and
  // the "4" further down for the 401.
  EXPECT_EQ(containerEvents_.Of(kOnConnectionLost), std::vector<std::string>{"5"});
  ASSERT_EQ(e.Of(kOnHttpError).size(), 11u);
  // Status and reason without the protocol version, as Attempt cuts them from the status line.
  EXPECT_EQ(e.Of(kOnHttpError)[0], "500 Internal Server Error");

  std::string session = Logon();
  // A single 401 is enough, in contrast to the eleven other errors above.
  server_.Script("/getData", TTradeReply::Unauthorized());
  Get("/getData?ssi=" + session, &e);
  container_->EverySecond();
  EXPECT_EQ(containerEvents_.Of(kOnConnectionLost), (std::vector<std::string>{"5", "4"}));
  std::string error;
  // The registry tables lie in shared memory, so they are read with both locks held, and the locks
  // are given back before the test ends.
  ASSERT_TRUE(TRegistries::Instance().LockBoth(&error)) << error;
  // The lost session must be gone from the registry; otherwise the next logon would be answered
  // with it.
  EXPECT_EQ(TRegistries::Instance().Logins().FindBySession(kLogonSession, session), -1);
  TRegistries::Instance().UnlockBoth();
}

TEST_F(DataReceiver, ASecondLogonIsAnsweredLocallyAndOnlyTheLastLogoffReachesTheServer) {
  std::string first = Logon();
  std::string second = Logon();  // another client of the same process and credentials
  EXPECT_EQ(first, second);
  // The second logon had the same credentials and got its session from the registry, so the server
  // saw just the first.
  EXPECT_EQ(server_.Requests("/logon").size(), 1u);
  Events e;
  // Two logons share the session, so the first logoff gives up one use and is answered locally.
  // The second one gives up the last use and has to reach the server.
  auto local = Get("/logoff?ssi=" + first, &e);
  EXPECT_EQ(Str(local.get()), "<ok />");
  EXPECT_TRUE(server_.Requests("/logoff").empty());
  Get("/logoff?ssi=" + first, &e);
  ASSERT_EQ(server_.Requests("/logoff").size(), 1u);
  EXPECT_EQ(server_.Requests("/logoff")[0].Cookie("ssi"), first);
  EXPECT_TRUE(server_.Trading().LogonSessions().empty());
  EXPECT_NE(Logon(), first);  // the registry forgot it: a fresh logon reaches the server
  EXPECT_EQ(server_.Requests("/logon").size(), 2u);
}

TEST_F(DataReceiver, MailboxActivationAuthenticatesAndIsSharedLikeTheLogon) {
  std::string logon = Logon();  // the credentials of the process come from the logon
  // Get passes false for authorizationRequired, so this request is made by hand with true. The
  // searched text has seven characters. A reply without it is returned whole, which lets the
  // assertion below show what came back.
  auto activate = [&] {
    Events e;
    auto s = make<TStringContainer>();
    s->put_Events(e.Sink().get());
    container_->DoGet(ComString(server_.BaseUrl() + "/activateMailbox"), s.get(), true, true);
    WaitIdle();
    std::string reply = Str(s.get());
    std::size_t at = reply.find("bmssi=\"");
    return at == std::string::npos ? reply : reply.substr(at + 7, reply.find('"', at + 7) - at - 7);
  };
  std::string first = activate();
  ASSERT_TRUE(server_.Trading().MailboxSessions().count(first)) << first;
  // Taken as a baseline, so the later check does not depend on how many requests the first
  // activation needed.
  std::size_t asked = server_.Requests("/activateMailbox").size();
  std::string user, password;
  ASSERT_TRUE(server_.Requests("/activateMailbox").back().BasicAuth(&user, &password));
  // Neither value was given to this request: the receiver took them from the session state that
  // the logon had filled.
  EXPECT_EQ(user + ":" + password, "trader:secret");
  EXPECT_EQ(activate(), first);  // answered from the registry
  EXPECT_EQ(server_.Requests("/activateMailbox").size(), asked);
  Events e;
  // As with the logoff, the first of two users is answered locally and the second reaches the
  // server, this time with the mailbox cookie.
  EXPECT_EQ(Str(Get("/deactivateMailbox?bmssi=" + first, &e).get()), "<ok />");
  EXPECT_TRUE(server_.Requests("/deactivateMailbox").empty());
  Get("/deactivateMailbox?bmssi=" + first, &e);
  ASSERT_EQ(server_.Requests("/deactivateMailbox").size(), 1u);
  EXPECT_EQ(server_.Requests("/deactivateMailbox")[0].Cookie("bmssi"), first);
  EXPECT_NE(activate(), first);  // a new mailbox session from the server
}

TEST_F(DataReceiver, AFailedVersionRequestLeavesTheLocalCopyForTheNext) {
  testing_support::TempDir dir("dravel");
  std::string copy = "<version local=\"1\"/>";
  // The path names the server's host and the user of the query, which is how the copy is found.
  testing_support::WriteFile(dir / "servers/127.0.0.1/trader.xml", copy);
  setenv("DRAVEL_LIBRARY_DIR", dir.path().c_str(), 1);
  TTradeReply hangUp;
  hangUp.hangUp = true;
  // The server closes without a reply, so the receiver takes its path for transport failures,
  // where a URL with "version?" is completed without a document and not abandoned.
  server_.Script("/version", hangUp);
  Events e;
  Get("/version?user=trader", &e);
  ASSERT_EQ(e.Of(kOnHttpError).size(), 1u);
  auto again = Get("/version?user=trader", &e);
  unsetenv("DRAVEL_LIBRARY_DIR");
  // The second request brings the local text, and the server's log still holds one request: the
  // answer came without it.
  EXPECT_EQ(Str(again.get()), copy);
  EXPECT_EQ(server_.Requests("/version").size(), 1u);
}

TEST_F(DataReceiver, DeadlineErrorsShowNoSecretsAndFinalizeEndsRunningExchanges) {
  // The reply is delayed by ten times this deadline, so the request must time out.
  container_->SetTimeout(300ms);
  TTradeReply slow = TTradeReply::Xml("<late/>");
  slow.delayMs = 3000;
  server_.Script("/getData", slow);
  Events e;
  Get("/getData?password=hunter2&ssi=SECRET1", &e);
  ASSERT_EQ(e.Of(kOnHttpError).size(), 1u);
  std::string error = e.Of(kOnHttpError)[0];
  EXPECT_NE(error.find("timed out"), std::string::npos) << error;
  // The parameter names stay readable, and just their values are masked.
  EXPECT_NE(error.find("password=***&ssi=***"), std::string::npos) << error;
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
  EXPECT_EQ(error.find("SECRET1"), std::string::npos);

  container_->SetTimeout(60s);
  // Delay and deadline are both a minute now, so nothing but Finalize can end the exchange early.
  slow.delayMs = 60'000;
  server_.Script("/getData", slow);
  Events quiet;
  // Made by hand, because Get would wait for the end of the request.
  auto s = make<TStringContainer>();
  s->put_Events(quiet.Sink().get());
  std::size_t before = server_.Requests().size();
  ASSERT_EQ(container_->DoGet(ComString(server_.BaseUrl() + "/getData"), s.get(), true, false),
            platform::com::S_OK);
  // Without this wait Finalize could come before the exchange had begun, and the test would say
  // nothing about ending a running one.
  ASSERT_TRUE(server_.WaitForRequests(before + 1, 20s));  // the exchange is under way
  auto start = std::chrono::steady_clock::now();
  container_->Finalize();
  // Far below the minute that the reply or the deadline would take, yet generous for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(s->Counter(), 0);  // the receiver ran to its end
  // A stopped receiver stays silent: neither an error nor data is reported for the exchange that
  // was cut off.
  EXPECT_TRUE(quiet.Of(kOnHttpError).empty());
  EXPECT_TRUE(quiet.Of(kOnDataRecivedAsync).empty());
  EXPECT_EQ(container_->DoGet(ComString(server_.BaseUrl() + "/getData"), s.get(), true, false),
            platform::com::E_FAIL);
}

TEST_F(DataReceiver, RequestsOneAfterAnotherTravelOverOneConnection) {
  server_.Handle("/plain", [](const auto&) { return TTradeReply::Xml("<plain/>"); });
  Events e;
  // Connections are compared with this count, so earlier ones do not matter.
  const int before = server_.ConnectionCount();
  Get("/plain?ssi=S1", &e);
  // Get has waited for the first request to end, so its connection is free again for this one.
  Get("/plain?ssi=S1", &e, false, "<body/>");  // a POST goes the same way
  EXPECT_EQ(server_.Requests("/plain").size(), 2u);
  EXPECT_EQ(server_.ConnectionCount() - before, 1);
  EXPECT_EQ(e.Of(kOnDataRecivedAsync).size(), 2u);
}

TEST_F(DataReceiver, RequestsAtTheSameTimeEachHaveAConnectionKeptForLater) {
  // Each of four requests is answered only once all four have arrived: requests queued on one
  // connection would never get there.
  constexpr int kAtOnce = 4;
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  bool together = true;
  // The handler uses locals of the test by reference; WaitIdle below makes sure that the requests
  // have ended before they go.
  server_.Handle("/together", [&](const auto&) {
    std::unique_lock lock(mutex);
    ++waiting;
    arrived.notify_all();
    // The wait stands first, so it is carried out even after another request has timed out, and
    // one timeout keeps the result false.
    together = arrived.wait_for(lock, 20s, [&] { return waiting >= kAtOnce; }) && together;
    return TTradeReply::Xml("<together/>");
  });
  Events e;
  std::vector<ComPtr<TStringContainer>> replies;
  const int before = server_.ConnectionCount();
  for (int i = 0; i < kAtOnce; ++i) {
    replies.push_back(make<TStringContainer>());
    replies.back()->put_Events(e.Sink().get());
    container_->DoGet(ComString(server_.BaseUrl() + "/together"), replies.back().get(), true,
                      false);
  }
  WaitIdle();
  {
    // The flag was written on the server's threads and is read under the same mutex.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(together);
  }
  for (auto& r : replies) EXPECT_EQ(Str(r.get()), "<together/>");
  // One connection for each request under way, as none could wait for another.
  EXPECT_EQ(server_.ConnectionCount() - before, kAtOnce);
  for (int i = 0; i < kAtOnce; ++i) Get("/getData", &e);  // over the connections kept
  // The count has not moved, so the four later requests opened no connection of their own.
  EXPECT_EQ(server_.ConnectionCount() - before, kAtOnce);
}

TEST_F(DataReceiver, ARequestIsNotSentAgainWhenItsKeptAliveConnectionIsDropped) {
  server_.Handle("/plain", [](const auto&) { return TTradeReply::Xml("<plain/>"); });
  Events e;
  Get("/plain?ssi=S1", &e);  // leaves a connection open
  TTradeReply hangUp;
  hangUp.hangUp = true;
  // A kept connection that closes without a reply is the case in which an HTTP library may send
  // the request again by itself.
  server_.Script("/plain", hangUp);
  Get("/plain?ssi=S1", &e);
  // One request from each call; a silent repeat would make it three.
  EXPECT_EQ(server_.Requests("/plain").size(), 2u);  // the server may have acted on it
  ASSERT_EQ(e.Of(kOnHttpError).size(), 1u);
  EXPECT_NE(e.Of(kOnHttpError)[0].find("Empty reply from server"), std::string::npos)
      << e.Of(kOnHttpError)[0];
  EXPECT_EQ(TSessionState::Instance().OtherFailures(kLogonSession).Get(), 1);
  Get("/plain?ssi=S1", &e);  // a new connection for the next one
  EXPECT_EQ(server_.Requests("/plain").size(), 3u);
  // The first and the last call brought data; the dropped one brought the single error.
  EXPECT_EQ(e.Of(kOnDataRecivedAsync).size(), 2u);
}

// The same server is asked twice, first without and then with its CA file, so the setting alone
// decides between a certificate error and a reply.
TEST(DataReceiverHttps, ServerCertificatesAreVerifiedAgainstTheCaSetting) {
  TTradeServer server({.tls = true});
  ASSERT_TRUE(server.Ok()) << server.Error();
  for (bool withCa : {false, true}) {
    // A new container each round, because a finalized one refuses further requests.
    auto container = make<TDataReceiverContainer>();
    if (withCa) container->SetCaFile(server.CaFile());
    Events e;
    auto s = make<TStringContainer>();
    s->put_Events(e.Sink().get());
    // The user is "u0" in the first round and "u1" in the second, so that the second request does
    // not depend on anything kept for the first.
    container->DoGet(ComString(server.BaseUrl() + "/version?user=u" + std::to_string(withCa)),
                     s.get(), true, false);
    // Asserted, because the check below reads the first error and needs one to exist.
    ASSERT_TRUE(e.WaitFor(withCa ? kOnDataRecivedAsync : kOnHttpError));
    // Ends the receiver before the Events object, which its sink points to, leaves the scope.
    container->Finalize();
    if (!withCa) {
      EXPECT_NE(e.Of(kOnHttpError)[0].find("certificate"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace dravel
