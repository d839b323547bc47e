// TWebEditor: the model of the two editor screens of the web scraping feeds (real-time WE and
// end-of-day IN). The user picks a symbol of the feed, types a page address and the rules, fetches
// the page (kept in web/URL.txt or web/URL_EoD.txt below the home), tries every rule or one rule
// on it, and loads or saves the symbol's settings file. No Qt: the screens are thin views on it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/web/web_extract.h"
#include "adapters/web/web_settings.h"
#include "platform/net/http_fetcher.h"

namespace qavix {

class TCommons;

class TWebEditor {
 public:
  // How big a fetched page is: 1 up to 10000 bytes, 2 up to 50000, 3 above.
  static int SizeClass(std::size_t bytes);
  static int SizeColour(int sizeClass);  // lime, yellow, red (0x00BBGGRR)

  // `now`: the corrected local date-time (for the date "SYSTEM").
  TWebEditor(TCommons& commons, platform::EventLoop& loop, std::string home, bool endOfDay,
             std::function<TDateTime()> now, platform::net::HttpFetcher::Options options = {});
  ~TWebEditor();

  bool EndOfDay() const { return endOfDay_; }
  // The section names of feeds/WE/symbols.ini (IN for end-of-day).
  std::vector<std::string> Symbols() const;
  // The update interval list in seconds (real-time).
  std::vector<int> Intervals() const;

  // The symbol's settings file; a file that does not exist gives empty fields and exists = false
  // (the screen then selects the third interval). A sample or unit of "0" shows as empty.
  TWebSettings Load(const std::string& symbol, bool* exists) const;
  // False with `error` when the symbol cannot name a file or the file cannot be written.
  // `file` (when given) is told the settings file written.
  bool Save(const std::string& symbol, const TWebSettings& settings, std::string* error,
            std::string* file = nullptr) const;

  // Fetches the address off the main thread; `done` runs on the loop with "" or the failure.
  // The page is written to web/URL.txt (web/URL_EoD.txt) and kept for the rule tests.
  void Fetch(const std::string& url, std::function<void(const std::string& error)> done);
  bool Busy() const { return busy_; }
  // Takes up the page fetched last time (web/URL.txt), when there is one and no page yet.
  bool LoadLastPage();
  const std::string& PageText() const { return page_; }
  std::size_t PageBytes() const { return pageBytes_; }
  bool HasPage() const { return !collapsed_.empty(); }
  std::string PageFile() const;

  // Every rule on the kept page. Real-time: rows Date, Time, Price, Volume; columns Ask, Bid.
  // End-of-day: Open, High, Low, Close, Volume in one column.
  std::vector<std::vector<std::string>> Results(const TWebRules& rules) const;
  // One rule (a key of the rules map) on the kept page: the value it reads.
  std::string TestRule(const TWebRules& rules, const std::string& key) const;

 private:
  TCommons& commons_;
  platform::EventLoop& loop_;
  const std::string home_;
  const bool endOfDay_;
  std::function<TDateTime()> now_;
  platform::net::HttpFetcher::Options options_;
  std::unique_ptr<platform::net::HttpFetcher> fetcher_;
  bool busy_ = false;
  std::string page_;       // as fetched (UTF-8)
  std::string collapsed_;  // blanks collapsed, what the rules read
  std::size_t pageBytes_ = 0;
};

}  // namespace qavix
