// Tests of the time server list: loading, checking, adding and deleting hosts.
#include "app/time/time_server_list.h"

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

using qavix::TTimeServerList;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Takes a TTimeServerList through loading, checking, adding and deleting on a file in a temporary
// folder, then loads a missing file. The first test is one sequence: each step builds on the
// hosts, current server and checked position left by the step before, so its lines cannot be
// reordered.
TEST(TTimeServerList, LoadCheckAddDelete) {
  testing_support::TempDir dir("timeservers");
  const std::string file =
      WriteFile(dir / "TimeServers.txt", "a.example\r\n\r\n b.example \nc.example");
  std::vector<std::string> written;
  TTimeServerList list(file, [&](const std::string& h) { written.push_back(h); });
  EXPECT_EQ(list.Load("b.example"), 1);
  EXPECT_EQ(list.Hosts(), (std::vector<std::string>{"a.example", "b.example", "c.example"}));

  EXPECT_TRUE(list.Check(2));
  EXPECT_EQ(list.Checked(), 2);
  EXPECT_EQ(written, std::vector<std::string>{"c.example"});
  EXPECT_FALSE(list.Check(3));

  EXPECT_FALSE(list.Add("  \t"));
  EXPECT_TRUE(list.Add(" d.example "));
  EXPECT_TRUE(list.Add("a.example"));  // already listed: nothing added
  EXPECT_EQ(ReadFile(file), "a.example\nb.example\nc.example\nd.example\n");
  EXPECT_EQ(list.Checked(), 2);

  EXPECT_TRUE(list.Delete(0));
  EXPECT_EQ(list.Checked(), 1);  // c.example moved up and stays checked
  // The list is now b, c, d, so position 1 is c.example, the current server, and nothing remains
  // to be checked.
  EXPECT_TRUE(list.Delete(1));
  EXPECT_EQ(list.Checked(), -1);
  EXPECT_FALSE(list.Delete(5));
  EXPECT_EQ(ReadFile(file), "b.example\nd.example\n");
}

TEST(TTimeServerList, MissingFileGivesAnEmptyList) {
  testing_support::TempDir dir("timeservers");
  TTimeServerList list(dir / "missing.txt", nullptr);
  EXPECT_EQ(list.Load("pool.example"), -1);
  EXPECT_TRUE(list.Hosts().empty());
  // The current server is kept even though it is not listed.
  EXPECT_EQ(list.Current(), "pool.example");
}
