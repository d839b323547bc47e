// The private run folder and the helper processes of a benchmark (see run_dir.h).
#include "bench/support/run_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>

namespace qavix_bench {

std::string UsePrivateRunDir() {
  char dir[] = "/tmp/qavix-bench-XXXXXX";
  if (!::mkdtemp(dir)) return {};
  ::setenv("XDG_RUNTIME_DIR", dir, 1);
  // The write end stays open in this process (and the children it forks) until it ends; then the
  // remover's read returns and it removes the folder.
  int alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) return dir;
  const pid_t remover = ::fork();
  if (remover == 0) {
    ::setsid();  // a Ctrl-C in the terminal ends the benchmark, not the remover
    ::dup2(alive[0], 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close_range(3, ~0U, 0);  // holds no pipe or socket of the benchmark open
    char byte;
    while (::read(0, &byte, 1) != 0 && errno == EINTR) {
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ::_exit(0);
  }
  ::close(alive[0]);
  return dir;
}

pid_t ForkHelper() {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);  // the benchmark ended before the line above
  }
  return child;
}

}  // namespace qavix_bench
