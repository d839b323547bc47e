// End-to-end runs of recorded ticks of two feeds and three symbols through a Qavix home: rows in
// db.db59, CommonTable rows, real-time and end-of-period bars in MT4 history files (read back by
// a reader of the file format written here), the replay summary and the clock following the ticks.
#include "app/commons.h"
#include "program/replay/replay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/sql/database.h"
#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using namespace std::chrono_literals;
using testing_support::WriteFile;

// A reader of MT4 history files (version 400), independent of the writer.
struct HstFile {
  struct Bar {
    std::int32_t time;
    double open, low, high, close, volume;
  };
  bool ok = false;
  std::string symbol;
  std::int32_t period = 0, digits = 0;
  std::vector<Bar> bars;
  explicit HstFile(const std::string& bytes) {
    if (bytes.size() < 148 || (bytes.size() - 148) % 44 != 0) return;
    std::int32_t version;
    std::memcpy(&version, bytes.data(), 4);
    if (version != 400) return;
    symbol = std::string(bytes.data() + 68, strnlen(bytes.data() + 68, 12));
    std::memcpy(&period, bytes.data() + 80, 4);
    std::memcpy(&digits, bytes.data() + 84, 4);
    for (std::size_t at = 148; at < bytes.size(); at += 44) {
      Bar b;
      std::memcpy(&b.time, bytes.data() + at, 4);
      std::memcpy(&b.open, bytes.data() + at + 4, 8);
      std::memcpy(&b.low, bytes.data() + at + 12, 8);
      std::memcpy(&b.high, bytes.data() + at + 20, 8);
      std::memcpy(&b.close, bytes.data() + at + 28, 8);
      std::memcpy(&b.volume, bytes.data() + at + 36, 8);
      if (!bars.empty() && b.time < bars.back().time) return;  // times must not go back
      if (b.low > b.high || b.open < b.low || b.open > b.high) return;
      bars.push_back(b);
    }
    ok = true;
  }
};

struct ReplayFixture : ::testing::Test {
  testing_support::TempDir home{"replay"};
  std::ostringstream log;
  std::unique_ptr<TReplaySession> session;
  platform::ManualClock realTime;  // the clock of the commits

  void SetUp() override {
    WriteFile(home / "feeds/feeds.ini", "[RTFEEDS]\nF1=Feed one\nF2=Feed two\n[EODFEEDS]\n");
    WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
    WriteFile(home / "feeds/F1/symbols.ini",
              "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=2\nMAXIDLE=20\n"
              "[EURUSD]\nA=EUR\nTABLE=EURUSD\nPRIORITY=1\nMAXIDLE=60\n");
    WriteFile(home / "feeds/F2/GUI.ini", "[DEFAULT]\nCT=3\nSYMB=A\n");
    WriteFile(home / "feeds/F2/symbols.ini",
              "[DAX]\nA=DAX30\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n"
              "[GOLD]\nA=XAU\nTABLE=GOLD\nPRIORITY=1\nMAXIDLE=60\n");
    WriteFile(home / "init/output.ini",
              "[DAX]\nActive=1\nCompression=5\nMode=0\n[EURUSD]\nActive=1\nCompression=1\nMode=1\n");
    WriteFile(home / "init/global.ini", "[FrmClient_MT4]\nHSTPATH=" + (home / "hst") + "\n");
    std::filesystem::create_directories(home.path() / "hst");
    OpenSession(&realTime);
  }
  void OpenSession(const platform::Clock* commitClock, bool storeBehind = false) {
    TReplaySession::Options o;
    o.storeBehind = storeBehind;
    o.home = home.path().string();
    o.code = "F1";
    o.locale = platform::TLocaleSettings::englishLike();
    o.mt4 = true;
    o.log = &log;
    o.commitClock = commitClock;
    session = std::make_unique<TReplaySession>(o);
    std::string error;
    ASSERT_TRUE(session->Open(&error)) << error;
    for (const char* t : {"DAX", "EURUSD", "GOLD"}) session->Database().CreateSymbolTable(t);
    session->Database().RefreshTables();
  }
  std::vector<TBarRow> Rows(const std::string& table) {
    std::vector<TBarRow> rows;
    session->Database().ForEachBar(table, 0, INT64_MAX, [&](const TBarRow& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }
  // The rows another connection sees: the committed ones.
  std::int64_t Committed(const char* table) {
    if (!reader)
      reader = platform::sql::Database::open(home / "db.db59",
                                             platform::sql::Database::Mode::ReadOnly, nullptr);
    auto stmt = reader ? reader->prepare(std::string("SELECT COUNT(*) FROM ") + table) : std::nullopt;
    return stmt && stmt->step() == platform::sql::Statement::Step::Row ? stmt->columnInt(0) : -1;
  }
  std::unique_ptr<platform::sql::Database> reader;
  static std::int32_t Key(int h, int m) {
    return static_cast<std::int32_t>(TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 14, h, m, 0)));
  }
};

