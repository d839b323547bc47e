// TCommons under a German-like and an English-like locale: texts and message boxes, the run log
// and status timers, input checks, captions, text operations, numbers, dates and PerformQuery.
#include "app/commons.h"

#include <gtest/gtest.h>

#include <tuple>

#include "app/global.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using namespace std::chrono_literals;
using platform::EncodeDateTime;
using platform::TLocaleSettings;
using platform::sql::Value;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
// The adjacent literals are joined at compile time, so QAVIX_SOURCE_DIR must expand to a string
// literal.
const std::string kShare = QAVIX_SOURCE_DIR "/share/qavix";

// A started TGlobal on a seeded home, with a manual clock for the status timers.
class CommonsTest : public ::testing::Test {
 protected:
  // Can be called again within a test to switch locale: a new TGlobal replaces the old one, while
  // the home folder, ui_, loop_ and clock_ are reused. ASSERT_TRUE only leaves this function on
  // failure; the calling test goes on.
  void StartWith(const TLocaleSettings& locale) {
    TStartupOptions o;
    o.home = tmp_.path().string();
    o.shareDir = kShare;
    o.locale = locale;
    o.ui = &ui_;
    o.loop = &loop_;
    o.localNow = [] { return EncodeDateTime(2026, 12, 13, 9, 0, 0); };
    global_ = std::make_unique<TGlobal>(std::move(o));
    TStartupReport r;
    ASSERT_TRUE(global_->Start(r)) << r.Text();
  }
  void SetUp() override { StartWith(TLocaleSettings::germanLike()); }
  TCommons& C() { return global_->Commons(); }
  // Moves the manual clock and then pumps the loop once without waiting, so timers that have come
  // due fire with no real sleeping.
  void Advance(std::chrono::milliseconds d) {
    clock_.advance(d);
    loop_.pump(0ms);
  }

  // Declaration order matters. loop_ is built on clock_, and global_ comes last so that it is
  // destroyed first, while the ui_ and loop_ it was given pointers to still exist.
  testing_support::TempDir tmp_{"commons"};
  platform::ManualClock clock_;
  platform::EpollEventLoop loop_{clock_};
  THeadlessUiServices ui_;
  std::unique_ptr<TGlobal> global_;
};

// Plain fields let a test preset the state and read back what a check wrote. SetFocus only records
// the call and does not look at canFocus.
struct FakeEdit : IEditField {
  std::string text;
  int colour = kColourWhite, tag = 0;
  bool focused = false, canFocus = true;
  std::string Text() const override { return text; }
  int Colour() const override { return colour; }
  void SetColour(int c) override { colour = c; }
  int Tag() const override { return tag; }
  bool CanFocus() const override { return canFocus; }
  void SetFocus() override { focused = true; }
};

// The caption stays empty until SetCaption is called, so an empty caption at the end of a test
// shows that the component was passed over.
struct FakeComponent : ICaptionTarget {
  Kind kind;
  int tag;
  std::string caption, hint;
  int fontSize = 0;
  FakeComponent(Kind k, int t) : kind(k), tag(t) {}
  Kind ComponentKind() const override { return kind; }
  int Tag() const override { return tag; }
  void SetCaption(const std::string& t) override { caption = t; }
  void SetHint(const std::string& t) override { hint = t; }
  void SetFontSize(int p) override { fontSize = p; }
};

// The parts are plain pointers that the screen does not own; the components must outlive its use.
struct FakeScreen : ICaptionScreen {
  std::string name, caption;
  std::vector<ICaptionTarget*> parts;
  std::string Name() const override { return name; }
  void SetCaption(const std::string& t) override { caption = t; }
  std::vector<ICaptionTarget*> Components() override { return parts; }
};
}  // namespace

