// Tests of the program's DDE server: registration from the database tables, item records that
// come with a connection's first client and go with its last, bars reaching an advised client in
// order, the Elwave switch, and the value texts by value index.
#include "feeds/dde/dde_server.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "feeds/dde/dde_test_fixture.h"

using namespace std::chrono_literals;

namespace {
std::atomic<long long> g_allocations{0};
}  // namespace

// Counts the allocations of this test program (GCC cannot see that new and delete are replaced
// as a pair).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qavix {
namespace {

struct DdeServerTest : DdeFeedTest {
  std::string elwave = "QAVIXELWAVE" + std::to_string(::getpid());
  std::vector<std::string> clients;
  std::unique_ptr<TDDEServer> dde;

  void SetUp() override {
    DdeFeedTest::SetUp();
    auto& sql = db->Sql();
    ASSERT_TRUE(sql.run("INSERT INTO DDEConnections VALUES ('Chart', 'EURUSD&GBPUSD', '', 1)"));
    ASSERT_TRUE(sql.run("INSERT INTO DDEConnections VALUES ('Elwave', 'EURUSD', '', 1)"));
    auto item = [&](const char* c, const std::string& s, const char* t, const char* i, int v) {
      ASSERT_TRUE(sql.run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, "
                          "ValueIx, DateFormatIx, RelationIx) VALUES (?, ?, ?, ?, ?, 0, 0)",
                          {c, s, t, i, std::int64_t{v}}));
    };
    item("Chart", service, "EURUSD", "Close", 9);
    item("Chart", service, "EURUSD", "Volume", 10);
    item("Chart", service, "GBPUSD", "Close", 9);
    item("Elwave", elwave, "EURUSD", "Last", 9);
    // The server is the "server" manager of the fixture; the DDE feed's manager is the client.
    dde = std::make_unique<TDDEServer>(registry, server, db->Sql(),
                                       [this](const std::string& e, bool added) {
                                         clients.push_back((added ? "+" : "-") + e);
                                       });
    std::string error;
    ASSERT_TRUE(dde->Register(&error)) << error;
  }
  TOutput& Out(const char* table) { return registry.Table(table)->Output; }
  void Bar(TOutput& out, double close, int volume) {
    out.Bar.Close = close;
    out.Bar.Volume = volume;
    dde->SendBar(out, nullptr);
  }
};

TEST_F(DdeServerTest, ClientsGetTheBarsOfTheirTablesInOrder) {
  EXPECT_TRUE(server.isRegistered(service));
  EXPECT_TRUE(server.isRegistered(elwave));
  std::vector<std::string> got;
  client.onData([&](int, const std::string&, const std::string& t, const std::string& i,
                    const std::string& v) { got.push_back(t + " " + i + "=" + v); });
  int a = client.openConversation(service, "EURUSD");
  int b = client.openConversation(service, "EURUSD");  // a second chart of the same program
  client.startAdvise(a, "Close");
  client.startAdvise(a, "Volume");
  ASSERT_TRUE(loop.pumpUntil([&] { return Out("EURUSD").SendToDDE; }, 5s));
  ASSERT_TRUE(loop.pumpUntil(
      [&] { return clients.size() == 1 && server.hasConversation(service, "EURUSD"); }, 5s));
  EXPECT_EQ(clients[0], "+Chart [DDE]");
  EXPECT_EQ(Out("EURUSD").DDEItems.size(), 2u);  // once, whatever the number of clients
  EXPECT_EQ(Out("GBPUSD").DDEItems.size(), 1u);
  EXPECT_EQ(Out("GBPUSD").DDEItems[0].Topic, "GBPUSD");

  // Once the advise loops run (a later reply comes after theirs), the bars arrive as they come.
  bool advised = false;
  client.request(a, "Close", [&](bool ok, const std::string&) { advised = ok; });
  ASSERT_TRUE(loop.pumpUntil([&] { return advised; }, 5s));
  for (int i = 1; i <= 3; ++i) Bar(Out("EURUSD"), 1.1 + i / 100.0, i);
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 6; }, 5s));
  EXPECT_EQ(got[0], "EURUSD Close=1.11");
  EXPECT_EQ(got[1], "EURUSD Volume=1");
  EXPECT_EQ(got[4], "EURUSD Close=1.13");
  EXPECT_EQ(got[5], "EURUSD Volume=3");

  client.closeConversation(a);
  int c = client.openConversation(service, "EURUSD");  // reconnecting adds nothing twice
  ASSERT_GT(c, 0);
  client.closeConversation(b);
  ASSERT_TRUE(loop.pumpUntil(
      [&] { return clients.size() == 1 && Out("EURUSD").DDEItems.size() == 2; }, 5s));
  client.closeConversation(c);
  ASSERT_TRUE(loop.pumpUntil([&] { return clients.size() == 2; }, 5s));
  EXPECT_EQ(clients[1], "-Chart [DDE]");
  EXPECT_FALSE(Out("EURUSD").SendToDDE);
  EXPECT_TRUE(Out("EURUSD").DDEItems.empty());
}

