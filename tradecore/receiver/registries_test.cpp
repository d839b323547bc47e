// The shared registries in one process: recording and releasing sessions with their counts, the
// limit of 16 clients, the document cache with its slot size, and tables left damaged in memory.
#include "tradecore/receiver/registries.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

namespace dravel {
namespace {

// Runs both managers against named shared memory without TRegistries and without holding a lock,
// so Record and Release find the mutex free. The named regions carry a suffix made from the
// process id and the running test's name, which keeps tests and processes apart; it can be built
// only while a test runs. The manager tests change a table through Record and Release and read the
// entries back through List. The last test needs no manager: it lays a TLoginList over plain
// bytes.
std::string Suffix() {
  return "-t" + std::to_string(getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

struct LoginFixture {
  TLoginManager logins;
  LoginFixture() {
    std::string error;
    // With process id 1234, "-t1234-" takes 7 of the 20 characters and leaves 13 for the test
    // name, "SessionsAreSh", so tests using this fixture must differ early in their names.
    EXPECT_TRUE(logins.Open(Suffix().substr(0, 20), &error)) << error;
  }
};

TEST(LoginManager, SessionsAreSharedCountedAndClearedByTheirLastUser) {
  LoginFixture f;
  TLoginManager& m = f.logins;
  std::string error, d = PasswordDigest("bob", "pw");
  EXPECT_EQ(d.size(), 64u);
  EXPECT_NE(d, PasswordDigest("bob", "pw2"));
  EXPECT_EQ(d.find("pw"), std::string::npos);
  ASSERT_TRUE(m.Record(kLogonSession, "srv", "S1", d, "bob", &error)) << error;
  ASSERT_TRUE(m.Record(kLogonSession, "srv", "S1", d, "bob", &error));  // a second process
  ASSERT_TRUE(m.Record(kMailboxSession, "mbox", "M1", d, "bob", &error));
  // The mailbox session joined the logon's entry: login and digest are the same and the entry's
  // mailbox host was still empty.
  ASSERT_EQ(m.List().Count(), 1);
  TLoginEntry e = m.List().Get(0);
  EXPECT_EQ(e.count[0], 2);
  EXPECT_EQ(e.count[1], 1);
  EXPECT_EQ(e.session[1], "M1");
  EXPECT_EQ(e.host[1], "mbox");
  EXPECT_EQ(m.Find(kLogonSession, "srv", "bob", d), 0);
  EXPECT_EQ(m.Find(kLogonSession, "other", "bob", d), -1);
  EXPECT_EQ(m.Find(kLogonSession, "srv", "bob", PasswordDigest("bob", "x")), -1);
  EXPECT_EQ(m.FindBySession(kLogonSession, "ssi=S1"), 0);
  EXPECT_EQ(m.FindBySession(kLogonSession, "s1"), -1);  // case counts

  // The last logoff clears the logon session but the entry stays for the mailbox.
  ASSERT_TRUE(m.Release(kLogonSession, "ssi=S1", &error));
  EXPECT_EQ(m.List().Get(0).count[0], 1);
  ASSERT_TRUE(m.Release(kLogonSession, "ssi=S1", &error));
  e = m.List().Get(0);
  EXPECT_EQ(e.count[0], 0);
  EXPECT_EQ(e.session[0], "");
  EXPECT_EQ(m.FindBySession(kLogonSession, "ssi=S1"), -1);
  // A new logon fills the emptied kind again; the last mailbox user then leaves the entry in use.
  ASSERT_TRUE(m.Record(kLogonSession, "srv", "S2", d, "bob", &error));
  EXPECT_EQ(m.List().Get(0).session[0], "S2");
  ASSERT_TRUE(m.Release(kMailboxSession, "M1", &error));
  ASSERT_EQ(m.List().Count(), 1);
  ASSERT_TRUE(m.Release(kLogonSession, "S2", &error));
  EXPECT_EQ(m.List().Count(), 0);  // both counts 0: removed
}

TEST(LoginManager, SeventeenthClientIsRefusedAndEntriesMoveDownOnRemoval) {
  LoginFixture f;
  TLoginManager& m = f.logins;
  std::string error;
  // Each login is new, so no call finds an existing entry and all 16 places fill up.
  for (int i = 0; i < 16; ++i) {
    std::string n = std::to_string(i);
    ASSERT_TRUE(m.Record(kLogonSession, "srv", "S" + n, PasswordDigest("u" + n, "p"), "u" + n,
                         &error));
  }
  EXPECT_FALSE(m.Record(kLogonSession, "srv", "S16", PasswordDigest("u16", "p"), "u16", &error));
  EXPECT_EQ(error, "Maximum of 16 clients allowed.");
  ASSERT_TRUE(m.Release(kLogonSession, "S3", &error));
  ASSERT_EQ(m.List().Count(), 15);
  // S3 had one user and no mailbox, so its entry is removed and entries 4 to 15 move to 3 to 14.
  EXPECT_EQ(m.List().Get(3).session[0], "S4");
  EXPECT_EQ(m.List().Get(14).session[0], "S15");
}

TEST(LoginManager, LongTextsAreCutToTheirFields) {
  LoginFixture f;
  std::string error;
  // The digest is given directly, because PasswordDigest yields 64 characters and could not
  // overrun its field.
  ASSERT_TRUE(f.logins.Record(kLogonSession, std::string(200, 'h'), std::string(300, 's'),
                              std::string(70, 'd'), std::string(80, 'l'), &error));
  TLoginEntry e = f.logins.List().Get(0);
  EXPECT_EQ(e.host[0], std::string(128, 'h'));
  EXPECT_EQ(e.session[0], std::string(128, 's'));
  EXPECT_EQ(e.digest, std::string(64, 'd'));
  EXPECT_EQ(e.login, std::string(64, 'l'));
}

TEST(VersionManager, DocumentsAreCachedByHostUserAndKindWhenTheyFit) {
  TVersionManager m;
  std::string error;
  ASSERT_TRUE(m.Open(Suffix().substr(0, 20), &error)) << error;
  ASSERT_TRUE(m.Record("srv", "bob", false, "<version/>", &error));
  ASSERT_TRUE(m.Record("srv", "bob", true, "<interface/>", &error));
  // Host, user and kind equal those of the first call, so only the count rises to 2 and the new
  // text is dropped.
  ASSERT_TRUE(m.Record("srv", "bob", false, "<version new=\"1\"/>", &error));
  ASSERT_EQ(m.List().Count(), 2);
  EXPECT_EQ(m.List().Get(m.Find("srv", "bob", false)).document, "<version/>");
  EXPECT_EQ(m.List().Get(m.Find("srv", "bob", false)).count, 2);
  EXPECT_EQ(m.List().Get(m.Find("srv", "bob", true)).document, "<interface/>");
  EXPECT_EQ(m.Find("srv", "eve", false), -1);
  // The first is the longest text that Record stores. One character more still returns true, since
  // leaving a document uncached is not an error.
  std::string fits(65535, 'x'), tooLong(65536, 'x');
  ASSERT_TRUE(m.Record("srv", "fits", false, fits, &error));
  ASSERT_TRUE(m.Record("srv", "long", false, tooLong, &error));
  EXPECT_EQ(m.List().Get(m.Find("srv", "fits", false)).document, fits);
  EXPECT_EQ(m.Find("srv", "long", false), -1);  // never served cut
}

TEST(ClientList, DamagedMemoryReadsWithinBounds) {
  std::vector<std::byte> region(TLoginList::kRegionSize, std::byte{'A'});
  region[4] = std::byte{0x7F};  // a count far past 16
  TLoginList list(region.data());
  EXPECT_EQ(list.Count(), 16);
  TLoginEntry e = list.Get(15);  // no terminators anywhere: each text stops at its field
  EXPECT_EQ(e.host[0].size(), 128u);
  EXPECT_EQ(e.login.size(), 64u);
  // With the count limited to 16 the table is full, so Append has to refuse.
  EXPECT_FALSE(list.Append(e));
  region[4] = std::byte{0xFF};
  region[7] = std::byte{0xFF};  // negative
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace dravel
