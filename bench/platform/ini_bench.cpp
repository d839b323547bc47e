// Cost of reading one key from an INI file of 1,000 sections (every read opens, reads and closes
// the file). Baseline: reading the same file into memory without parsing it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ini/ini_file.h"

namespace {

struct IniOf1000Sections {
  IniOf1000Sections() {
    path = (std::filesystem::temp_directory_path() /
            ("qavix_ini_bench_" + std::to_string(getpid()) + ".ini"))
               .string();
    std::ofstream out(path);
    for (int s = 0; s < 1000; ++s) {
      out << "[SYMBOL" << s << "]\n; symbol " << s << "\nTABLE=T" << s << "\nPRIORITY=" << s % 5
          << "\nMAXIDLE=60\nO=22:00:00\n\n";
    }
  }
  ~IniOf1000Sections() { std::filesystem::remove(path); }
  std::string path;
};

const IniOf1000Sections& fixture() {
  static IniOf1000Sections f;
  return f;
}

void BM_ReadFileOnly(benchmark::State& state) {
  const std::string& path = fixture().path;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::DoNotOptimize(content);
  }
}
BENCHMARK(BM_ReadFileOnly);

// A key in the first, middle and last section.
void BM_ReadKey(benchmark::State& state) {
  platform::IniFile ini(fixture().path);
  const std::string section = "symbol" + std::to_string(state.range(0));
  for (auto _ : state) {
    auto v = ini.readString(section, "maxidle");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadKey)->Arg(0)->Arg(500)->Arg(999);

void BM_ReadMissingKey(benchmark::State& state) {
  platform::IniFile ini(fixture().path);
  for (auto _ : state) {
    auto v = ini.readString("SYMBOL999", "NOPE");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadMissingKey);

}  // namespace