TEST_F(ReplayFixture, TwoFeedsThreeSymbolsReachDatabaseStatisticsAndHistoryFiles) {
  struct Line {
    const char* code;
    const char* text;
  };
  const std::vector<Line> script = {
      {"F1", ".GDAXI;M;100;1;12/14/2026;09:00:10"},
      {"F1", "EUR;A;1.1;2;12/14/2026;09:00:15"},
      {"F1", "EUR;B;1.0998;2;12/14/2026;09:00:16"},
      {"F2", "DAX30;M;200;1;12/14/2026;09:00:20"},  // lower priority: not in the DAX bar
      {"F2", "XAU;M;2000;1;12/14/2026;09:00:30"},
      {"F1", ".GDAXI;M;101;1;12/14/2026;09:01:05"},  // stores DAX 09:00
      {"F2", "DAX30;M;201;1;12/14/2026;09:01:30"},   // F1 idle for 25 s: F2 owns DAX
      {"F1", "EUR;-;x;y;12/14/2026;09:01:40"},
      {"F1", "EUR;M;1.2;z;12/14/2026;09:01:41"},
  };
  long long n = 0;
  for (const Line& l : script) session->ReplayLine(l.text, ++n, l.code);
  session->Finish();
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.accepted, 7);
  EXPECT_EQ(s.ignored, 1);
  ASSERT_EQ(s.rejected.size(), 1u);
  EXPECT_EQ(s.rejected[0].first, 9);
  EXPECT_NE(s.rejected[0].second.find("volume 'z'"), std::string::npos);
  EXPECT_EQ(s.barsStored, 4);  // DAX 09:00 at the minute change; DAX, EURUSD, GOLD at the end

  auto dax = Rows("DAX");
  ASSERT_EQ(dax.size(), 2u);
  EXPECT_EQ(dax[0].Minutes, Key(9, 0));
  EXPECT_EQ(dax[0].Close, "100");
  EXPECT_EQ(dax[1].Minutes, Key(9, 1));
  EXPECT_EQ(dax[1].Open, "101");
  EXPECT_EQ(dax[1].Close, "201");
  auto eur = Rows("EURUSD");
  ASSERT_EQ(eur.size(), 1u);
  EXPECT_EQ(eur[0].Open, "1.1");
  EXPECT_EQ(eur[0].Close, "1.0999");
  EXPECT_EQ(eur[0].Volume, 6);
  ASSERT_EQ(Rows("GOLD").size(), 1u);

  std::vector<std::string> stats;
  auto stmt = session->Database().Sql().prepare(
      "SELECT Symbol, YearlyHigh, YearlyLow FROM CommonTable ORDER BY Symbol");
  ASSERT_TRUE(stmt);
  while (stmt->step() == platform::sql::Statement::Step::Row)
    stats.push_back(stmt->columnText(0) + "|" + stmt->columnText(1) + "|" + stmt->columnText(2));
  EXPECT_EQ(stats, (std::vector<std::string>{"DAX|201|100", "EURUSD|1.1|1.0999",
                                             "GOLD|2000|2000"}));

  // DAX in real time, 5 minutes: the minute 09:00 ends the period 08:56-09:00, the minute 09:01
  // opens the period 09:01-09:05, updated on every tick.
  HstFile daxHst(testing_support::ReadFile(home / "hst/DAX5.hst"));
  ASSERT_TRUE(daxHst.ok);
  EXPECT_EQ(daxHst.symbol, "DAX");
  EXPECT_EQ(daxHst.period, 5);
  EXPECT_EQ(daxHst.digits, 6);
  ASSERT_EQ(daxHst.bars.size(), 2u);
  EXPECT_EQ(daxHst.bars[0].open, 100);
  EXPECT_EQ(daxHst.bars[0].close, 100);
  EXPECT_EQ(daxHst.bars[0].volume, 1);
  EXPECT_EQ(daxHst.bars[0].time, TCommons::UnixSeconds(platform::EncodeDateTime(2026, 12, 14, 9, 0, 10)));
  EXPECT_EQ(daxHst.bars[1].open, 101);
  EXPECT_EQ(daxHst.bars[1].high, 201);
  EXPECT_EQ(daxHst.bars[1].low, 101);
  EXPECT_EQ(daxHst.bars[1].close, 201);
  EXPECT_EQ(daxHst.bars[1].volume, 2);
  EXPECT_EQ(daxHst.bars[1].time, TCommons::UnixSeconds(platform::EncodeDateTime(2026, 12, 14, 9, 1, 30)));
  // EURUSD at the end of each one-minute period: the 09:00 bar once, when the clock passed 09:01.
  HstFile eurHst(testing_support::ReadFile(home / "hst/EURUSD1.hst"));
  ASSERT_TRUE(eurHst.ok);
  ASSERT_EQ(eurHst.bars.size(), 1u);
  EXPECT_EQ(eurHst.bars[0].open, 1.1);
  EXPECT_EQ(eurHst.bars[0].close, 1.0999);
  EXPECT_EQ(eurHst.bars[0].time, TCommons::UnixSeconds(platform::EncodeDateTime(2026, 12, 14, 9, 0, 16)));
  // GOLD has no output settings (compression 0): no bar is sent.
  EXPECT_FALSE(std::filesystem::exists(home / "hst/GOLD0.hst"));
}

