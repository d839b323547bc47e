// The options of the commands that write a table's history somewhere (export, mt4, w59, orv):
//   --from TIME  --to TIME   the first and last bar written (default: the table's first and last)
//   --minutes N              the bar length in minutes (default 1)
// TIME is local time as YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DDTHH:MM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qavix {

struct THistoryOptions {
  std::optional<std::int64_t> fromKey, toKey;  // minute keys
  std::int32_t minutes = 1;
  std::vector<std::string> rest;  // the words that are not these options, in order
  std::string error;
};

// The minute key of a TIME, or nullopt when it is not one.
std::optional<std::int64_t> ParseTimeOption(std::string_view text);
// Takes the options above out of `words`; `flags` are further options without a value that stay
// in `rest` (e.g. "--fresh"), every other word starting with "--" is an error.
THistoryOptions ParseHistoryOptions(const std::vector<std::string>& words,
                                    const std::vector<std::string>& flags = {},
                                    const std::vector<std::string>& valued = {});

}  // namespace qavix
