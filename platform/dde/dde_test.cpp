// Tests of the DDE layer over real local sockets: the payload codec, service socket names, and
// conversations between managers (advise loops, requests, pokes, ends seen by the other side, a
// client that stops reading, a service that nobody serves).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dde/dde_manager.h"
#include "platform/dde/dde_wire.h"
#include "platform/ipc/run_dir.h"
#include "platform/loop/epoll_event_loop.h"

namespace platform::dde {
namespace {

using namespace std::chrono_literals;

// The cases pin down the payload: a four-byte id, low byte first, then up to three fields, each a
// four-byte length and its bytes.
TEST(DdeWire, RoundTripsAndRejectsDamagedPayloads) {
  std::string p;
  encodeMessage(7, {"EURUSD.BID", "1,2345"}, p);
  Message m;
  ASSERT_TRUE(decodeMessage(p, m));
  EXPECT_EQ(m.id, 7u);
  ASSERT_EQ(m.count, 2u);
  EXPECT_EQ(m.fields[0], "EURUSD.BID");
  EXPECT_EQ(m.fields[1], "1,2345");
  encodeMessage(1, {"a", "b", "c"}, p);
  // Four zero bytes are a well-formed empty field, so only the limit of three fields can reject
  // this. The explicit length is needed because the literal consists of NULs.
  std::string four = p + std::string("\0\0\0\0", 4);
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {{"", false},
               {std::string("\1\0\0", 3), false},            // id cut short
               {std::string("\1\0\0\0", 4), true},           // id only
               {std::string("\1\0\0\0\5\0\0\0ab", 10), false},  // field longer than the rest
               {std::string("\1\0\0\0\2\0\0", 7), false},    // length cut short
               {p, true},
               {four, false}};                               // a fourth field
  // The size names the failing case, as all of them differ: 0, 3, 4, 10, 7, then 19 for three
  // one-letter fields (4 + 3 * 5) and 23 with the fourth.
  for (const Case& c : cases) EXPECT_EQ(decodeMessage(c.bytes, m), c.ok) << c.bytes.size();
}

TEST(DdeWire, ServiceSocketNamesIgnoreCaseAndHashOddNames) {
  EXPECT_EQ(endpointName("EXCEL"), "dde-excel");
  EXPECT_EQ(endpointName("excel"), "dde-excel");
  const std::string odd = endpointName("My Feed|Quotes");
  EXPECT_EQ(odd.substr(0, 4), "ddx-");
  // The prefix and 16 characters, whatever the length of the name.
  EXPECT_EQ(odd.size(), 20u);
  // Case has to be folded before hashing, or two spellings would lead to two sockets.
  EXPECT_EQ(odd, endpointName("MY FEED|quotes"));
  EXPECT_NE(odd, endpointName("My Feed|Quote"));
  // Plain letters alone do not keep a name readable: one this long is hashed as well.
  EXPECT_EQ(endpointName(std::string(61, 'a')).substr(0, 4), "ddx-");
  EXPECT_TRUE(isEndpointName(odd));
  EXPECT_FALSE(isEndpointName("com-x"));
}

// The process id keeps test programs running at the same time from competing for one socket in the
// user's run folder.
std::string uniqueService(const char* base) { return base + std::to_string(::getpid()); }

struct Received {
  int handle;
  std::string item, value;
};

// Server and client managers share this one loop, so nothing travels between them until a test
// pumps it. Tests declare their managers as locals, which are destroyed before the loop and the
// vectors their callbacks write to.
class DdeConversation : public ::testing::Test {
 protected:
  // Bounded, so that a missing event fails the test instead of hanging it.
  bool pumpUntil(const std::function<bool()>& done) { return loop.pumpUntil(done, 5s); }
  void watch(DdeManager& m) {
    m.onData([this](int h, const std::string&, const std::string&, const std::string& item,
                    const std::string& value) { data.push_back({h, item, value}); });
    m.onClosed([this](int h, const std::string&) { closed.push_back(h); });
  }

