// Fuzzes the MT4 writer with whatever a history file may hold (a file of another program, a torn
// write, random bytes): the continuation time is read without trouble; a write either succeeds
// and leaves a valid history (148-byte header of version 400, whole 44-byte records), or is
// refused and leaves the file exactly as it was. The same bytes are also read as a bar line.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/support/scratch_folder.h"
#include "outputs/mt4/mt4_export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz_support::ScratchFolder folder("mt4");
  const auto& dir = folder.path();
  const auto file = dir / "X1.hst";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  qavix::TMT4HistoryWriter writer;
  (void)writer.LastBarTime(dir.string(), "X", 1);
  qavix::TCompressedQuote bar;
  bar.Symbol = "X";
  bar.Compression = 1;
  bar.TargetFolder = dir.string();
  bar.LastTick = 46000.5;  // 9 December 2025, 12:00
  bar.PeriodEnd = 29421360;  // its minute key
  bar.Open = bar.High = bar.Low = bar.Close = 1;
  const auto length = [&] { return std::filesystem::file_size(file); };
  if (!writer.WriteBar(bar)) {
    std::string kept(length(), '\0');
    std::ifstream(file, std::ios::binary).read(kept.data(), static_cast<std::streamsize>(kept.size()));
    if (kept.size() != size || std::memcmp(kept.data(), data, size) != 0) __builtin_trap();
  } else {
    if (length() < 148 + 44 || (length() - 148) % 44 != 0) __builtin_trap();
    std::int32_t version = 0;
    std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(&version), 4);
    if (version != 400) __builtin_trap();
  }
  static const auto locale = platform::TLocaleSettings::germanLike();
  (void)qavix::ReadBarLine(std::string_view(reinterpret_cast<const char*>(data), size), locale, bar);
  return 0;
}