TEST_F(ReplayFixture, FileReplayReportsUnreadableFilesAndCountsLines) {
  WriteFile(home / "ticks.txt", ".GDAXI;A;100;1;12/14/2026;09:00:10\r\n\n.GDAXI;B;99;1;12/14/2026;09:00:11\n");
  std::string error;
  ASSERT_TRUE(session->ReplayFile(home / "ticks.txt", &error));
  EXPECT_FALSE(session->ReplayFile(home / "missing.txt", &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
  EXPECT_FALSE(session->ReplayFile(home.path() / "hst", &error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  session->Finish();
  EXPECT_EQ(session->Summary().accepted, 2);
  EXPECT_EQ(session->Summary().Text(),
            "ticks accepted: 2\nticks ignored: 0\nticks rejected: 0\nbars stored: 1\n");
}

TEST_F(ReplayFixture, LinesSplitIntoExactlySixTextsWhereverTheSemicolonsFall) {
  const std::vector<std::pair<std::string, const char*>> lines = {  // text, reason (null: accepted)
      {".GDAXI;M;100;1;12/14/2026;09:00:10", nullptr},
      {"EUR;M;1.12345678;1;12/14/2026;09:00:11", nullptr},
      {".GDAXI;M;100.25;123456;12/14/2026;09:00:12", nullptr},
      {".GDAXI;M;100;1;12/14/2026;09:00:13;", "six texts"},  // a seventh, empty
      {".GDAXI;M;100;1;12/14/2026;09:00:13;x;y", "six texts"},
      {".GDAXI;M;100;1;12/14/2026", "six texts"},
      {";;;;;", "side ''"},
      {";;;;;;;;;;;;;;;;;;", "six texts"},
      {"EUR;M;;1;12/14/2026;09:00:14", "price ''"},
      {"EUR;M;1.5;1;12/14/2026;", "time ''"},
  };
  long long n = 0;
  for (const auto& [text, reason] : lines) session->ReplayLine(text, ++n);
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.accepted, 3);
  std::size_t r = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].second) continue;
    ASSERT_LT(r, s.rejected.size());
    EXPECT_EQ(s.rejected[r].first, static_cast<long long>(i + 1));
    EXPECT_NE(s.rejected[r].second.find(lines[i].second), std::string::npos)
        << lines[i].first << ": " << s.rejected[r].second;
    ++r;
  }
  EXPECT_EQ(r, s.rejected.size());
}

