// Cost of one guarded count on shared memory, the way the login registry changes a use count:
// take the named mutex, add 1 to a count in the mapped region, let go. Baselines: the same with
// a process-local recursive mutex, and the interlocked add alone. Also the nested lock of a
// thread that already holds the mutex, and opening the 10,472-byte region while it is in use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <mutex>

#include "platform/shm/interlocked.h"
#include "platform/shm/named_mutex.h"
#include "platform/shm/shared_region.h"

namespace {
using namespace platform::shm;

std::string Name(const char* tag) {
  return "bench-" + std::to_string(::getpid()) + "-" + tag;
}

void BM_LocalMutexCount(benchmark::State& state) {
  std::recursive_mutex m;
  alignas(4) std::int32_t count = 0;
  for (auto _ : state) {
    m.lock();
    interlockedIncrement(&count);
    m.unlock();
  }
  benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_LocalMutexCount);

void BM_InterlockedAddOnRegion(benchmark::State& state) {
  SharedRegion region;
  std::string error;
  if (!region.open(Name("add"), 10472, &error)) return state.SkipWithError(error.c_str());
  for (auto _ : state) interlockedIncrement(region.data() + 4);
}
BENCHMARK(BM_InterlockedAddOnRegion);

void BM_NamedMutexCount(benchmark::State& state) {
  SharedRegion region;
  NamedMutex mutex;
  std::string error;
  if (!region.open(Name("count"), 10472, &error) || !mutex.open(Name("count"), &error))
    return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    mutex.lock();
    interlockedIncrement(region.data() + 4);
    mutex.unlock();
  }
}
BENCHMARK(BM_NamedMutexCount);

void BM_NamedMutexNestedCount(benchmark::State& state) {
  SharedRegion region;
  NamedMutex mutex;
  std::string error;
  if (!region.open(Name("nested"), 10472, &error) || !mutex.open(Name("nested"), &error))
    return state.SkipWithError(error.c_str());
  mutex.lock();
  for (auto _ : state) {
    mutex.lock();
    interlockedIncrement(region.data() + 4);
    mutex.unlock();
  }
  mutex.unlock();
}
BENCHMARK(BM_NamedMutexNestedCount);

void BM_OpenRegionInUse(benchmark::State& state) {
  SharedRegion keeper;
  std::string error;
  if (!keeper.open(Name("open"), 10472, &error)) return state.SkipWithError(error.c_str());
  for (auto _ : state) {
    SharedRegion region;
    if (!region.open(Name("open"), 10472, &error)) return state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_OpenRegionInUse);

}  // namespace
