// The data lock and the link epoch of Dravel's models (see model_props.h).
#include "tradecore/market/model_props.h"

#include <atomic>

namespace dravel {
namespace {
std::atomic<std::uint64_t> epoch{1};
}

std::recursive_mutex& DataLock() {
  static std::recursive_mutex lock;
  return lock;
}

void BumpDataEpoch() {
  epoch.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t DataEpoch() {
  return epoch.load(std::memory_order_relaxed);
}

}  // namespace dravel
