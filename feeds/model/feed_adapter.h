// IFeedAdapter: how a feed item reaches its source. One adapter serves one connection type (the
// CT of the feed's GUI.ini); adapters register with the feed registry. A connection type without
// an adapter reports error 101.
#pragma once

namespace qavix {

class TFeedItem;
class TFeedSymbol;

class IFeedAdapter {
 public:
  virtual ~IFeedAdapter() = default;
  // Connects; the adapter sets item.Connected when the source is reached.
  virtual void Connect(TFeedItem& item) = 0;
  virtual void Disconnect(TFeedItem& item) = 0;
  // False for a source that has no start and stop (the item then reports error 101).
  virtual bool CanAdvise() const { return true; }
  // Starts or stops the delivery of quotes; the adapter sets item.Advising.
  virtual void StartAdvise(TFeedItem& item) {}
  virtual void StopAdvise(TFeedItem& item) {}
  // The idle timer's poll of an end-of-day symbol.
  virtual void PollEndOfDay(TFeedItem& item, TFeedSymbol& symbol) {}
};

}  // namespace qavix
