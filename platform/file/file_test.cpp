// Tests of the exclusive temporary files and the bounded line reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/file/line_reader.h"
#include "platform/file/temp_file.h"
#include "platform/testing/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::LineReader;
using platform::TempFile;

// Two rounds on one target: the first object leaves its scope without Commit, the second commits,
// so the destructor's cleanup and the rename are seen apart.
TEST(TempFileTest, ReplacesTheTargetOnlyWhenCommitted) {
  testing_support::TempDir dir("tempfile");
  const std::string target = dir / "a.ini";
  testing_support::WriteFile(target, "old");
  {
    std::string error;
    auto t = TempFile::CreateBeside(target, 0600, "tmp", &error);
    ASSERT_TRUE(t) << error;
    // rename(2) cannot cross file systems, so the temporary file has to be in the target's own
    // folder.
    EXPECT_EQ(fs::path(t->path()).parent_path(), dir.path());
    ASSERT_TRUE(t->Write("abandoned", &error));
  }  // dropped: the target keeps its content and no temporary file remains
  EXPECT_EQ(testing_support::ReadFile(target), "old");
  // The one entry is a.ini itself; a leftover temporary file would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  std::string error;
  auto t = TempFile::CreateBeside(target, 0640, "tmp", &error);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Write("new", &error));
  ASSERT_TRUE(t->Commit(&error)) << error;
  EXPECT_EQ(testing_support::ReadFile(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask strips the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The suffix passed is "part", the same as one of the links, so only the random tail of the name
// keeps the new file off out.csv.part.
TEST(TempFileTest, NeverWritesThroughAPlantedLink) {
  testing_support::TempDir dir("tempfile_link");
  const std::string victim = dir / "victim";
  testing_support::WriteFile(victim, "precious");
  const std::string target = dir / "out.csv";
  // Whatever names the fixed-suffix writers of old used are links to the victim now.
  for (const char* name : {"out.csv.part", "out.csv.tmp", "out.csv.new"})
    fs::create_symlink(victim, dir / name);
  std::string error;
  auto t = TempFile::CreateBeside(target, 0600, "part", &error);
  ASSERT_TRUE(t) << error;
  struct stat st {};
  // lstat looks at the name itself; stat would follow a link and report the victim, which is a
  // regular file too.
  ASSERT_EQ(::lstat(t->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  ASSERT_TRUE(t->Write("data", &error));
  ASSERT_TRUE(t->Commit(&error));
  EXPECT_EQ(testing_support::ReadFile(victim), "precious");
  EXPECT_EQ(testing_support::ReadFile(target), "data");
}

TEST(TempFileTest, ReportsAFolderThatCannotBeWritten) {
  std::string error;
  EXPECT_FALSE(TempFile::CreateBeside("/nonexistent-folder/x.ini", 0600, "tmp", &error));
  // The text of ENOENT must reach the caller, not just a general failure.
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(LineReaderTest, SplitsLinesAndSkipsTheRestOfLongOnes) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> lines;  // text, too long
  };
  const std::string eight = "12345678";
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nbc\n", {{"a", false}, {"bc", false}}},
      {"a\n\nlast", {{"a", false}, {"", false}, {"last", false}}},
      {eight + "\n" + eight, {{eight, false}, {eight, false}}},  // exactly the limit
      {eight + "9\nok\n", {{eight, true}, {"ok", false}}},
      {eight + std::string(100000, 'x') + "\nok", {{eight, true}, {"ok", false}}},
      {std::string(100000, 'x'), {{"xxxxxxxx", true}}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    // With a limit of 8 the reader looks for the line end in the first 9 characters, so eight
    // characters and a '\n' still fit. The runs of 100000 exceed its 65536-byte buffer, so
    // skipping them takes more than one read.
    LineReader reader(in, 8);
    std::string line;
    bool tooLong = false;
    std::vector<std::pair<std::string, bool>> got;
    while (reader.Next(line, &tooLong)) got.emplace_back(line, tooLong);
    EXPECT_EQ(got, c.lines) << c.text.substr(0, 20);
    // Skipped text counts as well: "123456789\nok\n" gives 8 kept, 2 skipped and 3 for the next
    // line, 13 in all.
    EXPECT_EQ(reader.BytesRead(), static_cast<std::int64_t>(c.text.size())) << c.text.substr(0, 20);
  }
}

TEST(LineReaderTest, LinesAcrossBlockEndsComeWholeAndInOrder) {
  // Lines of every length around the limit, long enough in all to span many blocks of the
  // reader; CR stays part of a line. Expected: a plain split on '\n', cut at the limit.
  constexpr std::size_t kMax = 100;
  std::string text;
  std::vector<std::pair<std::string, bool>> expected;
  for (std::size_t i = 0; text.size() < 600000; ++i) {
    // The remainder runs through lengths 0 to 130, on both sides of the limit: i = 1 gives 59, i =
    // 2 gives 118, which is cut to 100. Every 50th line gets 70000 more, longer than a whole
    // block.
    std::string line(i * 7919 % 131 + (i % 50 == 0 ? 70000 : 0), static_cast<char>('a' + i % 26));
    // The CR counts towards the limit, so 100 characters plus CR are too long and the cut drops
    // the CR.
    if (i % 3 == 0) line += '\r';
    text += line + "\n";
    const bool tooLong = line.size() > kMax;
    expected.emplace_back(tooLong ? line.substr(0, kMax) : line, tooLong);
  }
  text += "end";  // no line end
  expected.emplace_back("end", false);
  std::istringstream in(text);
  LineReader reader(in, kMax);
  std::string_view line;
  bool tooLong = false;
  std::size_t n = 0;
  for (; reader.Next(line, &tooLong); ++n) {
    // Stops the test before expected[n] is read past its end, should the reader return too many
    // lines.
    ASSERT_LT(n, expected.size());
    // The view points into the reader's buffer, so it is copied and compared before the next call
    // overwrites it.
    ASSERT_EQ(std::pair(std::string(line), tooLong), expected[n]) << "line " << n;
  }
  // Catches a reader that stops early, which the loop alone would not notice.
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(reader.BytesRead(), static_cast<std::int64_t>(text.size()));
}

TEST(PrivateFolderTest, ANewFolderIsTheUsersAloneAndAnOldOneIsLeftAlone) {
  testing_support::TempDir dir("privatefolder");
  // The umask belongs to the whole process; the check before it is restored is an EXPECT, since a
  // failing ASSERT would return and leave it at 0.
  const mode_t old = ::umask(0);  // even a permissive umask gives 0700
  std::string error;
  EXPECT_TRUE(platform::CreatePrivateFolder(dir / "a/b/home", &error)) << error;
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a/b/home").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::create_directory(dir / "shared");
  // Set explicitly because create_directory is subject to the umask.
  fs::permissions(dir / "shared", fs::perms(0755));
  EXPECT_TRUE(platform::CreatePrivateFolder(dir / "shared", &error));
  ASSERT_EQ(::stat((dir / "shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  testing_support::WriteFile(dir / "file", "x");
  EXPECT_FALSE(platform::CreatePrivateFolder(dir / "file", &error));
}
