// Tick delivery, fetching, failure reports and traces shared by the web feeds.
#include "adapters/web/web_delivery.h"

#include <array>
#include <chrono>

#include "app/commons.h"
#include "feeds/model/feed_registry.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {

// Keeps the options for later, since the fetcher is built from them in the first Fetch.
TWebFeedBase::TWebFeedBase(TFeedRegistry& registry, TCommons& commons, std::string sender,
                           platform::net::HttpFetcher::Options options)
    : registry_(registry), commons_(commons), sender_(std::move(sender)),
      options_(std::move(options)) {}

TWebFeedBase::~TWebFeedBase() = default;

// The feed item takes a tick as six texts in a fixed order: symbol, side, price, volume, date,
// time. The price is written in the program's locale, so with a decimal comma 1.0852 becomes
// "1,0852".
bool TWebFeedBase::SendTick(TFeedItem& item, std::string_view symbol, std::string_view side,
                            double price, std::int64_t volume, const std::string& date,
                            const std::string& time) {
  const std::array<std::string, 6> tick{std::string(symbol), std::string(side),
                                        platform::FloatToStr(price, commons_.Locale()),
                                        std::to_string(volume), date, time};
  // Any result other than kRejected counts as accepted and adds to Ticks.
  if (item.ReceiveQuote(std::span<const std::string>(tick)) !=
      TFeedItem::TickResult::kRejected) {
    ++stats_.Ticks;
    return true;
  }
  registry_.Host().LogFailure(sender_, "ReceiveQuote", 1, item.LastError());
  return false;
}

// The day's volume travels with the close alone, so it is not counted four times. A rejected tick
// is logged by SendTick and does not hold back the ones after it.
void TWebFeedBase::SendDailyBar(TFeedItem& item, std::string_view symbol, const TDailyBar& bar,
                                const std::string& date, const std::string& time) {
  SendTick(item, symbol, "M", bar.Open, 0, date, time);
  SendTick(item, symbol, "M", bar.High, 0, date, time);
  SendTick(item, symbol, "M", bar.Low, 0, date, time);
  SendTick(item, symbol, "M", bar.Close, bar.Volume, date, time);
}

void TWebFeedBase::Fetch(const std::string& url, const std::string& symbolKey,
                         platform::net::HttpFetcher::Handler onDone) {
  if (!fetcher_)
    fetcher_ = std::make_unique<platform::net::HttpFetcher>(registry_.Host().Loop(), options_);
  ++stats_.Requests;
  fetcher_->fetch(
      url,
      [this, onDone = std::move(onDone)](platform::net::FetchedPage&& page) {
        // The clock covers the handling of the reply, not the wait for the network, as this is the
        // time the loop is held.
        const auto start = std::chrono::steady_clock::now();
        ++stats_.Replies;
        // Counted before onDone, which takes the page over; its result must not be read
        // afterwards.
        if (!page.result.ok()) ++stats_.Failures;
        onDone(std::move(page));
        const std::int64_t ns = (std::chrono::steady_clock::now() - start).count();
        if (ns > stats_.LongestReplyNs) stats_.LongestReplyNs = ns;
      },
      symbolKey);
}

void TWebFeedBase::ReportFailure(std::string_view operation, std::string_view name,
                                 const platform::net::HttpResult& result) {
  std::string text = std::string(name) + ": ";
  // A curl code other than 0 means the transfer itself failed and curl's text tells why. Otherwise
  // the server did answer, and its status is the reason, as in "HTTP status 404".
  if (result.curlCode != 0)
    text += result.error;
  else
    text += "HTTP status " + std::to_string(result.status);
  commons_.LogError(sender_, operation, text, 1);
}

// Does nothing while the host's trace is off. Tracing() lets a caller find that out before it
// builds a costly line.
void TWebFeedBase::Trace(std::string_view line) {
  if (Tracing()) registry_.Host().Trace(line);
}

bool TWebFeedBase::Tracing() const { return registry_.Host().TraceEnabled(); }

// Uses the program's short date format, so the text suits the date field of SendTick.
std::string TWebFeedBase::DateText(TDateTime dt) const {
  const auto& l = commons_.Locale();
  return platform::FormatDateTime(l.shortDateFormat, dt, l);
}

std::string TWebFeedBase::TimeText(TDateTime dt) const {
  const auto& l = commons_.Locale();
  return platform::FormatDateTime(l.timeFormat, dt, l);
}

std::string TWebFeedBase::DateTimeText(TDateTime dt) const {
  return commons_.LocaleDateTimeText(dt);
}

}  // namespace qavix
