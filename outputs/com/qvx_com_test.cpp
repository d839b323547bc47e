// The QVXCom object in process on a real quote database and a manual clock: connection and sink
// list, symbol list, properties, subscriptions, history, replay and the broadcasts, with every
// record read back field by field at its offsets.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commons.h"
#include "feeds/model/database_bar_store.h"
#include "feeds/model/feed_registry.h"
#include "outputs/com/qvx_com.h"
#include "outputs/com/qvx_test_support.h"
#include "platform/com/activation.h"
#include "platform/com/wire.h"
#include "platform/ini/ini_file.h"
#include "platform/ipc/local_socket.h"
#include "platform/sql/database.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

using namespace std::chrono_literals;

namespace qavix {
namespace {

using namespace platform::com;
using qvx_testing::Fields;
using qvx_testing::RecordingSink;
using qvx_testing::kBase;
using qvx_testing::Text;


struct QVXComFixture : ::testing::Test, IFeedHost {
  testing_support::TempDir home{"qvxcom"};
  std::string homePath = home.path().string();
  platform::ManualClock clock;
  platform::EpollEventLoop loop{clock};
  TTimerPool timers{loop};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  TOutputTargets targets;
  std::vector<std::string> failures, traces;
  std::unique_ptr<TQuoteDatabase> db;
  std::unique_ptr<TDatabaseBarStore> store;
  TFeedRegistry registry{*this};
  std::vector<std::string> clients;
  std::unique_ptr<TQVXComServer> server;

  platform::EventLoop& Loop() override { return loop; }
  TDateTime CorrectedNow() const override { return 46000; }
  const std::string& HomeFolder() const override { return homePath; }
  const TOutputTargets& Targets() const override { return targets; }
  void LogFailure(std::string_view s, std::string_view op, int, std::string_view text) override {
    failures.push_back(std::string(s) + " " + std::string(op) + " " + std::string(text));
  }
  bool TraceEnabled() const override { return true; }
  void Trace(std::string_view line) override { traces.emplace_back(line); }
  const platform::TLocaleSettings& Locale() const override { return locale; }
  void ShowError(std::string_view, int, std::string_view) override {}
  TTimerPool& Timers() override { return timers; }
  IBarStore& BarStore() override { return *store; }

  void SetUp() override {
    std::filesystem::create_directories(home / "init");
    std::string error;
    db = TQuoteDatabase::Open(homePath, locale, &error);
    ASSERT_TRUE(db) << error;
    for (const char* t : {"A", "B", "C"}) db->CreateSymbolTable(t);
    db->RefreshTables();
    store = std::make_unique<TDatabaseBarStore>(*db, [] { return 46000.0; });
    registry.SetTables(db->TableNames());
    server = std::make_unique<TQVXComServer>(
        registry, *db,
        TQVXComHooks{[] { return 12; },
                     [this](const std::string& entry, bool added) {
                       clients.push_back((added ? "+" : "-") + entry);
                     }});
    targets = server->WithTargets(targets);
  }

  // Row at minute kBase + k: open 100 + k, high + 0.5, low - 0.5, close + 0.25, volume k.
  void Rows(const std::string& table, std::initializer_list<int> offsets) {
    for (int k : offsets) {
      TQuote q;
      q.Minutes = static_cast<std::int32_t>(kBase + k);
      q.Open = 100 + k;
      q.High = 100.5 + k;
      q.Low = 99.5 + k;
      q.Close = 100.25 + k;
      q.Volume = k;
      q.NewBar = true;
      ASSERT_TRUE(db->StoreBar(table, q));
    }
  }

