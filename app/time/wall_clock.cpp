/*
 * Provides the one shared clock that reads the system time, built on first use.
 */
#include "app/time/wall_clock.h"

namespace qavix {

namespace {
class SystemWallClock final : public WallClock {
 public:
  WallTime now() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

const WallClock& WallClock::system() {
  static const SystemWallClock clock;
  return clock;
}

}  // namespace qavix
