// The DDE client feed (connection type 1): conversations with the DDE servers of other programs,
// advise loops on their items, and the mapping of each advised value onto the bid/ask state of a
// feed symbol.
//
// feeds/<code>/GUI.ini [DEFAULT] (besides CT=1 and the keys of every feed):
//   DDES=<services, split at , / ; |>
//   DDET=<topics, split likewise; "Symbols": one topic per symbol (its feed-side symbol)>
//   DDEI=<items, split at ;; "Symbols": one item per symbol; an item with % is a template, % being
//        the feed-side symbol>
//   VT=<per value index, split at ;: the names of the sub-values of a value, split at , / | blank>
//   VS=<per value index, split at ;: the formats of those sub-values, split at ,>
//   VR=<T: the value index is the topic's position in DDET; I: the item's position in DDEI>
// feeds/feeds.ini [DDEDataTypes] DT=<the value types processed, in this order>
// Value types: Symbol, BidTime, AskTime, BidAskTime (format: h, m, s mark the digits),
// BidPrice, AskPrice, MidPrice (format "1.23"), BidDate, AskDate, BidAskDate (the receipt date
// is used). Sub-values of an advised value are separated by ';'.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/model/feed_registry.h"
#include "platform/dde/dde_manager.h"

namespace qavix {

// The DDE settings of one feed.
struct TDDEFeedConfig {
  std::vector<std::string> Services, Topics, Items;
  std::vector<std::string> ValueTypes;    // VT, one entry per value index
  std::vector<std::string> ValueFormats;  // VS, parallel to ValueTypes
  char Relation = 0;                      // 'T' or 'I'; anything else is refused
  std::vector<std::string> DataTypes;     // DT
  bool TopicSymbols = false, ItemSymbols = false, ItemTemplates = false;
  std::string VTText;
  // Values carry no time of their own: the time of receipt stands for it.
  bool StampOnReceipt() const {
    return VTText.find("BidTime") == std::string::npos &&
           VTText.find("AskTime") == std::string::npos;  // BidAskTime included
  }

  // Reads GUI.ini of the feed and DT of feeds.ini; false with `error` for settings that give no
  // value index (VR other than T or I).
  bool Load(const std::string& guiFile, const std::string& feedsIni, std::string* error);
};

// Applies one sub-value to the state of symbol code_symbol; false with `error` when the symbol
// is unknown or the text does not fit its format (nothing changes then).
bool ApplyDDEValue(TFeedItem& feed, std::string_view symbol, std::string_view name,
                   bool stampOnReceipt, std::string_view text, std::string_view format,
                   const std::string& vtText, std::string* error);

// Maps one advised value onto the feed's symbols. Problems (no value index, lists shorter than
// the value, unknown symbols) are logged through the feed host; the rest of the value still
// counts.
void DispatchDDEValues(TFeedItem& feed, const TDDEFeedConfig& config, std::string_view service,
                       std::string_view topic, std::string_view item, std::string_view value);

class TDDEFeed final : public IFeedAdapter {
 public:
  static constexpr std::int32_t kConnectionType = 1;
  // Takes over the manager's data and close notices.
  TDDEFeed(TFeedRegistry& registry, platform::dde::DdeManager& dde);
  ~TDDEFeed() override;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  // The DDE screen's test client: values of (service, topic, item) go to `sink` instead of a feed.
  using TestSink = std::function<void(const std::string& value)>;
  void SetTestClient(std::string service, std::string topic, std::string item, TestSink sink);
  platform::dde::DdeManager& Manager() { return dde_; }

  // The notification of advised data (the manager's data handler).
  void OnData(int handle, const std::string& service, const std::string& topic,
              const std::string& item, const std::string& value);

 private:
  struct Feed {
    TDDEFeedConfig config;
    std::vector<int> handles;  // conversations this feed opened
  };
  void OnClosed(int handle, const std::string& reason);
  void CloseAll(TFeedItem& item, Feed& feed);
  // Runs `action` for every advise loop of the feed: (handle, item).
  void ForEachAdvise(TFeedItem& item, Feed& feed,
                     const std::function<bool(int handle, const std::string& item)>& action);
  int HandleOf(const Feed& feed, std::string_view service, std::string_view topic) const;

  TFeedRegistry& registry_;
  platform::dde::DdeManager& dde_;
  std::map<std::string, Feed, std::less<>> feeds_;  // by feed code
  std::map<int, TFeedItem*> handles_;               // conversation -> the feed that opened it
  std::map<int, std::pair<std::string, std::string>> conversations_;  // handle -> service, topic
  std::string testService_, testTopic_, testItem_;
  TestSink testSink_;
};

}  // namespace qavix