  struct Client {
    ComPtr<IQVXCom> obj;
    std::vector<ComPtr<RecordingSink>> sinks;
  };
  Client Connect(int sinkCount = 1, const std::string& brand = "Test") {
    Client c{server->CreateQVXCom(), {}};
    for (int i = 0; i < sinkCount; ++i) AddSink(c);
    EXPECT_EQ(Call(c, "ConnectQVX", {Variant(brand)}), S_OK);
    for (auto& s : c.sinks) s->events.clear();
    return c;
  }
  void AddSink(Client& c) {
    auto sink = make<RecordingSink>();
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(c.obj.query<IConnectionPointContainer>()->FindConnectionPoint(kIID_IQVXComEvents,
                                                                           point.put()),
              S_OK);
    std::uint32_t cookie;
    ASSERT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
    c.sinks.push_back(sink);
  }
  HRESULT Call(Client& c, const std::string& name, std::vector<Variant> args) {
    return invokeByName(c.obj.get(), name, args, nullptr);
  }
};

TEST_F(QVXComFixture, ConnectCapturesTheSinksAndCountsClientsAcrossObjects) {
  Client none{server->CreateQVXCom(), {}};
  AddSink(none);
  EXPECT_EQ(Call(none, "GetSymbID", {}), S_OK);
  EXPECT_TRUE(none.sinks[0]->events.empty());  // no sink list before ConnectQVX

  Client first{server->CreateQVXCom(), {}};
  AddSink(first);
  EXPECT_EQ(Call(first, "ConnectQVX", {Variant("Chart")}), S_OK);
  Client second{server->CreateQVXCom(), {}};
  AddSink(second);
  AddSink(second);
  EXPECT_EQ(Call(second, "ConnectQVX", {Variant("Other")}), S_OK);
  ASSERT_EQ(first.sinks[0]->events.size(), 1u);
  EXPECT_EQ(first.sinks[0]->events[0].id, kOnConnect);
  EXPECT_EQ(first.sinks[0]->events[0].arg, Variant(std::int32_t{1}));
  for (auto& s : second.sinks) {
    ASSERT_EQ(s->events.size(), 1u);
    EXPECT_EQ(s->events[0].arg, Variant(std::int32_t{2}));
  }

  // A sink connected after ConnectQVX hears nothing until DisconnectQVX captures it.
  AddSink(first);
  first.sinks[0]->events.clear();
  EXPECT_EQ(Call(first, "GetUTCDiff", {}), S_OK);
  EXPECT_EQ(first.sinks[0]->Ids(), std::vector<DispId>{kOnUTCDiff});
  EXPECT_EQ(first.sinks[0]->events[0].arg, Variant(std::int32_t{12}));
  EXPECT_TRUE(first.sinks[1]->events.empty());
  EXPECT_EQ(Call(first, "DisconnectQVX", {Variant("Chart")}), S_OK);
  EXPECT_EQ(Call(first, "GetUTCDiff", {}), S_OK);
  EXPECT_EQ(first.sinks[1]->Ids(), std::vector<DispId>{kOnUTCDiff});
  EXPECT_EQ(clients, (std::vector<std::string>{"+Chart [COM]", "+Other [COM]", "-Chart [COM]"}));

  EXPECT_EQ(server->LiveObjects(), 3u);
  none.obj.reset();
  EXPECT_EQ(server->LiveObjects(), 2u);
}

TEST_F(QVXComFixture, SymbolListHasEndBeforeTheLastTableOnlyForTheWL5Brand) {
  for (const std::string brand : {"WL5-Symbols", "wl5-symbols"}) {
    Client c = Connect(2, brand);
    EXPECT_EQ(Call(c, "GetSymbID", {}), S_OK);
    std::vector<std::string> want = {"A;0", "B;1", "C;2"};
    if (brand == "WL5-Symbols") want = {"A;0", "B;1", "END", "C;2"};
    for (auto& s : c.sinks) {
      std::vector<std::string> got;
      for (const auto& e : s->events) {
        EXPECT_EQ(e.id, kOnSymbID);
        got.push_back(Text(e.arg));
      }
      EXPECT_EQ(got, want) << brand;
    }
  }
}

TEST_F(QVXComFixture, PropertiesAreSetSavedAndReportedAsRecordAndText) {
  Client c = Connect();
  EXPECT_EQ(Call(c, "SetSymbProperties",
                 {Variant(std::int32_t{1}), Variant(true), Variant(true), Variant(std::int32_t{15})}),
            S_OK);
  EXPECT_TRUE(failures.empty());
  platform::IniFile ini(homePath + "/init/output.ini");
  EXPECT_EQ(ini.readInteger("B", "Compression", 0), 15);
  EXPECT_EQ(ini.readInteger("B", "Mode", 0), 1);
  EXPECT_EQ(ini.readInteger("B", "Active", 0), 1);
  registry.Tables()[1]->Output.UTCDiff = -2;
  EXPECT_EQ(Call(c, "GetSymbProperties", {Variant(std::int32_t{1})}), S_OK);
  EXPECT_EQ(Call(c, "GetSymbProperties", {Variant(std::int32_t{3})}), S_OK);  // no such table
  EXPECT_EQ(Call(c, "GetSymbProperties", {Variant(std::int32_t{-1})}), S_OK);
  auto& ev = c.sinks[0]->events;
  ASSERT_EQ(c.sinks[0]->Ids(), (std::vector<DispId>{kOnSymbProperties, kOnSymbPropertiesAsStr}));
  const ByteArray* b = ev[0].arg.bytes();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 16u);
  Fields f{*b};
  EXPECT_EQ(f.I32(0), 1);
  EXPECT_EQ(f.I32(4), -2);
  EXPECT_EQ(f.I32(8), 15);
  EXPECT_EQ(f.I16(12), -1);
  EXPECT_EQ(f.I16(14), -1);
  EXPECT_EQ(Text(ev[1].arg), "<SY><ID>1</ID><NAME>B</NAME><UTC>-2</UTC><EXP>True</EXP><COMP>15"
                             "</COMP><EOP>True</EOP></SY>");
  EXPECT_EQ(Call(c, "GetSymbProperties", {Variant("x")}), DISP_E_TYPEMISMATCH);
}

TEST_F(QVXComFixture, PropertiesAreSavedOnAHomeWithoutInitOrTheCallFails) {
  Client c = Connect();
  const std::vector<Variant> args{Variant(std::int32_t{1}), Variant(true), Variant(false),
                                  Variant(std::int32_t{5})};
  std::filesystem::remove_all(home / "init");  // as qavix import and replay --serve leave a home
  EXPECT_EQ(Call(c, "SetSymbProperties", args), S_OK);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(platform::IniFile(homePath + "/init/output.ini").readInteger("B", "Compression", 0), 5);
  // A save that cannot happen is answered as a failure, never as success.
  std::filesystem::remove_all(home / "init");
  testing_support::WriteFile(home / "init", "a file where the folder belongs");
  EXPECT_EQ(Call(c, "SetSymbProperties", args), E_FAIL);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Params: 1: cannot create"), std::string::npos) << failures[0];
}

TEST_F(QVXComFixture, AdviseRTReadsTheFirstDigitAndFailsOnShortTypes) {
  Client c = Connect();
  TOutput& out = registry.Tables()[0]->Output;
  struct Case {
    bool before, advise;
    std::int32_t type;
    bool after;
    HRESULT hr;
  };
  for (const Case& k : {Case{false, true, 100, true, S_OK}, Case{true, false, 100, false, S_OK},
                        Case{false, true, 111, true, S_OK}, Case{false, true, 200, false, S_OK},
                        Case{true, false, 299, true, S_OK}, Case{false, true, 1, true, E_UNEXPECTED},
                        Case{false, true, 12, true, E_UNEXPECTED},
                        Case{true, false, 5, true, E_UNEXPECTED},
                        Case{false, true, -10, false, S_OK}}) {
    out.SendToCOM = k.before;
    EXPECT_EQ(Call(c, "AdviseRT", {Variant(std::int32_t{0}), Variant(k.advise), Variant(k.type)}),
              k.hr)
        << k.type;
    EXPECT_EQ(out.SendToCOM, k.after) << k.type;
  }
  out.SendToCOM = false;
  EXPECT_EQ(Call(c, "AdviseRT", {Variant(std::int32_t{9}), Variant(true), Variant(std::int32_t{1})}),
            S_OK);  // an unknown table: nothing, not even the digit check
}

void ExpectHiRec(const Variant& v, std::int32_t id, std::int64_t startKey, std::int64_t endKey,
                 double open, double high, double low, double last, std::int32_t volume) {
  const ByteArray* b = v.bytes();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 56u);
  Fields f{*b};
  EXPECT_EQ(f.I32(0), id);
  EXPECT_EQ(f.I64(4), startKey * 60);
  EXPECT_EQ(f.I64(12), endKey * 60);
  EXPECT_EQ(f.F64(20), open);
  EXPECT_EQ(f.F64(28), high);
  EXPECT_EQ(f.F64(36), low);
  EXPECT_EQ(f.F64(44), last);
  EXPECT_EQ(f.I32(52), volume);
}

