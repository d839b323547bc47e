// Halvex's cost per call: an export forwarded into the stand-in client (LastPlayback, as Qavix
// calls it on every dispatch), and a text export whose 1 KB result is copied into the result
// buffer. Baselines of the same run: a plain call through a function pointer into a function of
// another library, and a 1 KB copy with memcpy.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/testing/orvane/orvane_standin.h"
#include "platform/testing/support/temp_dir.h"

namespace {

struct Halvex {
  void* lib = nullptr;
  orvane_standin::Recorder* rec = nullptr;
  Halvex() {
    static testing_support::TempDir dir("halvexbench");
    testing_support::WriteFile(dir / "components.ini", "[{9F5B9722-E3DE-3B14-A974-977E021C215C}]\nLibrary=" ORVANE_STANDIN_LIBRARY "\n");
    ::setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
    lib = ::dlopen(HALVEX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* standin = ::dlopen(ORVANE_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    rec = reinterpret_cast<orvane_standin::RecorderFn>(::dlsym(standin, orvane_standin::kRecorderSymbol))();
    rec->record = false;
  }
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(::dlsym(lib, name));
  }
};

Halvex& H() {
  static Halvex h;
  return h;
}

void BM_LastPlaybackIntoStandIn(benchmark::State& state) {
  auto last = H().fn<std::int32_t(const char*, double, std::int32_t, const char*)>("LastPlayback");
  for (auto _ : state) benchmark::DoNotOptimize(last("DAX", 12345.5, 3, "20261213130507"));
}
BENCHMARK(BM_LastPlaybackIntoStandIn);

void BM_Baseline_CallThroughPointer(benchmark::State& state) {
  // SetMaxReturnStringLength only stores its argument: the bare cost of reaching an export.
  auto set = H().fn<std::int32_t(std::int32_t)>("SetMaxReturnStringLength");
  for (auto _ : state) benchmark::DoNotOptimize(set(65536));
}
BENCHMARK(BM_Baseline_CallThroughPointer);

void BM_OrdersResult1KB(benchmark::State& state) {
  H().rec->replies[27] = orvane_standin::Reply{0, true, 0, 0, platform::com::ComString(std::string(1024, 'x'))};
  H().fn<std::int32_t(std::int32_t)>("SetMaxReturnStringLength")(2048);
  auto orders = H().fn<char*(const char*)>("Orders");
  for (auto _ : state) benchmark::DoNotOptimize(orders("strategy"));
  H().fn<std::int32_t(std::int32_t)>("SetMaxReturnStringLength")(65536);
}
BENCHMARK(BM_OrdersResult1KB);

void BM_Baseline_Copy1KB(benchmark::State& state) {
  std::string text(1024, 'x');
  static char buffer[2048];
  for (auto _ : state) {
    std::memcpy(buffer, text.data(), text.size());
    std::memset(buffer + text.size(), 0, sizeof buffer - text.size());
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_Baseline_Copy1KB);

}  // namespace
