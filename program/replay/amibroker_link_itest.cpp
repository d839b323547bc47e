// The AmiBroker dialogue between two processes: Qavix's side (a replay session with its tables,
// the receiver, the sender and the link) and the test plug-in in a child process. The plug-in
// announces itself, asks for the symbol list, history and yearly extremes, and then gets the
// live lines of replayed ticks; a plug-in that is gone switches the target off.
#include "outputs/amibroker/amibroker_link.h"

#include <gtest/gtest.h>

#include <sstream>

#include "program/replay/replay.h"
#include "platform/interapp/interapp_test_support.h"
#include "quotes/db/quote_database.h"
#include "testing/amibroker/amibroker_plugin.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using platform::interapp::testing::Child;
using testing_support::WriteFile;

// Minute keys of 13.12.2026 13:05, 13:06, 13:07 (20800 days after 1.1.1970, 785 minutes).
constexpr std::int64_t k1305 = 29952785;

struct AmiBrokerDialogue : platform::interapp::testing::RunDirTest {
  testing_support::TempDir home{"amibroker"};
  std::ostringstream log;
  std::unique_ptr<TReplaySession> session;
  std::unique_ptr<TInterAppReceiver> receiver;
  std::unique_ptr<TInterAppSender> sender;
  std::unique_ptr<TAmiBrokerLink> link;
  std::vector<std::string> clients;