TEST_F(ReplayFixture, BarsOfOneMomentAreCommittedTogetherWithinARealSecond) {
  // Ticks enough for the replay to look at its commit clock once, within 09:01.
  int second = 10;
  auto ticksOfMinute = [&] {
    for (int i = 0; i < TReplaySession::kCommitPollCalls; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "EUR;M;1.2;1;12/14/2026;09:01:%02d", second + i / 8);
      session->ReplayLine(line, 10 + i);
    }
    second += 16;
  };
  session->ReplayLine(".GDAXI;M;100;1;12/14/2026;09:00:10", 1);
  session->ReplayLine("EUR;M;1.1;1;12/14/2026;09:00:10", 2);
  session->ReplayLine(".GDAXI;M;101;1;12/14/2026;09:01:10", 3);
  session->ReplayLine("EUR;M;1.2;1;12/14/2026;09:01:10", 4);
  // Both finished minutes are stored, in one transaction that no other connection sees yet, and
  // the ticks' own clock does not commit it, however far it moves.
  EXPECT_EQ(Rows("DAX").size(), 1u);
  ticksOfMinute();
  EXPECT_EQ(Committed("DAX"), 0);
  EXPECT_EQ(Committed("EURUSD"), 0);
  realTime.advance(std::chrono::milliseconds(999));
  ticksOfMinute();
  EXPECT_EQ(Committed("DAX"), 0);
  realTime.advance(std::chrono::milliseconds(1));  // a real second after the first bar
  ticksOfMinute();
  EXPECT_EQ(Committed("DAX"), 1);
  EXPECT_EQ(Committed("EURUSD"), 1);
  session->Finish();
  EXPECT_EQ(session->Summary().rejectedCount, 0);
  EXPECT_EQ(Committed("DAX"), 2);
  EXPECT_EQ(Committed("EURUSD"), 2);
  EXPECT_EQ(session->Summary().barsStored, 4);
}