TEST_F(QVXComFixture, HistoryByPeriodSendsFinishedBarsTwoToN) {
  // Periods of 5 minutes (E - 5, E]: rows 1-3 | 6, 8 | 12 | (gap) 21 | 26 | 31, 33 (still open).
  Rows("B", {1, 2, 3, 6, 8, 12, 21, 26, 31, 33});
  Client c = Connect(2);
  EXPECT_EQ(Call(c, "GetHistByPeriod", {Variant(std::int32_t{1}), Variant(kBase * 60),
                                        Variant((kBase + 40) * 60), Variant(std::int32_t{5})}),
            S_OK);
  for (auto& s : c.sinks) {
    auto& ev = s->events;
    ASSERT_EQ(s->Ids(), (std::vector<DispId>{kOnHistStart, kOnHistQuote, kOnHistQuote,
                                             kOnHistQuote, kOnHistQuote, kOnHistEnd}));
    EXPECT_EQ(Text(ev[0].arg), "B_6");
    ExpectHiRec(ev[1].arg, 1, kBase + 5, kBase + 10, 106, 108.5, 105.5, 108.25, 14);
    ExpectHiRec(ev[2].arg, 1, kBase + 10, kBase + 15, 112, 112.5, 111.5, 112.25, 12);
    ExpectHiRec(ev[3].arg, 1, kBase + 20, kBase + 25, 121, 121.5, 120.5, 121.25, 21);
    ExpectHiRec(ev[4].arg, 1, kBase + 25, kBase + 30, 126, 126.5, 125.5, 126.25, 26);
    EXPECT_EQ(ev[5].arg, Variant(std::int32_t{1}));
  }
}

