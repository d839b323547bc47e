// Tests of spreads: creating, changing and deleting them on the spread screen's model (start
// check, rebuild from the legs' history) and their real-time update from the legs' ticks.
#include <gtest/gtest.h>

#include "feeds/setup/setup_fixture.h"
#include "feeds/setup/spread_screen_model.h"
#include "platform/ini/ini_file.h"

namespace qavix {
namespace {

using testing_support::WriteFile;

// The base minute, 09:00; bars and starts are given as offsets from it. The ticks further down use
// the same date, so 09:10:05 falls into m0 + 10.
const std::int32_t m0 =
    static_cast<std::int32_t>(MinuteKeyOf(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));

struct SpreadTest : TSetupFixture {
  void SetUp() override {
    TSetupFixture::SetUp();
    // DAX has minutes m0..m0+4, FDAX m0+1..m0+5: the common minutes are m0+1..m0+4, where both
    // close at 100 first (ratio 1).
    Bars("DAX", {{0, 99, 99, 99, 99}, {1, 100, 102, 98, 100}, {2, 101, 103, 100, 102},
                 {3, 102, 102, 101, 101}, {4, 101, 104, 101, 104}});
    Bars("FDAX", {{1, 99, 101, 97, 100}, {2, 100, 101, 99, 101}, {3, 101, 103, 100, 103},
                  {4, 103, 103, 100, 100}, {5, 100, 100, 100, 100}});
    path->RefreshTables();
  }
  struct Bar {
    int minute;
    double open, high, low, close;
  };
  void Bars(const std::string& table, const std::vector<Bar>& bars) {
    db->CreateSymbolTable(table);
    for (const Bar& b : bars) {
      TQuote q;
      q.Minutes = m0 + b.minute;
      q.Open = b.open;
      q.High = b.high;
      q.Low = b.low;
      q.Close = b.close;
      q.NewBar = true;
      ASSERT_TRUE(db->StoreBar(table, q));
    }
  }
  // The range from 0 to INT64_MAX takes in the whole table, and returning true keeps the iteration
  // going.
  std::vector<TBarRow> Rows(const std::string& table) {
    std::vector<TBarRow> rows;
    db->ForEachBar(table, 0, INT64_MAX, [&](const TBarRow& r) {
      rows.push_back(r);
      return true;
    });
    return rows;
  }
  // Opens the file anew on each call, so a check sees what is on disk at that moment.
  platform::IniFile Spreads() { return platform::IniFile(home / "init/spreads.ini"); }
};

// Each price is subtracted on its own: at m0 + 1 the highs give 102 - 101 = 1 and the closes 100 -
// 100 = 0. A spread's high can therefore lie below its open, as at m0 + 3, where the highs give
// 102 - 103 = -1 and the opens 102 - 101 = 1.
TEST_F(SpreadTest, CreatingRebuildsOneBarPerCommonMinute) {
  TSpreadScreenModel m(C(), *path);
  EXPECT_EQ(m.Legs(), (std::vector<std::string>{"DAX", "FDAX"}));
  std::int32_t confirmed = 0;
  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0 + 1, &confirmed));
  EXPECT_EQ(confirmed, m0 + 1);
  EXPECT_EQ(m.SpreadTables(), (std::vector<std::string>{"DAX-VS-FDAX"}));
  EXPECT_EQ(m.Legs(), (std::vector<std::string>{"DAX", "FDAX"}));
  EXPECT_EQ(Spreads().readString("DAX-VS-FDAX", "START", ""), std::to_string(m0 + 1));
  EXPECT_EQ(Spreads().readString("DAX-VS-FDAX", "FT", ""), "DAX");
  EXPECT_EQ(Spreads().readString("DAX-VS-FDAX", "ST", ""), "FDAX");
  // The ratio is the close of leg A divided by that of leg B at the start minute, here 100 / 100.
  EXPECT_EQ(Spreads().readString("DAX-VS-FDAX", "RATIO", ""), "1");
  // open, high, low, close are the differences of the legs' values.
  const std::vector<std::vector<std::string>> expected = {{"1", "1", "1", "0"},
                                                          {"1", "2", "1", "1"},
                                                          {"1", "-1", "1", "-2"},
                                                          {"-2", "1", "1", "4"}};
  const auto rows = Rows("DAX-VS-FDAX");
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Minutes, m0 + 1 + static_cast<int>(i));
    EXPECT_EQ((std::vector<std::string>{rows[i].Open, rows[i].High, rows[i].Low, rows[i].Close}),
              expected[i])
        << i;
    EXPECT_EQ(rows[i].Volume, 0);
  }
  // The built spread links both legs.
  ASSERT_NE(path->Registry().Spreads().Find("DAX-VS-FDAX"), nullptr);
  // The indexes point into the list of built spreads; with a single spread both legs hold 0.
  EXPECT_EQ(path->Registry().Table("DAX")->SpreadIndexes, std::vector<std::int32_t>{0});
  EXPECT_EQ(path->Registry().Table("FDAX")->SpreadIndexes, std::vector<std::int32_t>{0});
}

