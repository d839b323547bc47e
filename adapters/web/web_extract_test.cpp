// The pattern language and the page readers of the web feeds, on hand-made pages and on the
// fixture pages the end-to-end tests serve.
#include "adapters/web/web_extract.h"

#include <gtest/gtest.h>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/testing/support/temp_dir.h"
#include "platform/testing/web/nginx_server.h"

namespace qavix {
namespace {

// Checks how page text becomes quotes, from the smallest step upwards. The first tests give
// literal strings to the pattern, sub-rule and volume functions; the later ones run the side and
// daily-bar readers, which need those steps, on fixture pages. Page loads a fixture and collapses
// its blanks, the form the readers take, and Commons supplies German-style number and date
// settings. Expected values are therefore written as doubles, while the pages and traces use a
// decimal comma.
const std::string G = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";  // the pattern gap "§§§§"

// Members are built in the order they are declared, so `ui` must stay above `commons`, which
// receives it in its constructor.
struct Commons {
  THeadlessUiServices ui;
  TCommons commons{platform::TLocaleSettings::germanLike(), ui};
};

// The readers expect a page that is already collapsed. Raw file text would keep its line breaks
// and indents, and patterns with a single blank would miss.
std::string Page(const std::string& path) {
  return TCommons::CollapseBlanks(
      testing_support::ReadFile(testing_web::FixturePages() + "/" + path));
}

// The page is collapsed in each case; the flag concerns the pattern alone. "a\n  <b>\n7</b>"
// becomes "a <b> 7</b>", so the pattern with four blanks matches only when it is collapsed too.
// Blanks inside the value survive as one: "<td>\n\t 1,5 \r\n</td>" gives " 1,5 ".
TEST(WebPattern, ExtractsTheFirstStartAndTheFirstEndAfterIt) {
  struct Case {
    const char* what;
    std::string page, pattern;
    bool collapsePattern;
    std::string value;
  } cases[] = {
      {"first start, first end after it", "x PRE1.5POST y PRE2.5POST", "PRE" + G + "POST", true, "1.5"},
      {"shortest match", "PRE1POST2POST", "PRE" + G + "POST", true, "1"},
      {"page blanks collapsed", "<td>\n\t 1,5 \r\n</td>", "<td>" + G + "</td>", false, " 1,5 "},
      {"pattern collapsed too", "a\n  <b>\n7</b>", "a    <b>" + G + "</b>", true, " 7"},
      {"pattern as written", "a\n  <b>\n7</b>", "a    <b>" + G + "</b>", false, ""},
      {"case-sensitive", "pre1POST", "PRE" + G + "POST", true, ""},
      {"no end marker", "PRE1", "PRE" + G + "POST", true, ""},
      {"no gap", "PRE1POST", "PREPOST", true, ""},
      {"missing key", "0 1 0", "0", true, ""},
      {"empty start marker", "abcPOSTx", G + "POST", true, "abc"},
      {"UTF-8 markers", "Börse: 1,5 €", "Börse: " + G + " €", true, "1,5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractRule(TCommons::CollapseBlanks(c.page), c.pattern, c.collapsePattern), c.value)
        << c.what;
}

// Splitting "1.20 - 1.35" at "-" gives "1.20 " and " 1.35", with the blanks left on both pieces.
// In "a--b" the empty middle piece is dropped, so index 1 is "b".
TEST(WebPattern, SubRulesTakeOnePieceOfTheValue) {
  struct Case {
    std::string value, rule, result;
  } cases[] = {
      {"1.20 - 1.35", "L:-:1", " 1.35"},  // the blank after the dash stays
      {"1.20 - 1.35", "L:-:0", "1.20 "},
      {"a--b", "L:-:1", "b"},  // empty pieces are dropped
      {"a-b", "L:-:5", ""},
      {"1.20 - 1.35", "X:-:1", "1.20 - 1.35"},  // not "L": nothing happens
      {"1.20 - 1.35", "0", "1.20 - 1.35"},      // missing key
  };
  for (const Case& c : cases) EXPECT_EQ(ApplySubRule(c.value, c.rule), c.result) << c.rule;
}

// "12K" loses its "K" and 12 times 1000 gives 12000; "12" lacks the unit, so the factor is not
// applied. If "0" counted as a unit, "1050" would lose its first 0 and be multiplied by 0. In
// "1.050" the dot groups thousands.
TEST(WebPattern, VolumeUnitsAndFactors) {
  Commons c;
  struct Case {
    std::string text, unit, factor;
    std::int64_t volume;
  } cases[] = {
      {"12K", "K", "1000", 12000},
      {"12", "K", "1000", 12},
      {"12 Mio", "Mio", "1000000", 12000000},
      {"1050", "0", "0", 1050},  // a missing unit is no unit: the digit 0 stays
      {"1050", "", "", 1050},
      {"1.050", "0", "0", 1050},
      {"", "K", "1000", 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(VolumeWithUnit(k.text, k.unit, k.factor, c.commons), k.volume) << k.text;
}

// Builds the same rules for both sides, with the side letter as key prefix and "ask" or "bid" in
// the cell class. Only the ask side gets a unit and a factor.
TWebRules FixtureRealTimeRules() {
  TWebRules r;
  for (char s : {'A', 'B'}) {
    const std::string p(1, s);
    const std::string cls = s == 'A' ? "ask" : "bid";
    r[p + "_D"] = "<td class=\"" + cls + "time\">Stand: " + G + " Uhr";
    r[p + "_DF"] = "dd.mm.yyyy";
    // The page shows date and time in one cell, so both patterns read the same text, such as
    // "14.12.2026 09:30:15". The samples in _DF and _TF decide which part is kept.
    r[p + "_T"] = r[p + "_D"];
    r[p + "_TF"] = "hh:mm:ss";
    r[p + "_P"] = "<td class=\"" + cls + "\">" + G + "</td>";
    r[p + "_V"] = "<td class=\"" + cls + "vol\">" + G + "</td>";
  }
  r["A_VU"] = "K";
  r["A_VF"] = "1000";  // the bid side has no unit keys
  return r;
}

TEST(WebSides, ReadAskAndBidWithSamplesAndUnits) {
  Commons c;
  const std::string page = Page("rt/eurusd.html");
  const TWebRules rules = FixtureRealTimeRules();
  // `now` may be 0 here because the date comes from the page and not from "SYSTEM".
  TWebSide ask = ReadWebSide(page, rules, 'A', c.commons, 0);
  EXPECT_TRUE(ask.Send()) << ask.Error;
  EXPECT_EQ(ask.Date, "14.12.2026");
  EXPECT_EQ(ask.Time, "09:30:20");
  EXPECT_DOUBLE_EQ(ask.Price, 1.0852);
  EXPECT_EQ(ask.Volume, 12000);
  EXPECT_DOUBLE_EQ(ask.DateTime, platform::EncodeDateTime(2026, 12, 14, 9, 30, 20, 0));
  TWebSide bid = ReadWebSide(page, rules, 'B', c.commons, 0);
  EXPECT_TRUE(bid.Send()) << bid.Error;
  EXPECT_EQ(bid.Time, "09:30:15");
  EXPECT_DOUBLE_EQ(bid.Price, 1.085);
  EXPECT_EQ(bid.Volume, 2500);  // "2.500" with no unit
}

TEST(WebSides, SystemDateUnreadableDateAndMissingPrice) {
  Commons c;
  TWebRules rules = FixtureRealTimeRules();
  // "SYSTEM" takes only the day from `now`. The time still comes from the page, so the result is
  // 05.03.2027 09:30:20 and not 08:00.
  rules["A_D"] = "SYSTEM";
  rules["A_DF"] = "0";
  const std::string page = Page("rt/eurusd.html");
  TWebSide ask = ReadWebSide(page, rules, 'A', c.commons, platform::EncodeDateTime(2027, 3, 5, 8, 0, 0, 0));
  EXPECT_EQ(ask.Date, "05.03.2027");
  EXPECT_DOUBLE_EQ(ask.DateTime, platform::EncodeDateTime(2027, 3, 5, 9, 30, 20, 0));
  EXPECT_TRUE(ask.Send());

  rules["B_DF"] = "0";  // the date text stays "14.12.2026 09:30:15", which is no date
  TWebSide bid = ReadWebSide(page, rules, 'B', c.commons, 0);
  EXPECT_FALSE(bid.Send());
  EXPECT_NE(bid.Error.find("not a date"), std::string::npos);

  // A pattern without a match yields "", which reads as price 0, and Send() asks for a price above
  // 0.
  rules["A_P"] = "<td class=\"nothing\">" + G + "</td>";
  EXPECT_FALSE(ReadWebSide(page, rules, 'A', c.commons, 0).Send());  // price 0
}

TEST(WebDailyBars, EndOfDayPageOpenZeroTakesTheClose) {
  Commons c;
  // The three blanks before <b> match the collapsed page only because ReadDailyBar collapses its
  // patterns as well.
  TWebRules r{{"O", "<span>Eröffnung</span>   <b>" + G + "</b>"},
              {"H", "<span>Hoch</span> <b>" + G + "</b>"},
              {"L", "<span>Tief</span> <b>" + G + "</b>"},
              {"C", "<span>Schluss</span> <b>" + G + "</b>"},
              {"V", "<span>Umsatz</span> <b>" + G + "</b>"},
              {"VU", "Mio"},
              {"VF", "1000000"}};
  TDailyBar bar = ReadDailyBar(Page("eod/dax.html"), r, c.commons);
  EXPECT_DOUBLE_EQ(bar.Close, 152.5432);  // 152,54321 to 4 places
  EXPECT_DOUBLE_EQ(bar.Open, 152.5432);   // 0,00 on the page
  EXPECT_DOUBLE_EQ(bar.High, 153.35);
  EXPECT_DOUBLE_EQ(bar.Low, 150.2);
  EXPECT_EQ(bar.Volume, 1200000);
  r["VU"] = "0";  // no unit: "1,2 Mio" holds a letter and reads as 0
  EXPECT_EQ(ReadDailyBar(Page("eod/dax.html"), r, c.commons).Volume, 0);
}

// High and low share one pattern, as the page gives a single range text. HSub takes piece 1 of it,
// LSub piece 0.
TEST(WebDailyBars, PortalPages) {
  Commons c;
  TWebRules gg{{"CI", "<div id=\"cid\">" + G + "</div>"},
               {"O", "<td>Open</td><td>" + G + "</td>"},
               {"H", "<td>Range</td><td>" + G + "</td>"},
               {"HSub", "L:-:1"},
               {"L", "<td>Range</td><td>" + G + "</td>"},
               {"LSub", "L:-:0"},
               {"C", "<span id=\"ref_CI_l\">" + G + "</span>"},
               {"V", "<td>Vol</td><td>" + G + "</td>"}};
  TDailyBar g = ParseGG(Page("gg/DAX"), gg, c.commons);
  EXPECT_DOUBLE_EQ(g.Open, 151);
  EXPECT_DOUBLE_EQ(g.High, 153.35);
  EXPECT_DOUBLE_EQ(g.Low, 150.2);
  EXPECT_DOUBLE_EQ(g.Close, 152.5);  // found through the CI value 694653
  EXPECT_EQ(g.Volume, 1500000);      // "1,5M"

  TWebRules ms{{"O", "Open <span>" + G + "</span>"},
               {"H", "Day High <span>" + G + "</span>"},
               {"L", "Day Low <span>" + G + "</span>"},
               {"C", "Last <span>" + G + "</span>"},
               {"V", "Volume <span>" + G + "</span>"}};
  // There is no unit key in these patterns: ParseMS itself handles the "Mil" ending of the volume.
  TDailyBar m = ParseMS(Page("ms/DAX.html"), ms, c.commons);
  EXPECT_DOUBLE_EQ(m.Open, 151);
  EXPECT_DOUBLE_EQ(m.High, 153.35);
  EXPECT_DOUBLE_EQ(m.Low, 150.2);
  EXPECT_DOUBLE_EQ(m.Close, 152.5);
  EXPECT_EQ(m.Volume, 1200000);  // "1,2 Mil"
  EXPECT_EQ(m.Trace, "151,00  153,35  150,20  152,50  1200000");
}

TEST(WebDailyBars, QuoteLineWithNotAvailablePieces) {
  Commons c;
  // Counted from 0, piece 1 is the close 1.5, piece 5 the open "N/A", piece 6 is 1.6, piece 7 is
  // 1.4 and piece 8 the volume.
  auto bar = ParseYH("\"SYM\",1.5,\"12/14/2026\",\"5:35pm\",+0.1,N/A,1.6,1.4,1000", c.commons);
  // Must be an ASSERT: the lines below dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(bar);
  EXPECT_DOUBLE_EQ(bar->Open, 1.5);  // "N/A" reads as the close
  EXPECT_DOUBLE_EQ(bar->High, 1.4);  // piece 7, sent second
  EXPECT_DOUBLE_EQ(bar->Low, 1.6);   // piece 6, sent third
  EXPECT_DOUBLE_EQ(bar->Close, 1.5);
  EXPECT_EQ(bar->Volume, 1000);
  EXPECT_EQ(bar->Trace, "OHLC: 1,5 1,6 1,4 1,5 1000");  // the trace names the extremes
  // This line splits into five pieces, 0 to 4, so pieces 5 to 8 do not exist.
  EXPECT_FALSE(ParseYH("\"SYM\",1.5,,,", c.commons));
}

}  // namespace
}  // namespace qavix
