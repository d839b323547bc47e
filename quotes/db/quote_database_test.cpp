// Tests of the quote database on real db.db59 files in a temporary Qavix home.
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/commons.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/safe_number.h"
#include "platform/testing/support/temp_dir.h"

using namespace qavix;
using platform::EncodeDateTime;
using platform::TLocaleSettings;
using platform::sql::Value;

namespace {

// Gives every test its own temporary Qavix home. The home lasts for the whole test while databases
// are opened and closed in it, so a test can open the same files a second time, with another
// locale for instance, and see what really reached the disk.
class QuoteDbTest : public ::testing::Test {
 protected:
  // A failed open is recorded with EXPECT, since gtest's ASSERT macros only work in functions
  // returning void. The caller then gets a null pointer, so a test that must stop there has to
  // assert on the result itself.
  std::unique_ptr<TQuoteDatabase> OpenDb(
      const TLocaleSettings& locale = TLocaleSettings::englishLike()) {
    std::string error;
    auto db = TQuoteDatabase::Open(home_.path().string(), locale, &error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  // All four prices are the same, so one number identifies a bar in the expected rows. `isNew`
  // decides how StoreBar treats a minute that is already in the table: a new bar is refused, any
  // other replaces the row.
  static TQuote Bar(std::int32_t minutes, double price, std::int32_t volume, bool isNew) {
    TQuote q;
    q.Minutes = minutes;
    q.Open = q.High = q.Low = q.Close = price;
    q.Volume = volume;
    q.NewBar = isNew;
    return q;
  }
  // Renders each row as "minute open high low close volume". The prices are the stored texts, not
  // converted numbers, so a test sees the decimal separator exactly as it lies in the file.
  std::vector<std::string> Rows(TQuoteDatabase& db, const std::string& table) {
    std::vector<std::string> rows;
    db.ForEachBar(table, INT64_MIN, INT64_MAX, [&](const TBarRow& r) {
      rows.push_back(std::to_string(r.Minutes) + " " + r.Open + " " + r.High + " " + r.Low + " " +
                     r.Close + " " + std::to_string(r.Volume));
      return true;
    });
    return rows;
  }
  // As a fixture member it outlives the databases the tests open, which are locals of the test
  // bodies.
  testing_support::TempDir home_{"quotedb"};
};

}  // namespace

TEST(SafeNumber, AcceptsEitherSeparatorAndRejectsLetters) {
  const auto de = TLocaleSettings::germanLike();
  const auto en = TLocaleSettings::englishLike();
  // Each text must give the same value under both locales. "12 345.5" loses its space and becomes
  // 12345.5; "1.5E3" is 0 because of its letter, not 1500; "1.2.3" is 0 because the conversion
  // stops at the second point and a rest remains.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1.2345", 1.2345},
               {"1,2345", 1.2345},
               {"12 345.5", 12345.5},
               {"1.5E3", 0},
               {"", 0},
               {"abc", 0},
               {"-0,5", -0.5},
               {"+7", 7},
               {"1.2.3", 0},
               {"  42 ", 42}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SafeStrToFloat(c.text, de), c.value) << c.text;
    EXPECT_DOUBLE_EQ(SafeStrToFloat(c.text, en), c.value) << c.text;
  }
  // Exactly the nearest double (the compiler's literal), with either separator.
  for (const auto& [text, value] : {std::pair{"0,1", 0.1}, {"0.3", 0.3}, {"-123,45", -123.45},
                                    {"999999999999,999", 999999999999.999},
                                    {"1234567890123456", 1234567890123456.0}}) {
    // EXPECT_EQ on purpose: the EXPECT_DOUBLE_EQ above lets a difference of up to four units in
    // the last place pass.
    EXPECT_EQ(SafeStrToFloat(text, de), value) << text;
    EXPECT_EQ(SafeStrToFloat(text, en), value) << text;
  }
  // The space is dropped and the sign kept, which leaves "-1200". A letter makes the whole text 0;
  // the digits before it do not count, so "12a" is not 12.
  EXPECT_EQ(SafeStrToInt("-1 200"), -1200);
  EXPECT_EQ(SafeStrToInt("12a"), 0);
}