TEST_F(SpreadTest, StartChecksAskOrRefuse) {
  TSpreadScreenModel m(C(), *path);
  // Before the first common minute: asked (103); declined creates nothing.
  ui.QueueAnswers({false});
  // At m0 only DAX has a bar, so the start has to be moved, which needs the user's consent.
  // Declining leaves neither a table nor a spreads file.
  EXPECT_FALSE(m.CreateOrChange("DAX", "FDAX", m0));
  EXPECT_FALSE(db->IsTable("DAX-VS-FDAX"));
  EXPECT_FALSE(Spreads().exists());
  EXPECT_NE(Last().find(TCommons::FormatMessage(C().GetHintText("FrmSpread", 103, ""), "")
                            .substr(0, 20)),
            std::string::npos);
  // Confirmed: the start moves to the first common minute.
  ui.QueueAnswers({true});
  std::int32_t confirmed = 0;
  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0, &confirmed));
  EXPECT_EQ(confirmed, m0 + 1);
  EXPECT_EQ(Rows("DAX-VS-FDAX").size(), 4u);

  // No common minute from the start on: warning 102, nothing changed.
  const std::string before = testing_support::ReadFile(home / "init/spreads.ini");
  // Only FDAX has a bar at m0 + 5. The queued yes shows that agreeing to this warning does not let
  // the change through.
  ui.QueueAnswers({true});
  EXPECT_FALSE(m.CreateOrChange("DAX", "FDAX", m0 + 5));
  EXPECT_EQ(Last().rfind("question: ", 0), 0u);
  EXPECT_EQ(testing_support::ReadFile(home / "init/spreads.ini"), before);
  // The legs are swapped, which makes another name, FDAX-VS-DAX, and so a new spread. An existing
  // one would have kept its stored start.
  EXPECT_FALSE(m.CreateOrChange("FDAX", "DAX", std::nullopt));  // a new spread needs a start
  EXPECT_EQ(Last(), Error("GLOBAL", 12));

  // Changing the start of the existing spread rebuilds it from there.
  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0 + 3, &confirmed));
  EXPECT_EQ(confirmed, m0 + 3);
  EXPECT_EQ(Spreads().readString("DAX-VS-FDAX", "RATIO", ""), "0.9805825243");  // 101 / 103
  // Only m0 + 3 and m0 + 4 remain of the four bars, so the rebuild drops the older ones and does
  // not merely add to them.
  EXPECT_EQ(Rows("DAX-VS-FDAX").size(), 2u);
}

TEST_F(SpreadTest, LegsWithNamesTheMatrixWouldRefuseAreRefusedBeforeAnythingIsMade) {
  TSpreadScreenModel m(C(), *path);
  // Tables another program may have made: '[' or ']' break the spread's section, blanks at the
  // ends are trimmed when the section is read back.
  for (const std::string leg : {"A[1", "B]", " PAD", "PAD ", "IN NER", "CTL\x01", "D.E"}) {
    db->CreateSymbolTable(leg);
    const std::vector<std::string> tables = db->TableNames();
    for (const auto& [a, b] : {std::pair{leg, std::string("FDAX")}, std::pair{std::string("FDAX"), leg}}) {
      EXPECT_FALSE(m.CreateOrChange(a, b, m0 + 1)) << leg;
      EXPECT_EQ(Last(), Error("FrmSpread", 103, leg)) << leg;
      EXPECT_EQ(db->TableNames(), tables) << leg;  // no spread table left behind
      EXPECT_EQ(Spreads().readString(a + "-VS-" + b, "FT", ""), "") << leg;
    }
  }
  EXPECT_TRUE(m.SpreadTables().empty());
  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0 + 1));  // sound names still make a spread
}

TEST_F(SpreadTest, NoChangeWhileAFeedIsConnectedAndDeleteAsks) {
  TSpreadScreenModel m(C(), *path);
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\n");
  // Connection type 2 leads to the fixture's adapter, which reports the feed as connected at once.
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.Connect();
  ASSERT_TRUE(feed.Connected);
  EXPECT_FALSE(m.CreateOrChange("DAX", "FDAX", m0 + 1));
  EXPECT_EQ(Last(), Error("FrmSpread", 101));
  EXPECT_FALSE(db->IsTable("DAX-VS-FDAX"));
  // The same call that was refused above succeeds after this, so the connection was the only
  // obstacle.
  feed.Disconnect();

  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0 + 1));
  ui.QueueAnswers({false, true});
  EXPECT_FALSE(m.Delete("DAX-VS-FDAX"));
  EXPECT_TRUE(db->IsTable("DAX-VS-FDAX"));
  EXPECT_TRUE(m.Delete("DAX-VS-FDAX"));
  EXPECT_FALSE(db->IsTable("DAX-VS-FDAX"));
  EXPECT_FALSE(Spreads().sectionExists("DAX-VS-FDAX"));
  EXPECT_EQ(Last(), "hint: " + C().GetHintText("FrmSpread", 104, ""));
  // The refresh after the delete also removes the link from the leg, which would otherwise still
  // refer to a spread that is gone.
  EXPECT_TRUE(path->Registry().Table("DAX")->SpreadIndexes.empty());
}

