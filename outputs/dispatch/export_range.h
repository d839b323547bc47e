// The checks of a client screen's history export before it runs: both dates set (else error 103
// of the screen), from before to (else 104), and a positive bar length.
#pragma once

#include <cstdint>
#include <string>

namespace qavix {

// 0 when the export may run; else the error number, or -1 with *error for a bad bar length.
inline int CheckExportRange(std::int64_t fromKey, std::int64_t toKey, std::int32_t barLength,
                            std::string* error) {
  if (fromKey <= 0 || toKey <= 0) return 103;
  if (fromKey >= toKey) return 104;
  if (barLength <= 0) {
    if (error) *error = "the bar length must be a positive number of minutes";
    return -1;
  }
  return 0;
}

}  // namespace qavix
