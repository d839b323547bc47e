// Linked into every test program: the process gets named shared objects of its own, so tests that
// ctest runs side by side never meet in the per-user registries of the trading core (logon and
// mailbox sessions, message caches). A test that shares them between processes on purpose sets
// the suffix itself, and the processes it starts inherit it.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const bool kIsolated = [] {
  const std::string suffix = "-test" + std::to_string(::getpid());
  return ::setenv("DRAVEL_REGISTRY_SUFFIX", suffix.c_str(), 0) == 0;
}();

}  // namespace