  EpollEventLoop loop;
  std::vector<Received> data;
  std::vector<int> closed;
};

TEST_F(DdeConversation, AdviseRequestAndPokeReachTheRightPeers) {
  DdeManager server(loop), client(loop);
  watch(client);
  std::vector<std::string> conversations;
  server.onConversation([&](const std::string& s, const std::string& t, bool on) {
    conversations.push_back(t + (on ? "+" : "-"));
  });
  const std::string service = uniqueService("QAVIXTEST");
  ASSERT_TRUE(server.registerService(service));
  ASSERT_TRUE(server.addItem(service, "EURUSD", "Bid"));
  ASSERT_TRUE(server.addItem(service, "EURUSD", "Ask"));
  EXPECT_FALSE(server.addItem("NOSUCH", "EURUSD", "Bid"));
  // Set before any client exists, so the value can reach one only through the send that follows a
  // new advise.
  server.updateItem(service, "EURUSD", "Bid", "1.1");

  int h = client.openConversation(service, "eurusd");  // topics compare without case
  ASSERT_GT(h, 0);
  // openConversation returns before the server has seen the Connect, so the conversation shows up
  // only after pumping.
  ASSERT_TRUE(pumpUntil([&] { return server.hasConversation(service, "EURUSD"); }));
  EXPECT_FALSE(server.hasConversation(service, "GBPUSD"));

  std::vector<std::string> outcomes;
  auto note = [&](bool ok, const std::string& v) { outcomes.push_back((ok ? "ok " : "no ") + v); };
  ASSERT_TRUE(client.startAdvise(h, "BID", note));
  // This item was never added: it brings a refusal and no data, hence two outcomes but one value
  // below.
  ASSERT_TRUE(client.startAdvise(h, "Last", note));
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 2 && data.size() == 1; }));
  EXPECT_EQ(outcomes[0], "ok ");
  EXPECT_EQ(outcomes[1].substr(0, 3), "no ");
  EXPECT_EQ(data[0].item, "BID");  // the current value at once, under the client's spelling
  EXPECT_EQ(data[0].value, "1.1");

  // Sent without pumping in between, so merged or reordered updates would show in the joined
  // string.
  for (const char* v : {"1.2", "1.3", "1.4"}) server.updateItem(service, "EURUSD", "Bid", v);
  server.updateItem(service, "EURUSD", "Ask", "9");  // not advised: not sent
  ASSERT_TRUE(pumpUntil([&] { return data.size() == 4; }));
  EXPECT_EQ(data[1].value + data[2].value + data[3].value, "1.21.31.4");

  ASSERT_TRUE(client.request(h, "Ask", note));
  ASSERT_TRUE(client.poke(h, "Bid", "2.5", note));
  ASSERT_TRUE(client.poke(h, "Nope", "1", note));
  // Three more outcomes make five, and the poke of the advised item brings the fifth value.
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 5 && data.size() == 5; }));
  EXPECT_EQ(outcomes[2], "ok 9");
  EXPECT_EQ(outcomes[3], "ok ");
  EXPECT_EQ(outcomes[4].substr(0, 3), "no ");
  EXPECT_EQ(data[4].value, "2.5");  // a poke goes to the advise loops like an update
  EXPECT_EQ(server.itemValue(service, "EURUSD", "Bid"), "2.5");

  // Another spelling than the advise used; the loop has to end all the same.
  ASSERT_TRUE(client.stopAdvise(h, "Bid", note));
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 6; }));
  server.updateItem(service, "EURUSD", "Bid", "3");
  // Serves as a barrier: the reply follows anything the update before it sent, so once it is here
  // an unwanted data frame would have been counted too.
  ASSERT_TRUE(client.request(h, "Bid", note));
  ASSERT_TRUE(pumpUntil([&] { return outcomes.size() == 7; }));
  EXPECT_EQ(outcomes[6], "ok 3");
  EXPECT_EQ(data.size(), 5u);

  EXPECT_EQ(client.closeConversations(service, "EURUSD"), 1);
  ASSERT_TRUE(pumpUntil([&] { return conversations.size() == 2; }));
  // The server reports the topic as the client wrote it, not as the items spell it.
  EXPECT_EQ(conversations[0], "eurusd+");
  EXPECT_EQ(conversations[1], "eurusd-");
  EXPECT_TRUE(closed.empty());  // our own close is no news
}