TEST_F(CommonsTest, IniReadsGiveTheDocumentedDefaults) {
  const std::string file = tmp_ / "init/test.ini";
  const std::string missing = tmp_ / "init/none.ini";
  WriteFile(file, "[S]\nfloat=1,5\nint=42\nbool=1\n");
  EXPECT_EQ(C().ReadIniString(file, "S", "nokey"), "0");    // missing key: "0"
  EXPECT_EQ(C().ReadIniString(missing, "S", "nokey"), "");  // missing file: empty
  EXPECT_EQ(C().ReadIniInteger(file, "S", "int"), 42);
  // "1,5" is not cut down to 1: text that is no whole number reads as 0.
  EXPECT_EQ(C().ReadIniInteger(file, "S", "float"), 0);
  EXPECT_TRUE(C().ReadIniBool(file, "S", "bool"));
  EXPECT_FALSE(C().ReadIniBool(missing, "S", "bool"));
  EXPECT_EQ(C().ReadIniFloat(file, "S", "float"), 1.5);  // decimal comma locale
  EXPECT_EQ(C().ReadGlobalString("SNTP", "TimeServer"), "0");
  EXPECT_EQ(C().ReadGlobalInteger("Language", "APPLANG"), 0);
  ASSERT_TRUE(C().WriteGlobalString("SNTP", "TimeServer", "pool.ntp.org"));
  // The value was written under SNTP/TimeServer; reading it in lower case shows that section and
  // key names match regardless of case.
  EXPECT_EQ(C().ReadGlobalString("sntp", "timeserver"), "pool.ntp.org");
  std::vector<std::string> list;
  EXPECT_TRUE(C().ReadSectionValues(file, "S", list));
  // The list holds the values only, without their keys, in the order of the file.
  EXPECT_EQ(list, (std::vector<std::string>{"1,5", "42", "1"}));
  EXPECT_FALSE(C().ReadSectionNames(missing, list));
  // A refused write is logged and reported.
  EXPECT_FALSE(C().WriteIniString(file, "S", "a\nb", "k"));
  // The log entry names WriteIniValue although the call was WriteIniString. Only the prefix up to
  // the step is searched for, so the wording of the reason may change.
  EXPECT_NE(ReadFile(global_->Application().logFile).find("Commons WriteIniValue LP: 0"),
            std::string::npos);
}

TEST_F(CommonsTest, MessagesComeFromTheTextFilesWithInsertAndLineBreaks) {
  // The two bytes C2 A7 are the section sign in UTF-8, which message texts use as a line break; %
  // takes the insert.
  EXPECT_EQ(TCommons::FormatMessage("Table % exists\xC2\xA7Overwrite?", "DAX"),
            "Table DAX exists\nOverwrite?");
  // Both % signs take the same insert, and line breaks at either end are trimmed. The literal is
  // split because the letter a after \xA7 would be read as one more hex digit of the escape.
  EXPECT_EQ(TCommons::FormatMessage("\xC2\xA7\xC2\xA7"
                                    "a%%\xC2\xA7",
                                    "b"),
            "abb");
  // Numbered places pick their argument by position, so %2 gives 7 and %1 gives DAX. %3 has no
  // argument and vanishes, while a % without a number stays as it is.
  EXPECT_EQ(TCommons::FormatArgs("%2 rows in %1\xC2\xA7%3% 100%", {"DAX", "7"}), "7 rows in DAX\n% 100%");
  C().ShowError("GLOBAL", 1, "12a");
  EXPECT_EQ(ui_.Journal().back(),
            "error: Die Eingabe \"12a\" ist keine ganze Zahl.|Bitte nur Ziffern eingeben.");
  C().ShowError("Nowhere", 9, "x");
  EXPECT_EQ(ui_.Journal().back(), "error: no error message available");
  // Written after the start and still found by ShowHint below. The text is split before Fertig
  // because F is a hex digit and would extend the escape.
  ASSERT_TRUE(platform::IniFile(tmp_ / "ressources/Hint-de.ini")
                  .writeString("FrmTest", "1",
                               "100 % erledigt\xC2\xA7"
                               "Fertig"));
  // A hint takes no insert, so its % sign survives. The journal shows the line break as '|'.
  C().ShowHint("FrmTest", 1);
  EXPECT_EQ(ui_.Journal().back(), "hint: 100 % erledigt|Fertig");
  C().ShowHint("Nowhere", 9);
  EXPECT_EQ(ui_.Journal().back(), "hint: no hint message available");
  // One answer is queued for two questions: the first call uses it up, and the second finds the
  // queue empty.
  ui_.QueueAnswers({true});
  EXPECT_TRUE(C().AskWarning("FrmMatrix", 101, "DAX"));
  EXPECT_EQ(ui_.Journal().back(), "question: Die Tabelle DAX mit allen Kursen löschen? -> OK");
  EXPECT_FALSE(C().AskWarning("Nowhere", 1, ""));  // default answer: Cancel
  EXPECT_EQ(ui_.Journal().back(), "question: no warn message available -> Cancel");
  EXPECT_EQ(C().GetCaption("FrmCore", "3"), "Version");
  EXPECT_EQ(C().GetCaption("FrmCore", "999"), "no caption");
}

