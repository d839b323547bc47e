// A private run folder for benchmarks that talk over the local IPC transport, so they never meet
// a running Qavix or another benchmark, and helper processes that end with the benchmark.
#pragma once

#include <sys/types.h>

#include <string>

namespace qavix_bench {

// Makes /tmp/qavix-bench-XXXXXX, sets it as XDG_RUNTIME_DIR and returns it (empty when it cannot
// be made). The folder is removed when the process ends, however it ends (also when it crashes or
// is killed): a small helper process waits for that end and then removes it.
std::string UsePrivateRunDir();

// fork() for a helper process of a benchmark (a peer it measures against): the helper gets SIGTERM
// when the benchmark ends, so a failed or stopped run leaves no helper running (nor holding the
// run folder).
pid_t ForkHelper();

}  // namespace qavix_bench
