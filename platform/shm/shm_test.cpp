// Shared regions, named mutexes and interlocked counts within one process (the two-process cases
// are in shm_itest.cpp).
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shm/interlocked.h"
#include "platform/shm/named_mutex.h"
#include "platform/ipc/run_dir.h"
#include "platform/shm/shared_region.h"

namespace platform::shm {
namespace {
using namespace std::chrono_literals;

// A name no other test run uses.
std::string uniqueName(const std::string& tag) {
  // The process id keeps test processes that run at the same time apart, and the tag keeps the
  // tests of one process apart. Process 812 with tag "share" gives "test-812-share", made only of
  // characters that isValidName allows.
  return "test-" + std::to_string(::getpid()) + "-" + tag;
}

// Linux shows shared-memory objects as files here, so a test can stat one without opening or
// locking it. The prefix must stay the one SharedObject uses, or the checks that expect a missing
// file would pass for the wrong reason.
std::string devShmPath(const std::string& name) {
  return "/dev/shm/qavix-" + std::to_string(::geteuid()) + "-" + name;
}

TEST(SharedRegionTest, NewRegionIsZeroFilledAndSharedUntilTheLastUserCloses) {
  std::string name = uniqueName("share");
  std::string error;
  SharedRegion a;
  ASSERT_TRUE(a.open(name, 10472, &error)) << error;
  EXPECT_TRUE(a.createdNew());
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a.data()[i], std::byte{0}) << i;
  std::memcpy(a.data() + 100, "kept", 4);

  // A second open in the same process counts as another user, because the locks belong to the open
  // file description and not to the process.
  SharedRegion b;
  ASSERT_TRUE(b.open(name, 10472, &error)) << error;
  EXPECT_FALSE(b.createdNew());
  EXPECT_EQ(std::memcmp(b.data() + 100, "kept", 4), 0);
  // The creator leaves first on purpose: the contents must depend on there being a user left, not
  // on who made the region.
  a.close();
  EXPECT_EQ(std::memcmp(b.data() + 100, "kept", 4), 0) << "the second user keeps the contents";