TEST_F(DdeServerTest, ItemsRemovedOnTheScreenLeaveTheServiceAndItsClients) {
  std::vector<std::string> got;
  client.onData([&](int, const std::string&, const std::string&, const std::string& i,
                    const std::string& v) { got.push_back(i + "=" + v); });
  int h = client.openConversation(service, "EURUSD");
  client.startAdvise(h, "Close");
  bool advised = false;
  client.startAdvise(h, "Volume", [&](bool ok, const std::string&) { advised = ok; });
  ASSERT_TRUE(loop.pumpUntil([&] { return advised && Out("EURUSD").DDEItems.size() == 2; }, 5s));

  // The Volume item is deleted (the DDE screen registers again after every change).
  ASSERT_TRUE(db->Sql().run("DELETE FROM DDEConnectionItems WHERE Item = 'Volume'"));
  ASSERT_TRUE(dde->Register());
  EXPECT_EQ(server.adviseLoops(service, "EURUSD", "Volume"), 0);
  for (const auto& [topic, item] : server.items(service)) EXPECT_NE(item, "Volume");
  ASSERT_EQ(Out("EURUSD").DDEItems.size(), 1u);  // the connected client's table follows at once
  EXPECT_EQ(Out("EURUSD").DDEItems[0].Item, "Close");
  EXPECT_TRUE(server.hasConversation(service, "EURUSD"));  // the client stays

  Bar(Out("EURUSD"), 1.5, 7);
  bool answered = false;
  std::string refusal;
  client.request(h, "Volume", [&](bool ok, const std::string& why) {
    answered = true;
    refusal = ok ? "" : why;
  });
  ASSERT_TRUE(loop.pumpUntil([&] { return answered; }, 5s));
  EXPECT_EQ(refusal, "no item Volume in topic EURUSD");
  EXPECT_EQ(got, std::vector<std::string>{"Close=1.5"});

  // The whole connection deleted: its service ends, and its client leaves the tables and the list.
  ASSERT_TRUE(db->Sql().run("DELETE FROM DDEConnectionItems WHERE Connection = 'Chart'"));
  ASSERT_TRUE(db->Sql().run("DELETE FROM DDEConnections WHERE Connection = 'Chart'"));
  ASSERT_TRUE(dde->Register());
  EXPECT_FALSE(server.isRegistered(service));
  EXPECT_TRUE(Out("EURUSD").DDEItems.empty());
  EXPECT_FALSE(Out("EURUSD").SendToDDE);
  EXPECT_EQ(clients, (std::vector<std::string>{"+Chart [DDE]", "-Chart [DDE]"}));
}

