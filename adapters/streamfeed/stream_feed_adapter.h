// TStreamFeedAdapter: the DF feed (connection type 4). It hosts one Client control of the stream
// feed library, created by ProgID "Pavondo.Client" on the main thread as a plain object (advise,
// InitNew, then the properties), configures it from the feed item's login settings and symbols,
// and turns each NewQuote event into ticks for the feed item:
//   element "0": a mid tick from the ask, then one from the bid; "1": an ask tick; "2": a bid
//   tick; other elements nothing. Prices are the quote's 4-byte floats in the general format.
// Error events are traced ("Error 0" to "Error 2"); raw messages (never asked for) are shown as
// warning 101 of FrmDF_DF. Symbols holding a blank or a comma cannot pass the library's list and
// are left out with a logged failure. The library subscribes and quotes a symbol in its canonical
// form (blanks removed, ASCII letters upper-cased): a quote of YMH7 reaches every symbol set up
// as ymh7 or YMH7. Sizes of 2^31 and more are kept at 2^31-1.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/model/feed_adapter.h"
#include "platform/com/com.h"

namespace qavix {

class TFeedRegistry;

class TStreamFeedAdapter final : public IFeedAdapter {
 public:
  static constexpr std::int32_t kConnectionType = 4;

  // Where tick lists go: the feed item's ReceiveQuote (tests look at them on the way).
  using TickSink = std::function<void(TFeedItem& item, const std::array<std::string, 6>& ticks)>;

  explicit TStreamFeedAdapter(TFeedRegistry& registry, TickSink ticks = nullptr);
  ~TStreamFeedAdapter() override;
  TStreamFeedAdapter(const TStreamFeedAdapter&) = delete;
  TStreamFeedAdapter& operator=(const TStreamFeedAdapter&) = delete;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  // Quotes flow from connect to disconnect; start and stop only mark the item.
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  // The event handlers (public for tests that drive them with their own quote objects).
  void NewQuote(platform::com::IDispatch* quote);
  void Error(std::int32_t code);
  void NewMessage(const std::string& text);
  static std::string Canonical(std::string_view symbol);

 private:
  bool EnsureControl();
  bool Put(platform::com::DispId id, platform::com::Variant value, const char* what);
  void Deliver(const std::string& symbol, const char* side, float price, std::int32_t size,
               double stamp);

  TFeedRegistry& registry_;
  TickSink tickSink_;
  TFeedItem* item_ = nullptr;
  platform::com::ComPtr<platform::com::IDispatch> control_;
  platform::com::ComPtr<platform::com::IConnectionPoint> point_;
  std::uint32_t cookie_ = 0;
  std::array<std::string, 6> ticks_;  // reused
  std::map<std::string, std::vector<std::string>, std::less<>> setUpNames_;  // by canonical text
};

}  // namespace qavix
