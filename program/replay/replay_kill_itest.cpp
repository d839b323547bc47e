// A replay killed at a random moment: the bars of one moment are committed together at most a
// real second after they were stored (whatever the ticks' own times say), so every bar stored more
// than a second before the kill is in db.db59, and the file passes the sqlite3 shell's integrity
// check; the same when the bars are written by the store's own thread.
#include "app/commons.h"
#include "program/replay/replay.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using testing_support::WriteFile;

constexpr int kSymbols = 20;
constexpr int kSecondsApart = 20;  // three ticks of every symbol per minute
// Rounds enough for the replay to look at the real clock once (one look per kCommitPollCalls ticks).
constexpr long long kPollRounds = (TReplaySession::kCommitPollCalls + kSymbols - 1) / kSymbols;

struct Report {
  long long round;
  std::int64_t ns;  // steady clock, after the round
};

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Shell(const std::string& file, const std::string& sql) {
  std::string out;
  FILE* p = ::popen(("sqlite3 -batch '" + file + "' \"" + sql + "\" 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TDateTime TickTime(long long round) {
  return platform::EncodeDateTime(2026, 12, 14, 0, 0, 0) +
         static_cast<double>(round * kSecondsApart) / platform::kSecondsPerDay;
}

// The child: ticks of every symbol, round after round, reporting each finished round and when.
[[noreturn]] void ReplayUntilKilled(const std::string& home, int report, bool storeBehind) {
  TReplaySession::Options o;
  o.home = home;
  o.storeBehind = storeBehind;
  o.code = "F1";
  o.locale = platform::TLocaleSettings::englishLike();
  TReplaySession session(o);
  std::string error;
  if (!session.Open(&error)) _exit(2);
  for (int s = 0; s < kSymbols; ++s)
    if (!session.Database().CreateSymbolTable("T" + std::to_string(s))) _exit(3);
  session.Database().RefreshTables();
  for (long long round = 0;; ++round) {
    const std::string when =
        platform::FormatDateTime("mm/dd/yyyy;hh:nn:ss", TickTime(round), o.locale);
    for (int s = 0; s < kSymbols; ++s)
      session.ReplayLine("S" + std::to_string(s) + ";M;" + std::to_string(100 + round % 50) +
                             ";1;" + when,
                         round * kSymbols + s + 1);
    if (session.Summary().rejectedCount > 0) _exit(4);
    const Report r{round, SteadyNs()};
    if (::write(report, &r, sizeof r) != sizeof r) _exit(5);
  }
}

class ReplayKill : public ::testing::TestWithParam<bool> {};

TEST_P(ReplayKill, AKilledReplayKeepsEveryBarOlderThanItsLastRealSecondAndASoundFile) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "sqlite3 shell not installed";
  testing_support::TempDir home("replaykill");
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
  std::string symbols;
  for (int s = 0; s < kSymbols; ++s)
    symbols += "[T" + std::to_string(s) + "]\nA=S" + std::to_string(s) + "\nTABLE=T" +
               std::to_string(s) + "\nPRIORITY=1\nMAXIDLE=60\n";
  WriteFile(home / "feeds/F1/symbols.ini", symbols);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    ReplayUntilKilled(home.path().string(), pipeFds[1], GetParam());
  }
  ::close(pipeFds[1]);
  // Let it run for a few real seconds (thousands of simulated minutes), then kill it wherever it
  // is; the reports still in the pipe were written before the kill too.
  std::vector<Report> reports;
  Report r{};
  while (::read(pipeFds[0], &r, sizeof r) == sizeof r) {
    reports.push_back(r);
    if (r.ns - reports.front().ns >= 3'000'000'000) break;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  while (::read(pipeFds[0], &r, sizeof r) == sizeof r) reports.push_back(r);
  ::close(pipeFds[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) ASSERT_EQ(reports[i].round, static_cast<long long>(i));

  // The bars stored up to round `kept` must be in the file: a second after that round the batch
  // holding them was due, and the replay looked at the clock (and committed) before reporting
  // kPollRounds more rounds. Found from the child's own times, so a slow machine only keeps less.
  long long kept = -1;
  for (std::size_t i = 0, due = 0; i < reports.size(); ++i) {
    while (due < reports.size() && reports[due].ns < reports[i].ns + 1'000'000'000) ++due;
    if (due + kPollRounds < reports.size()) kept = static_cast<long long>(i);
  }
  ASSERT_GE(kept, 300) << "too few rounds in the time: " << reports.size();

  const std::string file = home / "db.db59";
  EXPECT_EQ(Shell(file, "PRAGMA integrity_check;"), "ok\n");
  // A bar is stored by the first tick of the next minute: every minute before that of round
  // `kept` is in every table.
  const std::int64_t firstMinute = TCommons::MinuteKey(TickTime(0));
  const std::int64_t lastKept = TCommons::MinuteKey(TickTime(kept)) - 1;
  for (int s = 0; s < kSymbols; s += 7) {
    const std::string table = "T" + std::to_string(s);
    const std::string rows = Shell(file, "SELECT COUNT(*), MIN(Minutes) FROM " + table +
                                             " WHERE Minutes <= " + std::to_string(lastKept) + ";");
    EXPECT_EQ(rows, std::to_string(lastKept - firstMinute + 1) + "|" + std::to_string(firstMinute) +
                        "\n")
        << table;
  }
}

INSTANTIATE_TEST_SUITE_P(StoredInTheTickPathOrBehind, ReplayKill, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Behind" : "InTheTickPath"; });

}  // namespace
}  // namespace qavix
