// The feed processor's settings file (see processor_settings.h).
#include "streamfeed/processor/processor_settings.h"

#include <cstdlib>

#include "platform/ini/ini_file.h"

namespace pavondo {

std::string DefaultProcessorSettingsPath() {
  // A variable set to an empty string counts as unset. A relative XDG_CONFIG_HOME is skipped as
  // well, and without HOME the path falls under /tmp.
  if (const char* p = std::getenv("PAVONDO_SETTINGS"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
    return std::string(x) + "/qavix/pavondo.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/qavix/pavondo.ini";
}

ProcessorSettings LoadProcessorSettings(const std::string& path, std::string* note) {
  ProcessorSettings settings;
  const platform::IniFile ini(path);
  // Reading the text first tells a missing key, which takes the default silently, from a refused
  // value, which leaves a note.
  const auto text = ini.readString("Store", "MaxSymbols");
  if (!text) return settings;
  // The fallback 0 lies below the accepted range, so it is refused just like a written 0 or a
  // negative number.
  const long long value = ini.readInteger("Store", "MaxSymbols", 0);
  if (value >= 1) {
    settings.maxSymbols = static_cast<std::size_t>(value);
  } else if (note) {
    *note = path + ": [Store] MaxSymbols=" + *text + " is not a whole number from 1 up; " +
            std::to_string(settings.maxSymbols) + " is used";
  }
  return settings;
}

std::optional<std::string> DroppedSymbolsLine(std::size_t maxSymbols, std::uint64_t dropped) {
  // Only a power of two shares no bit with its predecessor: 8 & 7 is 0 and gives a line, 6 & 5 is
  // 4 and gives none. Zero would pass that test too, so it is ruled out first.
  if (dropped == 0 || (dropped & (dropped - 1)) != 0) return std::nullopt;
  return "the quote store is full (" + std::to_string(maxSymbols) + " symbols, [Store] MaxSymbols); " +
         std::to_string(dropped) + " messages of new symbols dropped so far";
}

}  // namespace pavondo
