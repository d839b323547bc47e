// The shared message cache: its name, what a client is given from it, the 500-entry limit, the
// 508-character cut, and a cache left half-written by a holder that died.
#include "tradecore/stream/mem_msg_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

namespace dravel {
namespace {

// Drives the cache through real shared regions: each test that opens one takes its own session
// name, and the process id in the suffix keeps two running test processes out of each other's
// entries. Entries are appended and read between Lock and Unlock, on one handle or on two that
// share a session. The name and size checks open nothing and need no lock.
std::string Suffix() { return "-mml" + std::to_string(getpid()); }

TEST(MemMsgListTest, RegionNameIsTheCrcOfOddAndEvenCharacters) {
  // The check values of CRC-32: "123456789" gives CBF43926, "a" E8B7BE43, "" 00000000.
  EXPECT_EQ(TMemMsgList::RegionName("1a2b3c4d5e6f7g8h9").substr(0, 8), "CBF43926");
  // The single character falls in the odd half, so the even half is the CRC of nothing, eight
  // zeros.
  EXPECT_EQ(TMemMsgList::RegionName("a"), "E8B7BE43" "00000000");
  EXPECT_EQ(TMemMsgList::RegionName("xa"), TMemMsgList::RegionName("x").substr(0, 8) + "E8B7BE43");
  EXPECT_EQ(TMemMsgList::RegionName("123456789").substr(0, 8),
            TMemMsgList::RegionName("1x3x5x7x9").substr(0, 8));
  EXPECT_EQ(TMemMsgList::RegionName("").size(), 16u);
  // Swapping the two characters swaps the halves, so the names differ although the letters are the
  // same.
  EXPECT_NE(TMemMsgList::RegionName("ab"), TMemMsgList::RegionName("ba"));
}

TEST(MemMsgListTest, RegionIsLaidOutAsDocumented) {
  EXPECT_EQ(TMemMsgList::kRegionSize, 262512u);
}

TEST(MemMsgListTest, GivesAClientOnlyWhatIsNewerThanItsNumbers) {
  TMemMsgList cache;
  std::string error;
  ASSERT_TRUE(cache.Open("S1", Suffix(), &error)) << error;
  ASSERT_TRUE(cache.Lock());
  EXPECT_FALSE(cache.HasNewer(0, -1));  // empty: personal 0, broadcast -1
  cache.Append(5, 2, "<a />");
  cache.Append(5, 2, "<b />");
  cache.Append(7, 2, "<c />");
  cache.Append(7, 3, "<d />");
  // Entries a and b share the numbers 5/2, so a client at 5/2 gets neither and one at 4/2 gets
  // both. At 7/2 only d is due, through its broadcast number 3 alone.
  struct Case {
    std::int64_t last, broadcast;
    bool newer;
    const char* body;
  } cases[] = {
      {7, 3, false, ""},
      {7, 2, true, " <d />\r\n"},
      {5, 2, true, " <c />\r\n <d />\r\n"},
      {4, 2, true, " <a />\r\n <b />\r\n <c />\r\n <d />\r\n"},
      {0, -1, true, ""},  // a client that has seen nothing gets only the numbers
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache.HasNewer(c.last, c.broadcast), c.newer) << c.last << "/" << c.broadcast;
    EXPECT_EQ(cache.BuildReply(c.last, c.broadcast),
              std::string("<?xml version=\"1.0\" ?>\r\n<messages last=\"7\" last_brcast=\"3\" >\r\n") +
                  c.body + "</messages>")
        << c.last << "/" << c.broadcast;
  }
  cache.Unlock();
}

TEST(MemMsgListTest, KeepsTheNewest500AndCutsLongMessages) {
  TMemMsgList cache;
  std::string error;
  ASSERT_TRUE(cache.Open("S2", Suffix(), &error)) << error;
  ASSERT_TRUE(cache.Lock());
  // One append more than the limit drops entry 1, so index 0 holds number 2 and index 499 number
  // 501.
  for (int i = 1; i <= 501; ++i) cache.Append(i, -1, "<m n=\"" + std::to_string(i) + "\" />");
  EXPECT_EQ(cache.Count(), 500);
  EXPECT_EQ(cache.Get(0).xml, "<m n=\"2\" />");
  EXPECT_EQ(cache.Get(499).last, 501);
  cache.Append(502, -1, std::string(600, 'x'));
  EXPECT_EQ(cache.Get(499).xml, std::string(508, 'x'));
  cache.Unlock();
}

TEST(MemMsgListTest, AnotherHandleOnTheSameSessionSeesTheEntries) {
  TMemMsgList first, second;
  std::string error;
  ASSERT_TRUE(first.Open("S3", Suffix(), &error)) << error;
  ASSERT_TRUE(second.Open("S3", Suffix(), &error)) << error;
  ASSERT_TRUE(first.Lock());
  first.Append(3, 0, "<x />");
  first.Unlock();
  ASSERT_TRUE(second.Lock());
  EXPECT_TRUE(second.HasNewer(2, 0));
  EXPECT_EQ(second.Get(0).xml, "<x />");
  second.Unlock();
}

TEST(MemMsgListTest, AHalfWrittenCacheIsEmptiedByTheNextHolder) {
  TMemMsgList cache;
  std::string error;
  ASSERT_TRUE(cache.Open("S4", Suffix(), &error)) << error;
  ASSERT_TRUE(cache.Lock());
  cache.Append(3, 0, "<x />");
  cache.Unlock();
  // What a holder that died inside Append leaves: the write mark (the first 4 bytes) set.
  {
    platform::shm::SharedRegion region;
    // The name must be built just as Open was given it, RegionName plus the same suffix, or the
    // mark would land in another region.
    ASSERT_TRUE(region.open(TMemMsgList::RegionName("S4") + Suffix(), TMemMsgList::kRegionSize,
                            &error))
        << error;
    std::int32_t one = 1;
    std::memcpy(region.data(), &one, sizeof one);
  }
  // Taking the lock is what empties the cache: the count drops to 0 and a client at 0/-1 finds
  // nothing newer.
  ASSERT_TRUE(cache.Lock());
  EXPECT_EQ(cache.Count(), 0);
  EXPECT_FALSE(cache.HasNewer(0, -1));
  cache.Unlock();
}

}  // namespace
}  // namespace dravel