TEST_F(DdeConversation, UnservedServiceFailsAtOnceAndHandlesAreNeverReused) {
  DdeManager server(loop), client(loop);
  watch(client);
  std::string error;
  EXPECT_EQ(client.openConversation(uniqueService("NOBODY"), "T", &error), -1);
  EXPECT_NE(error.find("no program serves"), std::string::npos);

  const std::string service = uniqueService("QAVIXHANDLES");
  ASSERT_TRUE(server.registerService(service));
  int a = client.openConversation(service, "T");
  // Closed before the next one opens, so a manager that recycled handles would give the same
  // number again.
  ASSERT_TRUE(client.closeConversation(a));
  int b = client.openConversation(service, "T");
  int c = client.openConversation(service, "U");
  EXPECT_GT(a, 0);
  EXPECT_GT(b, a);
  EXPECT_GT(c, b);
  EXPECT_FALSE(client.closeConversation(a));

  // The service goes away: both conversations end and the client hears of it.
  ASSERT_TRUE(pumpUntil([&] { return server.hasConversation(service, "U"); }));
  server.unregisterService(service);
  // Only b and c count: a was closed from our side, which is not reported.
  ASSERT_TRUE(pumpUntil([&] { return closed.size() == 2; }));
  EXPECT_FALSE(client.isOpen(b));
  EXPECT_FALSE(client.isOpen(c));
  // Unregistering also stops the listening, so a new attempt fails at once.
  EXPECT_EQ(client.openConversation(service, "T"), -1);
}

TEST_F(DdeConversation, ServiceOfAnotherManagerCannotBeTakenAndIsListed) {
  DdeManager first(loop), second(loop);
  const std::string service = uniqueService("QavixListed");
  ASSERT_TRUE(first.registerService(service));
  std::string error;
  // Two managers in one process compete for the socket just as two programs would, so the refusal
  // is the same.
  EXPECT_FALSE(second.registerService(service, &error));
  EXPECT_NE(error.find("another program"), std::string::npos);

  // The listing asks each socket; answer it from another thread's loop.
  std::vector<std::string> listed;
  std::atomic<bool> done = false;
  // listServices blocks until the service answers, and the answer comes from the loop on this
  // thread; called here directly, it would keep that loop from running.
  std::thread lister([&] {
    listed = listServices();
    done = true;
  });
  // A fatal assertion would return with the thread still joinable, and its destructor would then
  // end the whole program.
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
  lister.join();
  // Compares the exact mixed-case name: the listing carries the spelling used at registration, not
  // the folded socket name.
  EXPECT_NE(std::find(listed.begin(), listed.end(), service), listed.end());
}

