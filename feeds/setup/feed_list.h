// The feeds the program offers, from feeds/feeds.ini: [RTFEEDS] and [EODFEEDS], one
// "code=display name" line per feed. The run's language file may name them in its language:
// [FeedNames] <code>=<name>.
#pragma once

#include <string>
#include <vector>

namespace qavix {

struct TFeedEntry {
  std::string Code;
  std::string Display;
  bool EndOfDay = false;
};

std::vector<TFeedEntry> ReadFeedList(const std::string& feedsFolder, bool endOfDay,
                                     const std::string& languageFile = {});

}  // namespace qavix