TEST_F(ReplayFixture, AStreamThatPausesHasItsBarsCommittedInRealTime) {
  session.reset();
  OpenSession(nullptr);  // the system's clock
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  bool ended = false;
  session->ReplayStream(fds[0], [&] { ended = true; });
  const std::string lines =
      ".GDAXI;M;100;1;12/14/2026;09:00:10\n.GDAXI;M;101;1;12/14/2026;09:01:10\n";
  ASSERT_EQ(::write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // No more lines come, yet the stored bar reaches the file.
  EXPECT_TRUE(session->Loop().pumpUntil([&] { return Committed("DAX") == 1; }, 5s));
  ::close(fds[1]);
  EXPECT_TRUE(session->Loop().pumpUntil([&] { return ended; }, 5s));
  ::close(fds[0]);
  session->Finish();
  EXPECT_EQ(Committed("DAX"), 2);
  EXPECT_EQ(session->Summary().accepted, 2);
}

TEST_F(ReplayFixture, BarThatCouldNotBeStoredIsReportedAndFailsTheReplay) {
  ASSERT_TRUE(session->Database().Sql().exec(
      "CREATE TRIGGER full BEFORE INSERT ON EURUSD "
      "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));
  session->ReplayLine(".GDAXI;M;100;1;12/14/2026;09:00:10", 1);
  session->ReplayLine("EUR;M;1.1;1;12/14/2026;09:00:11", 2);
  session->Finish();
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.barsStored, 1);
  EXPECT_EQ(s.barsNotStored, 1);
  EXPECT_FALSE(s.Ok());
  EXPECT_NE(s.Text().find("bars not stored: 1"), std::string::npos) << s.Text();
  EXPECT_NE(log.str().find("database or disk is full"), std::string::npos) << log.str();
}

// The same replay stored in the tick path and by the store's thread: the same rows, statistics,
// summary and failures, also where stores fail. EURUSD holds rows of 09:03 and 09:04 already (a
// new bar's insert fails on its key, the bar is kept and written as an update by the next
// store); DAX refuses the row of 09:06 for good, so it and every later DAX bar stay unstored.
// The current bars are stored once before the end too, as a feed that disconnects stores them.
TEST_F(ReplayFixture, BarsStoredBehindTheTickPathAreStoredAsInIt) {
  struct Run {
    std::string rows, summary, log;
  };
  auto replay = [&](bool behind) {
    session.reset();
    std::filesystem::remove_all(home / "hst");
    std::filesystem::create_directories(home / "hst");
    std::filesystem::remove(home / "db.db59");
    std::filesystem::remove(home / "db.db59-wal");
    std::filesystem::remove(home / "db.db59-shm");
    log.str("");
    OpenSession(nullptr, behind);
    auto& sql = session->Database().Sql();
    EXPECT_TRUE(sql.exec(
        "INSERT INTO EURUSD VALUES (" + std::to_string(Key(9, 3)) + ", '7', '7', '7', '7', 7), (" +
        std::to_string(Key(9, 4)) + ", '8', '8', '8', '8', 8);"
        "CREATE TRIGGER refuse BEFORE INSERT ON DAX WHEN NEW.Minutes = " +
        std::to_string(Key(9, 6)) + " BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END"));
    for (int m = 0; m < 10; ++m) {
      char line[64];
      std::snprintf(line, sizeof line, ".GDAXI;M;%d;1;12/14/2026;09:%02d:10", 100 + m, m);
      session->ReplayLine(line, 2 * m + 1);
      std::snprintf(line, sizeof line, "EUR;M;1.%d;2;12/14/2026;09:%02d:20", 10 + m, m);
      session->ReplayLine(line, 2 * m + 2);
    }
    // As a feed's disconnect does: the current bars are stored at once, and again at the end.
    session->Registry().StoreCurrentBars();
    session->Finish();
    Run run;
    auto& db = session->Database();
    for (const char* t : {"DAX", "EURUSD"})
      for (const TBarRow& r : Rows(t))
        run.rows += std::string(t) + " " + std::to_string(r.Minutes - Key(9, 0)) + " " + r.Open +
                    " " + r.High + " " + r.Low + " " + r.Close + " " + std::to_string(r.Volume) +
                    "\n";
    auto stats = db.Sql().prepare("SELECT * FROM CommonTable ORDER BY Symbol");
    while (stats && stats->step() == platform::sql::Statement::Step::Row)
      for (int c = 0; c < 10; ++c) run.rows += stats->columnText(c) + (c < 9 ? "|" : "\n");
    run.summary = session->Summary().Text();
    run.log = log.str();
    return run;
  };
  const Run inPath = replay(false);
  const Run behind = replay(true);
  // Worked out by hand: DAX keeps 09:00-09:05, EURUSD every minute, 09:03 and 09:04 updated.
  EXPECT_NE(inPath.rows.find("DAX 5 105 105 105 105 1\nEURUSD 0"), std::string::npos)
      << inPath.rows;
  EXPECT_NE(inPath.rows.find("EURUSD 3 1.13 1.13 1.13 1.13 2\nEURUSD 4 1.14"), std::string::npos)
      << inPath.rows;
  // DAX's statistics took in the bar of 09:06, stored or not, as they always do.
  EXPECT_NE(inPath.rows.find("EURUSD 9 1.19 1.19 1.19 1.19 2\nDAX|2026|106|100|"),
            std::string::npos)
      << inPath.rows;
  // EURUSD's 09:09 is stored twice, DAX's 09:06 and later never.
  EXPECT_NE(inPath.summary.find("bars stored: 17\nbars not stored: 4"), std::string::npos)
      << inPath.summary;
  EXPECT_NE(inPath.log.find("UNIQUE"), std::string::npos) << inPath.log;
  EXPECT_NE(inPath.log.find("database or disk is full"), std::string::npos) << inPath.log;
  EXPECT_EQ(behind.rows, inPath.rows);
  EXPECT_EQ(behind.summary, inPath.summary);
  EXPECT_EQ(behind.log, inPath.log);
}

TEST_F(ReplayFixture, HostileFilesAreRejectedByLineNumberWithFlatMemory) {
  std::string text = ".GDAXI;M;100;1;12/14/2026;09:00:10\n";
  text += ".GDAXI;M;" + std::string(1 << 20, '7') + ";1;12/14/2026;09:00:11\n";  // line 2
  text += ".GDAXI;M;1e308;1;12/14/2026;09:00:12\n";                             // line 3
  text += ".GDAXI;M;100;1;12/31/9999;23:59:59\n";                               // line 4
  for (int i = 0; i < 250; ++i) text += "junk line\n";                           // 5 to 254
  text += ".GDAXI;M;102;1;12/14/2026;09:01:10\n";                               // line 255
  WriteFile(home / "ticks.txt", text);
  std::string error;
  ASSERT_TRUE(session->ReplayFile(home / "ticks.txt", &error));
  session->Finish();
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.accepted, 2);
  EXPECT_EQ(s.rejectedCount, 253);
  ASSERT_EQ(s.rejected.size(), TReplaySummary::kListedRejections);
  EXPECT_EQ(s.rejected[0], (std::pair<long long, std::string>{2, "longer than 4096 characters"}));
  EXPECT_EQ(s.rejected[1].first, 3);
  EXPECT_NE(s.rejected[1].second.find("price"), std::string::npos);
  EXPECT_EQ(s.rejected[2].first, 4);
  EXPECT_NE(s.rejected[2].second.find("date"), std::string::npos);
  EXPECT_EQ(s.rejected.back().first, 101);
  const std::string summary = s.Text();
  EXPECT_NE(summary.find("ticks rejected: 253\n"), std::string::npos);
  EXPECT_NE(summary.find("(153 more not listed)"), std::string::npos);
  EXPECT_LT(summary.size(), 10000u);  // the long line is not echoed
  // The tick of 9999 neither moved nor froze the clock: the 09:01 tick stored the 09:00 bar.
  auto dax = Rows("DAX");
  ASSERT_EQ(dax.size(), 2u);
  EXPECT_EQ(dax[0].Minutes, Key(9, 0));
  EXPECT_EQ(dax[1].Close, "102");
}

// A file read ahead on another thread in batches (by count of lines and by room for their texts)
// keeps every line's number and order: bad lines on and around the batches' edges, empty, CR-LF
// and over-long ones among them.
TEST_F(ReplayFixture, LinesKeepTheirNumbersAndOrderAcrossTheBatchesOfTheReadingThread) {
  std::string text;
  std::vector<long long> bad;
  long long accepted = 0;
  for (long long n = 1; n <= 5000; ++n) {
    const std::string when = "12/14/2026;09:" + std::to_string(10 + n / 600) + ":" +
                             std::to_string(10 + n / 20 % 30);
    if (n == 1024 || n == 1025 || n == 2048 || n == 2049 || n == 4999) {
      text += "junk " + std::to_string(n) + "\n";
      bad.push_back(n);
    } else if (n % 97 == 0) {
      text += "\n";  // empty: skipped, but counted
    } else if (n % 101 == 0) {
      text += ".GDAXI;M;" + std::string(5000, '1') + ";1;" + when + "\n";  // over 4096
      bad.push_back(n);
    } else if (n > 3000 && n <= 3060) {  // long texts: a batch is full by room before lines
      text += std::string(3000, 'X') + ";M;1;1;" + when + "\n";
      bad.push_back(n);
    } else {
      text += ".GDAXI;M;" + std::to_string(100 + n % 7) + ";1;" + when + (n % 3 ? "\n" : "\r\n");
      ++accepted;
    }
  }
  text += ".GDAXI;M;107;1;12/14/2026;09:20:00";  // line 5001, without a line end
  ++accepted;
  WriteFile(home / "ticks.txt", text);
  std::string error;
  ASSERT_TRUE(session->ReplayFile(home / "ticks.txt", &error));
  session->Finish();
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.accepted, accepted);
  ASSERT_EQ(s.rejectedCount, static_cast<long long>(bad.size()));
  ASSERT_EQ(s.rejected.size(), std::min(bad.size(), TReplaySummary::kListedRejections));
  for (std::size_t i = 0; i < s.rejected.size(); ++i) EXPECT_EQ(s.rejected[i].first, bad[i]) << i;
  EXPECT_EQ(Rows("DAX").back().Close, "107");
}

