// Tests of the MT4 history writer: byte layouts, in-place updates, rolling, continuation, refusals.
#include "app/commons.h"
#include "outputs/mt4/mt4_history_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstring>

#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Writes bars through TMT4HistoryWriter and compares the file's bytes at fixed offsets, the first
// record starting at 148 and the second at 192. The fixture reuses a single bar object, changed by
// SetBar between writes, so the writer's remembered target is exercised as well. Offsets, periods
// and windows live in the writer object, so a second writer on the same folder stands for a
// restart of the program. Other tests damage the file behind the writer's back and look at what
// the next writes make of it.
std::int32_t Int32At(const std::string& s, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
// Copied bytewise because doubles in a record need not lie on a multiple of 8, such as the second
// open at 196. The result is right on a little-endian host.
double DoubleAt(const std::string& s, std::size_t at) {
  double v;
  std::memcpy(&v, s.data() + at, 8);
  return v;
}

struct Mt4Fixture : ::testing::Test {
  TempDir dir{"mt4"};
  TMT4HistoryWriter writer{"example.org"};
  TCompressedQuote bar;
  void SetUp() override {
    bar.Symbol = "DAX";
    bar.Compression = 5;
    bar.TargetFolder = dir.path().string();
    SetBar(29952785, 1.5, 1.75, 1.25, 1.625, 1234);
  }
  // Compression must be set before, since the period start is derived from it. The tick lies 30
  // seconds into the minute before the end: for 29952785 it is minute 29952784, which a new writer
  // maps back to the same period.
  void SetBar(std::int32_t periodEnd, double o, double h, double l, double c, std::int32_t v) {
    bar.PeriodEnd = periodEnd;
    bar.PeriodStart = periodEnd - bar.Compression;
    bar.LastTick = TCommons::DateTimeFromMinuteKey(periodEnd - 1) + 30.0 / 86400;
    bar.Open = o, bar.High = h, bar.Low = l, bar.Close = c, bar.Volume = v;
  }
  std::string History() const { return ReadFile(dir / "DAX5.hst"); }
};

TEST_F(Mt4Fixture, FirstWriteGivesHeaderAndOneRecordInTheFileFormat) {
  ASSERT_TRUE(writer.WriteBar(bar));
  std::string h = History();
  ASSERT_EQ(h.size(), 148u + 44u);
  EXPECT_EQ(Int32At(h, 0), 400);
  EXPECT_EQ(std::string(h.data() + 4, 11), "example.org");
  // The length 12 is given so that the zeros of the padding are compared too.
  EXPECT_EQ(std::string(h.data() + 68, 12), std::string("DAX\0\0\0\0\0\0\0\0\0", 12));
  EXPECT_EQ(Int32At(h, 80), 5);
  EXPECT_EQ(Int32At(h, 84), 6);
  for (std::size_t at = 88; at < 148; at += 4) EXPECT_EQ(Int32At(h, at), 0) << at;
  // The record carries the time of the last tick, half a minute before the period's end, not the
  // end itself.
  EXPECT_EQ(Int32At(h, 148), (29952785 - 1) * 60 + 30);
  EXPECT_EQ(DoubleAt(h, 152), 1.5);    // open
  EXPECT_EQ(DoubleAt(h, 160), 1.25);   // low before ...
  EXPECT_EQ(DoubleAt(h, 168), 1.75);   // ... high
  EXPECT_EQ(DoubleAt(h, 176), 1.625);  // close
  EXPECT_EQ(DoubleAt(h, 184), 1234.0);
  EXPECT_EQ(writer.LastBarTime(bar.TargetFolder, "DAX", 5), (29952785 - 1) * 60 + 30);
}

TEST_F(Mt4Fixture, AFolderThatDoesNotExistYetIsMadeWithTheFirstFile) {
  bar.TargetFolder = dir / "MT4/history/Demo";
  ASSERT_TRUE(writer.WriteBar(bar));
  EXPECT_EQ(ReadFile(dir / "MT4/history/Demo/DAX5.hst").size(), 148u + 44u);
  // A file where a folder should be: refused with the reason, nothing written.
  testing_support::WriteFile(dir / "blocked", "x");
  // A file stands where a folder is needed, so creating the folders fails before any history is
  // written.
  bar.TargetFolder = dir / "blocked/sub";
  std::string error;
  EXPECT_FALSE(writer.WriteBar(bar, &error));
  EXPECT_NE(error.find("blocked/sub"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(dir / "blocked"), "x");
}

TEST_F(Mt4Fixture, SamePeriodOverwritesLastRecordNewPeriodAppends) {
  ASSERT_TRUE(writer.WriteBar(bar));
  // Same period end with new prices: the size must stay at 148 + 44 = 192 while the close at 148 +
  // 28 = 176 changes.
  SetBar(29952785, 1.5, 1.8, 1.25, 1.7, 1300);
  ASSERT_TRUE(writer.WriteBar(bar));
  std::string h = History();
  ASSERT_EQ(h.size(), 192u);
  EXPECT_EQ(DoubleAt(h, 176), 1.7);
  SetBar(29952790, 1.7, 1.9, 1.6, 1.8, 10);
  ASSERT_TRUE(writer.WriteBar(bar));
  h = History();
  ASSERT_EQ(h.size(), 236u);
  EXPECT_EQ(DoubleAt(h, 176), 1.7);  // the previous bar as last written
  // The second record starts at 192, so its close is at 192 + 28 = 220.
  EXPECT_EQ(DoubleAt(h, 220), 1.8);
}

TEST_F(Mt4Fixture, NewRunContinuesTheLastRecordOfItsPeriodAndAppendsTheNext) {
  ASSERT_TRUE(writer.WriteBar(bar));
  // A restart within the period: the fresh bar of the next run replaces the last record.
  TMT4HistoryWriter nextRun;
  TCompressedQuote again = bar;
  // The copy took over the mark left by the first write; a bar built after a restart has none.
  again.RolledPeriodEnd = 0;
  again.Close = 1.7;
  ASSERT_TRUE(nextRun.WriteBar(again));
  EXPECT_EQ(History().size(), 148u + 44u);
  EXPECT_EQ(DoubleAt(History(), 176), 1.7);
  // The second writer has another header text, so finding the old one proves that only the record
  // was rewritten.
  EXPECT_EQ(std::string(History().data() + 4, 11), "example.org");  // header kept
  // A restart in a later period appends.
  TMT4HistoryWriter thirdRun;
  TCompressedQuote later = bar;
  later.RolledPeriodEnd = 0;
  later.PeriodEnd += 5;
  // Five minutes as a fraction of a day. The tick has to move with the period end, because the
  // file keeps only the tick's time.
  later.LastTick += 5.0 / 1440;
  ASSERT_TRUE(thirdRun.WriteBar(later));
  EXPECT_EQ(History().size(), 148u + 2 * 44u);
}

TEST_F(Mt4Fixture, BarOlderThanTheLastRecordIsRefusedAndChangesNothing) {
  SetBar(29952790, 2, 2, 2, 2, 1);
  ASSERT_TRUE(writer.WriteBar(bar));
  const std::string before = History();
  // A second bar object for the same file: it gets a target of its own but shares the remembered
  // record, so it is measured against the newer period.
  TCompressedQuote older = bar;
  older.PeriodEnd = 29952785;
  older.LastTick = TCommons::DateTimeFromMinuteKey(29952784);
  std::string error;
  EXPECT_FALSE(writer.WriteBar(older, &error));  // in the same run
  EXPECT_NE(error.find("older than the last record"), std::string::npos) << error;
  older.RolledPeriodEnd = 0;
  // This writer remembers nothing and must work out the period from the last record's time, minute
  // 29952789, which belongs to the period ending 29952790.
  EXPECT_FALSE(TMT4HistoryWriter().WriteBar(older, &error));  // in a later run
  EXPECT_EQ(History(), before);
}

TEST_F(Mt4Fixture, TimesOutsideTheThirtyTwoBitFieldAreRefused) {
  // One minute before 1970, the first second past the 32-bit range, and a date far beyond it.
  for (TDateTime t : {platform::EncodeDateTime(1969, 12, 31, 23, 59, 0),
                      platform::EncodeDateTime(2038, 1, 19, 3, 14, 8),
                      platform::EncodeDateTime(2100, 1, 1, 0, 0, 0)}) {
    bar.LastTick = t;
    std::string error;
    EXPECT_FALSE(writer.WriteBar(bar, &error));
    EXPECT_NE(error.find("1970 to 2038"), std::string::npos) << error;
  }
  // The time is checked before any file is opened, so no history was started.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  bar.LastTick = platform::EncodeDateTime(2038, 1, 19, 3, 14, 7);  // the last second that fits
  EXPECT_TRUE(writer.WriteBar(bar));
}

TEST_F(Mt4Fixture, FileOfAnotherVersionOrProgramIsRefusedAndLeftAsItIs) {
  // Long enough for a header and a record, so the version number alone is the reason to refuse it.
  // The second content is shorter than a header.
  std::string newer(148 + 60, '\x01');
  const std::int32_t v401 = 401;
  std::memcpy(newer.data(), &v401, 4);
  for (const std::string& content : {newer, std::string("not a history file")}) {
    testing_support::WriteFile(dir / "DAX5.hst", content);
    std::string error;
    EXPECT_FALSE(writer.WriteBar(bar, &error));
    EXPECT_NE(error.find("is not a version 400 MT4 history"), std::string::npos) << error;
    EXPECT_EQ(History(), content);
  }
  testing_support::WriteFile(dir / "DAX5.hst", "");  // an empty file holds nothing to keep
  ASSERT_TRUE(writer.WriteBar(bar));
  EXPECT_EQ(History().size(), 192u);
}

TEST_F(Mt4Fixture, FullDiskLeavesNoTornRecordAndNamesTheCause) {
  ASSERT_TRUE(writer.WriteBar(bar));
  const std::string before = History();
  // A child process whose files may grow by 20 bytes only: the appended record does not fit.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With 192 bytes in the file the limit is 212: the first 20 bytes of the record are stored and
    // the rest fails with EFBIG. SIGXFSZ is ignored above because it would end the process before
    // pwrite could return the error.
    rlimit limit{before.size() + 20, before.size() + 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SetBar(29952790, 2, 2, 2, 2, 1);
    std::string error;
    // The child reports through its exit code, as a failed expectation there would not reach the
    // parent's test result.
    const bool written = TMT4HistoryWriter().WriteBar(bar, &error);
    ::_exit(!written && error.find(std::strerror(EFBIG)) != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Equal bytes mean that the 20 stored ones were cut off again.
  EXPECT_EQ(History(), before);
}

TEST_F(Mt4Fixture, HistoryCutShortByAnotherProgramIsWrittenAgainWithoutACrash) {
  const std::string path = dir / "DAX5.hst";
  ASSERT_TRUE(writer.WriteBar(bar));
  SetBar(29952790, 2, 2, 2, 2, 1);
  ASSERT_TRUE(writer.WriteBar(bar));  // two records; the second is the current one
  // Emptied: the current record's page lies past the end. The write does not reach the file and
  // the next one starts the history again.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  bar.Close = 2.25;
  // The result is left open on purpose; what counts is that the process survives and the write
  // after it succeeds.
  writer.WriteBar(bar);
  ASSERT_TRUE(writer.WriteBar(bar));
  std::string h = History();
  // One record, not two: the earlier bar went with the emptied file and the writer does not bring
  // it back.
  ASSERT_EQ(h.size(), 148u + 44u);
  EXPECT_EQ(Int32At(h, 0), 400);
  EXPECT_EQ(DoubleAt(h, 148 + 28), 2.25);
  // Cut inside the page: noticed at the latest after kCheckEvery writes, which put the record back.
  SetBar(29952795, 3, 3, 3, 3, 1);
  ASSERT_TRUE(writer.WriteBar(bar));
  // Removes just the current record, at 192, and leaves the header and the bar before it.
  ASSERT_EQ(::truncate(path.c_str(), 148 + 44), 0);
  // One write more than kCheckEvery. Up to the check each succeeds in the window without
  // lengthening the file; the 1024th finds 192 bytes, takes the older bar as the last record and
  // appends the current one.
  for (std::uint32_t i = 0; i <= TMT4HistoryWriter::kCheckEvery; ++i) ASSERT_TRUE(writer.WriteBar(bar));
  h = History();
  ASSERT_EQ(h.size(), 148u + 2 * 44u);
  EXPECT_EQ(DoubleAt(h, 148 + 44 + 28), 3.0);
}

TEST_F(Mt4Fixture, LongSymbolFillsFieldAndTornTailIsDropped) {
  bar.Symbol = "ABCDEFGHIJKLMNO";
  ASSERT_TRUE(writer.WriteBar(bar));
  std::string h = ReadFile(dir / "ABCDEFGHIJKLMNO5.hst");
  // Only the field is cut to 12 characters; the file name carries all 15, and the period right
  // behind the field is intact.
  EXPECT_EQ(std::string(h.data() + 68, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(Int32At(h, 80), 5);

  // The same bar object now names another table, so the writer has to drop the remembered target
  // and find the new file.
  bar.Symbol = "DAX";
  ASSERT_TRUE(writer.WriteBar(bar));
  EXPECT_EQ(History().size(), 192u);
  std::string torn = History() + std::string(20, 'x');
  testing_support::WriteFile(dir / "DAX5.hst", torn);
  SetBar(29952790, 2, 2, 2, 2, 1);
  // 212 bytes count as 192, so the new record overwrites the torn 20 bytes and ends at 236.
  ASSERT_TRUE(TMT4HistoryWriter().WriteBar(bar));
  EXPECT_EQ(History().size(), 236u);
}

TEST_F(Mt4Fixture, RefusesEmptyFolderUnsafeNamesAndZeroCompression) {
  struct Case {
    std::string folder, symbol;
    std::int32_t compression;
  };
  for (const Case& c : {Case{"", "DAX", 5}, Case{bar.TargetFolder, "../x", 5},
                        Case{bar.TargetFolder, "a/b", 5}, Case{bar.TargetFolder, "DAX", 0}}) {
    TCompressedQuote b = bar;
    b.TargetFolder = c.folder, b.Symbol = c.symbol, b.Compression = c.compression;
    // New for each case, so a text in it was set by that case and not left over from the one
    // before.
    std::string error;
    EXPECT_FALSE(writer.WriteBar(b, &error)) << c.symbol;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Mt4Fixture, StartFreshDeletesHistory) {
  ASSERT_TRUE(writer.WriteBar(bar));
  SetBar(29952790, 2, 2, 2, 2, 1);
  ASSERT_TRUE(writer.WriteBar(bar));
  // The writer still has this record mapped, so it must let go of the window and forget the offset
  // as well as delete the file.
  ASSERT_TRUE(writer.StartFresh(bar.TargetFolder, "DAX", 5));
  EXPECT_FALSE(writer.LastBarTime(bar.TargetFolder, "DAX", 5));
  ASSERT_TRUE(writer.WriteBar(bar));
  // A single record: the bar written last comes back, the one from the period before does not.
  EXPECT_EQ(History().size(), 192u);
  EXPECT_FALSE(writer.StartFresh("", "DAX", 5));
}

}  // namespace
}  // namespace qavix