TEST_F(CommonsTest, LogErrorWritesOneLineAndTheStatusClearsFiveSecondsAfterTheLastMessage) {
  // An empty message still leaves the blank after the step number.
  EXPECT_EQ(TCommons::LogLine("FrmSpread", "Refresh", "", 3), "FrmSpread Refresh LP: 3 ");
  EXPECT_TRUE(C().LogError("FrmSpread", "Refresh", "two\nlines", 3));
  // The whole file is compared, so the start in SetUp must not have logged anything. The line
  // break in the message has become a blank, which keeps an entry on one line.
  EXPECT_EQ(ReadFile(global_->Application().logFile), "FrmSpread Refresh LP: 3 two lines\n");
  EXPECT_EQ(ui_.StatusPanel(2), "Ein Fehler ist aufgetreten; Einzelheiten stehen im Protokoll: " +
                                    global_->Application().logFile);
  EXPECT_EQ(ui_.StatusColour(2), kColourRed);
  Advance(3000ms);
  C().ShowStatus("second", kColourGreen);
  Advance(3000ms);
  EXPECT_EQ(ui_.StatusPanel(2), "second");  // 6 s after the first, 3 s after the last
  // Now 8 s after the first message and 5 s after the second: text and colour are both reset.
  Advance(2000ms);
  EXPECT_EQ(ui_.StatusPanel(2), "");
  EXPECT_EQ(ui_.StatusColour(2), kColourBlack);

  // The last argument selects the colour: 1 gives 32768 here, 0 gives 255 below.
  C().ShowTimedLabel("Label5", "saved", 1);
  EXPECT_EQ(ui_.Journal().back(), "label Label5 [32768]: saved");
  C().ShowTimedLabel("Label6", "failed", 0);
  EXPECT_EQ(ui_.Journal().back(), "label Label6 [255]: failed");
  Advance(5000ms);
  EXPECT_EQ(ui_.Journal().back(), "label Label6 hidden");
}

TEST_F(CommonsTest, InputChecks) {
  FakeEdit edit;
  edit.tag = 101;
  edit.text = " \t ";
  edit.colour = kColourRed;
  // Blanks and tabs alone count as empty. The failing field gets the focus and keeps the colour it
  // had.
  EXPECT_FALSE(C().CheckNotEmpty("FrmRTFeeds", edit));
  EXPECT_TRUE(edit.focused);
  EXPECT_EQ(edit.colour, kColourRed);
  // The double blank after Symbol is part of the expected text; tidying it would break the match.
  EXPECT_NE(ui_.Journal().back().find("error: Das Symbol  hat kein Feed-Symbol"),
            std::string::npos);
  edit.text = " x ";
  EXPECT_TRUE(C().CheckNotEmpty("FrmRTFeeds", edit));
  EXPECT_EQ(edit.colour, kColourWhite);

  // Blanks around the digits are tolerated; an inner blank, a sign, a letter or an empty text is
  // not.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{" 123 ", true}, {"", false}, {"12a", false}, {"-1", false}, {"1 2", false}};
  for (const auto& c : cases) {
    FakeEdit e;
    e.text = c.text;
    e.colour = kColourRed;
    EXPECT_EQ(C().CheckDigits(e), c.ok) << c.text;
    // The colour is preset to red so that a change is visible: success sets kColourWindow, whereas
    // CheckNotEmpty above sets kColourWhite, and failure leaves red.
    EXPECT_EQ(e.colour, c.ok ? kColourWindow : kColourRed) << c.text;
  }
  // With several entries selected the last one wins, here index 3 over index 1; with none the
  // result is -1.
  EXPECT_EQ(TCommons::SelectedIndex({false, true, false, true, false}), 3);
  EXPECT_EQ(TCommons::SelectedIndex({false, false}), -1);
}