  b.close();
  // This check has to come before c opens, since that open creates the name again.
  struct stat st {};
  EXPECT_NE(::stat(devShmPath(name).c_str(), &st), 0) << "the last user removes the name";
  SharedRegion c;
  ASSERT_TRUE(c.open(name, 10472, &error)) << error;
  EXPECT_TRUE(c.createdNew());
  EXPECT_EQ(c.data()[100], std::byte{0});
}

TEST(SharedRegionTest, RegionLeftBehindWithoutUsersCountsAsNew) {
  // What a crashed last user leaves: the name with old contents and no lock held.
  std::string name = uniqueName("stale");
  // shm_open wants the name with its leading slash, not the path under /dev/shm, so devShmPath()
  // does not fit here.
  std::string path = "/qavix-" + std::to_string(::geteuid()) + "-" + name;
  // O_EXCL makes the setup fail if the name already exists. Mode 0600 matters too: an object open
  // to others would be refused instead of made new.
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // 64 bytes is less than the 4096 asked for below. A smaller size is an error only while somebody
  // uses the object, so the open must succeed.
  ASSERT_EQ(::ftruncate(fd, 64), 0);
  ASSERT_EQ(::pwrite(fd, "old", 3, 0), 3);
  ::close(fd);

  std::string error;
  SharedRegion r;
  ASSERT_TRUE(r.open(name, 4096, &error)) << error;
  EXPECT_TRUE(r.createdNew());
  EXPECT_EQ(r.data()[0], std::byte{0});
  EXPECT_EQ(r.data()[4095], std::byte{0}) << "made at the asked size";
}

TEST(SharedRegionTest, RegionAndMutexObjectsHaveMode0600WhateverTheUmask) {
  // With umask 0 nothing is masked out of the mode the code asks for, so a surplus permission bit
  // would show. The umask belongs to the whole process, so the result is kept in a variable and
  // the old mask is restored before an ASSERT can leave the test.
  mode_t old = ::umask(0);
  std::string name = uniqueName("mode");
  std::string error;
  SharedRegion r;
  NamedMutex m;
  bool opened = r.open(name, 128, &error) && m.open(name, &error);
  ::umask(old);
  ASSERT_TRUE(opened) << error;
  // The mutex has its own object with the suffix ".mutex", which is why a region and a mutex can
  // share one name.
  for (std::string path : {devShmPath(name), devShmPath(name) + ".mutex"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
}

TEST(SharedRegionTest, RefusesBadNamesObjectsOpenToOthersAndTooSmallRegionsInUse) {
  std::string error;
  SharedRegion r;
  // 65 characters is one over the limit, and ".." must be refused although it consists of allowed
  // characters.
  for (std::string bad : {std::string(), std::string("a/b"), std::string(".."), std::string(65, 'x'),
                          std::string("with space")}) {
    EXPECT_FALSE(r.open(bad, 16, &error)) << bad;
    EXPECT_NE(error.find("invalid shared memory name"), std::string::npos) << error;
  }
  // The name is valid here, so the refusal comes from the size: mmap cannot map zero bytes.
  EXPECT_FALSE(r.open(uniqueName("zero"), 0, &error));

  std::string open = uniqueName("open");
  std::string path = "/qavix-" + std::to_string(::geteuid()) + "-" + open;
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // fchmod ignores the umask. With a umask of 022, passing 0666 to shm_open would only give 0644.
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ::close(fd);
  EXPECT_FALSE(r.open(open, 16, &error));
  EXPECT_NE(error.find("open to others"), std::string::npos) << error;
  ::shm_unlink(path.c_str());

  std::string small = uniqueName("small");
  SharedRegion user;
  // This handle stays open to the end, so the region is in use at 64 bytes: asking for 128 fails
  // and asking for 32 succeeds. The last open also shows that r can be used again after failed
  // opens.
  ASSERT_TRUE(user.open(small, 64, &error)) << error;
  EXPECT_FALSE(r.open(small, 128, &error));
  EXPECT_NE(error.find("smaller size"), std::string::npos) << error;
  EXPECT_TRUE(r.open(small, 32, &error)) << error;
}

// What another user may do before we start: create our names in the system's shared memory.
int SquatAs(uid_t uid, const std::string& name) {
  const std::string path = "/qavix-" + std::to_string(::geteuid()) + "-" + name;
  int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  // Giving a file to another user needs root. If it fails, the object is removed so that the name
  // is not left behind.
  if (fd >= 0 && ::fchown(fd, uid, uid) != 0) {
    ::close(fd);
    ::shm_unlink(path.c_str());
    return -1;
  }
  // The caller gets a descriptor number that is already closed; it only tells success (0 or more)
  // from failure (-1).
  if (fd >= 0) ::close(fd);
  return fd;
}

TEST(SharedRegionTest, NamesTakenByAnotherUserMoveToThePrivateRunFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create objects of another user";
  const std::string name = uniqueName("squat");
  ASSERT_GE(SquatAs(65534, name), 0);
  // Region and mutex open separate objects, so both names have to be taken to send both to the run
  // folder.
  ASSERT_GE(SquatAs(65534, name + ".mutex"), 0);
  std::string error;
  {
    // The inner block closes a, b and m at its end, so the checks after it see the state with no
    // user left.
    SharedRegion a, b;
    ASSERT_TRUE(a.open(name, 256, &error)) << error;
    EXPECT_TRUE(a.createdNew());
    a.data()[7] = std::byte{42};
    ASSERT_TRUE(b.open(name, 256, &error)) << error;  // both meet in the same place
    EXPECT_FALSE(b.createdNew());
    EXPECT_EQ(b.data()[7], std::byte{42});
    NamedMutex m;
    ASSERT_TRUE(m.open(name, &error)) << error;
    EXPECT_TRUE(m.tryLock());
    m.unlock();
  }
  // The other user's objects are left as they were, ours is gone with its last user.
  for (std::string path : {devShmPath(name), devShmPath(name) + ".mutex"}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 65534u) << path;
    // The object was created without a size, so 0 shows that no open stretched it to the 256 bytes
    // asked for.
    EXPECT_EQ(st.st_size, 0) << path;
    ::unlink(path.c_str());
  }
  const std::string folder = ipc::runDirectory(&error);
  struct stat st {};
  EXPECT_NE(::stat((folder + "/shm-" + name).c_str(), &st), 0);
}

TEST(NamedMutexTest, RecursivePerThreadAndExclusiveBetweenThreads) {
  std::string name = uniqueName("recursive");
  std::string error;
  NamedMutex m;
  ASSERT_TRUE(m.open(name, &error)) << error;
  ASSERT_TRUE(m.lock());
  // This thread already holds the mutex, so the call succeeds at once and the depth becomes two.
  ASSERT_TRUE(m.tryLock());
  EXPECT_TRUE(m.heldByThisThread());

  // A second handle of the same name in this process is the same mutex.
  NamedMutex same;
  ASSERT_TRUE(same.open(name, &error)) << error;
  // A wait of 0 ms can only succeed if the second handle knows this thread as the holder. It makes
  // the depth three, and the unlock below brings it back to two.
  ASSERT_TRUE(same.lockFor(0ms));
  same.unlock();

  std::atomic<int> result{-1};
  // Joining at once means the result is read after the thread has stored it, while this thread
  // still holds the mutex.
  std::thread([&] { result = m.tryLock() ? 1 : 0; }).join();
  EXPECT_EQ(result, 0);
  std::thread([&] { result = same.lockFor(30ms) ? 1 : 0; }).join();
  EXPECT_EQ(result, 0) << "the bounded wait gives up";

  m.unlock();
  EXPECT_TRUE(m.heldByThisThread()) << "locked twice, unlocked once";
  // The waiter may start before or after the unlock below; both orders must end with the lock
  // granted. It unlocks in its own thread because the mutex is held per thread.
  std::thread waiter([&] {
    result = m.lockFor(10s) ? 1 : 0;
    if (result == 1) m.unlock();
  });
  m.unlock();
  waiter.join();
  EXPECT_EQ(result, 1) << "a waiting thread gets it when it is let go";
  EXPECT_FALSE(m.heldByThisThread());
}

TEST(NamedMutexTest, GuardsACountChangedByManyThreads) {
  std::string name = uniqueName("threads");
  std::string error;
  NamedMutex m;
  ASSERT_TRUE(m.open(name, &error)) << error;
  // A plain long on purpose: without the mutex, increments would get lost. Four threads with 2000
  // rounds make 8000, and a thread whose open fails leaves the total short.
  long plain = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NamedMutex own;  // each thread with its own handle, as separate objects would
      std::string e;
      if (!own.open(name, &e)) return;
      for (int i = 0; i < 2000; ++i) {
        NamedMutexLock lock(own);
        // A round without the lock is skipped, so a failed lock shows up as a missing count and
        // not as a data race.
        if (lock.locked()) ++plain;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(plain, 8000);
}

TEST(InterlockedTest, CountsFromManyThreadsAndWrapsLikeA32BitInteger) {
  // The count lies inside a byte buffer, as it would in a shared region. alignas(4) puts offset 4
  // on a four-byte boundary, as a 32-bit atomic needs.
  alignas(4) std::byte memory[8] = {};
  void* count = memory + 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Each thread adds 50000 and takes away 10000, a net 40000, so four threads leave 160000.
      for (int i = 0; i < 50000; ++i) interlockedIncrement(count);
      for (int i = 0; i < 10000; ++i) interlockedDecrement(count);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(interlockedLoad(count), 160000);
  // Both calls return the value after the change: 2147483647 plus one gives -2147483648, and minus
  // one leads back. Ordinary signed arithmetic would be undefined here.
  interlockedStore(count, INT32_MAX);
  EXPECT_EQ(interlockedIncrement(count), INT32_MIN);
  EXPECT_EQ(interlockedDecrement(count), INT32_MAX);
}

}  // namespace
}  // namespace platform::shm
