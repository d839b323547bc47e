// Settings of the feed processor of a process, read once when the processor is made:
// $PAVONDO_SETTINGS when set, else $XDG_CONFIG_HOME/qavix/pavondo.ini, else
// ~/.config/qavix/pavondo.ini.
//
//   [Store]
//   MaxSymbols=250000   ; symbols the quote store keeps at most; further new symbols are dropped
//
// A missing file or key takes the default; a value that is not a whole number from 1 up takes the
// default too, with a note for the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "streamfeed/messages/market_store.h"

namespace pavondo {

struct ProcessorSettings {
  std::size_t maxSymbols = MarketStore::kDefaultMaxSymbols;
};

std::string DefaultProcessorSettingsPath();
// `note` (optional) receives a log line when a value was refused.
ProcessorSettings LoadProcessorSettings(const std::string& path, std::string* note = nullptr);

// The log line for the `dropped`-th message of a new symbol refused by a full store, or nothing:
// lines come at the 1st, 2nd, 4th, 8th ... drop, so a flood costs a few lines.
std::optional<std::string> DroppedSymbolsLine(std::size_t maxSymbols, std::uint64_t dropped);

}  // namespace pavondo
