// The queue between Dravel's threads and the client's thread: handlers of Dravel's events only
// push items here; the API object's 50 ms timer on the client's thread takes them one at a time
// and raises the client's events. Any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kestrix {

// Kinds of items: those of the client's events, and two that the timer handles itself.
enum TEventKind : std::int32_t {
  kEvNewServerMessage = 1, kEvOrderChange = 2, kEvPositionChange = 3, kEvInstrumentChange = 4,
  kEvInstrumentsChange = 5, kEvAccountChange = 6, kEvAccountsChange = 7, kEvOrdersChange = 8,
  kEvPositionsChange = 9, kEvConnectionLost = 10, kEvChangesStart = 11, kEvChangesComplete = 12,
  kEvInstrumentChangeEx = 14, kEvCandleUpdated = 15,
  kEvLostConnection = 100,  // a container lost the connection: log out on the client's thread
  kEvSettingChange = 101,   // a setting changed: text = name, text2 = new value
};

struct TEventItem {
  std::int32_t kind = 0;
  std::string text, text2;
  std::int32_t value = 0;
  bool flag = false;
  double bid = 0, ask = 0, time = 0;
};

class TThreadQueue {
 public:
  void Push(TEventItem item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  std::optional<TEventItem> Pop() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    TEventItem item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  std::size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool Empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<TEventItem> items_;
};

}  // namespace kestrix
