// Start-up on a real home folder: seeding, folders, feed lists, language selection, the run log
// and the start-up seam.
#include "app/global.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/command_line.h"
#include "app/home.h"
#include "platform/locale/date_time.h"
#include "platform/testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace qavix;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {
// The build must define QAVIX_SOURCE_DIR as a string literal for this joining to compile. The
// tests seed from the source tree, so changing the data files there can change expected languages
// and feeds.
const std::string kShare = QAVIX_SOURCE_DIR "/share/qavix";

// GoogleTest builds a new fixture for each test, so each one starts with its own temporary home.
// The TGlobal objects are locals of the test bodies and end before tmp_ and ui_, which they use.
class StartTest : public ::testing::Test {
 protected:
  // Only constructs the object; the test calls Start() itself, after adding files or hooks.
  // Calling Make again in one test simulates a later run on the same home.
  std::unique_ptr<TGlobal> Make(double now, std::string share = kShare) {
    TStartupOptions o;
    o.home = tmp_.path().string();
    o.shareDir = std::move(share);
    o.locale = platform::TLocaleSettings::germanLike();
    o.ui = &ui_;
    // The fixed time is captured by value because the clock is called after Make has returned.
    o.localNow = [now] { return now; };
    return std::make_unique<TGlobal>(std::move(o));
  }
  std::string Home(const std::string& rel) { return tmp_ / rel; }
  testing_support::TempDir tmp_{"start"};
  THeadlessUiServices ui_;
  // The 400 ms matter: half a second more is 9.900 s, still within the same second, which the
  // shared log file test relies on.
  const double now_ = platform::EncodeDateTime(2026, 12, 13, 13, 27, 9, 400);
};
}  // namespace

