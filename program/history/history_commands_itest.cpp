// The history commands against files worked out by hand: a table of four one-minute bars
// (2026-12-14 09:01, 09:02, 09:05 and 09:06, minute keys 29953981 ...) in bars of five minutes:
// the bar ending 09:05 holds 09:01 to 09:05 (open 1, high 3, low 0.5, close 2.25, volume 16),
// the bar ending 09:10 holds 09:06 (3, 3, 3, 3, volume 7).
#include "program/history/history_commands.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "bridge/testing/orvane/orvane_standin.h"
#include "platform/testing/support/temp_dir.h"
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"

namespace qavix {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

constexpr std::int64_t k0900 = 29953980;  // 20436 days of 1440 minutes, plus 9 hours

struct HistoryCommands : ::testing::Test {
  testing_support::TempDir home{"historycmd"};
  std::ostringstream out, err;
  void SetUp() override {
    ::setenv("ProgramFiles", (home / "pf").c_str(), 1);
    std::string error;
    auto db = TQuoteDatabase::Open(home.path().string(), platform::TLocaleSettings::englishLike(), &error);
    ASSERT_TRUE(db) << error;
    ASSERT_TRUE(db->CreateSymbolTable("DAX"));
    ASSERT_TRUE(db->CreateSymbolTable("EMPTY"));
    // The first number is the minute after 09:00, so the keys are 29953981, 29953982, 29953985 and
    // 29953986. The gap at 09:03 and 09:04 shows that missing minutes neither split a longer bar
    // nor get filled in.
    for (auto [minute, o, h, l, c, v] :
         {std::tuple{1, 1.0, 2.0, 0.5, 1.5, 10}, std::tuple{2, 1.5, 3.0, 1.0, 2.5, 5},
          std::tuple{5, 2.5, 2.75, 2.0, 2.25, 1}, std::tuple{6, 3.0, 3.0, 3.0, 3.0, 7}}) {
      TQuote bar;
      bar.Minutes = static_cast<std::int32_t>(k0900 + minute);
      bar.Open = o, bar.High = h, bar.Low = l, bar.Close = c, bar.Volume = v;
      bar.NewBar = true;
      ASSERT_TRUE(db->StoreBar("DAX", bar));
    }
  }
  // The environment belongs to the whole process and would otherwise reach the next test.
  void TearDown() override { ::unsetenv("ProgramFiles"); }
  // Clears both streams first, so after each call out and err hold that call's text alone.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home.path().string()});
    out.str("");
    err.str("");
    EXPECT_TRUE(IsHistoryCommand(args));
    // The lookup answers null for every name, so the home can come only from --home. ProgramFiles
    // is set in the real environment because the Wave59 paths are not handed this lookup.
    return RunHistoryCommand(args, [](const char*) -> const char* { return nullptr; }, out, err);
  }
};

