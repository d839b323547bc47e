// Lines of a tick file (33 characters each) through LineReader. Baseline: std::getline on the
// same stream, which copies every line into a string.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "platform/file/line_reader.h"

namespace {

const std::string& TickText() {
  // Built on the first call and then shared, so both benchmarks read the same bytes. The added 10
  // keeps minutes (10 to 26) and seconds (10 to 59) at two digits: i = 6150 gives
  // S50;M;100,25;1;14.12.2026;09:11:21.
  static const std::string text = [] {
    std::string t;
    for (int i = 0; i < 100000; ++i)
      t += "S" + std::to_string(i % 100) + ";M;" + std::to_string(100 + i % 50) +
           ",25;1;14.12.2026;09:" + std::to_string(10 + i / 6000) + ":" +
           std::to_string(10 + i / 100 % 50) + "\n";
    return t;
  }();
  return text;
}

void BM_LineReader(benchmark::State& state) {
  long long lines = 0;
  for (auto _ : state) {
    // Each pass needs a fresh stream, as the last one was read to its end. The baseline does the
    // same, so this copy of the text weighs on both.
    std::istringstream in(TickText());
    platform::LineReader reader(in);
    std::string_view line;
    bool tooLong = false;
    while (reader.Next(line, &tooLong)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  // lines already adds up over all iterations, while the byte count is multiplied by them.
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(TickText().size()));
}
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond);

void BM_GetlineBaseline(benchmark::State& state) {
  long long lines = 0;
  for (auto _ : state) {
    std::istringstream in(TickText());
    std::string line;
    while (std::getline(in, line)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(TickText().size()));
}
BENCHMARK(BM_GetlineBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