TEST_F(StartTest, FirstStartInAnEmptyHomeBuildsTheLayout) {
  auto g = Make(now_);
  TStartupReport report;
  // Stops the test on failure, since the checks below read what the start-up steps have set; the
  // report text tells which step failed.
  ASSERT_TRUE(g->Start(report)) << report.Text();
  const TQavixApplication& app = g->Application();

  // The same eleven folders as folderList. "web" comes before its subfolders there because each
  // mkdir makes one level only.
  for (const char* f : {"init", "language", "ressources", "export", "import", "feeds", "log", "MT4",
                        "web", "web/settings", "web/settingsEoD"}) {
    EXPECT_TRUE(fs::is_directory(Home(f))) << f;
  }
  EXPECT_EQ(app.folderList.size(), 11u);
  for (const auto& code : app.rtFeedCodes)
    EXPECT_TRUE(fs::is_directory(Home("feeds/" + code))) << code;
  for (const auto& code : app.eodFeedCodes)
    EXPECT_TRUE(fs::is_directory(Home("feeds/" + code))) << code;
  EXPECT_EQ(app.rtFeedCodes.front(), "DDE");
  // The flag selects the list to search: false the real-time feeds, true the end-of-day feeds. The
  // names come from the seeded feeds.ini.
  EXPECT_EQ(app.FeedDisplayName("IB", false), "TWS");
  EXPECT_EQ(app.FeedDisplayName("YH", true), "YH end of day");

  EXPECT_EQ(app.startStamp, "13122026_132709");  // four-digit year
  EXPECT_EQ(app.logFile, Home("log/13122026_132709.log"));
  EXPECT_EQ(app.programFolder, Home(""));
  EXPECT_EQ(app.version, "1.0.1.1");
  EXPECT_EQ(g->Languages(), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(app.languageCode, "de");  // no global.ini: index 0
  // "0" is what reading a missing global setting gives; Initialize treats the same value as unset
  // for the web address.
  EXPECT_EQ(app.bridgeLibraryPath, "0");
  EXPECT_EQ(app.reservedTableNames.size(), 7u);
  EXPECT_EQ(ui_.StatusPanel(3), "Version 1.0.1.1");
  EXPECT_EQ(g->SeparatorLookup().at(","), ".");
  EXPECT_TRUE(fs::exists(Home("ressources/TimeServers.txt")));
}

TEST_F(StartTest, FeedListsComeFromFeedsIniAsWritten) {
  // Written before the start so that seeding finds it present. The lines cover a code with a name,
  // one without '=', and one containing '/'.
  WriteFile(Home("feeds/feeds.ini"),
            "[RTFEEDS]\nIB=TWS\nXY\n../evil=x\n[EODFEEDS]\nYH=Web quotes\n");
  auto g = Make(now_);
  TStartupReport report;
  g->Start(report);
  const TQavixApplication& app = g->Application();
  // The odd code stays in the list with its name; only the creation of its folder is skipped. That
  // folder would have been feeds/../evil, which is Home("evil").
  EXPECT_EQ(app.rtFeedCodes, (std::vector<std::string>{"IB", "XY", "../evil"}));
  EXPECT_EQ(app.rtFeedNames, (std::vector<std::string>{"TWS", "", "x"}));  // no '=': empty name
  EXPECT_EQ(app.eodFeedCodes, (std::vector<std::string>{"YH"}));
  EXPECT_EQ(app.eodFeedNames, (std::vector<std::string>{"Web quotes"}));
  EXPECT_TRUE(fs::is_directory(Home("feeds/IB")));
  EXPECT_TRUE(fs::is_directory(Home("feeds/XY")));
  EXPECT_TRUE(fs::is_directory(Home("feeds/YH")));
  EXPECT_FALSE(fs::exists(Home("evil")));      // a code never leaves the feeds folder
  // The shipped feeds.ini did not overwrite this one.
  EXPECT_EQ(ReadFile(Home("feeds/feeds.ini")),
            "[RTFEEDS]\nIB=TWS\nXY\n../evil=x\n[EODFEEDS]\nYH=Web quotes\n");

  // Without any feeds.ini (and nothing to seed from): empty lists, no feed folders.
  testing_support::TempDir other("start_nofeeds");
  // With shareDir left empty nothing is seeded, so the language list is empty too and the code
  // falls back to "en".
  TStartupOptions o;
  o.home = other.path().string();
  o.ui = &ui_;
  TGlobal bare(std::move(o));
  TStartupReport r2;
  bare.Start(r2);
  EXPECT_TRUE(bare.Application().rtFeedCodes.empty());
  EXPECT_EQ(bare.Application().languageCode, "en");  // no language files at all
}

TEST_F(StartTest, LanguageIndexPicksFromTheSortedListOrFallsBackToTheFirst) {
  struct Case {
    const char* applang;
    // The sorted list is "de", "en", so only index 1 selects "en"; 2 and -1 lie outside and fall
    // back to the first entry.
    const char* code;
  } cases[] = {{"0", "de"}, {"1", "en"}, {"2", "de"}, {"-1", "de"}, {"x", "de"}};
  for (const auto& c : cases) {
    // Each pass rewrites the setting in the same home and starts a new TGlobal, as the language is
    // chosen during Start().
    WriteFile(Home("init/global.ini"), std::string("[Language]\nAPPLANG=") + c.applang + "\n");
    auto g = Make(now_);
    TStartupReport report;
    g->Start(report);
    EXPECT_EQ(g->Application().languageCode, c.code) << c.applang;
    EXPECT_EQ(g->Application().errorTextFile,
              Home(std::string("ressources/Err-") + c.code + ".ini"));
  }
  // A stray file that is not a language file stays out of the list.
  WriteFile(Home("language/README"), "x");
  // "aa" sorts before the shipped languages, which also shifts the index that APPLANG needs for
  // each of them.
  WriteFile(Home("language/aa.ini"), "[FrmCore]\n3=Ver\n");
  auto g = Make(now_);
  TStartupReport report;
  g->Start(report);
  EXPECT_EQ(g->Languages(), (std::vector<std::string>{"aa", "de", "en"}));
}

TEST_F(StartTest, TwoStartsInOneSecondShareTheLogFile) {
  {
    // The inner block ends the first TGlobal before the second one starts on the same home.
    auto g = Make(now_);
    TStartupReport r;
    g->Start(r);
    EXPECT_TRUE(g->Commons().LogError("FrmSpread", "Refresh", "", 3));
  }
  {
    // Times count in days, so half a second is 0.5 divided by the seconds of a day. The stamp has
    // no milliseconds and stays 13122026_132709.
    auto g = Make(now_ + 0.5 / platform::kSecondsPerDay);  // same second, 500 ms later
    TStartupReport r;
    g->Start(r);
    EXPECT_TRUE(g->Commons().LogError("FrmCore", "SetCaptions", "x", 100));
  }
  // Comparing the whole file shows that the second run appends and that neither start wrote lines
  // of its own. The blank after "3" remains because the error text was empty.
  EXPECT_EQ(ReadFile(Home("log/13122026_132709.log")),
            "FrmSpread Refresh LP: 3 \nFrmCore SetCaptions LP: 100 x\n");
}

TEST_F(StartTest, SeedingCopiesMissingFilesAndNeverOverwrites) {
  WriteFile(Home("language/en.ini"), "[FrmCore]\n3=Mine\n");
  // Calls the seeding directly, without a TGlobal, to look at its result lists.
  TSeedResult first = SeedHome(tmp_.path().string(), kShare);
  EXPECT_TRUE(first.errors.empty());
  EXPECT_EQ(ReadFile(Home("language/en.ini")), "[FrmCore]\n3=Mine\n");
  EXPECT_TRUE(fs::exists(Home("language/de.ini")));
  // A file that was kept must not be listed as copied either.
  EXPECT_EQ(std::count(first.copied.begin(), first.copied.end(), "language/en.ini"), 0);
  TSeedResult second = SeedHome(tmp_.path().string(), kShare);
  EXPECT_TRUE(second.copied.empty());
}

// The hooks are added in the order captions, time, db but must run by stage: time, db, captions.
// The texts they record also show that the language is known at TimeService and the version at
// Captions.
TEST_F(StartTest, HooksRunAtTheirStageInOrderAndFailuresAreReported) {
  auto g = Make(now_);
  std::vector<std::string> order;
  g->AddStartupHook(TStartupStage::Captions, "captions", [&](TGlobal& gl, TStartupReport&) {
    order.push_back("captions:" + gl.Application().version);
    return true;
  });
  g->AddStartupHook(TStartupStage::TimeService, "time", [&](TGlobal& gl, TStartupReport& r) {
    order.push_back("time:" + gl.Application().languageCode);
    // An entry added by the hook itself counts as ok by default, so it appears in the report
    // without the "FAILED " prefix.
    r.Add(TStartupStage::TimeService, "server 0 did not answer");
    return true;
  });
  g->AddStartupHook(TStartupStage::Database, "db", [&](TGlobal&, TStartupReport&) {
    order.push_back("db");
    // This failure must not stop the start: the captions hook still runs, and Start() returns
    // false only at the end.
    return false;
  });
  TStartupReport report;
  EXPECT_FALSE(g->Start(report));
  EXPECT_EQ(order, (std::vector<std::string>{"time:de", "db", "captions:1.0.1.1"}));
  EXPECT_NE(report.Text().find("time service: server 0 did not answer"), std::string::npos);
  EXPECT_NE(report.Text().find("FAILED database: db failed"), std::string::npos);
  // The failure also reaches the run log; 7 equals the zero-based place of Database in
  // TStartupStage.
  EXPECT_NE(ReadFile(g->Application().logFile).find("TGlobal Start LP: 7 db"), std::string::npos);
  TStartupReport again;
  EXPECT_FALSE(g->Start(again));  // one start per run
}

TEST(Home, ResolvesFromOptionThenEnvironment) {
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  };
  EXPECT_EQ(ResolveHome("/a", env({{"QAVIX_HOME", "/b"}})), "/a");
  EXPECT_EQ(ResolveHome("", env({{"QAVIX_HOME", "/b"}, {"XDG_DATA_HOME", "/c"}})), "/b");
  // "/qavix" is appended to the XDG folder, while --home and QAVIX_HOME are taken as they are.
  EXPECT_EQ(ResolveHome("", env({{"XDG_DATA_HOME", "/c"}, {"HOME", "/h"}})), "/c/qavix");
  EXPECT_EQ(ResolveHome("", env({{"HOME", "/h"}})), "/h/.local/share/qavix");
  EXPECT_EQ(ResolveHome("", env({})), "");
}

TEST(CommandLine, ParsesTheFourOptions) {
  TCommandLine a = ParseCommandLine({"--home", "/x", "--version", "--trace"});
  EXPECT_TRUE(a.error.empty());
  EXPECT_EQ(a.home, "/x");
  EXPECT_TRUE(a.version && a.trace && !a.help);
  EXPECT_EQ(ParseCommandLine({"--home=/y"}).home, "/y");
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  // A missing value and an empty one are both errors, so neither falls through to the environment
  // rules unnoticed.
  EXPECT_FALSE(ParseCommandLine({"--home"}).error.empty());
  EXPECT_FALSE(ParseCommandLine({"--home="}).error.empty());
  EXPECT_FALSE(ParseCommandLine({"--frobnicate"}).error.empty());
}