// Copies the bytes because a double in the file need not be aligned: the second bar's values start
// at 196, which is not a multiple of 8. The caller must make sure that eight bytes follow the
// offset.
double DoubleAt(const std::string& s, std::size_t at) {
  double v;
  std::memcpy(&v, s.data() + at, 8);
  return v;
}
std::int32_t Int32At(const std::string& s, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

TEST_F(HistoryCommands, Mt4WritesTheBackFillIntoAFolderMadeForIt) {
  const std::string dir = home / "mt4/history";  // does not exist yet
  ASSERT_EQ(Run({"mt4", "DAX", "--minutes", "5", "--dir", dir}), 0) << err.str();
  EXPECT_EQ(out.str(), "2 bars written to " + dir + "/DAX5.hst\n");
  const std::string h = ReadFile(dir + "/DAX5.hst");
  // A header of 148 bytes and two records of 44 make 236. This must be an ASSERT, as the reads
  // below would run past a shorter file.
  ASSERT_EQ(h.size(), 148u + 2 * 44u);
  EXPECT_EQ(Int32At(h, 0), 400);
  // The length is given so that the closing zero byte is compared too; a plain literal would end
  // before it.
  EXPECT_EQ(std::string(h.data() + 68, 4), std::string("DAX\0", 4));
  EXPECT_EQ(Int32At(h, 80), 5);
  // From the bars of 09:01, 09:02 and 09:05: the lowest of 0.5, 1 and 2, the highest of 2, 3 and
  // 2.75, the last close, and 10 + 5 + 1 as volume.
  const double first[5] = {1, 0.5, 3, 2.25, 16};  // open, low, high, close, volume
  const double second[5] = {3, 3, 3, 3, 7};
  // Each record has four bytes before its five doubles. The last read is at 148 + 44 + 4 + 32 =
  // 228 and ends exactly at the file's 236 bytes.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DoubleAt(h, 148 + 4 + 8 * i), first[i]) << i;
    EXPECT_EQ(DoubleAt(h, 148 + 44 + 4 + 8 * i), second[i]) << i;
  }
  // The folder of the MT4 screen serves when --dir is not given; one minute is the default.
  WriteFile(home / "init/global.ini", "[FrmClient_MT4]\nHSTPATH=" + (home / "hst") + "\n");
  // Both ends of the range are included: 09:02 and 09:05 are written, 09:01 and 09:06 are not.
  ASSERT_EQ(Run({"mt4", "DAX", "--from", "2026-12-14 09:02", "--to", "2026-12-14 09:05"}), 0)
      << err.str();
  EXPECT_EQ(out.str(), "2 bars written to " + (home / "hst/DAX1.hst") + "\n");
  EXPECT_EQ(ReadFile(home / "hst/DAX1.hst").size(), 148u + 2 * 44u);
}

TEST_F(HistoryCommands, W59WritesTheDayFiles) {
  // Without Wave59 installed there is nowhere to write to.
  EXPECT_EQ(Run({"w59", "DAX", "--minutes", "5"}), 1);
  EXPECT_NE(err.str().find("Wave59 RT/ does not exist"), std::string::npos) << err.str();
  // Only the program's own folder is made here; the export has to create data/IB/DAX below it.
  std::filesystem::create_directories(home / "pf/Wave59 RT");
  ASSERT_EQ(Run({"w59", "DAX", "--minutes", "5"}), 0) << err.str();
  const std::string folder = home / "pf/Wave59 RT/data/IB/DAX/";
  // Each bar gives four lines in the order open, high, low, close, unlike the MT4 record, which
  // has low before high. The hour has no leading zero, and equal prices are still written four
  // times.
  EXPECT_EQ(ReadFile(folder + "20261214.txt"),
            "905 1\r\n905 3\r\n905 0.5\r\n905 2.25\r\n910 3\r\n910 3\r\n910 3\r\n910 3\r\n");
  EXPECT_EQ(ReadFile(folder + "20261214v.txt"), "905 16\r\n910 7\r\n");
  EXPECT_NE(out.str().find("2 bars written"), std::string::npos) << out.str();
  // Again: nothing later than the files' last bars, so nothing is added.
  ASSERT_EQ(Run({"w59", "DAX", "--minutes", "5"}), 0) << err.str();
  EXPECT_EQ(ReadFile(folder + "20261214v.txt"), "905 16\r\n910 7\r\n");
  ASSERT_EQ(Run({"w59", "DAX", "--minutes", "5", "--fresh"}), 0) << err.str();
  // The bars are written anew into fresh day files, so the text is the same and not doubled.
  EXPECT_EQ(ReadFile(folder + "20261214v.txt"), "905 16\r\n910 7\r\n");
}