TEST(SafeNumber, FastFloatTextEqualsTheLocaleGeneralFormat) {
  // The values sit on the edges of AppendFloat's branches: 1e-4 and 9.99999e-5 on either side of
  // the lower limit, 1e15 - 1 and 1e15 at the upper one. 0.1 + 0.2 must come out as 0.3 with 15
  // digits. 999999999999999.9 rounds up to 1e15 at 15 digits, so the general conversion yields an
  // exponent and the fixed form has to take over.
  std::vector<double> values{0,
                             -0.0,
                             1.2345,
                             0.1 + 0.2,
                             1e-4,
                             9.99999e-5,
                             1e-5,
                             1e-7,
                             1e15,
                             1e15 - 1,
                             999999999999999.9,
                             123456789.123456789,
                             -42.5,
                             1e20,
                             7,
                             0.00012345678901234567,
                             std::nan(""),
                             HUGE_VAL};
  std::uint64_t x = 88172645463325252ull;  // xorshift: reproducible spread over many magnitudes
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // At most 9999.9999, with four decimals; the power of ten below runs from -12 to 11, so the
    // values stay under 1e15 and many fall below 1e-4.
    double mantissa = static_cast<double>(x % 100000000) / 1e4;
    values.push_back(mantissa * std::pow(10.0, static_cast<int>(x >> 40) % 24 - 12));
  }
  for (const auto& locale : {TLocaleSettings::germanLike(), TLocaleSettings::englishLike()}) {
    for (double v : values) {
      const std::string general = platform::FloatToStr(v, locale);
      const std::string text = FloatText(v, locale);
      // NaN and infinities are tested first because their texts are the platform's own and must
      // match whatever letters they hold.
      if (!std::isfinite(v) || general.find('E') == std::string::npos) {
        EXPECT_EQ(text, general) << v;
      } else {  // plain digits where the general format takes an exponent
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Rounding to 15 significant digits moves a value by at most 5e-15 of its size, so 1e-14
        // leaves room for that and for nothing coarser.
        EXPECT_NEAR(SafeStrToFloat(text, locale), v, std::fabs(v) * 1e-14) << text;
      }
    }
  }
}