// Records the bars an output hands to its COM target.
struct RecordingTarget final : TOutputTarget {
  std::vector<std::pair<std::string, double>> bars;
  // Keeps its own copy of symbol and close, because the output's bar changes with later updates.
  bool SendBar(TOutput& output, std::string*) override {
    bars.emplace_back(output.Bar.Symbol, output.Bar.Close);
    return true;
  }
};

// A spread moves on only when both legs have reached the same minute. The legs take turns in
// lagging, so the test covers a late leg B and a leg A that runs ahead.
TEST_F(SpreadTest, LegsUpdateEverySpreadOnlyWhenBothReachTheMinute) {
  // Written before the spread exists, so the output settings are there when its table is built.
  WriteFile(home / "init/output.ini", "[DAX-VS-FDAX]\nActive=1\nCompression=1\nMode=0\n");
  RecordingTarget com;
  TOutputTargets targets;
  // The targets hold just the address, so the recorder has to live as long as ticks arrive.
  targets.COM = &com;
  path->SetTargets(targets);
  TSpreadScreenModel m(C(), *path);
  ASSERT_TRUE(m.CreateOrChange("DAX", "FDAX", m0 + 1));
  ASSERT_TRUE(m.CreateOrChange("FDAX", "DAX", m0 + 1));  // both tables are legs of two spreads
  EXPECT_EQ(path->Registry().Table("DAX")->SpreadIndexes.size(), 2u);
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\nSYMBDELIMITER=\n");
  WriteFile(home / "feeds/F1/symbols.ini",
            "[DAX]\nA=DAX\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n"
            "[FDAX]\nA=FDAX\nTABLE=FDAX\nPRIORITY=1\nMAXIDLE=60\n");
  TFeedItem& feed = path->Registry().CreateFeedItem("F1", false);
  feed.SetupSymbols();
  feed.Connect();
  feed.StartAdvise();
  // Sends one tick through the feed as a list of text fields and requires it to be accepted, so a
  // rejected tick cannot pass for a spread that was rightly left alone.
  auto tick = [&](const std::string& symbol, const std::string& price, const std::string& time) {
    std::vector<std::string> list{symbol, "M", price, "1", "12/14/2026", time};
    ASSERT_EQ(feed.ReceiveQuote(list), TFeedItem::TickResult::kAccepted) << feed.LastError();
  };
  // Looked up after both spreads are made, because each CreateOrChange refreshes the tables.
  TTableItem& spread = *path->Registry().Table("DAX-VS-FDAX");
  spread.Output.SendToCOM = true;
  TTableItem& reverse = *path->Registry().Table("FDAX-VS-DAX");
  tick("DAX", "110", "09:10:05");
  tick("FDAX", "100", "09:09:59");  // leg B a minute behind: no update
  // Still the last rebuilt minute: DAX has reached m0 + 10, but FDAX only m0 + 9.
  EXPECT_EQ(spread.Bar.Minutes, m0 + 4);
  tick("FDAX", "105", "09:10:30");
  EXPECT_EQ(spread.Bar.Minutes, m0 + 10);
  // 110 - 105 = 5. The same tick updates the reversed spread too, to 105 - 110 = -5.
  EXPECT_DOUBLE_EQ(spread.Bar.Close, 5);
  EXPECT_EQ(reverse.Bar.Minutes, m0 + 10);
  EXPECT_DOUBLE_EQ(reverse.Bar.Close, -5);
  tick("DAX", "111", "09:11:01");
  // DAX is already at m0 + 11 while FDAX stays at m0 + 10, so the bar waits for the next FDAX
  // tick, which then gives 111 - 103 = 8.
  EXPECT_EQ(spread.Bar.Minutes, m0 + 10);
  tick("FDAX", "103", "09:11:02");
  EXPECT_EQ(spread.Bar.Minutes, m0 + 11);
  EXPECT_DOUBLE_EQ(spread.Bar.Close, 8);
  // The spread's own output passed each update on, as for any symbol.
  ASSERT_EQ(com.bars.size(), 2u);
  EXPECT_EQ(com.bars[0], (std::pair<std::string, double>{"DAX-VS-FDAX", 5}));
  EXPECT_EQ(com.bars[1], (std::pair<std::string, double>{"DAX-VS-FDAX", 8}));
  const auto rows = Rows("DAX-VS-FDAX");
  // The minute m0 + 11 is still running and is held in the table item, not in the database.
  ASSERT_EQ(rows.size(), 5u);  // four rebuilt, the finished minute m0 + 10
  EXPECT_EQ(rows.back().Minutes, m0 + 10);
  EXPECT_EQ(rows.back().Close, "5");
}

}  // namespace
}  // namespace qavix
