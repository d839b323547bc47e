// The feed adapters' test program (see test_feed_host.h).
#include "testing/feedhost/test_feed_host.h"

#include <chrono>
#include <stdexcept>

#include "platform/locale/date_time.h"

namespace testing_support {

TTestFeedHost::TTestFeedHost(const std::string& tag, const std::vector<std::string>& tables)
    : dir_(tag), home_(dir_.path().string()) {
  std::string error;
  db_ = qavix::TQuoteDatabase::Open(home_, locale_, &error);
  // The destructor does not run after a throw here, but the members built so far, such as the
  // temporary home, are still destroyed.
  if (!db_) throw std::runtime_error("db.db59: " + error);
  for (const auto& t : tables) db_->CreateSymbolTable(t);
  // Runs after the last table is created and before TableNames() fills the registry; keep that
  // order when adding tables.
  db_->RefreshTables();
  // The store gets a callback instead of a fixed time, so a test can change `now` later and the
  // store sees it on its next call.
  store_ = std::make_unique<qavix::TDatabaseBarStore>(*db_, [this] { return CorrectedNow(); });
  registry_ = std::make_unique<qavix::TFeedRegistry>(*this);
  registry_->SetTables(db_->TableNames());
}

TTestFeedHost::~TTestFeedHost() {
  // Done in the body, while the host is still whole: an adapter that calls back through IFeedHost
  // on its way out still reaches this class's overrides, the loop and the store.
  registry_.reset();  // adapters and items go before the database
}

void TTestFeedHost::WriteFeed(const std::string& code, const std::string& gui,
                              const std::string& symbols) {
  WriteFile(home_ + "/feeds/" + code + "/GUI.ini", gui);
  WriteFile(home_ + "/feeds/" + code + "/symbols.ini", symbols);
}

std::vector<std::string> TTestFeedHost::BarRows(const std::string& table) {
  std::vector<std::string> rows;
  db_->ForEachBar(table, 0, INT64_MAX, [&](const qavix::TBarRow& r) {
    // Prices are joined as text without number formatting, so tests compare the exact stored
    // digits: "5 1.10 1.20 1.00 1.15".
    rows.push_back(std::to_string(r.Minutes) + " " + r.Open + " " + r.High + " " + r.Low + " " +
                   r.Close);
    return true;
  });
  return rows;
}

bool TTestFeedHost::PumpUntil(const std::function<bool()>& done, int seconds) {
  return loop_.pumpUntil(done, std::chrono::seconds(seconds));
}

qavix::TDateTime TTestFeedHost::CorrectedNow() const {
  // A positive `now` stands still while the loop runs on real time; zero or less falls back to the
  // computer's clock.
  return now > 0 ? now : platform::LocalNow();
}

void TTestFeedHost::LogFailure(std::string_view, std::string_view, int, std::string_view text) {
  failures.emplace_back(text);
}

void TTestFeedHost::ShowError(std::string_view section, int number, std::string_view insert) {
  errors.push_back(std::string(section) + " " + std::to_string(number) + " " +
                   std::string(insert));
}

void TTestFeedHost::ShowStatus(std::string_view section, int number, std::string_view insert,
                               bool good) {
  statuses.push_back(std::string(section) + " " + std::to_string(number) + " " +
                     std::string(insert));
}

}  // namespace testing_support
