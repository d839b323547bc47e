// The model of the web feed editors (see web_editor.h).
#include "adapters/web/web_editor.h"

#include <filesystem>
#include <fstream>

#include "adapters/web/web_quote_feed.h"
#include "app/commons.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {

// The limits belong to the smaller class: 10000 bytes is 1, 10001 is 2, 50000 is still 2 and 50001
// is 3. The screen appends the number to a caption key, so a new class needs a caption too.
int TWebEditor::SizeClass(std::size_t bytes) {
  if (bytes <= 10000) return 1;
  return bytes <= 50000 ? 2 : 3;
}

int TWebEditor::SizeColour(int sizeClass) {
  // Red sits in the low byte, so 0x00FFFF is full red and green without blue.
  constexpr int kYellow = 0x00FFFF;
  return sizeClass == 1 ? kColourLime : sizeClass == 2 ? kYellow : kColourRed;
}

TWebEditor::TWebEditor(TCommons& commons, platform::EventLoop& loop, std::string home,
                       bool endOfDay, std::function<TDateTime()> now,
                       platform::net::HttpFetcher::Options options)
    : commons_(commons), loop_(loop), home_(std::move(home)), endOfDay_(endOfDay),
      now_(std::move(now)), options_(std::move(options)) {}

TWebEditor::~TWebEditor() = default;

// Opens the file anew at each call; its section names are the symbols.
std::vector<std::string> TWebEditor::Symbols() const {
  return platform::IniFile(home_ + "/feeds/" + (endOfDay_ ? "IN" : "WE") + "/symbols.ini")
      .sectionNames();
}

// Asks the feed's own class for the list, so a saved position means the same interval in editor
// and feed.
std::vector<int> TWebEditor::Intervals() const { return TWebQuoteFeed::UpdateIntervals(commons_); }

TWebSettings TWebEditor::Load(const std::string& symbol, bool* exists) const {
  *exists = false;
  auto path = WebSettingsPath(home_, symbol, endOfDay_);
  if (!path) return LoadWebSettings("", endOfDay_, nullptr);
  TWebSettings s = LoadWebSettings(*path, endOfDay_, exists);
  // Without a settings file the address field is to be empty, whatever LoadWebSettings filled in.
  if (!*exists) s.URL.clear();
  for (auto& [key, value] : s.Rules)
    if (value == "0") value.clear();  // a missing key or "none" shows as an empty field
  return s;
}

// `error` must not be null, `file` may be. The rules are written as given, so the caller has
// already put "0" for empty ones.
bool TWebEditor::Save(const std::string& symbol, const TWebSettings& settings,
                      std::string* error, std::string* file) const {
  auto path = WebSettingsPath(home_, symbol, endOfDay_);
  if (!path) {
    *error = TCommons::FormatMessage(
        commons_.GetErrorText(endOfDay_ ? "FrmWebQuotesEoD" : "FrmWebQuotes", 105), symbol);
    return false;
  }
  // Set before writing, so the caller knows the path even if the write fails.
  if (file) *file = *path;
  return SaveWebSettings(*path, endOfDay_, settings, error);
}

// Each kind of editor has its own file, so neither replaces the other's last page.
std::string TWebEditor::PageFile() const {
  return home_ + (endOfDay_ ? "/web/URL_EoD.txt" : "/web/URL.txt");
}

// Calls `done` once for every outcome, from the loop. A failed request leaves the page held before
// as it was.
void TWebEditor::Fetch(const std::string& url, std::function<void(const std::string&)> done) {
  if (!fetcher_) fetcher_ = std::make_unique<platform::net::HttpFetcher>(loop_, options_);
  busy_ = true;
  fetcher_->fetch(url, [this, done = std::move(done)](platform::net::FetchedPage&& page) {
    // Cleared before `done` runs, so a handler that asks Busy() gets false.
    busy_ = false;
    if (!page.result.ok()) {
      done(page.result.curlCode ? page.result.error
                                : "HTTP status " + std::to_string(page.result.status));
      return;
    }
    page_ = std::move(page.body);
    pageBytes_ = page.rawSize;
    // Must follow every change of page_, because Results and TestRule read the collapsed copy.
    collapsed_ = TCommons::CollapseBlanks(page_);
    std::error_code ec;
    // The error code is not looked at: if the directory is missing, the write below fails and
    // reports it.
    std::filesystem::create_directories(home_ + "/web", ec);
    std::string error;
    if (!platform::IniFile::writeFileAtomically(PageFile(), page_, &error)) {
      done(error);
      return;
    }
    done("");
  });
}

bool TWebEditor::LoadLastPage() {
  // The file must not replace a page already held or one on its way.
  if (HasPage() || busy_) return HasPage();
  std::ifstream in(PageFile(), std::ios::binary);
  if (!in) return false;
  page_.assign(std::istreambuf_iterator<char>(in), {});
  pageBytes_ = page_.size();
  collapsed_ = TCommons::CollapseBlanks(page_);
  return HasPage();
}

std::vector<std::vector<std::string>> TWebEditor::Results(const TWebRules& rules) const {
  const auto& locale = commons_.Locale();
  TWebRules filled = rules;
  for (auto& [key, value] : filled)
    if (value.empty()) value = "0";
  if (endOfDay_) {
    const TDailyBar bar = ReadDailyBar(collapsed_, filled, commons_);
    return {{platform::FloatToStr(bar.Open, locale)},  {platform::FloatToStr(bar.High, locale)},
            {platform::FloatToStr(bar.Low, locale)},   {platform::FloatToStr(bar.Close, locale)},
            {std::to_string(bar.Volume)}};
  }
  std::vector<std::vector<std::string>> rows(4, std::vector<std::string>(2));
  // Read once, so both sides work with the same moment.
  const TDateTime now = now_();
  // Column 0 is side A and column 1 side B, in the order of the rule fields on the screen.
  for (int c = 0; c < 2; ++c) {
    const TWebSide s = ReadWebSide(collapsed_, filled, c == 0 ? 'A' : 'B', commons_, now);
    rows[0][c] = s.Date;
    rows[1][c] = s.Time;
    rows[2][c] = platform::FloatToStr(s.Price, locale);
    rows[3][c] = std::to_string(s.Volume);
  }
  return rows;
}

std::string TWebEditor::TestRule(const TWebRules& rules, const std::string& key) const {
  auto it = rules.find(key);
  // A missing key and an empty field both count as "0", the form a left-out rule has in the
  // settings file.
  const std::string pattern = it == rules.end() || it->second.empty() ? "0" : it->second;
  return ExtractRule(collapsed_, pattern, true);
}

}  // namespace qavix