TEST_F(HistoryCommands, OrvPlaysTheBarsIntoTheBridge) {
  WriteFile(home / "components.ini", "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\nLibrary=" +
                                         std::string(ORVANE_STANDIN_LIBRARY) + "\n");
  ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
  // Loading the library here first gives the test the same instance that the bridge later loads in
  // this process, and so the same recorder.
  void* standin = ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(standin, nullptr);
  // The symbol is a function, called at once to get the recorder.
  auto* rec = reinterpret_cast<orvane_standin::RecorderFn>(
      ::dlsym(standin, orvane_standin::kRecorderSymbol))();
  rec->Reset();
  ASSERT_EQ(Run({"orv", "DAX", "--minutes", "5", "--lib", HALVEX_LIBRARY}), 0) << err.str();
  EXPECT_EQ(out.str(), std::string("2 bars played into the bridge ") + HALVEX_LIBRARY + "\n");
  std::vector<std::string> calls;
  // Flattens each call into its slot number and arguments, so that one comparison covers content,
  // number and order.
  for (const auto& c : rec->calls) {
    std::string line = std::to_string(c.slot);
    for (const auto& a : c.args) line += " " + a;
    calls.push_back(line);
  }
  // Each bar is played as four ticks: open, high, low, close. The volume goes with the close
  // alone, as 0, 0, 0, 16, so the ticks add up to the bar's volume. The time is that of the bar's
  // end.
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "23 'DAX' 1 0 '20261214090500'", "23 'DAX' 3 0 '20261214090500'",
                       "23 'DAX' 0.5 0 '20261214090500'", "23 'DAX' 2.25 16 '20261214090500'",
                       "23 'DAX' 3 0 '20261214091000'", "23 'DAX' 3 0 '20261214091000'",
                       "23 'DAX' 3 0 '20261214091000'", "23 'DAX' 3 7 '20261214091000'"}));
  ::unsetenv("QAVIX_COM_REGISTRY");
}

TEST_F(HistoryCommands, OrvFailsWhenTheClientObjectCannotBeCreated) {
  // A registry without the client's class: the bridge answers -1 and no bar reaches anyone. In a
  // child process, as the bridge's failed start is final for the library once loaded.
  WriteFile(home / "components.ini", "# nothing registered\n");
  // The child's string streams are lost when it exits, so it prints them to standard error, where
  // the pattern is matched. The empty brackets prove that nothing was reported as done.
  EXPECT_EXIT(
      {
        ::setenv("QAVIX_COM_REGISTRY", (home / "components.ini").c_str(), 1);
        // A client made by an earlier test of this process goes; the next call makes one anew.
        void* halvex = ::dlopen(HALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (halvex) reinterpret_cast<std::int32_t (*)()>(::dlsym(halvex, "TearDown"))();
        const int status = Run({"orv", "DAX", "--lib", HALVEX_LIBRARY});
        std::cerr << "[" << out.str() << "] " << err.str();
        std::exit(status);
      },
      ::testing::ExitedWithCode(1),
      "\\[\\] qavix: bridge export of DAX failed: the trading platform's client object was not "
      "reached");
}

TEST_F(HistoryCommands, UsageErrorsAndEmptyTables) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  // No init/global.ini exists in this home, so mt4 DAX passes the word checks and fails only for
  // want of a folder. That still counts as usage, status 2, while an unknown table gives 1.
  for (const Case& c : std::vector<Case>{
           {{"mt4"}, 2, "give one table to mt4"},
           {{"mt4", "DAX"}, 2, "no MT4 history folder"},
           {{"w59", "DAX", "--dir", "x"}, 2, "unknown option --dir"},
           {{"orv", "DAX", "--fresh"}, 2, "unknown option --fresh"},
           {{"w59", "NONE"}, 1, "there is no symbol table \"NONE\""},
           {{"w59", "DAX", "--from", "tomorrow"}, 2, "--from needs a local time"}}) {
    EXPECT_EQ(Run(c.args), c.status) << c.text;
    EXPECT_NE(err.str().find(c.text), std::string::npos) << err.str();
  }
  // Succeeds although no Wave59 folder exists here, because an empty table is answered before the
  // export starts.
  EXPECT_EQ(Run({"w59", "EMPTY"}), 0);
  EXPECT_EQ(out.str(), "0 bars: table EMPTY holds none\n");
}

}  // namespace
}  // namespace qavix