TEST_F(CommonsTest, ApplyCaptionsLocalisesAScreen) {
  // Keys are component tags, and 1000 holds the title of the screen. The first '|' parts caption
  // from hint; a later one belongs to the hint.
  WriteFile(tmp_ / "language/de.ini",
            "[FrmTest]\n1000=Titel\n100=Kopf\n5=Zeile 1\xC2\xA7Zeile 2|Hinweis|mehr\n6=Knopf\n");
  FakeScreen screen;
  screen.name = "FrmTest";
  // Tag 7 has no entry in the file, tag 0 means no caption is wanted, and the last component has a
  // valid tag but a kind that is not captioned.
  FakeComponent title(ICaptionTarget::Kind::StaticText, 100),
      text(ICaptionTarget::Kind::StaticText, 5), button(ICaptionTarget::Kind::Button, 6),
      missing(ICaptionTarget::Kind::CheckBox, 7), untagged(ICaptionTarget::Kind::Button, 0),
      other(ICaptionTarget::Kind::Other, 6);
  screen.parts = {&title, &text, &button, &missing, &untagged, &other};
  C().ApplyCaptions(screen);
  EXPECT_EQ(screen.caption, "Titel");
  EXPECT_EQ(title.caption, " Kopf");
  EXPECT_EQ(title.fontSize, 14);
  // A static text gets a leading blank, and its line break becomes \r, not the \n that
  // FormatMessage produces. The button caption below has no leading blank.
  EXPECT_EQ(text.caption, " Zeile 1\rZeile 2");
  EXPECT_EQ(text.hint, "Hinweis|mehr");
  EXPECT_EQ(button.caption, "Knopf");
  EXPECT_EQ(missing.caption, "no caption");
  EXPECT_EQ(untagged.caption, "");
  EXPECT_EQ(other.caption, "");
  EXPECT_EQ(C().CaptionSection(), "FrmTest");
}

// Uses TEST without the fixture because the functions called here are static and need no started
// TGlobal.
TEST(CommonsText, SplittingAndCleaning) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TCommons::SplitText("a,,b", false), (V{"a", "b"}));
  EXPECT_EQ(TCommons::SplitText("a b;c|d/e", false), (V{"a b", "c", "d", "e"}));
  // The flag makes blanks separators too; with false, "a b" above stays one part. Empty parts are
  // dropped either way.
  EXPECT_EQ(TCommons::SplitText(" a b;;", true), (V{"a", "b"}));
  EXPECT_EQ(TCommons::SplitBySet("1;2;;3", ";"), (V{"1", "2", "3"}));
  EXPECT_EQ(TCommons::CollapseBlanks(" \t a \r\n  b  "), "a b");
  EXPECT_EQ(TCommons::RemoveBlanks(" a  b c "), "abc");
  EXPECT_EQ(TCommons::KeepDigits("a1b2-3"), "123");
  EXPECT_EQ(TCommons::ReplaceChars("a.b,c", ".,", '_'), "a_b_c");
  EXPECT_TRUE(TCommons::IsAllDigits("0123"));
  EXPECT_FALSE(TCommons::IsAllDigits(""));
  EXPECT_TRUE(TCommons::ContainsAnyOf("EUR/USD", "!/"));
  V list{"a", "b", "a"};
  // Only the first match is removed, so the second "a" remains.
  EXPECT_TRUE(TCommons::RemoveFromList("a", list));
  EXPECT_EQ(list, (V{"b", "a"}));
  EXPECT_EQ(TCommons::TextBeforeFirst("=", "IB=TWS=x"), "IB");
  EXPECT_EQ(TCommons::TextAfterFirst("=", "IB=TWS=x"), "TWS=x");
  // Without the separator the whole text counts as lying before it and nothing as lying after it.
  EXPECT_EQ(TCommons::TextBeforeFirst("=", "XY"), "XY");
  EXPECT_EQ(TCommons::TextAfterFirst("=", "XY"), "");
  EXPECT_EQ(TCommons::FolderOfFile("\"/home/q/init/global.ini\""), "/home/q/init");

  // Four section signs in a row mark the place in a pattern whose text is to be extracted.
  const std::string gap = "\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7";
  EXPECT_EQ(TCommons::ExtractBetween("<b>1.2</b> <b>3</b>", "<b>" + gap + "</b>"), "1.2");
  // Runs of blanks are reduced to one before matching: the double blank in the tag fits the single
  // one in the pattern, and the line break plus blank before 42 come out as one blank.
  EXPECT_EQ(TCommons::ExtractBetween("x <td  class=p>\n 42 </td>", "<td class=p>" + gap + "</td>"),
            " 42 ");
  EXPECT_EQ(TCommons::ExtractBetween("<b>1.2", "<b>" + gap + "</b>"), "");
  EXPECT_EQ(TCommons::ExtractBetween("<b>1</b>", "<b></b>"), "");  // no gap in the pattern
}