// Follows the fixed branch of AppendFloat. For 0.0000015 the logarithm rounds down to -6, which
// gives 14 + 6 = 20 decimals, and the trailing zeros are then cut. 1e20 is written with no
// decimals; zeros are cut only when the text has a point, otherwise 1e20 would shrink to "1".
TEST(SafeNumber, VerySmallAndVeryLargePricesAreWrittenInPlainDigits) {
  const auto en = TLocaleSettings::englishLike();
  const auto de = TLocaleSettings::germanLike();
  struct Case {
    double value;
    const char* english;
    const char* german;
  } cases[] = {{0.0000015, "0.0000015", "0,0000015"},
               {0.00001, "0.00001", "0,00001"},
               {-0.00000025, "-0.00000025", "-0,00000025"},
               {0.000012345678901234, "0.000012345678901234", "0,000012345678901234"},
               {1e15, "1000000000000000", "1000000000000000"},
               {1e20, "100000000000000000000", "100000000000000000000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FloatText(c.value, en), c.english);
    EXPECT_EQ(FloatText(c.value, de), c.german);
    EXPECT_EQ(SafeStrToFloat(c.english, en), c.value) << c.english;
    EXPECT_EQ(SafeStrToFloat(c.german, de), c.value) << c.german;
  }
}

// A canonical text must survive reading and writing unchanged. The reverse does not hold:
// "0,00001" and "1234567890123456" lie outside the range from 1E-4 to 1E15 and are not canonical,
// although FloatText writes those values the same way.
TEST(SafeNumber, CanonicalTextsAreWhatTheFormatterWrites) {
  const auto de = TLocaleSettings::germanLike();
  for (const char* t :
       {"0", "1,2345", "-42,5", "0,0001", "123456789012345", "99999,9999999999", "0,1"}) {
    EXPECT_TRUE(platform::ReadPlainDecimal(t, ',')->canonical) << t;
    EXPECT_EQ(FloatText(SafeStrToFloat(t, de), de), t);
  }
  for (const char* t : {"-0", "1,50", "01,5", "1.5", "0,00001", "1234567890123456", "1,", ",5",
                        "+1", "1 000", "1E5", "", "0,0", "1234567890,1234567"}) {
    // The reader may refuse a text altogether or read it without calling it canonical; both count
    // here, hence the check before the dereference.
    const auto plain = platform::ReadPlainDecimal(t, ',');
    EXPECT_FALSE(plain && plain->canonical) << t;
  }
}

TEST_F(QuoteDbTest, FirstStartCreatesTheFileAndTheSystemTablesButListsNoTable) {
  auto db = OpenDb();
  ASSERT_TRUE(db);
  EXPECT_TRUE(std::filesystem::exists(home_.path() / "db.db59"));
  EXPECT_TRUE(db->TableNames().empty());
  for (const char* t : {"CommonTable", "DDEConnections", "DDEConnectionItems"}) {
    EXPECT_TRUE(db->Sql().tableExists(t)) << t;
  }
  // The statements other modules issue against the system tables fit the schema.
  auto& sql = db->Sql();
  EXPECT_TRUE(
      sql.run("INSERT INTO DDEConnections (Connection, Symbols, Description, InstrumentTopic) "
              "VALUES (?, ?, ?, ?)",
              {Value{std::string("Elwave")}, Value{std::string("DAX&FDAX")},
               Value{std::string("two words")}, Value{std::int64_t{1}}}));
  // The same item goes in twice and both inserts must succeed: ID is left out of the column list,
  // and none of the other columns may be unique.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(sql.run(
        "INSERT INTO DDEConnectionItems (Connection, Server, Topic, Item, ValueIx, DateFormatIx, "
        "RelationIx) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {Value{std::string("Elwave")}, Value{std::string("QVX")}, Value{std::string("DAX")},
         Value{std::string("Last")}, Value{std::int64_t{3}}, Value{std::int64_t{0}},
         Value{std::int64_t{1}}}));
  }
  // One connection with two items gives two rows. Column 3, counted from 0, is T2.ID.
  auto join = sql.prepare(
      "SELECT T1.Connection, T1.Symbols, T1.InstrumentTopic, T2.ID, T2.Server, T2.Topic, T2.Item, "
      "T2.ValueIx, T2.DateFormatIx FROM DDEConnections T1, DDEConnectionItems T2 "
      "WHERE T1.Connection = T2.Connection ORDER BY T2.ID");
  ASSERT_TRUE(join);
  std::vector<std::int64_t> ids;
  while (join->step() == platform::sql::Statement::Step::Row) ids.push_back(join->columnInt(3));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));  // the engine numbers the items
  // A connection is a key: it cannot be entered twice.
  EXPECT_FALSE(sql.run("INSERT INTO DDEConnections (Connection) VALUES ('Elwave')"));
}

