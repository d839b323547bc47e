// THistory: the candle cache of every instrument of a session, by collection index, twelve
// interval lists each (candles.h). Prices fold in on the trading core's poll thread; the history
// text is made on the client's thread.
//
// GetHistory's text:
//   <Candles instrument="0" interval="5">\r\n <Candle .../>\r\n ... </Candles>
//   <TicksList instrument="0">\r\n <Tick .../>\r\n ... </TicksList>
//   <error code="23" message="..." />      (on any failure; code 1 when it carries none)
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tradeapi/history/candles.h"

namespace kestrix {

inline constexpr int kInvalidHistoryDepth = 16;
inline constexpr int kInvalidInterval = 23;
inline constexpr std::int32_t kMaxHistoryDepth = 5000;

class THistory {
 public:
  // instrument index, interval, isNewCandle: a candle started or updated while subscribed.
  using TCandleEvent = std::function<void(int instrument, int interval, bool isNewCandle)>;
  // Asks the server for `count` entries of an instrument and interval; the reply or nullopt.
  using TFetch = std::function<std::optional<std::string>(int instrument, int interval, int count)>;

  // `capacity`: the history cache limit (0: unlimited).
  THistory(int instruments, std::int32_t capacity);

  void SetCandleEvent(TCandleEvent event) { event_ = std::move(event); }
  int InstrumentCount() const { return static_cast<int>(lists_.size()); }
  // The list of an instrument and interval, or null.
  TCandles* Candles(int instrument, int interval);

  void Update(int instrument, TDateTime t, float bid, float ask);
  // Loads the open-candles reply: the root must be Candles; every child with `instr` (collection
  // index) and `inter` (interval) replaces that list by its one candle. `spread(instrument)` is
  // the ask - bid of an instrument now (for candles of the old form).
  bool LoadOpenCandles(std::string_view xml, const std::function<double(int)>& spread,
                       std::string* error);
  bool Loaded() const { return loaded_; }

  std::string GetHistory(int instrument, int interval, bool ask, std::int32_t count,
                         const platform::TLocaleSettings& locale, const TFetch& fetch,
                         double spread);

  void SetSubscription(int instrument, int interval, bool on);
  bool Subscription(int instrument, int interval);
  // Empties every list (at logout).
  void Stop();

 private:
  std::vector<std::array<std::unique_ptr<TCandles>, kSlotCount>> lists_;
  std::mutex lock_;  // price updates
  TCandleEvent event_;
  bool loaded_ = false;
};

// "<error code=\"..\" message=\"..\" />", the message escaped for an attribute.
std::string HistoryError(int code, std::string_view message);

}  // namespace kestrix
