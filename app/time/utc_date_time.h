// TUTCDateTime: the time service. At start it asks the time server once how far the local clock is
// off; then every second it keeps the corrected local date-time, its minute key and UTC, and tells
// its listeners (status bar clocks, the time server screen). Date-times are days since 1899-12-30
// with the time of day as fraction; minute keys come from local date-times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/time/sntp_client.h"
#include "app/time/wall_clock.h"
#include "app/time_source.h"
#include "platform/loop/event_loop.h"

namespace qavix {

class TUTCDateTime final : public ITimeSource {
 public:
  static constexpr std::int32_t kNoAnswer = -999999999;  // difference when no server answered
  static constexpr double kEpoch = 25569.0;              // 1970-01-01 00:00 as a date-time
  using TickListener = std::function<void(double correctedNow, double utcNow)>;

  explicit TUTCDateTime(platform::EventLoop& loop, const WallClock& wall = WallClock::system());

  // Queries `server` (the [SNTP] TimeServer value) once, pumping the loop until the answer or the
  // time-out, captures the zone bias and computes the first tick.
  void Initialise(const std::string& server,
                  platform::Duration timeout = SntpClient::kDefaultTimeout);
  // The same without waiting: `done` runs on the loop thread once the query is over.
  void BeginInitialise(const std::string& server, platform::Duration timeout,
                       std::function<void()> done);
  // The one-second tick: corrected now, minute key, UTC now; then every listener.
  void Tick();
  void AddTickListener(TickListener listener) { listeners_.push_back(std::move(listener)); }

  bool Synchronised() const override { return synchronised_; }
  int Direction() const { return direction_; }
  int Difference() const override { return difference_; }
  const std::string& Server() const { return server_; }
  const std::string& QueryError() const { return queryError_; }
  double CorrectedNow() const override { return correctedNow_; }
  std::int64_t CurrentMinuteKey() const override { return currentMinuteKey_; }
  double UtcNow() const override { return utcNow_; }
  double Epoch() const { return kEpoch; }
  std::int32_t ZoneBias() const { return zoneBias_; }

  // Seconds to add to local time to get UTC, for the system time zone at `at`.
  static std::int32_t ZoneBiasAt(WallTime at);
  // The local date-time of a wall-clock instant (system time zone).
  static double LocalDateTime(WallTime at);

 private:
  void ApplyAnswer(const SntpResult& result);

  platform::EventLoop& loop_;
  const WallClock& wall_;
  std::unique_ptr<SntpClient> sntp_;
  std::vector<TickListener> listeners_;
  bool synchronised_ = false;
  int direction_ = 0;
  std::int32_t difference_ = kNoAnswer;
  std::string server_;
  std::string queryError_;
  double correctedNow_ = 0;
  std::int64_t currentMinuteKey_ = 0;
  double utcNow_ = 0;
  std::int32_t zoneBias_ = 0;
};

}  // namespace qavix