TEST_F(QVXComFixture, HistoryByLastTakesCountTimesCompressionPlusOneRows) {
  Rows("A", {1, 2, 3, 6, 8, 12, 21, 26, 31, 33});
  Client c = Connect();
  auto& ev = c.sinks[0]->events;
  // The last 1 × 5 + 1 rows: 8 | 12 | 21 | 26 | 31, 33 -> four finished bars, "_5".
  EXPECT_EQ(Call(c, "GetHistByLast",
                 {Variant(std::int32_t{0}), Variant(std::int32_t{1}), Variant(std::int32_t{5})}),
            S_OK);
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(Text(ev[0].arg), "A_5");
  ExpectHiRec(ev[1].arg, 0, kBase + 10, kBase + 15, 112, 112.5, 111.5, 112.25, 12);
  ExpectHiRec(ev[3].arg, 0, kBase + 25, kBase + 30, 126, 126.5, 125.5, 126.25, 26);

  struct Case {
    std::int32_t count, compression;
    std::string start;
    std::size_t events;
  };
  // Compression 1 takes one row more: 2 × 1 + 2 = 4 rows 21, 26, 31, 33 -> 3 finished, 2 sent.
  // The product in 64 bits: all ten rows. Nothing to build: an empty answer.
  for (const Case& k : {Case{2, 1, "A_4", 4}, Case{INT32_MAX, 5, "A_6", 6},
                        Case{-3, 5, "A_1", 2}, Case{3, 0, "A_1", 2}}) {
    ev.clear();
    EXPECT_EQ(Call(c, "GetHistByLast", {Variant(std::int32_t{0}), Variant(k.count),
                                        Variant(k.compression)}),
              S_OK);
    ASSERT_EQ(ev.size(), k.events) << k.count;
    EXPECT_EQ(Text(ev[0].arg), k.start) << k.count;
    EXPECT_EQ(ev.back().id, kOnHistEnd);
  }
}

TEST_F(QVXComFixture, AnEmptyRangeGetsAStartAndAnEnd) {
  Client c = Connect();
  for (const std::string name : {"GetHistByPeriod", "GetHistByLast"}) {
    c.sinks[0]->events.clear();
    std::vector<Variant> args = {Variant(std::int32_t{2}), Variant(std::int64_t{0}),
                                 Variant(std::int64_t{600}), Variant(std::int32_t{5})};
    if (name == "GetHistByLast") args = {Variant(std::int32_t{2}), Variant(std::int32_t{10}),
                                         Variant(std::int32_t{5})};
    EXPECT_EQ(Call(c, name, args), S_OK);
    EXPECT_EQ(c.sinks[0]->Ids(), (std::vector<DispId>{kOnHistStart, kOnHistEnd})) << name;
    EXPECT_EQ(Text(c.sinks[0]->events[0].arg), "C_1");
  }
}

