// TFrmDF_TP: the TaiPan feed (connection type 6). It creates the TaiPan real-time server object,
// takes its data stream, registers the feed's symbols by their TaiPan symbol numbers (the
// feed-side symbol as decimal text) and turns the stream's events into ticks of the feed item:
// Bezahlt a trade ("M"), Brief an ask ("A"), Geld a bid ("B"); Status shows hint 102 + status of
// section FrmDF_TP.
//
// feeds/<code>/GUI.ini: [TAIPAN] CLSID=<class id or ProgID of the real-time server object>
//
// A server object that cannot be created, a stream that cannot be had, or a sink that cannot be
// connected is reported (error 101 or 102 of FrmDF_TP) and leaves the feed unconnected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "adapters/taipan/taipan_interfaces.h"
#include "feeds/model/feed_adapter.h"
#include "platform/com/connection_point.h"

namespace qavix {

class TFeedRegistry;
class TTaiPanRTLibIDataStreamEvents;

class TFrmDF_TP final : public IFeedAdapter {
 public:
  static constexpr std::int32_t kConnectionType = 6;
  // `showStatus` shows a hint number of section FrmDF_TP in red in the status bar.
  TFrmDF_TP(TFeedRegistry& registry, std::function<void(int hint)> showStatus);
  ~TFrmDF_TP() override;

  void Connect(TFeedItem& item) override;
  void Disconnect(TFeedItem& item) override;
  void StartAdvise(TFeedItem& item) override;
  void StopAdvise(TFeedItem& item) override;

  // The events of the data stream (called by the sink).
  void OnTick(const char* kind, std::int32_t symbolNumber, float price, float volume,
              double time);
  void OnStatus(std::int32_t status);

 private:
  bool ConnectSink(std::string* error);
  void DisconnectSink();

  TFeedRegistry& registry_;
  std::function<void(int)> showStatus_;
  TFeedItem* item_ = nullptr;
  platform::com::ComPtr<taipan::ITaiPanRealtime> server_;
  platform::com::ComPtr<taipan::IDataStream> stream_;
  platform::com::ComPtr<TTaiPanRTLibIDataStreamEvents> sink_;
  platform::com::ComPtr<platform::com::IConnectionPoint> point_;
  std::uint32_t cookie_ = 0;
  std::array<std::string, 6> tickList_;  // reused by every tick
};

}  // namespace qavix
