// The `qavix replay` command of the built program on a fresh home: summary, exit codes, and the
// stored rows read back with the sqlite3 shell when it is installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/testing/support/temp_dir.h"

namespace {

using testing_support::WriteFile;

struct ShellRun {
  int status = -1;
  std::string out;
};

ShellRun Shell(const std::string& command) {
  ShellRun r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The bar table of symbol DAX, made by the sqlite3 shell; its exit status.
int CreateDaxTable(const std::string& db) {
  return Shell("sqlite3 " + db + " \"CREATE TABLE DAX (Minutes INTEGER, Open TEXT, High TEXT, "
                                 "Low TEXT, Close TEXT, Volumen INTEGER); CREATE UNIQUE INDEX "
                                 "idxKey ON DAX (Minutes);\"")
      .status;
}

TEST(ReplayCommand, RunsAFileThroughTheFeedAndExitsNonZeroOnRejectedLines) {
  testing_support::TempDir home("replaycli");
  const std::string qavix = std::string(QAVIX_BINARY_DIR) + "/program/qavix";
  ASSERT_TRUE(std::filesystem::exists(qavix));
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
  WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  // The table must exist: a first run creates db.db59, the sqlite3 shell or the program adds it.
  const std::string env = "LANG=C LC_ALL=C QAVIX_HOME= ";
  const std::string cmd = env + qavix + " replay --feed F1 --home " + home.path().string() + " ";
  WriteFile(home / "good.txt",
            ".GDAXI;A;100.5;1;12/14/2026;09:00:10\n.GDAXI;B;100.25;1;12/14/2026;09:01:10\n");
  ShellRun first = Shell(cmd + (home / "good.txt"));
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find("ticks accepted: 2"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("table DAX does not exist"), std::string::npos) << first.out;

  if (Shell("command -v sqlite3").status != 0) GTEST_SKIP() << "sqlite3 shell not installed";
  const std::string db = home / "db.db59";
  ASSERT_EQ(CreateDaxTable(db), 0);
  WriteFile(home / "mixed.txt",
            ".GDAXI;A;100.5;1;12/14/2026;09:00:10\nnot a tick\n.GDAXI;M;101;1;12/14/2026;09:01:10\n");
  ShellRun second = Shell(cmd + (home / "mixed.txt"));
  EXPECT_EQ(second.status, 1) << second.out;
  EXPECT_NE(second.out.find("ticks rejected: 1\n  line 2: a tick list holds six texts"),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("bars stored: 2"), std::string::npos) << second.out;
  ShellRun rows = Shell("sqlite3 " + db + " \"SELECT Minutes, Open, Close FROM DAX ORDER BY Minutes\"");
  EXPECT_EQ(rows.out, "29953980|100.5|100.5\n29953981|101|101\n");

  // Standard input redirected from a file: read as the file (a watch on it would never fire).
  ShellRun redirected = Shell(cmd + "- < " + (home / "mixed.txt"));
  EXPECT_EQ(redirected.status, 1) << redirected.out;
  EXPECT_NE(redirected.out.find("ticks accepted: 2\nticks ignored: 0\nticks rejected: 1\n  line 2: "),
            std::string::npos)
      << redirected.out;

  ShellRun usage = Shell(env + qavix + " replay --home " + home.path().string());
  EXPECT_EQ(usage.status, 2);
}

// A named pipe is replayed as its lines come: a bar stored before the writer pauses is in the file
// while the writer still holds the pipe open.
TEST(ReplayCommand, ReplaysANamedPipeAsItsLinesCome) {
  if (Shell("command -v sqlite3").status != 0) GTEST_SKIP() << "sqlite3 shell not installed";
  testing_support::TempDir home("replayfifo");
  const std::string qavix = std::string(QAVIX_BINARY_DIR) + "/program/qavix";
  WriteFile(home / "feeds/F1/GUI.ini", "[DEFAULT]\nCT=2\nSYMB=A\n");
  WriteFile(home / "feeds/F1/symbols.ini", "[DAX]\nA=.GDAXI\nTABLE=DAX\nPRIORITY=1\nMAXIDLE=60\n");
  const std::string db = home / "db.db59";
  ASSERT_EQ(CreateDaxTable(db), 0);
  const std::string fifo = home / "ticks.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FILE* run = ::popen(("LANG=C LC_ALL=C QAVIX_HOME= " + qavix + " replay --feed F1 --home " +
                       home.path().string() + " " + fifo + " 2>&1")
                          .c_str(),
                      "r");
  ASSERT_NE(run, nullptr);
  // The program opens the pipe for reading; until then a writer that does not wait finds none.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int writer = -1;
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0);
  const std::string lines =
      ".GDAXI;M;100.5;1;12/14/2026;09:00:10\n.GDAXI;M;101;1;12/14/2026;09:01:10\n";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  const std::string query = "sqlite3 " + db + " \"SELECT Minutes, Open FROM DAX\"";
  std::string stored;
  while (stored.empty() && std::chrono::steady_clock::now() < deadline) {
    stored = Shell(query).out;
    if (stored.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored, "29953980|100.5\n");
  ::close(writer);
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), run)) out.append(buf.data(), n);
  const int status = ::pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("ticks accepted: 2"), std::string::npos) << out;
  EXPECT_EQ(Shell(query).out, "29953980|100.5\n29953981|101\n");
}

}  // namespace