TEST_F(QuoteDbTest, ANewHomeIsPrivateToItsUser) {
  // Two directory levels are missing here, so Open has to create them itself. home_ already exists
  // and would not show which permissions a new home gets.
  const auto home = home_.path() / "new/home";
  std::string error;
  ASSERT_TRUE(TQuoteDatabase::Open(home.string(), TLocaleSettings::germanLike(), &error)) << error;
  EXPECT_EQ(std::filesystem::status(home).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(QuoteDbTest, CreatesSymbolTablesOnceAndNeverOffersReservedNames) {
  auto db = OpenDb();
  EXPECT_TRUE(db->CreateSymbolTable("DAX"));
  EXPECT_FALSE(db->CreateSymbolTable("DAX"));
  // pk is the column's place in the primary key, 0 for a column outside it, so only Minutes may
  // show 1.
  auto cols = db->Sql().prepare("SELECT name, type, pk FROM pragma_table_info('DAX') ORDER BY cid");
  std::vector<std::string> got;
  while (cols->step() == platform::sql::Statement::Step::Row) {
    got.push_back(cols->columnText(0) + ":" + cols->columnText(1) + ":" + cols->columnText(2));
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{"Minutes:INTEGER:1", "Open:TEXT(16):0", "High:TEXT(16):0",
                                      "Low:TEXT(16):0", "Close:TEXT(16):0", "Volumen:INTEGER:0"}));
  // Reserved names are refused whatever their case; made by hand they are still not listed.
  for (const char* name : {"CommonTable", "commontable", "NIXX", "", "a\nb"}) {
    EXPECT_FALSE(db->CreateSymbolTable(name)) << name;
  }
  // Created with plain SQL, past the name check of CreateSymbolTable, so that the RefreshTables
  // below meets reserved names in the schema and has to leave them out.
  ASSERT_TRUE(db->Sql().exec("CREATE TABLE NIXX_eod (x); CREATE TABLE StorageData (y)"));
  // A name full of SQL is only a name.
  const std::string odd = "A\"B'; DROP TABLE DAX; --";
  EXPECT_TRUE(db->CreateSymbolTable(odd));
  EXPECT_TRUE(db->RefreshTables());
  // DAX was created first yet comes second: the order is not that of creation, and TableIndex
  // counts from 0 in this list.
  EXPECT_EQ(db->TableNames(), (std::vector<std::string>{odd, "DAX"}));
  EXPECT_EQ(db->TableIndex("DAX"), 1);
  EXPECT_EQ(db->TableIndex("NIXX_eod"), -1);
  EXPECT_TRUE(db->StoreBar(odd, Bar(5, 1.5, 1, true)));
  EXPECT_EQ(Rows(*db, odd), (std::vector<std::string>{"5 1.5 1.5 1.5 1.5 1"}));
}

TEST_F(QuoteDbTest, StoreBarInsertsNewBarsAndUpdatesOthersWithoutDuplicates) {
  auto db = OpenDb();
  std::vector<std::string> traces;
  // The view is copied into a string, since it need not stay valid after the call.
  db->SetTraceSink([&](std::string_view t) { traces.emplace_back(t); });
  ASSERT_TRUE(db->CreateSymbolTable("DAX"));
  EXPECT_FALSE(db->StoreBar("NOTABLE", Bar(100, 1, 1, true)));
  EXPECT_TRUE(traces.empty());  // an unknown table issues no statement at all

  EXPECT_TRUE(db->StoreBar("DAX", Bar(100, 1.25, 10, true)));
  EXPECT_FALSE(db->StoreBar("DAX", Bar(100, 1.5, 11, true)));  // the key is taken
  EXPECT_TRUE(db->StoreBar("DAX", Bar(100, 1.75, 12, false)));
  EXPECT_TRUE(db->StoreBar("DAX", Bar(100, 2.0, 13, false)));
  EXPECT_TRUE(db->StoreBar("DAX", Bar(101, 3.0, 1, false)));  // a missing row is inserted
  EXPECT_EQ(Rows(*db, "DAX"), (std::vector<std::string>{"100 2 2 2 2 13", "101 3 3 3 3 1"}));
  // One trace for each StoreBar on a known table. Inserts report "Update OK" as well, and the
  // store that adds the missing minute 101 still leaves a single line.
  EXPECT_EQ(traces, (std::vector<std::string>{"Update OK", "Update NOK", "Update OK", "Update OK",
                                              "Update OK"}));
  // The lower bound belongs to the range: minute 101 counts, minute 100 does not.
  EXPECT_EQ(db->CountBars("DAX", 101, 200), 1);

  EXPECT_TRUE(db->EmptyTableIfExists("DAX"));
  EXPECT_TRUE(Rows(*db, "DAX").empty());
  EXPECT_FALSE(db->EmptyTableIfExists("CommonTable"));
}

TEST_F(QuoteDbTest, PricesStoredWithACommaLocaleReadBackWithAPointLocale) {
  {
    // The inner scope closes this database before the next one opens the same file.
    auto de = OpenDb(TLocaleSettings::germanLike());
    ASSERT_TRUE(de->CreateSymbolTable("EURUSD"));
    ASSERT_TRUE(de->StoreBar("EURUSD", Bar(100, 1.2345, 7, true)));
    EXPECT_EQ(Rows(*de, "EURUSD"), (std::vector<std::string>{"100 1,2345 1,2345 1,2345 1,2345 7"}));
  }
  auto en = OpenDb(TLocaleSettings::englishLike());
  TQuote bar;
  // Set to true so that the false expected at the end can only come from LoadLastBar, which marks
  // a loaded bar as one to be continued.
  bar.NewBar = true;
  const TDateTime at = TCommons::DateTimeFromMinuteKey(100);
  ASSERT_TRUE(en->LoadLastBar("EURUSD", bar, at));
  EXPECT_DOUBLE_EQ(bar.Open, 1.2345);
  EXPECT_DOUBLE_EQ(bar.Close, 1.2345);
  EXPECT_EQ(bar.Volume, 7);
  EXPECT_FALSE(bar.NewBar);
}

TEST_F(QuoteDbTest, LoadLastBarTakesTheNewestRowOfTodayOnly) {
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateSymbolTable("DAX"));
  const auto yesterday =
      static_cast<std::int32_t>(TCommons::MinuteKey(EncodeDateTime(2026, 12, 13, 23, 59, 0)));
  ASSERT_TRUE(db->StoreBar("DAX", Bar(yesterday, 10, 1, true)));
  TQuote bar = Bar(0, 0, 0, true);
  // The stored row is less than two minutes old, but midnight lies between. Nothing is loaded, and
  // the bar must keep the values it was given.
  EXPECT_FALSE(db->LoadLastBar("DAX", bar, EncodeDateTime(2026, 12, 14, 0, 0, 30)));
  EXPECT_TRUE(bar.NewBar);
  EXPECT_EQ(bar.Minutes, 0);

  const auto nine =
      static_cast<std::int32_t>(TCommons::MinuteKey(EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  ASSERT_TRUE(db->StoreBar("DAX", Bar(nine, 11, 2, true)));
  ASSERT_TRUE(db->StoreBar("DAX", Bar(nine + 5, 12, 3, true)));
  // At 09:02 the row of 09:05 lies ahead of the clock: the one of 09:00 is continued.
  EXPECT_TRUE(db->LoadLastBar("DAX", bar, EncodeDateTime(2026, 12, 14, 9, 2, 0)));
  EXPECT_EQ(bar.Minutes, nine);
  EXPECT_DOUBLE_EQ(bar.High, 11);
  EXPECT_TRUE(db->LoadLastBar("DAX", bar, EncodeDateTime(2026, 12, 14, 9, 5, 30)));
  EXPECT_EQ(bar.Minutes, nine + 5);
  EXPECT_DOUBLE_EQ(bar.High, 12);
}

// The text written must be "0.0000015": SafeStrToFloat turns a text such as "1.5E-6" into 0
// because of its letter. The comparison is exact, so a price that is merely close fails.
TEST_F(QuoteDbTest, AVerySmallPriceSurvivesARestart) {
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateSymbolTable("SHIB"));
  ASSERT_TRUE(db->StoreBar("SHIB", Bar(100, 0.0000015, 3, true)));
  TQuote bar;
  ASSERT_TRUE(db->LoadLastBar("SHIB", bar, TCommons::DateTimeFromMinuteKey(100)));
  EXPECT_EQ(bar.Open, 0.0000015);
  EXPECT_EQ(bar.Low, 0.0000015);
}

TEST_F(QuoteDbTest, DeleteTableRemovesItsSpreadSectionAndMaintenanceKeepsTheData) {
  auto db = OpenDb();
  ASSERT_TRUE(db->CreateSymbolTable("DAX"));
  ASSERT_TRUE(db->CreateSymbolTable("FDAX"));
  ASSERT_TRUE(db->StoreBar("FDAX", Bar(100, 1, 1, true)));
  const std::string spreads = (home_.path() / "spreads.ini").string();
  // FDAX contains the name DAX, so its section shows that only the section with exactly the
  // deleted name goes.
  platform::IniFile ini(spreads);
  ASSERT_TRUE(ini.writeString("DAX", "FT", "A"));
  ASSERT_TRUE(ini.writeString("FDAX", "FT", "B"));

  EXPECT_TRUE(db->DeleteTable("DAX", spreads));
  EXPECT_EQ(db->TableNames(), (std::vector<std::string>{"FDAX"}));
  EXPECT_FALSE(ini.sectionExists("DAX"));
  EXPECT_TRUE(ini.sectionExists("FDAX"));
  EXPECT_TRUE(db->DeleteTable("DAX"));           // already gone: it no longer exists
  EXPECT_FALSE(db->DeleteTable("CommonTable"));  // a system table is no symbol table
  EXPECT_TRUE(db->Sql().tableExists("CommonTable"));

  EXPECT_TRUE(db->Compact());
  auto report = db->Repair();
  EXPECT_TRUE(report.Ok) << report.Text();
  EXPECT_NE(report.Text().find("no faults"), std::string::npos);
  EXPECT_TRUE(db->StoreBar("FDAX", Bar(101, 2, 1, true)));  // statements work after maintenance
  // Minute 100 was stored before Compact and Repair, minute 101 after them; two rows mean that the
  // old data survived as well.
  EXPECT_EQ(Rows(*db, "FDAX").size(), 2u);
}