TEST_F(QVXComFixture, ReplaySendsBarsTwoToNToTheLastSinkOnePerTickAndStops) {
  Rows("B", {1, 2, 3, 6, 8, 12, 21, 26, 31, 33});
  Client c = Connect(2);
  auto args = [](std::int32_t speed) {
    return std::vector<Variant>{Variant(std::int32_t{1}), Variant(kBase * 60),
                                Variant((kBase + 40) * 60), Variant(std::int32_t{5}),
                                Variant(speed)};
  };
  EXPECT_EQ(Call(c, "GetSimQuotes", args(0)), E_INVALIDARG);
  EXPECT_EQ(Call(c, "GetSimQuotes", args(-5)), E_INVALIDARG);
  EXPECT_EQ(Call(c, "GetSimQuotes", args(100)), S_OK);
  EXPECT_TRUE(c.sinks[1]->events.empty());  // nothing before the first tick
  for (int i = 0; i < 20; ++i) {
    clock.advance(100ms);
    loop.pump(0ms);
  }
  EXPECT_TRUE(c.sinks[0]->events.empty());
  auto& ev = c.sinks[1]->events;
  ASSERT_EQ(ev.size(), 8u);  // four bars, record and text each
  const ByteArray* b = ev[0].arg.bytes();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->size(), 63u);
  Fields f{*b};
  EXPECT_EQ(f.I32(0), 1);
  EXPECT_EQ(f.I8(4), 1);
  EXPECT_EQ(f.I32(5), 5);
  EXPECT_EQ(f.I16(9), -1);
  EXPECT_EQ(f.I64(11), (kBase + 5) * 60);
  EXPECT_EQ(f.I64(19), (kBase + 10) * 60);
  EXPECT_EQ(f.F64(27), 106);
  EXPECT_EQ(f.F64(35), 108.5);
  EXPECT_EQ(f.F64(43), 105.5);
  EXPECT_EQ(f.F64(51), 108.25);
  EXPECT_EQ(f.I32(59), 14);
  EXPECT_EQ(Text(ev[1].arg), "<SI>1;1;5;1;" + std::to_string((kBase + 5) * 60) + ";" +
                                 std::to_string((kBase + 10) * 60) +
                                 ";106;108.5;105.5;108.25;14</SI>");
  EXPECT_EQ(Text(ev[7].arg), "<SI>1;1;5;1;" + std::to_string((kBase + 25) * 60) + ";" +
                                 std::to_string((kBase + 30) * 60) +
                                 ";126;126.5;125.5;126.25;26</SI>");

  // No finished bar at all: the replay stops at once instead of reading past the end.
  ev.clear();
  EXPECT_EQ(Call(c, "GetSimQuotes", {Variant(std::int32_t{0}), Variant(std::int64_t{0}),
                                     Variant(std::int64_t{60}), Variant(std::int32_t{5}),
                                     Variant(std::int32_t{10})}),
            S_OK);
  for (int i = 0; i < 5; ++i) {
    clock.advance(10ms);
    loop.pump(0ms);
  }
  EXPECT_TRUE(ev.empty());
}