  void SetUp() override {
    RunDirTest::SetUp();
    WriteFile(home / "feeds/feeds.ini", "[RTFEEDS]\nF1=Feed one\n[EODFEEDS]\n");
    WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
    WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
    WriteFile(home / "init/output.ini", "[DAX]\nActive=1\nCompression=1\nMode=0\n");
    const auto locale = platform::TLocaleSettings::englishLike();
    std::string error;
    {
      auto db = TQuoteDatabase::Open(home.path().string(), locale, &error);
      ASSERT_TRUE(db) << error;
      db->CreateSymbolTable("DAX");
      db->CreateSymbolTable("EUR");
      const double rows[3][5] = {{1.1, 1.3, 1.0, 1.2, 50}, {2.1, 2.3, 2.0, 2.2, 60},
                                 {3.5, 3.5, 3.25, 3.25, 70}};
      for (int i = 0; i < 3; ++i) {
        TQuote bar;
        bar.Minutes = static_cast<std::int32_t>(k1305 + i);
        bar.Open = rows[i][0], bar.High = rows[i][1], bar.Low = rows[i][2], bar.Close = rows[i][3];
        bar.Volume = static_cast<std::int32_t>(rows[i][4]);
        bar.NewBar = true;
        ASSERT_TRUE(db->StoreBar("DAX", bar));
      }
    }
    TReplaySession::Options o;
    o.home = home.path().string();
    o.code = "F1";
    o.locale = locale;
    o.log = &log;
    session = std::make_unique<TReplaySession>(o);
    ASSERT_TRUE(session->Open(&error)) << error;
    session->Prepare();
    auto& loop = session->Loop();
    receiver = std::make_unique<TInterAppReceiver>(loop);
    sender = std::make_unique<TInterAppSender>(loop);
    link = std::make_unique<TAmiBrokerLink>(*session, session->Registry(), session->Database(),
                                            *receiver, *sender);
    link->OnClient = [this](const std::string& e, bool added) {
      clients.push_back((added ? "+" : "-") + e);
    };
    receiver->OnReceiveString = [this](TInterAppReceiver&, Handle, const std::string& text) {
      DispatchStringCommand(text, *link);
    };
    TOutputTargets targets;
    targets.AmiBroker = link.get();
    session->SetTargets(targets);
  }
  void TearDown() override {
    link.reset();
    sender.reset();
    receiver.reset();
    session.reset();
    RunDirTest::TearDown();
  }
  // Pumps Qavix's loop until the plug-in writes a line.
  std::string Next(Child& plugin) {
    EXPECT_TRUE(session->Loop().pumpUntil([&] { return plugin.readable(); }, platform::Duration(20'000)));
    std::string line;
    plugin.readLine(line);
    return line;
  }
};

// The child's side: every text it got, one per line, then "." after each step.
void Report(Child& pipe, const std::vector<std::string>& lines) {
  for (const auto& line : lines) pipe.writeLine(line);
  pipe.writeLine(".");
}

std::vector<std::string> Collect(AmiBrokerDialogue& t, Child& plugin) {
  std::vector<std::string> lines;
  for (std::string line; (line = t.Next(plugin)) != ".";) lines.push_back(line);
  return lines;
}

TEST_F(AmiBrokerDialogue, SymbolsHistoryYearlyExtremesAndLiveLines) {
  TTableItem* dax = session->Registry().Table("DAX");
  ASSERT_NE(dax, nullptr);
  dax->Statistics.YearHigh = {3.5, 1797167220};
  dax->Statistics.YearLow = {0.75, 1796000000};
  Child plugin([](Child& pipe) {
    platform::EpollEventLoop loop;
    amibroker_plugin::TAmiBrokerPlugin p(loop);
    const Handle qavix = p.FindQavix();
    if (!p.Announce(qavix)) return 1;
    pipe.write(p.Target());
    Report(pipe, p.Symbols());
    Report(pipe, p.History("DAX", k1305 * 60, (k1305 + 2) * 60 + 59));
    Report(pipe, p.History("NOPE", 0, 1));                     // no such table
    Report(pipe, p.Request("GetHistByPeriod:DAX:x:1"));        // not a number
    Report(pipe, p.Request("GetHistByPeriod:DAX"));            // too few fields
    Report(pipe, p.YearInfo("DAX"));
    Report(pipe, p.Request("xGetYearInfo:DAX"));               // contained, not at the start
    Report(pipe, p.YearInfo("NOPE"));                          // nothing
    Report(pipe, p.Request("GetSymbIds"));                     // not a command
    p.Client().WaitForTexts(2, platform::Duration(20'000));    // the live lines
    Report(pipe, p.Client().Take());
    return 0;
  });
  EXPECT_EQ(Next(plugin), std::to_string(receiver->GetHandle()));  // BACK: named our receiver
  EXPECT_GT(link->PluginHandle(), 0);
  EXPECT_TRUE(dax->Output.SendToAmiBroker);
  EXPECT_EQ(clients, std::vector<std::string>{"+AmiBroker [COM]"});
  EXPECT_EQ(Collect(*this, plugin),
            (std::vector<std::string>{"SYID:DAX;0", "SYID:EUR;1", "SYID:END"}));
  // Each stored minute once (13:05 to 13:07): symbol, end second, prices, volume, start and end.
  EXPECT_EQ(Collect(*this, plugin),
            (std::vector<std::string>{"<HT>DAX;1797167100;1.1;1.3;1;1.2;50;29952785;29952785</HT>",
                                      "<HT>DAX;1797167160;2.1;2.3;2;2.2;60;29952786;29952786</HT>",
                                      "<HT>DAX;1797167220;3.5;3.5;3.25;3.25;70;29952787;29952787</HT>",
                                      "<HT>END</HT>"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Collect(*this, plugin), std::vector<std::string>{"<HT>END</HT>"});
  const std::vector<std::string> year{"<52I>DAX;3.5;0.75;1797167220;1796000000</52I>"};
  EXPECT_EQ(Collect(*this, plugin), year);
  EXPECT_EQ(Collect(*this, plugin), year);
  EXPECT_TRUE(Collect(*this, plugin).empty());
  EXPECT_TRUE(Collect(*this, plugin).empty());
  // The plug-in now waits for live lines: two ticks of 13:08.
  session->ReplayLine(".GDAXI;A;100.5;3;12/13/2026;13:08:07", 1);
  session->ReplayLine(".GDAXI;B;100.25;4;12/13/2026;13:08:09", 2);
  const auto live = Collect(*this, plugin);
  ASSERT_EQ(live.size(), 2u);
  // "<SI>DAX;<start second - 2>;<tick second>;O;H;L;C;V;<start key>;<end key></SI>"; the tick
  // seconds are 13:08:07 and 13:08:09 (29952788 minutes and 7 or 9 seconds).
  EXPECT_EQ(live[0].substr(0, 8), "<SI>DAX;");
  for (const auto& [line, tick, ohlcv] :
       {std::tuple{live[0], "1797167287", "100.5;100.5;100.5;100.5;3"},
        std::tuple{live[1], "1797167289", "100.5;100.5;100.375;100.375;10"}}) {
    std::vector<std::string> f;
    std::stringstream in(line.substr(4, line.size() - 9));
    for (std::string part; std::getline(in, part, ';');) f.push_back(part);
    ASSERT_EQ(f.size(), 10u) << line;
    EXPECT_EQ(f[2], tick);
    EXPECT_EQ(f[3] + ";" + f[4] + ";" + f[5] + ";" + f[6] + ";" + f[7], ohlcv);
    EXPECT_EQ(std::stoll(f[1]), std::stoll(f[8]) * 60 - 2) << line;  // two seconds before the start
    EXPECT_EQ(line.substr(line.size() - 5), "</SI>");
  }
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
  // The plug-in is gone: the next tick drops the link (once its send is seen to fail, which may
  // be a moment later) and switches the target off.
  session->ReplayLine(".GDAXI;A;101;1;12/13/2026;13:08:30", 3);
  EXPECT_TRUE(session->Loop().pumpUntil([&] { return link->PluginHandle() == -1; },
                                        platform::Duration(20'000)));
  EXPECT_FALSE(dax->Output.SendToAmiBroker);
  EXPECT_EQ(clients, (std::vector<std::string>{"+AmiBroker [COM]", "-AmiBroker [COM]"}));
  EXPECT_NE(log.str().find("is gone"), std::string::npos) << log.str();
}

TEST_F(AmiBrokerDialogue, RealTimeLineStartsTwoSecondsBeforeThePeriod) {
  TCompressedQuote bar;
  bar.Symbol = "DAX";
  bar.Compression = 5;
  bar.PeriodStart = 29952780;
  bar.PeriodEnd = 29952785;
  bar.LastTick = platform::EncodeDateTime(2026, 12, 13, 13, 4, 30, 0);  // 29952784 min + 30 s
  bar.Open = 1.5, bar.High = 2, bar.Low = 1.25, bar.Close = 1.75, bar.Volume = 12;
  EXPECT_EQ(link->RealTimeLine(bar),
            "<SI>DAX;1797166798;1797167070;1.5;2;1.25;1.75;12;29952780;29952785</SI>");
  // Prices of 17 digits go out rounded to 15, very large ones in plain digits; the texts kept for
  // repeated prices are those of the values of this bar.
  bar.High = 1e22, bar.Close = 1.2009999999999779, bar.Volume = 13;
  EXPECT_EQ(link->RealTimeLine(bar), "<SI>DAX;1797166798;1797167070;1.5;10000000000000000000000;"
                                     "1.25;1.20099999999998;13;29952780;29952785</SI>");
  bar.High = 2, bar.Close = 1.75, bar.Volume = 12;
  EXPECT_EQ(link->RealTimeLine(bar),
            "<SI>DAX;1797166798;1797167070;1.5;2;1.25;1.75;12;29952780;29952785</SI>");
  // Requests before any announcement reach nobody and change nothing.
  link->SendSymbolList();
  EXPECT_EQ(link->LinesSent(), 0);
  EXPECT_EQ(link->PluginHandle(), -1);
}

TEST_F(AmiBrokerDialogue, AnAnnouncedHandleWithoutEndpointIsNotKept) {
  link->ReceiveNumber(12345);  // digits from any window, but nobody listens there
  EXPECT_EQ(link->PluginHandle(), -1);
  EXPECT_FALSE(session->Registry().Table("DAX")->Output.SendToAmiBroker);
  EXPECT_EQ(clients, (std::vector<std::string>{"+AmiBroker [COM]", "-AmiBroker [COM]"}));
}

TEST_F(AmiBrokerDialogue, APlugInThatNeverAnswersNeitherHoldsTheTickPathNorStays) {
  // Another program of the user announces itself as the plug-in and then never answers.
  Child silent([](Child& pipe) {
    platform::EpollEventLoop loop;
    platform::interapp::Endpoint endpoint(loop, [](const platform::interapp::Message&) { return 0; });
    pipe.write(endpoint.handle());
    std::string line;
    pipe.readLine(line);  // never runs its loop: messages to it wait unanswered
    return 0;
  });
  const std::int64_t handle = silent.read();
  ASSERT_GT(handle, 0);
  link->ReceiveNumber(static_cast<int>(handle));
  TTableItem* dax = session->Registry().Table("DAX");
  ASSERT_TRUE(dax->Output.SendToAmiBroker);
  // A live bar goes out without waiting: nothing else on the loop runs meanwhile.
  bool ranMeanwhile = false;
  for (int i = 0; i < 10; ++i) {
    session->Loop().post([&] { ranMeanwhile = true; });
    std::string error;
    EXPECT_TRUE(link->SendBar(dax->Output, &error));
    EXPECT_FALSE(ranMeanwhile) << i;
    session->Loop().pump(platform::Duration(0));
    ranMeanwhile = false;
  }
  // Missed answers in a row let it go (logged), until it announces itself again.
  ASSERT_TRUE(session->Loop().pumpUntil(
      [&] {
        session->AdvanceTo(session->CorrectedNow() + 0.1 / 86400);  // the session's clock
        return link->PluginHandle() == -1;
      },
      platform::Duration(20'000)));
  EXPECT_FALSE(dax->Output.SendToAmiBroker);
  EXPECT_NE(log.str().find("did not answer 3 times in a row"), std::string::npos) << log.str();
  EXPECT_EQ(link->LinesSent(), 0);
  link->ReceiveNumber(static_cast<int>(handle));
  EXPECT_EQ(link->PluginHandle(), handle);
  EXPECT_TRUE(dax->Output.SendToAmiBroker);
  silent.writeLine("end");
}

// The requests of a plug-in that never answers: their answers are posted, so the handler runs no
// nested loop while it waits, and the plug-in is let go once they are all missed.
TEST_F(AmiBrokerDialogue, RequestsOfAPlugInThatNeverAnswersHoldNothingUp) {
  Child silent([](Child& pipe) {
    platform::EpollEventLoop loop;
    platform::interapp::Endpoint endpoint(loop, [](const platform::interapp::Message&) { return 0; });
    pipe.write(endpoint.handle());
    const auto receiver = static_cast<platform::interapp::Handle>(pipe.read());
    // Announces itself and asks for the symbols without waiting, then never runs its loop.
    for (const std::string& text : {std::to_string(endpoint.handle()), std::string("GetSymbId")})
      endpoint.postCopyData(receiver, TInterApp::kString, text, std::chrono::seconds(60),
                            [](std::optional<std::int64_t>) {});
    std::string line;
    pipe.readLine(line);
    return 0;
  });
  const std::int64_t handle = silent.read();
  ASSERT_GT(handle, 0);
  bool inside = false, ranInside = false;
  receiver->OnReceiveString = [&](TInterAppReceiver&, Handle, const std::string& text) {
    inside = true;
    session->Loop().post([&] { ranInside = ranInside || inside; });
    DispatchStringCommand(text, *link);
    inside = false;
  };
  silent.write(receiver->GetHandle());
  ASSERT_TRUE(session->Loop().pumpUntil([&] { return link->Requests() == 2; },
                                        platform::Duration(20'000)));
  EXPECT_FALSE(ranInside);  // no answer was awaited inside a request
  EXPECT_EQ(link->PluginHandle(), handle);
  // BACK and the two symbol lines are missed: three in a row let it go.
  ASSERT_TRUE(session->Loop().pumpUntil(
      [&] {
        session->AdvanceTo(session->CorrectedNow() + 0.1 / 86400);  // the session's clock
        return link->PluginHandle() == -1;
      },
      platform::Duration(20'000)));
  EXPECT_NE(log.str().find("did not answer 3 times in a row"), std::string::npos) << log.str();
  EXPECT_FALSE(ranInside);
  silent.writeLine("end");
}

// A plug-in in a child process that records every text it gets: it answers the announcement,
// then reads nothing until the parent writes how many texts to wait for, and reports them.
Child RecordingPlugIn() {
  return Child([](Child& pipe) {
    platform::EpollEventLoop loop;
    std::vector<std::string> texts;
    platform::interapp::Endpoint endpoint(loop, [&](const platform::interapp::Message& m) {
      if (m.copy) texts.emplace_back(m.copy->data);
      return std::int64_t{0};
    });
    pipe.write(endpoint.handle());
    if (!loop.pumpUntil([&] { return !texts.empty(); }, platform::Duration(20'000))) return 1;
    pipe.write(1);  // BACK came: from now on it reads nothing until told
    const auto count = static_cast<std::size_t>(pipe.read());
    if (count == 0) return 0;  // it goes away
    loop.pumpUntil([&] { return texts.size() >= count; }, platform::Duration(20'000));
    Report(pipe, texts);
    return 0;
  });
}

// "DAX 3" for the real-time line of DAX whose close is 3.
std::string SymbolAndClose(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line.substr(4));
  for (std::string part; std::getline(in, part, ';');) f.push_back(part);
  return f.size() > 6 ? f[0] + " " + f[6] : line;
}

struct AmiBrokerLines : AmiBrokerDialogue {
  TTableItem* dax = nullptr;
  TTableItem* eur = nullptr;
  void SetUp() override {
    AmiBrokerDialogue::SetUp();
    dax = session->Registry().Table("DAX");
    eur = session->Registry().Table("EUR");
    ASSERT_TRUE(dax && eur);
  }
  // Announces the child as the plug-in; true once it has its BACK and reads no more.
  bool Announce(Child& plugin) {
    const std::int64_t handle = plugin.read();
    if (handle <= 0) return false;
    link->ReceiveNumber(static_cast<int>(handle));
    return link->PluginHandle() == handle && Next(plugin) == "1";
  }
  // The table's real-time line with this close.
  void Line(TTableItem* table, double close) {
    table->Output.Bar.Close = close;
    std::string error;
    EXPECT_TRUE(link->SendBar(table->Output, &error));
  }
};

TEST_F(AmiBrokerLines, APlugInFarBehindGetsEachTablesNewestLineInTheOrderTheyWereMade) {
  Child plugin = RecordingPlugIn();
  ASSERT_TRUE(Announce(plugin));
  const int max = TAmiBrokerLink::kMaxLinesInFlight;
  for (int i = 0; i < max; ++i) Line(dax, i);  // the plug-in reads none of them yet
  EXPECT_EQ(link->LinesInFlight(), max);
  // Beyond that, each table's newest line waits: DAX 256 gives way to DAX 258 and then to
  // DAX 260, EUR 257 to EUR 259.
  Line(dax, max);
  Line(eur, max + 1);
  Line(dax, max + 2);
  Line(eur, max + 3);
  Line(dax, max + 4);
  EXPECT_EQ(link->LinesInFlight(), max);
  EXPECT_EQ(link->LinesWaiting(), 2u);
  plugin.write(1 + max + 2);
  std::vector<std::string> got = Collect(*this, plugin);
  ASSERT_EQ(got.size(), std::size_t(1 + max + 2));
  EXPECT_EQ(got[0].rfind("BACK:", 0), 0u);
  for (int i = 0; i < max; ++i) ASSERT_EQ(SymbolAndClose(got[1 + i]), "DAX " + std::to_string(i));
  EXPECT_EQ(SymbolAndClose(got[1 + max]), "EUR 259");
  EXPECT_EQ(SymbolAndClose(got[2 + max]), "DAX 260");
  // Every answer came: nothing is in flight or waits, and the plug-in stays.
  EXPECT_TRUE(session->Loop().pumpUntil([&] { return link->LinesInFlight() == 0; },
                                        platform::Duration(20'000)));
  EXPECT_EQ(link->LinesWaiting(), 0u);
  EXPECT_EQ(link->LinesSent(), 1 + max + 2);
  EXPECT_GT(link->PluginHandle(), 0);
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
}

// A table's line that waits gives way only to a newer line of the same bar: the last line of an
// earlier bar is that bar's final state, which a line of the next bar does not hold.
TEST_F(AmiBrokerLines, AWaitingLineOfAFinishedBarStillGoesWhenTheNextBarBegins) {
  Child plugin = RecordingPlugIn();
  ASSERT_TRUE(Announce(plugin));
  const int max = TAmiBrokerLink::kMaxLinesInFlight;
  dax->Output.Bar.PeriodStart = static_cast<std::int32_t>(k1305);
  for (int i = 0; i < max; ++i) Line(dax, i);
  Line(dax, 1305);  // 13:05 goes on: the newer line of 13:05 takes the place of this one
  Line(dax, 13050);  // 13:05's last line
  dax->Output.Bar.PeriodStart = static_cast<std::int32_t>(k1305 + 1);
  Line(dax, 1306);
  Line(dax, 13060);
  EXPECT_EQ(link->LinesWaiting(), 2u);
  plugin.write(1 + max + 2);
  std::vector<std::string> got = Collect(*this, plugin);
  ASSERT_EQ(got.size(), std::size_t(1 + max + 2));
  EXPECT_EQ(SymbolAndClose(got[1 + max]), "DAX 13050");
  EXPECT_EQ(SymbolAndClose(got[2 + max]), "DAX 13060");
  EXPECT_NE(got[1 + max].find(";" + std::to_string(k1305 * 60 - 2) + ";"), std::string::npos);
  EXPECT_TRUE(session->Loop().pumpUntil([&] { return link->LinesInFlight() == 0; },
                                        platform::Duration(20'000)));
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
}

// However long a plug-in stays behind, the lines that wait stay bounded: beyond the bound a
// table's line takes the place of its waiting one of an earlier bar.
TEST_F(AmiBrokerLines, TheLinesOfBarsThatWaitAreBounded) {
  Child plugin = RecordingPlugIn();
  ASSERT_TRUE(Announce(plugin));
  for (int i = 0; i < TAmiBrokerLink::kMaxLinesInFlight; ++i) Line(dax, i);
  const auto bound = static_cast<int>(TAmiBrokerLink::kMaxLinesWaiting);
  for (int i = 0; i < bound + 10; ++i) {
    dax->Output.Bar.PeriodStart = static_cast<std::int32_t>(k1305 + i);
    Line(dax, i);
  }
  EXPECT_EQ(link->LinesWaiting(), TAmiBrokerLink::kMaxLinesWaiting);
  plugin.write(0);  // it ends without reading them
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
}

TEST_F(AmiBrokerLines, APlugInThatGoesAwayWithLinesInFlightIsDroppedOnce) {
  Child plugin = RecordingPlugIn();
  ASSERT_TRUE(Announce(plugin));
  const int max = TAmiBrokerLink::kMaxLinesInFlight;
  for (int i = 0; i < max + 3; ++i) Line(i % 2 ? eur : dax, i);
  EXPECT_EQ(link->LinesInFlight(), max);
  EXPECT_EQ(link->LinesWaiting(), 2u);
  plugin.write(0);  // it ends without reading them
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
  ASSERT_TRUE(session->Loop().pumpUntil([&] { return link->PluginHandle() == -1; },
                                        platform::Duration(20'000)));
  EXPECT_EQ(link->LinesInFlight(), 0);
  EXPECT_EQ(link->LinesWaiting(), 0u);
  EXPECT_FALSE(dax->Output.SendToAmiBroker);
  // The answers still owed to it all end unanswered: it is let go once, and logged once.
  session->Loop().pump(platform::Duration(0));
  const std::string text = log.str();
  EXPECT_NE(text.find("is gone"), std::string::npos) << text;
  EXPECT_EQ(text.find("is gone"), text.rfind("is gone")) << text;
  EXPECT_EQ(clients, (std::vector<std::string>{"+AmiBroker [COM]", "-AmiBroker [COM]"}));
}

TEST_F(AmiBrokerLines, LinesKeepTheirOrderAcrossTurnsAndAroundAnswersThatAreAwaited) {
  Child plugin = RecordingPlugIn();
  ASSERT_TRUE(Announce(plugin));
  // Three turns of the loop with two lines each; in the second, the symbol list (its answers
  // awaited, as a request of this thread) comes between the two lines.
  plugin.write(1 + 6 + 3);  // it reads from now on
  Line(dax, 1);
  Line(eur, 2);
  session->Loop().pump(platform::Duration(0));
  Line(dax, 3);
  link->SendSymbolList();
  Line(eur, 4);
  session->Loop().pump(platform::Duration(0));
  Line(dax, 5);
  Line(eur, 6);
  const std::vector<std::string> got = Collect(*this, plugin);
  std::vector<std::string> lines;
  for (const auto& text : got) lines.push_back(text.rfind("<SI>", 0) == 0 ? SymbolAndClose(text) : text);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0].rfind("BACK:", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"DAX 1", "EUR 2", "DAX 3", "SYID:DAX;0", "SYID:EUR;1",
                                      "SYID:END", "EUR 4", "DAX 5", "EUR 6"}));
  EXPECT_EQ(plugin.wait(session->Loop()), 0);
}

}  // namespace
}  // namespace qavix
