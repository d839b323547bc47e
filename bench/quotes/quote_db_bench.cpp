// Quote database throughput, each against a baseline in the same run:
//   ExportHistory (compression 1 and 5) rows/s against a plain SELECT scan of the same table;
//   TImportToDB rows/s against the sqlite3 shell's .import of the same file into the same schema,
//   for a file in key order (Arg 0) and the same lines shuffled (Arg 1);
//   StoreBar calls/s for one table and for 1,000 tables, each its own transaction, and in batches
//   of one moment (every table's bar of one minute), as the tick path stores them.
// Files live in a temporary folder removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "quotes/db/compression.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"

using namespace qavix;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 200000;
constexpr std::int32_t kFirstMinute = 29000000;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("qavix_bench_quotedb_" + std::to_string(getpid()));
  std::unique_ptr<TQuoteDatabase> db;
  std::string importFile;
  std::string shuffledFile;  // the same lines in random order

  Fixture() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    db = TQuoteDatabase::Open(dir.string(), platform::TLocaleSettings::englishLike(), &error);
    if (!db) std::abort();
    // The bar file: minute key, four prices, volume.
    importFile = (dir / "bars.csv").string();
    std::ofstream out(importFile);
    for (int i = 0; i < kRows; ++i) {
      double p = 1.1 + (i % 1000) * 0.0001;
      char line[128];
      std::snprintf(line, sizeof line, "%d;%.4f;%.4f;%.4f;%.4f;%d\n", kFirstMinute + i, p,
                    p + 0.0005, p - 0.0005, p + 0.0002, i % 97);
      out << line;
    }
    out.close();
    std::vector<std::string> lines;
    std::ifstream in(importFile);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
    shuffledFile = (dir / "shuffled.csv").string();
    std::ofstream shuffled(shuffledFile);
    for (const auto& line : lines) shuffled << line;
    shuffled.close();
    TImportToDB importer(*db);
    if (!importer.ImportFile(importFile, "HIST").Ok) std::abort();
  }
  ~Fixture() {
    db.reset();
    fs::remove_all(dir);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_PlainSelectScan(benchmark::State& state) {
  sqlite3* h = F().db->Sql().handle();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
                       "SELECT Minutes, Open, High, Low, Close, Volumen FROM \"HIST\" "
                       "WHERE Minutes BETWEEN ?1 AND ?2 ORDER BY Minutes",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, 0);
    sqlite3_bind_int64(st, 2, INT64_MAX);
    std::int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 5);
      for (int c = 1; c <= 4; ++c) sum += sqlite3_column_bytes(st, c) + *sqlite3_column_text(st, c);
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
// The least time of the repetitions as well: on a busy machine the other runs only add others'
// work (run with --benchmark_repetitions and --benchmark_enable_random_interleaving).
double Least(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
BENCHMARK(BM_PlainSelectScan)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

void BM_ExportHistory(benchmark::State& state) {
  const auto compression = static_cast<std::int32_t>(state.range(0));
  auto& db = *F().db;  // built before the timing starts, as for the scan
  for (auto _ : state) {
    std::size_t bytes = 0;
    ExportHistory(db, "HIST", 0, INT64_MAX, compression,
                  [&](std::string_view line) { bytes += line.size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExportHistory)
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Least);

// Both imports start from an empty table of the symbol table schema.
void FreshTable(const char* name) {
  auto& db = *F().db;
  db.DeleteTable(name);
  db.CreateSymbolTable(name);
}

const std::string& ImportFile(const benchmark::State& state) {
  return state.range(0) == 0 ? F().importFile : F().shuffledFile;
}

void BM_ImportToDB(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FreshTable("IMP");
    state.ResumeTiming();
    TImportToDB importer(*F().db);
    if (!importer.ImportFile(ImportFile(state), "IMP").Ok) state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ImportToDB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3ShellImport(benchmark::State& state) {
  const std::string cmd = "sqlite3 -batch '" + F().db->Path() + "' '.separator ;' '.import " +
                          ImportFile(state) + " SHELL' >/dev/null 2>&1";
  // The shell's own processor time (its process is a child) next to the wall-clock time.
  auto childCpu = [] {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshTable("SHELL");
    const double before = childCpu();
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("the sqlite3 shell failed");
    cpu += childCpu() - before;
  }
  state.counters["shell_cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
  if (F().db->CountBars("SHELL", 0, INT64_MAX) != kRows) state.SkipWithError("shell row count");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Sqlite3ShellImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Symbol tables <prefix>0.. and the bar every store writes.
std::vector<std::string> SymbolTables(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int t = 0; t < count; ++t) {
    names.push_back(prefix + std::to_string(t));
    F().db->CreateSymbolTable(names.back());
  }
  return names;
}
TQuote SampleBar() {
  TQuote bar;
  bar.Open = bar.High = bar.Low = bar.Close = 1.2345;
  bar.Volume = 10;
  return bar;
}

void BM_StoreBar(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  auto& db = *F().db;
  const auto names = SymbolTables("T", tables);
  TQuote bar = SampleBar();
  std::int64_t i = 0;
  for (auto _ : state) {
    bar.Minutes = kFirstMinute + static_cast<std::int32_t>(i / tables);
    if (!db.StoreBar(names[static_cast<std::size_t>(i % tables)], bar)) {
      state.SkipWithError("store failed");
    }
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreBar)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The tick path's way: the bars of one moment (one minute of every table) in one batch, committed
// when the moment's last table is stored (the bar store commits at least once a second).
void BM_StoreBarBatched(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  auto& db = *F().db;
  const auto names = SymbolTables("B", tables);
  TQuote bar = SampleBar();
  std::int64_t i = 0;
  for (auto _ : state) {
    const int table = static_cast<int>(i % tables);
    if (table == 0 && !db.Sql().beginBatch([](bool) {})) state.SkipWithError("no batch");
    bar.Minutes = kFirstMinute + static_cast<std::int32_t>(i / tables);
    if (!db.StoreBar(names[static_cast<std::size_t>(table)], bar)) state.SkipWithError("store failed");
    if (table == tables - 1 && !db.Sql().commitBatch()) state.SkipWithError("commit failed");
    ++i;
  }
  db.Sql().commitBatch();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreBarBatched)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