TEST_F(QVXComFixture, BroadcastsReachEverySinkOfEveryConnectedObjectInOrder) {
  Client a = Connect(2), b = Connect(1);
  Client silent{server->CreateQVXCom(), {}};
  AddSink(silent);  // never connected: no sink list

  TTableItem& table = *registry.Tables()[2];
  TOutput& out = table.Output;
  out.Mode = TOutput::kModeRT;
  TCompressedQuote& bar = out.Bar;
  bar.TableIndex = 2;
  bar.Compression = 5;
  bar.NewPeriod = true;
  bar.PeriodStart = static_cast<std::int32_t>(kBase);
  bar.LastTick = TCommons::DateTimeFromUnix(kBase * 60 + 90);
  bar.Open = 1.5;
  bar.High = 2;
  bar.Low = 1.25;
  bar.Close = 1.75;
  bar.Volume = 7;
  bar.Source = &table.Bar;
  TBidAskQuote& q = *table.Bar.Source;
  q.AskPrice = 1.75;
  q.AskVolume = 3;
  q.AskDate = TCommons::DateOf(TCommons::DateTimeFromUnix(kBase * 60 + 90));
  q.AskTime = TCommons::TimeOf(TCommons::DateTimeFromUnix(kBase * 60 + 90));
  q.BidPrice = 1.5;
  q.BidVolume = 4;
  q.BidDate = TCommons::DateOf(TCommons::DateTimeFromUnix(kBase * 60 + 80));
  q.BidTime = TCommons::TimeOf(TCommons::DateTimeFromUnix(kBase * 60 + 80));

  std::string error;
  ASSERT_TRUE(targets.COM->SendBar(out, &error));
  ASSERT_TRUE(targets.COMAskBid->SendBar(out, &error));
  const std::vector<DispId> order = {kOnRTChange,       kOnRTChangeAsStr, kOnAskChange,
                                     kOnAskChangeAsStr, kOnBidChange,     kOnBidChangeAsStr};
  for (auto* s : {a.sinks[0].get(), a.sinks[1].get(), b.sinks[0].get()}) {
    ASSERT_EQ(s->Ids(), order);
    Fields rt{*s->events[0].arg.bytes()};
    ASSERT_EQ(s->events[0].arg.bytes()->size(), 63u);
    EXPECT_EQ(rt.I32(0), 2);
    EXPECT_EQ(rt.I8(4), 0);
    EXPECT_EQ(rt.I32(5), 5);
    EXPECT_EQ(rt.I16(9), -1);
    EXPECT_EQ(rt.I64(11), kBase * 60);
    EXPECT_EQ(rt.I64(19), kBase * 60 + 90);
    EXPECT_EQ(rt.F64(51), 1.75);
    EXPECT_EQ(rt.I32(59), 7);
    EXPECT_EQ(Text(s->events[1].arg), "<SI>2;0;5;1;" + std::to_string(kBase * 60) + ";" +
                                          std::to_string(kBase * 60 + 90) +
                                          ";1.5;2;1.25;1.75;7</SI>");
    Fields ask{*s->events[2].arg.bytes()};
    ASSERT_EQ(s->events[2].arg.bytes()->size(), 24u);
    EXPECT_EQ(ask.I32(0), 2);
    EXPECT_EQ(ask.F64(4), 1.75);
    EXPECT_EQ(ask.I32(12), 3);
    EXPECT_EQ(ask.I64(16), kBase * 60 + 90);
    EXPECT_EQ(Text(s->events[3].arg), "2;1.75;3;" + std::to_string(kBase * 60 + 90));
    Fields bid{*s->events[4].arg.bytes()};
    EXPECT_EQ(bid.F64(4), 1.5);
    EXPECT_EQ(bid.I64(16), kBase * 60 + 80);
    EXPECT_EQ(Text(s->events[5].arg), "2;1.5;4;" + std::to_string(kBase * 60 + 80));
  }
  EXPECT_TRUE(silent.sinks[0]->events.empty());

  // The next tick changes the ask only; then one on another table with the same prices: each
  // event carries its own tick's record.
  q.AskPrice = 2.25;
  q.AskVolume = 6;
  q.AskTime = TCommons::TimeOf(TCommons::DateTimeFromUnix(kBase * 60 + 95));
  for (int table : {2, 1}) {
    a.sinks[0]->events.clear();
    bar.TableIndex = table;
    ASSERT_TRUE(targets.COMAskBid->SendBar(out, &error));
    const auto& ev = a.sinks[0]->events;
    ASSERT_EQ(ev.size(), 4u);
    const std::string id = std::to_string(table);
    EXPECT_EQ(Fields{*ev[0].arg.bytes()}.I32(0), table);
    EXPECT_EQ(Fields{*ev[0].arg.bytes()}.F64(4), 2.25);
    EXPECT_EQ(Text(ev[1].arg), id + ";2.25;6;" + std::to_string(kBase * 60 + 95));
    EXPECT_EQ(Fields{*ev[2].arg.bytes()}.I32(0), table);
    EXPECT_EQ(Fields{*ev[2].arg.bytes()}.F64(4), 1.5);
    EXPECT_EQ(Text(ev[3].arg), id + ";1.5;4;" + std::to_string(kBase * 60 + 80));
  }

  // A bar without a table sends nothing and says so in the trace.
  a.sinks[0]->events.clear();
  bar.TableIndex = -1;
  ASSERT_TRUE(targets.COM->SendBar(out, &error));
  ASSERT_TRUE(targets.COMAskBid->SendBar(out, &error));
  EXPECT_TRUE(a.sinks[0]->events.empty());
  EXPECT_EQ(traces.back(), "SendRTAsStr: ");
}