// Symbols are looked up once per distinct text, for as many texts as the reading thread numbers;
// those beyond are looked up at each tick. Either way every tick gets its own symbol's verdict.
TEST_F(ReplayFixture, EveryTickMeetsItsOwnSymbolHoweverManyDistinctTextsTheFileHolds) {
  std::string text;
  long long line = 0, accepted = 0;
  std::vector<std::pair<long long, std::string>> unknown;
  auto add = [&](const std::string& symbol, int price) {
    text += symbol + ";M;" + std::to_string(price) + ";1;12/14/2026;09:" +
            std::to_string(10 + line / 1000) + ":00\n";
    ++line;
    if (symbol == ".GDAXI" || symbol == "EUR") ++accepted; else unknown.emplace_back(line, symbol);
  };
  for (int n = 1; n <= 6600; ++n) {  // 4400 distinct unknown texts
    add(n % 3 ? "U" + std::to_string(n) : n % 2 ? ".GDAXI" : "EUR", 100 + n % 5);
    if (n == 6500) add("DAX30", 1);  // F2's symbol, first seen among the texts beyond the numbered
  }
  add("U1", 1);      // unknown, numbered: still rejected
  add("EUR", 7);     // known, numbered
  add("U6599", 1);   // unknown, beyond the numbered
  add(".GDAXI", 9);
  WriteFile(home / "ticks.txt", text);
  std::string error;
  ASSERT_TRUE(session->ReplayFile(home / "ticks.txt", &error)) << error;
  session->Finish();
  const TReplaySummary& s = session->Summary();
  EXPECT_EQ(s.accepted, accepted);
  ASSERT_EQ(s.rejectedCount, static_cast<long long>(unknown.size()));
  for (std::size_t i = 0; i < s.rejected.size(); ++i) {
    EXPECT_EQ(s.rejected[i].first, unknown[i].first);
    EXPECT_EQ(s.rejected[i].second,
              "symbol '" + unknown[i].second + "' is not a symbol of feed F1 that delivers quotes");
  }
  EXPECT_EQ(Rows("DAX").back().Close, "9");
  EXPECT_EQ(Rows("EURUSD").back().Close, "7");
}

