// The bars of a rebuilt spread as the sqlite3 shell reads them from db.db59: one row per common
// minute of the legs, each price the difference of the legs' prices.
#include <gtest/gtest.h>

#include <cstdio>

#include "feeds/setup/setup_fixture.h"
#include "feeds/setup/spread_screen_model.h"

namespace qavix {
namespace {

// Runs the sqlite3 shell on the file with one statement; its standard output.
std::string Shell(const std::string& file, const std::string& sql) {
  const std::string cmd = "sqlite3 -batch '" + file + "' \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

using SpreadShellTest = TSetupFixture;

TEST_F(SpreadShellTest, RebuiltSpreadRowsAsTheShellReadsThem) {
  const std::int32_t m0 =
      static_cast<std::int32_t>(MinuteKeyOf(platform::EncodeDateTime(2026, 12, 14, 9, 0, 0)));
  // DAX: minutes 0..3, FDAX: minutes 1..4 (common 1..3; both close at 15000 at minute 1).
  const std::vector<std::pair<std::string, std::vector<std::pair<int, double>>>> legs = {
      {"DAX", {{0, 14990}, {1, 15000}, {2, 15010.5}, {3, 14995.25}}},
      {"FDAX", {{1, 15000}, {2, 15008}, {3, 15001}, {4, 15020}}}};
  for (const auto& [table, bars] : legs) {
    ASSERT_TRUE(db->CreateSymbolTable(table));
    for (auto [minute, close] : bars) {
      TQuote q;
      q.Minutes = m0 + minute;
      q.Open = q.High = q.Low = q.Close = close;
      q.Volume = 5;
      q.NewBar = true;
      ASSERT_TRUE(db->StoreBar(table, q));
    }
  }
  path->RefreshTables();
  TSpreadScreenModel model(C(), *path);
  ui.SetDefaultAnswer(true);
  ASSERT_TRUE(model.CreateOrChange("DAX", "FDAX", m0));  // confirmed: moved to minute 1
  const std::string rows = Shell(db->Path(),
                                 "SELECT Minutes - " + std::to_string(m0) +
                                     ", Open, High, Low, Close, Volumen FROM \\\"DAX-VS-FDAX\\\" "
                                     "ORDER BY Minutes;");
  EXPECT_EQ(rows, "1|0|0|0|0|0\n2|2.5|2.5|2.5|2.5|0\n3|-5.75|-5.75|-5.75|-5.75|0\n");
}

}  // namespace
}  // namespace qavix
