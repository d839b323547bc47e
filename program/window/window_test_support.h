// What the window program's tests share: reading a file whole, a lamp's state, the shipped DDE
// feed settings pointed at a service of the test's own (tests run side by side), start options.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/global.h"
#include "app/ui/frm_core.h"
#include "feeds/ui/frm_feeds.h"

namespace qavix::window_test {

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool Lit(QLabel* lamp) { return lamp->property("on").toBool(); }

// <home>/feeds/DDE/GUI.ini as shipped, with `service` in place of the shipped service.
inline void WriteDdeFeedSettings(const std::filesystem::path& home, const std::string& service) {
  std::string gui = ReadText(QAVIX_SOURCE_DIR "/share/qavix/feeds/DDE/GUI.ini");
  gui = std::regex_replace(gui, std::regex("\nDDES=QUOTES\n"), "\nDDES=" + service + "\n");
  std::filesystem::create_directories(home / "feeds/DDE");
  std::ofstream(home / "feeds/DDE/GUI.ini") << gui;
}

// The start options of a run on `home` with the shipped data files and the default locale.
inline TStartupOptions HomeOptions(const std::filesystem::path& home) {
  TStartupOptions options;
  options.home = home.string();
  options.shareDir = QAVIX_SOURCE_DIR "/share/qavix";
  options.locale = platform::TLocaleSettings{};
  return options;
}

// The real-time feed page with the DDE feed chosen, as a user clicks there; null when the page
// or the feed is missing.
inline TFrmFeeds* ShowDdeFeed(TFrmCore& core) {
  if (!core.ShowPage("FrmRTFeeds")) return nullptr;
  auto* feeds = core.findChild<TFrmFeeds*>("FrmRTFeeds");
  const auto found = feeds->FeedList()->findItems("DDE-Client", Qt::MatchExactly);
  if (found.size() != 1) return nullptr;
  feeds->FeedList()->setCurrentItem(found[0]);
  return feeds;
}

}  // namespace qavix::window_test