TEST_F(DdeServerTest, LiveBarsAllocateNothing) {
  // One item of every value index with a text, all advised.
  for (int ix = 0; ix <= 11; ++ix)
    ASSERT_TRUE(db->Sql().run("INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, "
                              "ValueIx, DateFormatIx, RelationIx) VALUES ('Chart', ?, 'EURUSD', ?, "
                              "?, 0, 1)",
                              {service, "V" + std::to_string(ix), std::int64_t{ix}}));
  ASSERT_TRUE(dde->Register());
  std::size_t received = 0;
  client.onData([&](int, const std::string&, const std::string&, const std::string&,
                    const std::string&) { ++received; });
  int h = client.openConversation(service, "EURUSD");
  int answers = 0;
  for (int ix = 0; ix <= 11; ++ix)
    client.startAdvise(h, "V" + std::to_string(ix), [&](bool ok, const std::string&) { answers += ok; });
  ASSERT_TRUE(loop.pumpUntil([&] { return answers == 12; }, 5s));
  TOutput& out = Out("EURUSD");
  out.Bar.PeriodStart = static_cast<std::int32_t>(
      TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  out.Bar.PeriodEnd = out.Bar.LastSourceMinutes = out.Bar.PeriodStart;
  out.Bar.Open = out.Bar.High = out.Bar.Low = 1.123456789;
  Bar(out, 1.123456789, 1);  // the first bar sizes the reused texts
  ASSERT_TRUE(loop.pumpUntil([&] { return received == 12; }, 5s));
  out.Bar.High = 1.987654321;
  const long long before = g_allocations.load();
  Bar(out, 1.123456788, 2);
  EXPECT_EQ(g_allocations.load() - before, 0);
  ASSERT_TRUE(loop.pumpUntil([&] { return received == 24; }, 5s));
}

TEST_F(DdeServerTest, ElwaveItemsFollowTheElwaveSwitch) {
  std::vector<std::string> got;
  client.onData([&](int, const std::string&, const std::string&, const std::string&,
                    const std::string& v) { got.push_back(v); });
  int h = client.openConversation(elwave, "EURUSD");
  bool advised = false;
  client.startAdvise(h, "Last", [&](bool ok, const std::string&) { advised = ok; });
  ASSERT_TRUE(loop.pumpUntil([&] { return advised && Out("EURUSD").SendToDDE; }, 5s));
  Bar(Out("EURUSD"), 2.5, 1);  // switched off: nothing
  Out("EURUSD").SendToElwave = true;
  Bar(Out("EURUSD"), 2.75, 1);
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 1; }, 5s));
  EXPECT_EQ(got[0], "2.75");
  // A poke of the history replay reaches the advised client too.
  EXPECT_TRUE(dde->Poke(elwave, "EURUSD", "Last", "3"));
  EXPECT_FALSE(dde->Poke(elwave, "GBPUSD", "Last", "3"));  // no conversation on that topic
  ASSERT_TRUE(loop.pumpUntil([&] { return got.size() == 2; }, 5s));
  EXPECT_EQ(got[1], "3");
}

TEST_F(DdeServerTest, ValueTextsByValueIndex) {
  TOutput& out = Out("EURUSD");
  out.Bar.Compression = 5;
  out.Bar.PeriodStart = static_cast<std::int32_t>(
      TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 13, 9, 0, 0)));
  out.Bar.PeriodEnd = out.Bar.PeriodStart + 4;
  out.Bar.LastSourceMinutes = out.Bar.PeriodStart + 2;
  out.Bar.NewPeriod = true;
  out.Bar.Open = 1.5;
  out.Bar.High = 2;
  out.Bar.Low = 1.25;
  out.Bar.Close = 1.75;
  out.Bar.Volume = 42;
  struct Case {
    int ix;
    const char* text;
  } cases[] = {{0, "EURUSD;S;5;True;12/13/2026 09:00:00;12/13/2026 09:02:00;1.5;2;1.25;1.75;42"},
               {2, "12/13/2026 09:04:00"},
               {4, "12/13/2026"},
               {5, "09:02:00"},
               {8, "1.25"},
               {10, "42"},
               {11, "True"}};
  std::string text;
  for (const Case& c : cases) {
    TDDERecord r;
    r.ValueIx = c.ix;
    r.RelationIx = 2;
    ASSERT_TRUE(TDDEServer::ValueText(out, r, locale, text)) << c.ix;
    EXPECT_EQ(text, c.text) << c.ix;
  }
  TDDERecord r;
  r.ValueIx = 12;
  EXPECT_FALSE(TDDEServer::ValueText(out, r, locale, text));
}

}  // namespace
}  // namespace qavix
