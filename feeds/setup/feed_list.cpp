// The feed list of feeds.ini (see feed_list.h).
#include "feeds/setup/feed_list.h"

#include "platform/ini/ini_file.h"

namespace qavix {

// Reads one section of feeds.ini into entries in the order the section yields them, skipping empty
// codes and showing the code where no name is given.
std::vector<TFeedEntry> ReadFeedList(const std::string& feedsFolder, bool endOfDay) {
  std::vector<TFeedEntry> feeds;
  platform::IniFile ini(feedsFolder + "/feeds.ini");
  for (auto& [code, display] : ini.sectionValues(endOfDay ? "EODFEEDS" : "RTFEEDS"))
    if (!code.empty()) feeds.push_back({code, display.empty() ? code : display, endOfDay});
  return feeds;
}

}  // namespace qavix