TEST_F(CommonsTest, ReplaceIgnoresCaseWhenAsked) {
  EXPECT_EQ(C().ReplaceText("ab", "X", "abAB", false), "XAB");
  EXPECT_EQ(C().ReplaceText("ab", "X", "abAB", true), "XX");
  // An empty search text matches nothing and leaves the input unchanged.
  EXPECT_EQ(C().ReplaceText("", "X", "ab", true), "ab");
}

TEST_F(CommonsTest, NumbersFollowTheLocale) {
  // One expected value per locale. A single comma or point is the decimal mark in both, so
  // "1,2345" is not read as thousands under the English-like locale; a text with both marks, or
  // with a letter such as E, gives 0.
  struct Case {
    const char* text;
    double de;
    double en;
  } cases[] = {
      {"1.2345", 1.2345, 1.2345},
      {"1,2345", 1.2345, 1.2345},
      {"12 345.5", 12345.5, 12345.5},
      {"12,345.5", 0, 0},
      {"1.5E3", 0, 0},
      {"", 0, 0},
      {"-0,5", -0.5, -0.5},
      {"Kurs 3", 0, 0},
      {"3\xC3\xA9", 0, 0},  // é is a letter
      {"1\xC2\xA0"
       "000,5",
       1000.5, 1000.5},  // a no-break space is dropped
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(C().SafeStrToFloat(c.text), c.de) << c.text;
  }
  StartWith(TLocaleSettings::englishLike());
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(C().SafeStrToFloat(c.text), c.en) << c.text;
  }
  EXPECT_EQ(C().SafeStrToInt(" +42 "), 42);
  // An inner blank is dropped, not treated as an error; a number too large for an int, as below,
  // gives 0 and does not wrap.
  EXPECT_EQ(C().SafeStrToInt("4 2"), 42);
  EXPECT_EQ(C().SafeStrToInt("42x"), 0);
  EXPECT_EQ(C().SafeStrToInt("1-2"), 0);
  EXPECT_EQ(C().SafeStrToInt("99999999999"), 0);
  EXPECT_EQ(C().FloatToText(1.25), "1.25");
  // Both values round to 1, so the difference is not a trend; below, 2.1 and 1.4 round to 2 and 1.
  EXPECT_EQ(TCommons::TrendColour(1.2350, 1.2345), kColourGrey);
  EXPECT_EQ(TCommons::TrendColour(2.1, 1.4), kColourLime);
  EXPECT_EQ(TCommons::TrendColour(1.4, 2.1), kColourRed);
  // Whole numbers, halves to even, on both sides of zero and beyond 2^52.
  const std::tuple<double, double, int> trends[] = {
      {2.5, 2.0, kColourGrey},  {3.5, 4.0, kColourGrey},   {2.5, 3.0, kColourRed},
      {-2.5, -2.0, kColourGrey}, {-3.5, -4.0, kColourGrey}, {-0.4, 0.4, kColourGrey},
      {0.5, 0.0, kColourGrey},  {1.5, 1.0, kColourLime},   {1e300, 1e299, kColourLime},
      {4503599627370497.0, 4503599627370496.0, kColourLime},
      {4503599627370495.5, 4503599627370496.0, kColourGrey}, {-0.0, 0.0, kColourGrey}};
  // For example 2.5 rounds to 2 and equals 2.0, but lies below 3.0; 1.5 rounds to 2 and lies above
  // 1.0. 4503599627370495.5 goes to the even ...496, hence grey.
  for (const auto& [a, b, colour] : trends) EXPECT_EQ(TCommons::TrendColour(a, b), colour) << a << " " << b;
}