TEST_F(DdeConversation, RendezvousLivesInThePrivateRunFolder) {
  DdeManager server(loop);
  const std::string service = uniqueService("QAVIXRUNDIR");
  ASSERT_TRUE(server.registerService(service));
  const std::string dir = ipc::runDirectory(nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // No permission bits for group or others: 0700 passes, while 0750 would leave 050.
  EXPECT_EQ(st.st_mode & 077, 0u);
  const std::string path = ipc::endpointPath(endpointName(service), nullptr);
  EXPECT_EQ(path.substr(0, dir.size() + 1), dir + "/");
  // lstat looks at the entry itself, so a link to a socket elsewhere would not pass.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  server.unregisterService(service);
  // Unregistering has to remove the socket file as well.
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST_F(DdeConversation, ClientThatStopsReadingIsCutOffWithoutHoldingOthers) {
  DdeManager::Options small;
  // Small enough that the unread updates below overflow it.
  small.limits.maxSendBuffer = 64 * 1024;
  DdeManager server(loop, small), client(loop);
  watch(client);
  int connected = 0;
  server.onConversation([&](const std::string&, const std::string&, bool on) {
    connected += on ? 1 : -1;
  });
  const std::string service = uniqueService("QAVIXSLOW");
  ASSERT_TRUE(server.registerService(service));
  ASSERT_TRUE(server.addItem(service, "T", "I"));

  // A peer that advises and never reads again.
  ipc::BlockingClient stuck;
  ASSERT_TRUE(stuck.connect(endpointName(service), nullptr));
  std::string p;
  encodeMessage(1, {service, "T"}, p);
  ASSERT_TRUE(stuck.send(kConnect, p, nullptr));
  encodeMessage(2, {"I"}, p);
  ASSERT_TRUE(stuck.send(kAdvise, p, nullptr));
  int h = client.openConversation(service, "T");
  bool advised = false;
  client.startAdvise(h, "I", [&](bool ok, const std::string&) { advised = ok; });
  // Both peers have to be connected before the updates start, or the count of one at the end would
  // prove nothing.
  ASSERT_TRUE(pumpUntil([&] { return advised && connected == 2; }));

  const std::string big(1000, 'x');
  const int updates = 2000;  // 2 MB: far beyond the socket and the send buffer
  for (int i = 0; i < updates; ++i) {
    server.updateItem(service, "T", "I", big + std::to_string(i));
    // Without this the live client would fall behind as well: about 65 updates of 1000 bytes fill
    // 64 KiB, besides what the socket itself takes.
    loop.pump(0ms);  // the live client keeps reading
  }
  // Exactly as many as were sent, so cutting off the other peer neither lost nor repeated an
  // update here.
  ASSERT_TRUE(pumpUntil([&] { return data.size() == static_cast<std::size_t>(updates); }));
  EXPECT_EQ(data.back().value, big + std::to_string(updates - 1));
  EXPECT_EQ(connected, 1);  // the stuck peer is gone
  EXPECT_TRUE(client.isOpen(h));
}

// Checks the limit shared by all clients apart from the one for each client. Every peer stays
// below its own limit, so a disconnection can come only from the shared one.
TEST_F(DdeConversation, UnsentOutputOfAllClientsIsCappedAndClientsOverTheirShareAreCutOff) {
  DdeManager::Options small;
  small.limits.maxHeldOutput = 2u << 20;  // below the 4 MiB a single client may hold
  DdeManager server(loop, small), client(loop);
  watch(client);
  std::vector<std::string> logged;
  ipc::setLogSink([&](const std::string& line) { logged.push_back(line); });
  int connected = 0;
  server.onConversation([&](const std::string&, const std::string&, bool on) {
    connected += on ? 1 : -1;
  });
  const std::string service = uniqueService("QAVIXHOARD");
  ASSERT_TRUE(server.registerService(service));
  ASSERT_TRUE(server.addItem(service, "T", "BIG"));
  ASSERT_TRUE(server.addItem(service, "T", "LIVE"));
  // 256 KiB, so three replies come to 768 KiB for one peer, well under 4 MiB, and 16 peers
  // together to 12 MiB.
  ASSERT_TRUE(server.updateItem(service, "T", "BIG", std::string(256 << 10, 'x')));
  const int h = client.openConversation(service, "T");
  bool advised = false;
  client.startAdvise(h, "LIVE", [&](bool ok, const std::string&) { advised = ok; });
  ASSERT_TRUE(pumpUntil([&] { return advised; }));

  // Sixteen peers ask for the big item three times each and never read: 12 MiB unless capped.
  constexpr int kHoarders = 16;
  std::vector<std::unique_ptr<ipc::BlockingClient>> hoarders;
  std::string p;
  for (int i = 0; i < kHoarders; ++i) {
    hoarders.push_back(std::make_unique<ipc::BlockingClient>());
    ASSERT_TRUE(hoarders.back()->connect(endpointName(service), nullptr));
    encodeMessage(1, {service, "T"}, p);
    ASSERT_TRUE(hoarders.back()->send(kConnect, p, nullptr));
    // Ids 2 to 4, following the Connect's 1.
    for (std::uint32_t r = 2; r < 5; ++r) {
      encodeMessage(r, {"BIG"}, p);
      ASSERT_TRUE(hoarders.back()->send(kRequest, p, nullptr));
    }
    while (loop.pump(0ms) > 0) {
    }  // everything they sent is in; nothing else is waiting
  }
  // Twice the cap is 4 MiB, a third of what the peers asked for, which leaves room above the cap
  // itself.
  EXPECT_LE(server.unsentOutput(), 2 * small.limits.maxHeldOutput);
  // Up to 17 can be connected, the live client and 16 others. If 10 remain, the log must hold 7
  // lines.
  EXPECT_LT(connected, 1 + kHoarders);  // some were cut off
  EXPECT_GE(connected, 2);              // the live client, and hoarders within their share
  // Each client cut off is logged once.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& l) { return l.find("exceeds") != std::string::npos; }),
            1 + kHoarders - connected);
  // The client that reads keeps its updates.
  ASSERT_TRUE(server.updateItem(service, "T", "LIVE", "1.25"));
  // Arrives although the others still hold unread output, so the shared limit does not silence a
  // client that reads.
  ASSERT_TRUE(pumpUntil([&] { return !data.empty(); }));
  EXPECT_EQ(data.back().value, "1.25");
  EXPECT_TRUE(client.isOpen(h));
  // The sink writes to a vector local to this test, so it is taken out before that vector goes.
  ipc::setLogSink(nullptr);
}

}  // namespace
}  // namespace platform::dde