// Out of process: the server on a run folder of the test's own; clients that never read.
struct QVXComRemote : QVXComFixture {
  std::string run;
  void SetUp() override {
    QVXComFixture::SetUp();
    char tmpl[] = "/tmp/qvx-XXXXXX";  // socket paths must stay short
    run = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    std::string error;
    ASSERT_TRUE(server->Serve(nullptr, &error)) << error;
    platform::ipc::setLogSink([this](const std::string& line) { ipcLog.push_back(line); });
  }
  void TearDown() override {
    platform::ipc::setLogSink(nullptr);
    server.reset();
    std::filesystem::remove_all(run);
  }
  std::vector<std::string> ipcLog;

  // Creates, advises, connects as `brand` and subscribes to the live bars of table 2; then
  // never reads.
  void Silent(platform::ipc::BlockingClient& slow, const std::string& brand) {
    std::string error;
    ASSERT_TRUE(slow.connect(endpointForClass(kCLSID_QVXCom), &error)) << error;
    auto frame = [&](std::uint16_t kind, std::uint32_t call, auto&& body) {
      platform::com::wire::Writer w;
      w.u32(call);
      body(w);
      ASSERT_TRUE(slow.send(kind, w.data(), &error)) << error;
    };
    auto invoke = [](DispId id, std::vector<Variant> args) {
      return [id, args](platform::com::wire::Writer& w) {
        w.i32(id);
        w.u8(1);
        w.u32(static_cast<std::uint32_t>(args.size()));
        for (const auto& a : args) w.variant(a);
      };
    };
    frame(1, 1, [](auto& w) { w.guid(kCLSID_QVXCom); });
    frame(4, 2, [](auto& w) { w.guid(Guid{}); });
    frame(2, 3, invoke(6, {Variant(brand)}));
    frame(2, 4, invoke(4, {Variant(std::int32_t{2}), Variant(true), Variant(std::int32_t{100})}));
  }
  struct Reader {
    ComPtr<IDispatch> object;
    ComPtr<RecordingSink> sink = make<RecordingSink>();
    ComPtr<IConnectionPoint> point;
  };
  // A client in this process that reads everything (through the socket like any other).
  void Reading(Reader& r) {
    ASSERT_EQ(createInstance(kCLSID_QVXCom, &r.object, kLocalServer), S_OK);
    std::uint32_t cookie;
    ASSERT_EQ(r.object.query<IConnectionPointContainer>()->FindConnectionPoint(Guid{}, r.point.put()), S_OK);
    ASSERT_EQ(r.point->Advise(r.sink->unknown(), &cookie), S_OK);
    ASSERT_EQ(invokeByName(r.object.get(), "ConnectQVX", {{Variant("good")}}, nullptr), S_OK);
    ASSERT_EQ(r.sink->Ids(), std::vector<DispId>{kOnConnect});  // before the reply
  }
  // Sends live bars of table 2 (volume = number) while more than `live` objects are held;
  // returns how many. peakUnsent: the most the server held unsent meanwhile.
  std::size_t peakUnsent = 0;
  std::int32_t SendBarsWhileMoreThan(std::size_t live) {
    TOutput& out = registry.Tables()[2]->Output;
    out.Bar.TableIndex = 2;
    out.Bar.Compression = 5;
    std::string error;
    std::int32_t sent = 0;
    while (server->LiveObjects() > live && sent < 1'000'000) {
      out.Bar.Volume = sent++;
      EXPECT_TRUE(targets.COM->SendBar(out, &error));
      peakUnsent = std::max(peakUnsent, server->Com()->unsentOutput());
      if (sent % 64 == 0) loop.pump(0ms);
    }
    return sent;
  }
  // The reader got the OnConnect and every bar 0 .. sent-1 in order.
  void ExpectEveryBar(Reader& r, std::int32_t sent) {
    loop.pumpUntil([&] { return r.sink->events.size() == 1 + 2 * static_cast<std::size_t>(sent); }, 10s);
    ASSERT_EQ(r.sink->events.size(), 1 + 2 * static_cast<std::size_t>(sent));
    for (std::int32_t i = 0; i < sent; ++i) {
      const auto& e = r.sink->events[1 + 2 * i];
      ASSERT_EQ(e.id, kOnRTChange);
      ASSERT_EQ(Fields{*e.arg.bytes()}.I32(59), i);
      ASSERT_EQ(r.sink->events[2 + 2 * i].id, kOnRTChangeAsStr);
    }
  }
};