TEST_F(CommonsTest, DatesAndMinuteKeys) {
  const double t = EncodeDateTime(1970, 1, 1, 0, 1, 59);
  // One minute and 59 seconds are 119 s; the minute key drops the rest and gives 1.
  EXPECT_EQ(TCommons::UnixSeconds(t), 119);
  EXPECT_EQ(TCommons::MinuteKey(t), 1);
  EXPECT_DOUBLE_EQ(TCommons::DateTimeFromMinuteKey(1), EncodeDateTime(1970, 1, 1, 0, 1, 0));
  EXPECT_EQ(TCommons::MinuteKey(EncodeDateTime(1969, 12, 31, 23, 59, 30)), 0);  // toward zero
  // 1/256 of a day is 337.5 s exactly: halves round away from zero.
  EXPECT_EQ(TCommons::UnixSeconds(25569 + 1.0 / 256), 338);
  EXPECT_EQ(TCommons::UnixSeconds(25569 - 1.0 / 256), -338);
  EXPECT_EQ(TCommons::UnixSeconds(25569 + 3.0 / 256), 1013);
  // -337.5 s rounds to -338, and -338 / 60 cut toward zero is -5.
  EXPECT_EQ(TCommons::MinuteKey(25569 - 1.0 / 256), -5);
  // The first argument gives the fraction with its sign, the second the whole days cut toward
  // zero: 3 + -0.25 = 2.75, and below -1 + 0.25 = -0.75.
  EXPECT_EQ(TCommons::CombineDateTime(-0.25, 3.75), 2.75);
  EXPECT_EQ(TCommons::CombineDateTime(0.25, -1.5), -0.75);
  EXPECT_EQ(TCommons::CombineDateTime(0.5, 1e300), 1e300);
  EXPECT_EQ(TCommons::CombineDateTime(0.5, 4503599627370495.5), 4503599627370495.5);
  EXPECT_EQ(TCommons::CombineDateTime(-1.25, -1125899906842624.75), -1125899906842624.25);
  EXPECT_DOUBLE_EQ(TCommons::DateTimeFromUnix(86400), platform::EncodeDate(1970, 1, 2));
  const double d = EncodeDateTime(2024, 2, 29, 13, 27, 9);
  EXPECT_DOUBLE_EQ(TCommons::CombineDateTime(EncodeDateTime(2000, 1, 1, 6, 0, 0), d),
                   EncodeDateTime(2024, 2, 29, 6, 0, 0));
  EXPECT_DOUBLE_EQ(TCommons::ShiftDateTime("H", -2, d), EncodeDateTime(2024, 2, 29, 11, 27, 9));
  EXPECT_NEAR(TCommons::ShiftDateTime("M", 33, d), EncodeDateTime(2024, 2, 29, 14, 0, 9), 1e-9);
  EXPECT_NEAR(TCommons::ShiftDateTime("S", 51, d), EncodeDateTime(2024, 2, 29, 13, 28, 0), 1e-9);
  // Years are added as 12 months each; 29 February has no counterpart in 2025 and becomes the
  // 28th.
  EXPECT_DOUBLE_EQ(TCommons::ShiftDateTime("Y", 1, d), EncodeDateTime(2025, 2, 28, 13, 27, 9));
  // Units are case-sensitive, and an unknown one gives 0, not the date passed in.
  EXPECT_EQ(TCommons::ShiftDateTime("h", 1, d), 0);
  EXPECT_EQ(
      TCommons::DaysBetween(platform::EncodeDate(2026, 1, 1), EncodeDateTime(2026, 1, 3, 23, 0, 0)),
      2);
  // The span is a hair under one day. Rounding it to milliseconds first gives a full day; plain
  // truncation would give 0.
  EXPECT_EQ(TCommons::DaysBetween(2.0, 1.0 + 1e-13), 1);
  EXPECT_EQ(TCommons::YearOf(d), 2024);

  // Texts in the locale's formats.
  EXPECT_EQ(C().LocaleDateTimeText(d), "29.02.2024 13:27:09");
  EXPECT_DOUBLE_EQ(C().DateOf(std::string_view("29.02.2024 13:27:09")),
                   platform::EncodeDate(2024, 2, 29));
  // 30 December 1899 is day 0 of this date count, so the expected value is the bare time fraction.
  EXPECT_NEAR(C().TimeOf(std::string_view("29.02.2024 13:27:09")),
              EncodeDateTime(1899, 12, 30, 13, 27, 9), 1e-9);
  EXPECT_EQ(C().DateOf(std::string_view("02/29/2024")), 0);
  EXPECT_EQ(C().DateFromText("Stand: 29.02.2024, 17:35 Uhr", "dd.mm.yyyy"), "29.02.2024");
  EXPECT_EQ(C().TimeFromText("Stand: 29.02.2024, 17:35:10 Uhr", "hh:nn:ss"), "17:35:10");
  // A text shorter than the sample returns empty at once, before the fallback to the current time
  // is considered.
  EXPECT_EQ(C().TimeFromText("17:35", "hh:nn:ss"), "");  // shorter than the sample
  StartWith(TLocaleSettings::englishLike());
  EXPECT_EQ(C().LocaleDateTimeText(d), "02/29/2024 13:27:09");
  EXPECT_EQ(C().DateFromText("as of 02/29/2024 close", "mm/dd/yyyy"), "02/29/2024");
  // No date in the text: today's UTC date of the time source, in the locale's format.
  global_->SetTimeSource(std::make_unique<TLocalClockTime>(
      [] { return 0.0; }, [] { return EncodeDateTime(2030, 5, 6, 7, 8, 9); }));
  EXPECT_EQ(C().DateFromText("no date in here", "mm/dd/yyyy"), "05/06/2030");
  // Only the length of the sample counts. The result follows the locale's time format, so seconds
  // appear although the sample has none.
  EXPECT_EQ(C().TimeFromText("no time in here", "hh:nn"), "07:08:09");
}

