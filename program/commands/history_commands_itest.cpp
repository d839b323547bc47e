// `qavix orv`: a table's bars played into the trading platform bridge, through Halvex and the
// stand-in of the platform's client object (found through the component registry).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "bridge/testing/orvane/orvane_standin.h"
#include "platform/testing/support/temp_dir.h"
#include "program/commands/history_commands.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"

namespace qavix {
namespace {

TEST(OrvCommand, PlaysTheRangeIntoTheBridgeAsFourLastPricesPerBar) {
  testing_support::TempDir home("orvcommand");
  testing_support::WriteFile(home / "components.ini",
                             "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\nLibrary=" +
                                 std::string(ORVANE_STANDIN_LIBRARY) + "\n");
  ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
  // Loading a library that is already loaded yields the same instance, so the recorder found here
  // is the one that the bridge's calls fill.
  void* standin = ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(standin, nullptr);
  auto* rec = reinterpret_cast<orvane_standin::RecorderFn>(
      ::dlsym(standin, orvane_standin::kRecorderSymbol))();
  rec->Reset();
  {
    std::string error;
    // The database lives only in this block, so it is closed before the command opens the same
    // home.
    auto db = TQuoteDatabase::Open(home.path().string(), platform::TLocaleSettings::capture(), &error);
    ASSERT_TRUE(db) << error;
    // 13:05 and 13:06 of 13 December 2026 (20,800 days after 1970-01-01, times 1,440, plus 785).
    const std::string rows = "29952785|1.5|2|1|1.25|50\n29952786|3|3|3|3|60\n";
    TImportToDB importer(*db);
    ASSERT_TRUE(importer.ImportFile(testing_support::WriteFile(home / "dax.csv", rows), "DAX").Ok);
  }
  std::ostringstream out, err;
  const std::vector<std::string> args = {"--home", home.path().string(), "orv", "DAX",
                                         "--library", HALVEX_LIBRARY};
  // The lookup finds no environment variable, so the home comes from --home alone.
  ASSERT_EQ(RunHistoryCommand(args, [](const char*) -> const char* { return nullptr; }, out, err), 0)
      << err.str();
  EXPECT_EQ(out.str(), "2 bars of DAX played into the trading platform bridge (" +
                           std::string(HALVEX_LIBRARY) + ")\n");
  std::vector<std::string> calls;
  for (const auto& c : rec->calls) {
    if (c.slot != 23) continue;  // the history price call
    std::string line;
    for (const auto& a : c.args) line += (line.empty() ? "" : " ") + a;
    calls.push_back(line);
  }
  // Each bar becomes open, high, low and close in that order, all at the bar's minute. Only the
  // close carries the volume, so the volumes of a bar add up to its own: 0 + 0 + 0 + 50 for the
  // first.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "'DAX' 1.5 0 '20261213130500'", "'DAX' 2 0 '20261213130500'",
                       "'DAX' 1 0 '20261213130500'", "'DAX' 1.25 50 '20261213130500'",
                       "'DAX' 3 0 '20261213130600'", "'DAX' 3 0 '20261213130600'",
                       "'DAX' 3 0 '20261213130600'", "'DAX' 3 60 '20261213130600'"}));
  ::unsetenv("QAVIX_COM_REGISTRY");
}

}  // namespace
}  // namespace qavix
