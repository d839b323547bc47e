// The streaming feed adapter (see stream_feed_adapter.h).
#include "adapters/streamfeed/stream_feed_adapter.h"

#include <algorithm>
#include <cstdint>

#include "feeds/model/feed_item.h"
#include "feeds/model/feed_registry.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {

using namespace platform::com;

namespace {
constexpr const char* kSection = "FrmDF_DF";
constexpr std::int32_t kHttpStream = 6;
// Dispatch ids of IClient, _IClientEvents and IQuote.
enum : DispId { kSymbols = 5, kConnectionMode = 7, kUsername = 8, kPassword = 9, kServer = 10,
                kPort = 11 };
enum : DispId { kEventNewQuote = 102, kEventNewMessage = 104, kEventError = 105 };
enum : DispId { kQuoteSymbol = 1, kQuoteElement = 4, kQuoteBid = 6, kQuoteBidSize = 7,
                kQuoteAsk = 8, kQuoteAskSize = 9, kQuoteTimestamp = 11 };

// Callers get a Variant instead of an HRESULT, so each converts it and brings its own default,
// such as 0 for a price that is not a float.
Variant Property(IDispatch* object, DispId id) {
  Variant v;
  getProperty(object, id, &v);
  return v;
}
}  // namespace

TStreamFeedAdapter::TStreamFeedAdapter(TFeedRegistry& registry, TickSink ticks)
    : registry_(registry), tickSink_(std::move(ticks)) {}

TStreamFeedAdapter::~TStreamFeedAdapter() {
  // The event sink's lambda holds a plain this, so events must be cut off before the adapter's
  // members go.
  if (point_) point_->Unadvise(cookie_);  // disconnects the control from the feed
}

// Creates the control once; later calls return at the first line. control_ is set only after
// creation, advise and InitNew have all succeeded, so after a failure the next Connect starts
// afresh.
bool TStreamFeedAdapter::EnsureControl() {
  if (control_) return true;
  IFeedHost& host = registry_.Host();
  Guid clsid;
  ComPtr<IDispatch> control;
  HRESULT hr = clsidFromString("Pavondo.Client", &clsid);
  if (succeeded(hr)) hr = createInstance(clsid, &control);
  if (failed(hr)) {
    clearErrorInfo();
    host.LogFailure(kSection, "Connect", 1,
                    "the stream feed library is not registered (qavix-regsvr libpavondo.so): " +
                        resultName(hr));
    return false;
  }
  // The argument's conversion is part of each condition: an event whose argument has the wrong
  // type is dropped without reaching a handler.
  auto sink = make<EventSink>([this](DispId id, Args a) {
    ComPtr<IDispatch> quote;
    ComString text;
    std::int32_t code = 0;
    if (id == kEventNewQuote && succeeded(a[0].toObject(&quote))) NewQuote(quote.get());
    else if (id == kEventError && succeeded(a[0].toInt32(&code))) Error(code);
    else if (id == kEventNewMessage && succeeded(a[0].toString(&text))) NewMessage(text.str());
  });
  hr = adviseDefault(control.get(), sink.get(), &cookie_, &point_);
  if (succeeded(hr)) hr = control.query<IPersistStreamInit>()->InitNew();
  if (failed(hr)) {
    host.LogFailure(kSection, "Connect", 2, "the stream feed control failed: " + resultName(hr));
    // InitNew can fail after the advise has succeeded, so the connection is undone here. Resetting
    // point_ keeps the destructor from unadvising it a second time.
    if (point_) point_->Unadvise(cookie_);
    point_.reset();
    return false;
  }
  control_ = control;
  return true;
}

// Needs control_ to be set: Connect gets here only after EnsureControl, and Disconnect tests the
// pointer first.
bool TStreamFeedAdapter::Put(DispId id, Variant value, const char* what) {
  HRESULT hr = putProperty(control_.get(), id, std::move(value));
  if (succeeded(hr)) return true;
  registry_.Host().LogFailure(kSection, "Connect", 3,
                              std::string(what) + " was refused: " + resultName(hr));
  return false;
}