TEST_F(ReplayFixture, GapsOfDaysStillIdleTheFeedsAndSendEveryFinishedPeriod) {
  // EURUSD is sent at the end of each minute; F1's DAX idles after 20 s and hands DAX to F2.
  const std::vector<std::pair<const char*, const char*>> script = {
      {"F1", "EUR;M;1.1;1;12/14/2026;09:00:15"},   {"F1", ".GDAXI;M;100;1;12/14/2026;09:00:20"},
      {"F1", "EUR;M;1.2;1;12/15/2026;09:00:15"},   {"F2", "DAX30;M;200;1;12/15/2026;09:00:20"},
      {"F1", "EUR;M;1.3;1;12/16/2026;09:00:15"},   {"F1", "EUR;M;1.4;1;3/16/2027;09:00:15"},
  };
  long long n = 0;
  for (const auto& [code, line] : script) session->ReplayLine(line, ++n, code);
  session->Finish();  // the last jump has no later tick to confirm it: it stands
  EXPECT_NEAR(session->CorrectedNow(), platform::EncodeDateTime(2027, 3, 16, 9, 0, 15), 1e-8);
  EXPECT_EQ(session->Summary().accepted, 6);
  auto dax = Rows("DAX");
  ASSERT_EQ(dax.size(), 2u);
  EXPECT_EQ(dax[1].Close, "200");  // F2 owned DAX after F1 had idled
  HstFile eur(testing_support::ReadFile(home / "hst/EURUSD1.hst"));
  ASSERT_TRUE(eur.ok);
  std::vector<double> closes;
  for (const auto& b : eur.bars) closes.push_back(b.close);
  // Each day's 09:00 minute is its own period, sent when the clock has passed it; the last period
  // is not over yet.
  EXPECT_EQ(closes, (std::vector<double>{1.1, 1.2, 1.3}));
}

