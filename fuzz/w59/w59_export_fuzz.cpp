// Fuzz target of the Wave59 history export: any from and to keys, bar length and start-fresh
// choice, any alias file and any existing day file (Wave59 or another program may have left it)
// meet a table of three days of bars. Nothing may crash, write outside the data folder, or
// count a bar twice.
//
// Input: u8 flags (bit 0 start fresh), i16 from offset, i16 to offset (minutes from the first
// bar), u16 bar length, then the alias file text, a 0 byte, and the text of an existing price file
// of the first day.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/commons.h"
#include "fuzz/support/scratch_folder.h"
#include "outputs/w59/w59_writer.h"
#include "platform/locale/date_time.h"
#include "quotes/db/quote_database.h"

using namespace qavix;

namespace {

struct World {
  fuzz_support::ScratchFolder folder{"w59_export"};
  platform::TLocaleSettings locale = platform::TLocaleSettings::englishLike();
  std::unique_ptr<TQuoteDatabase> db;
  std::int64_t first = TCommons::MinuteKey(platform::EncodeDateTime(2026, 12, 1, 0, 0, 0));
  TW59Paths paths;
  long long rows = 0;

  World() {
    std::string error;
    db = TQuoteDatabase::OpenFile(":memory:", locale, &error);
    db->CreateSymbolTable("W");
    db->RefreshTables();
    for (std::int64_t k = 0; k < 3 * 24 * 60; k += 37, ++rows) {
      TQuote q;
      q.Minutes = static_cast<std::int32_t>(first + k);
      q.Open = q.High = q.Low = q.Close = 100 + k % 13;
      q.Volume = k;
      q.NewBar = true;
      db->StoreBar("W", q);
    }
    const std::string base = folder.path().string();
    paths.wave59Folder = base + "/w59/";
    paths.dataFolder = paths.wave59Folder + "data/";
    paths.settingsFile = base + "/w59.ini";
    paths.aliasFile = base + "/w59.ali";
  }
};

template <typename T>
T Take(std::string_view& in) {
  T value{};
  const std::size_t n = std::min(sizeof value, in.size());
  std::memcpy(&value, in.data(), n);
  in.remove_prefix(n);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto flags = Take<std::uint8_t>(in);
  const auto from = Take<std::int16_t>(in);  // within three weeks of the bars: each day costs files
  const auto to = Take<std::int16_t>(in);
  const auto length = Take<std::uint16_t>(in);
  const std::size_t cut = in.find('\0');
  const std::string_view aliasText = in.substr(0, cut);
  const std::string_view dayText = cut == std::string_view::npos ? "" : in.substr(cut + 1);

  std::error_code ec;
  std::filesystem::remove_all(world.paths.wave59Folder, ec);
  std::filesystem::create_directories(world.paths.dataFolder);
  std::ofstream(world.paths.aliasFile, std::ios::binary | std::ios::trunc) << aliasText;
  TW59Aliases aliases;
  aliases.Load(world.paths.aliasFile);
  const std::string table = "W";
  const std::string& symbol = aliases.SymbolOf(table);
  if (TW59Aliases::IsFolderName(symbol)) {
    std::filesystem::create_directories(world.paths.dataFolder + symbol, ec);
    std::ofstream(world.paths.dataFolder + symbol + "/20261201.txt", std::ios::binary) << dayText;
  }
  TW59ExportRequest request{"W", world.first + from, world.first + to, length,
                            (flags & 1) != 0};
  const TW59ExportResult result = ExportToW59(*world.db, world.paths, aliases, request);
  if (result.bars < 0 || result.dropped < 0 || result.bars > world.rows) __builtin_trap();
  // Nothing may land beside the data folder.
  for (const auto& entry : std::filesystem::directory_iterator(world.paths.wave59Folder))
    if (entry.path().filename() != "data") __builtin_trap();
  return 0;
}