// The library subscribes a symbol as its canonical text: blanks removed, ASCII letters upper-cased
// (ymh7 is subscribed, and quoted, as YMH7).
std::string TStreamFeedAdapter::Canonical(std::string_view symbol) {
  std::string out;
  // The arithmetic touches a to z alone, so the key does not depend on the C locale: "ym h7" gives
  // YMH7.
  for (char c : symbol)
    if (c != ' ') out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The item and the name map are set before the control is tried, so NewQuote can map and deliver
// quotes even when no control could be created. The item is kept by address and must outlive the
// quotes delivered to it.
void TStreamFeedAdapter::Connect(TFeedItem& item) {
  item_ = &item;
  setUpNames_.clear();
  // Several names can share one key: ymh7 and YMH7 both go under YMH7, and one quote then makes
  // ticks for each of them.
  for (const auto& s : item.Symbols)
    if (!s->FeedSymbol.empty()) setUpNames_[Canonical(s->FeedSymbol)].push_back(s->FeedSymbol);
  if (!EnsureControl()) {
    item.Connected = false;
    return;
  }
  std::string symbols, left;
  for (const auto& s : item.Symbols) {
    if (s->FeedSymbol.empty()) continue;
    if (s->FeedSymbol.find_first_of(" ,") != std::string::npos) {
      left += (left.empty() ? "" : " ") + s->FeedSymbol;
      continue;
    }
    symbols += (symbols.empty() ? "" : ",") + s->FeedSymbol;
  }
  if (!left.empty())
    registry_.Host().LogFailure(kSection, "Connect", 4,
                                "symbols with a blank or comma left out: " + left);
  // Parsed as 64 bits so that a large number is seen by the range test instead of wrapping into
  // it: 8080 stays, while 70000 or text that is no number becomes 0.
  auto port = platform::TryStrToInt64(item.Port);
  Put(kConnectionMode, Variant(kHttpStream), "the connection mode");
  Put(kPort, Variant(static_cast<std::int32_t>(port && *port >= 0 && *port <= 65535 ? *port : 0)),
      "the port");
  Put(kServer, Variant(item.Server), "the server");
  Put(kUsername, Variant(item.User), "the user name");
  Put(kPassword, Variant(item.Password), "the password");
  // The list goes last, when mode, port, server and login have already been put.
  Put(kSymbols, Variant(symbols), "the symbol list");
  item.Connected = true;
}

// The control and its event connection stay in place for the next Connect to reuse. control_ is
// null when no Connect managed to create it.
void TStreamFeedAdapter::Disconnect(TFeedItem& item) {
  if (control_) Put(kSymbols, Variant(""), "clearing the symbol list");
  item.Connected = false;
}

void TStreamFeedAdapter::StartAdvise(TFeedItem& item) { item.Advising = true; }
void TStreamFeedAdapter::StopAdvise(TFeedItem& item) { item.Advising = false; }

void TStreamFeedAdapter::NewQuote(IDispatch* quote) {
  if (!item_) return;
  ComString symbol, element;
  Property(quote, kQuoteSymbol).toString(&symbol);
  Property(quote, kQuoteElement).toString(&element);
  const std::string& e = element.str();
  if (e != "0" && e != "1" && e != "2") return;
  Variant time = Property(quote, kQuoteTimestamp);
  const Date* date = time.get<Date>();
  // The stamp counts days, with the time of day as the fraction: 46370.375 is 12/14/2026 09:00:00,
  // since 0.375 of a day is nine hours. A timestamp of another type counts as 0.
  double stamp = date ? date->days : 0;
  auto number = [&](DispId id) {
    Variant v = Property(quote, id);
    const float* f = v.get<float>();
    return f ? *f : 0.0f;
  };
  auto size = [&](DispId id) {
    std::int32_t n = 0;
    Property(quote, id).toInt32(&n);
    // The wire's sizes are unsigned 32-bit numbers that the quote object hands on as a signed
    // Long: one of 2^31 or more arrives negative. It is read back unsigned and, beyond what a
    // tick's volume holds, kept at the largest volume (the price still counts).
    const auto wire = static_cast<std::uint32_t>(n);
    // The minimum is taken while the number is still unsigned, so the cast back cannot turn
    // negative: -1294967296 is read as 3000000000 and becomes 2147483647, while 5 stays 5.
    return static_cast<std::int32_t>(std::min<std::uint32_t>(wire, INT32_MAX));
  };
  // Quotes come back under the canonical text; the ticks carry the names as set up.
  auto deliver = [&](const std::string& name) {
    if (e == "0" || e == "1")
      Deliver(name, e == "0" ? "M" : "A", number(kQuoteAsk), size(kQuoteAskSize), stamp);
    if (e == "0" || e == "2")
      Deliver(name, e == "0" ? "M" : "B", number(kQuoteBid), size(kQuoteBidSize), stamp);
  };
  // The quote's symbol is looked up as it came, without a call to Canonical, so the match relies
  // on the library quoting in canonical form.
  auto found = setUpNames_.find(symbol.str());
  if (found == setUpNames_.end()) {
    deliver(symbol.str());  // rejected by the feed item as not one of its symbols
    return;
  }
  for (const std::string& name : found->second) deliver(name);
}

// Fills the six texts of a tick in fixed order: name, side, price, size, date, time. ticks_ is
// overwritten by the next tick, so a sink that wants to keep one must copy it. item_ must be set,
// which NewQuote checks.
void TStreamFeedAdapter::Deliver(const std::string& symbol, const char* side, float price,
                                 std::int32_t size, double stamp) {
  const auto& locale = registry_.Host().Locale();
  ticks_[0] = symbol;
  ticks_[1] = side;
  // Widening the float shows the value it really holds: 1.24f comes out as 1.24000000953674.
  ticks_[2] = platform::FloatToStr(static_cast<double>(price), locale);
  ticks_[3] = std::to_string(size);
  ticks_[4] = platform::FormatDateTime(locale.shortDateFormat, stamp, locale);
  ticks_[5] = platform::FormatDateTime(locale.timeFormat, stamp, locale);
  // A sink takes the place of ReceiveQuote here, so the rejection trace below belongs to the path
  // without one.
  if (tickSink_) {
    tickSink_(*item_, ticks_);
  } else if (item_->ReceiveQuote(ticks_) == TFeedItem::TickResult::kRejected) {
    IFeedHost& host = registry_.Host();
    if (host.TraceEnabled()) host.Trace("DF: " + item_->LastError());
  }
}

void TStreamFeedAdapter::Error(std::int32_t code) {
  IFeedHost& host = registry_.Host();
  if (code >= 0 && code <= 2 && host.TraceEnabled()) host.Trace("Error " + std::to_string(code));
}

void TStreamFeedAdapter::NewMessage(const std::string& text) {
  registry_.Host().AskWarning(kSection, 101, text);
}

}  // namespace qavix
