// The feed processor's settings file and the counted log line of a full quote store.
#include "streamfeed/processor/processor_settings.h"

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

namespace pavondo {
namespace {

// Writes small INI texts into a temporary directory, loads each one and checks both the symbol
// limit and whether a note was left. A missing limit falls back to the default silently, while an
// unusable value falls back with a note. The second test needs no file: it checks for which drop
// counts a log line is produced.
TEST(ProcessorSettings, MaxSymbolsFromTheFile) {
  testing_support::TempDir dir("pavondo_settings");
  struct Case {
    const char* file;  // nullptr: no file
    std::size_t expected;
    bool noted;
  };
  const Case cases[] = {
      {nullptr, MarketStore::kDefaultMaxSymbols, false},
      {"[Store]\n", MarketStore::kDefaultMaxSymbols, false},
      {"[Store]\nMaxSymbols=2000000\n", 2000000, false},
      {"[store]\nmaxsymbols = 7\n", 7, false},
      {"[Store]\nMaxSymbols=0\n", MarketStore::kDefaultMaxSymbols, true},
      {"[Store]\nMaxSymbols=-5\n", MarketStore::kDefaultMaxSymbols, true},
      {"[Store]\nMaxSymbols=many\n", MarketStore::kDefaultMaxSymbols, true},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "pavondo.ini";
    // One path serves each case, so a case without a file must not find what an earlier case
    // wrote.
    std::filesystem::remove(path);
    if (c.file) testing_support::WriteFile(path, c.file);
    std::string note;
    EXPECT_EQ(LoadProcessorSettings(path, &note).maxSymbols, c.expected) << (c.file ? c.file : "-");
    EXPECT_EQ(!note.empty(), c.noted) << note;
  }
}

TEST(ProcessorSettings, DroppedSymbolLinesAreCountedAndThinnedOut) {
  EXPECT_EQ(DroppedSymbolsLine(3, 1),
            "the quote store is full (3 symbols, [Store] MaxSymbols); 1 messages of new symbols "
            "dropped so far");
  int lines = 0;
  // Zero is part of the range and must give no line, since 1 to 512 already make up the ten.
  for (std::uint64_t n = 0; n <= 1000; ++n) lines += DroppedSymbolsLine(3, n).has_value();
  EXPECT_EQ(lines, 10) << "1, 2, 4 ... 512";
  EXPECT_TRUE(DroppedSymbolsLine(3, 1024));
  EXPECT_FALSE(DroppedSymbolsLine(3, 1025));
}

}  // namespace
}  // namespace pavondo