// F1's MAXAHEAD is the default 300 s. Line 2 is dated a year ahead, line 3 is back in the same
// minute as line 1: line 2 strayed. Line 4 is 301 s after line 3 and line 5 confirms it.
constexpr const char* kStrayTickLines[] = {
    "EUR;M;1.1;1;12/14/2026;09:00:15", "EUR;M;9.9;1;12/14/2027;09:00:20",
    "EUR;M;1.2;1;12/14/2026;09:00:30", "EUR;M;1.3;1;12/14/2026;09:05:31",
    "EUR;M;1.4;1;12/14/2026;09:05:40",
};

void ExpectTheStrayTickRejected(TReplaySession& session, ReplayFixture& f) {
  EXPECT_NEAR(session.CorrectedNow(), platform::EncodeDateTime(2026, 12, 14, 9, 5, 40), 1e-8);
  session.Finish();
  EXPECT_EQ(session.Summary().accepted, 4);
  ASSERT_EQ(session.Summary().rejected.size(), 1u);
  EXPECT_EQ(session.Summary().rejected[0].first, 2);
  EXPECT_NE(session.Summary().rejected[0].second.find("300 s ahead of the clock"), std::string::npos)
      << session.Summary().rejected[0].second;
  std::vector<std::pair<std::int32_t, std::string>> rows;
  for (const TBarRow& r : f.Rows("EURUSD")) rows.emplace_back(r.Minutes, r.Close);
  const decltype(rows) expected = {{ReplayFixture::Key(9, 0), "1.2"}, {ReplayFixture::Key(9, 5), "1.4"}};
  EXPECT_EQ(rows, expected);
}

TEST_F(ReplayFixture, AStrayTickFarAheadIsRejectedAndTheClockStays) {
  long long n = 0;
  for (const char* line : kStrayTickLines) session->ReplayLine(line, ++n);
  ExpectTheStrayTickRejected(*session, *this);
}

// The same from a file, where the reading thread has checked and converted the ticks ahead.
TEST_F(ReplayFixture, AStrayTickFarAheadInAFileIsRejectedAndTheClockStays) {
  std::string text;
  for (const char* line : kStrayTickLines) (text += line) += '\n';
  WriteFile(home / "ticks.txt", text);
  std::string error;
  ASSERT_TRUE(session->ReplayFile(home / "ticks.txt", &error)) << error;
  ExpectTheStrayTickRejected(*session, *this);
}

TEST(ReplayOpen, RefusesUnknownFeedsBadCodesAndMissingMt4Folder) {
  testing_support::TempDir home("replayopen");
  struct Case {
    std::string code;
    bool mt4;
    std::string error;
  };
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\n");
  for (const Case& c : {Case{"NOPE", false, "has no settings"}, Case{"../F1", false, "not valid"},
                        Case{"F1", true, "no MT4 history folder"}}) {
    TReplaySession::Options o;
    o.home = home.path().string();
    o.code = c.code;
    o.mt4 = c.mt4;
    TReplaySession session(o);
    std::string error;
    EXPECT_FALSE(session.Open(&error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace qavix
