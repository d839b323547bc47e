// Named mutexes and shared regions between processes: this test and qavix-shm-peer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shm/interlocked.h"
#include "platform/shm/named_mutex.h"
#include "platform/shm/shared_region.h"

// Checks locks and regions against real second processes, because threads of one process share a
// State and would not reach the byte locks between them. Each test starts Peer objects and uses
// the lines they print as its clock: a line read from the pipe proves that the peer has got that
// far, so no sleeps are needed. Closing a peer's input lets it end normally, while kill() stands
// for a crash that runs no clean-up.
extern char** environ;

namespace platform::shm {
namespace {
using namespace std::chrono_literals;

// The process id keeps parallel runs from meeting on one name, and the tag does so for the tests
// within a run.
std::string uniqueName(const std::string& tag) {
  return "itest-" + std::to_string(::getpid()) + "-" + tag;
}

// One qavix-shm-peer with pipes on its standard input and output.
class Peer {
 public:
  explicit Peer(std::vector<std::string> args) {
    args.insert(args.begin(), QAVIX_SHM_PEER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the peers; the copies made by dup2 on 0
    // and 1 stay open. A peer that inherited a write end of its own input would never see that
    // input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
  }
  ~Peer() {
    closeInput();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fromPeer_ >= 0) ::close(fromPeer_);
  }

  // The next line the peer prints, or "" after 10 s or at its end.
  std::string readLine() {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fromPeer_, POLLIN, 0};
      // Polls in slices of 100 ms so that the 10 s deadline is looked at even when the peer stays
      // silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(fromPeer_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }
  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(toPeer_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void closeInput() {
    if (toPeer_ >= 0) ::close(toPeer_);
    toPeer_ = -1;
  }
  // Kills the peer at once (no clean-up of its own) and reaps it.
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // Once reaped, the id may be given to another process, so the destructor must not signal it.
    pid_ = -1;
  }
  // Waits for a normal end and returns the exit code.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A peer ended by a signal gives -1, which differs from every exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int toPeer_ = -1;
  int fromPeer_ = -1;
};

TEST(ShmProcessesTest, MutexHeldByAnotherProcessIsFreedWhenThatProcessIsKilled) {
  std::string name = uniqueName("killed");
  std::string error;
  NamedMutex m;
  ASSERT_TRUE(m.open(name, &error)) << error;
  Peer peer({"mutex", name});
  // Without waiting for this line, the tryLock below could win before the peer has the mutex.
  ASSERT_EQ(peer.readLine(), "locked");
  EXPECT_FALSE(m.tryLock());
  EXPECT_FALSE(m.lockFor(50ms)) << "the bounded wait gives up while the peer holds it";

  peer.kill();
  ASSERT_TRUE(m.lockFor(10s)) << "a killed process leaves no locked mutex";
  // The owner locks again without waiting and the depth becomes 2, hence the two unlocks below.
  ASSERT_TRUE(m.tryLock());
  m.unlock();
  m.unlock();
}

TEST(ShmProcessesTest, MutexLetGoByAnotherProcessWakesABoundedWaiter) {
  std::string name = uniqueName("handover");
  std::string error;
  NamedMutex m;
  ASSERT_TRUE(m.open(name, &error)) << error;
  ASSERT_TRUE(m.lock());
  // Started while this process holds the mutex, so the peer can print "locked" only after the
  // unlock.
  Peer peer({"mutex", name});
  m.unlock();
  ASSERT_EQ(peer.readLine(), "locked") << "the peer waits until this process lets go";
  EXPECT_FALSE(m.tryLock());
  peer.closeInput();  // the peer unlocks and ends
  EXPECT_TRUE(m.lockFor(10s));
  m.unlock();
  EXPECT_EQ(peer.wait(), 0);
}

TEST(ShmProcessesTest, RegionIsSharedWhileUsedAndNewOnceItsLastUserIsKilled) {
  std::string name = uniqueName("region");
  {
    Peer first({"region", name, "10472", "4", "7"});
    // The peer prints the byte it found at offset 4 before storing its own value there, so 0 shows
    // a zero-filled region and not the 7 it writes.
    ASSERT_EQ(first.readLine(), "new 0");
    ASSERT_EQ(first.readLine(), "ready");

    std::string error;
    SharedRegion mine;
    ASSERT_TRUE(mine.open(name, 10472, &error)) << error;
    EXPECT_FALSE(mine.createdNew());
    EXPECT_EQ(mine.data()[4], std::byte{7}) << "what the other process wrote survives";

    Peer second({"region", name, "10472", "4", "9"});
    // Found in use, with the 7 of the first peer; the 9 is stored after that and is in place once
    // "ready" arrives.
    ASSERT_EQ(second.readLine(), "old 7");
    ASSERT_EQ(second.readLine(), "ready");
    EXPECT_EQ(mine.data()[4], std::byte{9});
    first.kill();
    second.kill();
    EXPECT_EQ(mine.data()[4], std::byte{9}) << "still in use by this process";
  }
  // The killed peers removed nothing, so it was the close of `mine` at the end of the block that
  // took the name away.
  Peer last({"region", name, "10472", "4", "5"});
  ASSERT_EQ(last.readLine(), "new 0") << "this process closed it last and removed it";
  ASSERT_EQ(last.readLine(), "ready");
  last.kill();  // the last user dies, the name stays behind

  Peer next({"region", name, "10472", "4", "1"});
  EXPECT_EQ(next.readLine(), "new 0") << "a region whose last user has gone counts as new";
  next.closeInput();
  EXPECT_EQ(next.wait(), 0);
}

TEST(ShmProcessesTest, InterlockedCountsFromTwoProcessesAddUp) {
  std::string name = uniqueName("count");
  std::string error;
  SharedRegion region;
  ASSERT_TRUE(region.open(name, 16, &error)) << error;
  Peer a({"count", name, "16", "4", "200000"});
  Peer b({"count", name, "16", "4", "200000"});
  ASSERT_EQ(a.readLine(), "ready");
  ASSERT_EQ(b.readLine(), "ready");
  // Sent once both peers are ready, so that the three loops are likely to overlap.
  a.send("go");
  b.send("go");
  for (int i = 0; i < 100000; ++i) interlockedIncrement(region.data() + 4);
  ASSERT_EQ(a.readLine(), "done");
  ASSERT_EQ(b.readLine(), "done");
  // 2 x 200000 from the peers and 100000 from here; an update lost between processes would leave
  // less.
  EXPECT_EQ(interlockedLoad(region.data() + 4), 500000);
}

}  // namespace
}  // namespace platform::shm