TEST_F(CommonsTest, PerformQueryQuotesFieldsAndLogsFailures) {
  std::vector<std::string> rows{"stale"};
  EXPECT_FALSE(C().PerformQuery("SELECT 1", {}, 1, rows));  // no database yet
  std::string error;
  auto db = platform::sql::Database::open(tmp_ / "db.db59",
                                          platform::sql::Database::Mode::ReadWriteCreate, &error);
  ASSERT_TRUE(db) << error;
  C().SetDatabase(db.get());
  ASSERT_TRUE(
      db->exec("CREATE TABLE DDEConnections (Connection TEXT PRIMARY KEY, Symbols TEXT, "
               "Description TEXT, Price REAL)"));
  // For a statement other than SELECT the field count is ignored and rows is left alone; success
  // means that the number of changed rows grew.
  EXPECT_TRUE(C().PerformQuery("INSERT INTO DDEConnections VALUES (?, ?, ?, ?)",
                               {Value{std::string("W59")}, Value{std::string("DAX&ES")},
                                Value{std::string("Wave \"59\" link")}, Value{1.5}},
                               4, rows));
  EXPECT_TRUE(
      C().PerformQuery("INSERT INTO DDEConnections VALUES ('E', '', 'a|b', NULL)", {}, 0, rows));
  // Runs without an SQL error but matches no row, so it returns false and logs nothing.
  EXPECT_FALSE(C().PerformQuery("UPDATE DDEConnections SET Symbols='' WHERE Connection=?",
                                {Value{std::string("none")}}, 0, rows));  // no row changed
  ASSERT_TRUE(
      C().PerformQuery("SELECT Connection, Symbols, Description, Price FROM DDEConnections "
                       "ORDER BY Connection DESC",
                       {}, 4, rows));
  EXPECT_EQ(rows,
            (std::vector<std::string>{"W59|DAX&ES|\"Wave \"\"59\"\" link\"|1,5", "E||\"a|b\"|"}));
  ASSERT_TRUE(
      C().PerformQuery("SELECT Symbols FROM DDEConnections ORDER BY Connection", {}, 1, rows));
  // A single empty field is written as a pair of quotes. As an empty line it would be dropped, and
  // the row with it.
  EXPECT_EQ(rows, (std::vector<std::string>{"\"\"", "DAX&ES"}));
  EXPECT_TRUE(C().LocateKey("DDEConnections", "W59"));
  // Uses the statement the call above prepared and kept for the table, reset and bound to a new
  // key. Keys compare case-sensitively.
  EXPECT_FALSE(C().LocateKey("DDEConnections", "w59"));
  C().CloseTable("DDEConnections");

  EXPECT_FALSE(C().PerformQuery("SELECT * FROM Missing", {}, 1, rows));
  // The field count is checked once a row has arrived, so this failure needs the rows inserted
  // above and is logged with step 2.
  EXPECT_FALSE(C().PerformQuery("SELECT Connection FROM DDEConnections", {}, 2, rows));
  const std::string log = ReadFile(global_->Application().logFile);
  EXPECT_NE(log.find("Commons PerformQuery LP: 0 no database is open"), std::string::npos) << log;
  EXPECT_NE(log.find("Commons PerformQuery LP: 0 preparing a statement failed"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Commons PerformQuery LP: 2 the query has 1 fields, not 2"), std::string::npos)
      << log;
  EXPECT_TRUE(C().EmptyTable("DDEConnections"));
  EXPECT_FALSE(C().EmptyTable("Missing"));
  // db is local to the test and is closed before the fixture takes global_ down, so the pointer is
  // withdrawn first.
  C().SetDatabase(nullptr);
}

TEST_F(CommonsTest, FileHelpers) {
  const std::string a = WriteFile(tmp_ / "export/a.txt", "START\n");
  const std::string b = WriteFile(tmp_ / "export/b.txt", "END\n");
  EXPECT_TRUE(C().ConcatenateFiles({a, b}, tmp_ / "export/all.txt"));
  EXPECT_EQ(ReadFile(tmp_ / "export/all.txt"), "START\nEND\n");
  // The target is created before the sources are opened, so an empty x.txt remains after the
  // failure and appears in the listing below.
  EXPECT_FALSE(C().ConcatenateFiles({tmp_ / "export/none.txt"}, tmp_ / "export/x.txt"));
  EXPECT_TRUE(C().RenameFile(a, tmp_ / "export/c.txt"));
  // Fails because a.txt was already moved to c.txt by the call before.
  EXPECT_FALSE(C().RenameFile(a, tmp_ / "export/d.txt"));
  std::vector<std::string> list;
  EXPECT_TRUE(TCommons::ListFolder(tmp_ / "export", list, "txt", true));
  // Sorted, with ".txt" removed; a is gone after the rename.
  EXPECT_EQ(list, (std::vector<std::string>{"all", "b", "c", "x"}));
  EXPECT_FALSE(TCommons::ListFolder(tmp_ / "nowhere", list, "txt", true));
}

TEST_F(CommonsTest, DdePokeWithoutAConversationShowsTheServiceAndTopic) {
  EXPECT_FALSE(C().DdePoke("EXCEL", "Sheet1", "R1C1", "1"));
  // The % in the GLOBAL text number 5 takes service and topic joined by '|'; item and value are
  // not shown.
  EXPECT_EQ(ui_.StatusPanel(2), "Es besteht keine DDE-Verbindung mit EXCEL|Sheet1.");
  EXPECT_EQ(ui_.StatusColour(2), kColourRed);
}