// A client that stops reading is cut off once its queue is full, while another client gets
// every event in order, each call's events before its reply.
TEST_F(QVXComRemote, AClientThatStopsReadingIsCutOffAndTheOthersKeepEveryEvent) {
  platform::ipc::BlockingClient slow;
  Silent(slow, "slow");
  Reader good;
  Reading(good);
  loop.pumpUntil([&] { return clients.size() == 2; }, 10s);
  ASSERT_EQ(server->LiveObjects(), 2u);
  ASSERT_TRUE(registry.Tables()[2]->Output.SendToCOM);
  const std::int32_t sent = SendBarsWhileMoreThan(1);
  EXPECT_EQ(server->LiveObjects(), 1u);  // the slow client's object is gone
  ExpectEveryBar(good, sent);
}

// 20 clients subscribed to live bars that never read share one budget of unsent output (64 MiB):
// once the total is beyond it, a client holding more than its share (64 MiB / 21 connections,
// about 3 MiB) is cut off, logged once, long before its own 16 MiB queue is full. The server
// holds less than twice the budget, never the 20 x 16 MiB the queues alone allow, and the
// reading client keeps every bar.
TEST_F(QVXComRemote, SilentClientsShareOneOutputBudgetAndAreCutOffBeforeTheirOwnQueueIsFull) {
  std::vector<platform::ipc::BlockingClient> slow(20);
  for (std::size_t i = 0; i < slow.size(); ++i) Silent(slow[i], "slow" + std::to_string(i));
  Reader good;
  Reading(good);
  loop.pumpUntil([&] { return clients.size() == 21; }, 10s);
  ASSERT_EQ(server->LiveObjects(), 21u);
  const std::int32_t sent = SendBarsWhileMoreThan(1);
  EXPECT_EQ(server->LiveObjects(), 1u);
  EXPECT_LT(peakUnsent, std::size_t{2} * (64u << 20));
  EXPECT_GT(peakUnsent, std::size_t{32} << 20);  // the budget was reached: the test is sound
  std::size_t budgetCuts = 0;
  for (const std::string& line : ipcLog)
    if (line.find("unsent output of all connections exceeds 67108864 bytes") != std::string::npos)
      ++budgetCuts;
  // Once at most 64 MiB / 16 MiB = 4 remain, their own queues fit the budget: 20 - 4 by it.
  EXPECT_GE(budgetCuts, 16u);
  EXPECT_EQ(ipcLog.size(), 20u);  // each cut off once
  ExpectEveryBar(good, sent);
}

// A client that reads gets a history of 250,000 one-minute bars whole: the answer goes out as
// fast as the client reads it (20 MB of events, more than a client's 16 MiB queue), and the
// reply to the call comes after its last event.
TEST_F(QVXComRemote, AReadingClientGetsAHistoryOfAQuarterMillionBarsWhole) {
  {
    platform::sql::Transaction batch(db->Sql());
    std::vector<int> offsets;
    for (int k = 0; k < 250'002; ++k) {
      TQuote q;
      q.Minutes = static_cast<std::int32_t>(kBase + k);
      q.Open = q.High = q.Low = q.Close = 100 + k % 7;
      q.Volume = k;
      q.NewBar = true;
      ASSERT_TRUE(db->StoreBar("A", q));
    }
    batch.commit();
  }
  Reader r;
  Reading(r);
  // The last 250001 x 1 + 1 rows, one bar each: entries 2 to 250001 are sent, the bars of
  // minutes kBase + 1 to kBase + 250000.
  ASSERT_EQ(invokeByName(r.object.get(), "GetHistByLast",
                         {{Variant(std::int32_t{0}), Variant(std::int32_t{250'001}),
                           Variant(std::int32_t{1})}},
                         nullptr),
            S_OK);
  const auto& ev = r.sink->events;
  ASSERT_EQ(ev.size(), 1u + 1 + 250'000 + 1);  // all before the reply
  EXPECT_EQ(Text(ev[1].arg), "A_250002");
  for (std::size_t i = 0; i < 250'000; ++i) {
    ASSERT_EQ(ev[2 + i].id, kOnHistQuote) << i;
    Fields f{*ev[2 + i].arg.bytes()};
    ASSERT_EQ(f.I64(12), (kBase + 1 + static_cast<std::int64_t>(i)) * 60) << i;
    ASSERT_EQ(f.I32(52), static_cast<std::int32_t>(i + 1)) << i;
  }
  EXPECT_EQ(ev.back().id, kOnHistEnd);
  EXPECT_TRUE(ipcLog.empty()) << ipcLog.front();
}

}  // namespace
}  // namespace qavix
