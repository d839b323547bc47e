// The private run folder of the benchmarks is gone after the process ends, whether it ends
// normally or is killed, and a helper process ends with its benchmark.
#include "bench/support/run_dir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

TEST(PrivateRunDir, IsRemovedWhenTheProcessEndsHoweverItEnds) {
  for (const int signal : {0, SIGKILL}) {
    SCOPED_TRACE(signal);
    int path[2];
    ASSERT_EQ(::pipe(path), 0);
    const pid_t child = ::fork();
    if (child == 0) {  // a benchmark process: uses the folder and ends
      const std::string dir = qavix_bench::UsePrivateRunDir();
      const bool set = dir == ::getenv("XDG_RUNTIME_DIR") && std::filesystem::is_directory(dir);
      char text[64] = {};
      dir.copy(text, sizeof text - 1);
      if (!set || ::write(path[1], text, sizeof text) != sizeof text) ::_exit(1);
      if (signal) ::raise(signal);
      ::_exit(0);
    }
    ::close(path[1]);
    char text[64] = {};
    const bool reported = ::read(path[0], text, sizeof text) == sizeof text;
    ::close(path[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(reported);
    const std::filesystem::path dir = text;
    EXPECT_TRUE(dir.string().starts_with("/tmp/qavix-bench-")) << dir;
    // The remover runs on its own: wait (bounded) for the folder to go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(dir) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
  }
}

TEST(PrivateRunDir, HelperEndsWithTheBenchmark) {
  int alive[2];  // the helper holds the write end for as long as it runs
  ASSERT_EQ(::pipe(alive), 0);
  const pid_t bench = ::fork();
  if (bench == 0) {  // a benchmark whose helper would wait for ever; the benchmark is killed
    const pid_t helper = qavix_bench::ForkHelper();
    if (helper == 0) {
      ::pause();
      ::_exit(0);
    }
    if (::write(alive[1], &helper, sizeof helper) != sizeof helper) ::_exit(1);
    ::raise(SIGKILL);
  }
  ::close(alive[1]);
  ASSERT_EQ(::waitpid(bench, nullptr, 0), bench);
  pid_t helper = 0;
  ASSERT_EQ(::read(alive[0], &helper, sizeof helper), ssize_t(sizeof helper));
  pollfd end{alive[0], POLLIN, 0};
  const bool ended = ::poll(&end, 1, 10000) == 1;
  if (!ended) ::kill(helper, SIGKILL);  // no process outlives the test
  EXPECT_TRUE(ended) << "the helper still runs";
  char byte;
  EXPECT_EQ(::read(alive[0], &byte, 1), 0);
  ::close(alive[0]);
}

}  // namespace
