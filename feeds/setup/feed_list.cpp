// The feed list of feeds.ini (see feed_list.h).
#include "feeds/setup/feed_list.h"

#include "platform/ini/ini_file.h"

namespace qavix {

// Turns one section of feeds.ini, chosen by endOfDay, into feed entries in the order the section
// yields them; a name from the language file wins over the display text, and a feed with neither
// shows its code.
std::vector<TFeedEntry> ReadFeedList(const std::string& feedsFolder, bool endOfDay,
                                     const std::string& languageFile) {
  std::vector<TFeedEntry> feeds;
  platform::IniFile ini(feedsFolder + "/feeds.ini");
  const platform::IniFile language(languageFile);
  for (auto& [code, display] : ini.sectionValues(endOfDay ? "EODFEEDS" : "RTFEEDS")) {
    if (code.empty()) continue;
    std::string name = languageFile.empty() ? "" : language.readString("FeedNames", code, "");
    if (name.empty()) name = display.empty() ? code : display;
    feeds.push_back({code, std::move(name), endOfDay});
  }
  return feeds;
}

}  // namespace qavix
