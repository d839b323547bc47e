// TFeedSession: the feeds that were connected and started when the program ended connect and
// start again at the next start.
//
// init/global.ini:  [Start] RESTOREFEEDS=1   ; 0: every feed stays disconnected at start
// init/session.ini (written at program end, read at start):
//   [RT]  <code>=<1 connected | 2 connected and started>   ; real-time feeds
//   [EoD] <code>=<1 | 2>                                   ; end-of-day feeds
//
// A feed that is not connected after its try is tried again after the growing pause of its
// [RECONNECT] settings (adapters/link/reconnect.h), as the broker feeds reconnect by themselves;
// while tries are pending, the feeds' error messages go to the status bar instead of boxes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapters/link/reconnect.h"
#include "feeds/model/feed_registry.h"

namespace qavix {

class TFeedSession {
 public:
  // `quiet(true)` while tries are pending, `quiet(false)` once they are over (may be empty).
  TFeedSession(TFeedRegistry& registry, std::function<void(bool)> quiet = {});
  TFeedSession(const TFeedSession&) = delete;
  TFeedSession& operator=(const TFeedSession&) = delete;

  std::string SessionFile() const;
  // [Start] RESTOREFEEDS of init/global.ini, on when missing.
  bool RestoreEnabled() const;
  // Writes which feeds are connected and started now; false with *error when it cannot.
  bool Save(std::string* error = nullptr) const;
  // Connects the saved feeds and starts those saved as started; returns how many it tries.
  int Restore();
  // Feeds still waiting for their connection.
  int Pending() const;

 private:
  struct TTry {
    std::string code;
    bool endOfDay = false;
    bool start = false;
    bool done = false;
    TReconnectTimer timer;
    TReconnectSettings settings;
    explicit TTry(platform::EventLoop& loop) : timer(loop) {}
  };
  void Attempt(TTry& t);
  // The feed is connected: start it when wanted, and the try is over.
  void Finish(TTry& t, TFeedItem& item);
  void UpdateQuiet();
  void SetQuiet(bool on);

  TFeedRegistry& registry_;
  std::function<void(bool)> quiet_;
  std::vector<std::unique_ptr<TTry>> tries_;
  bool listening_ = false;
  bool quietOn_ = false;
  // The registry keeps its state listeners as long as it lives, which may be longer than this
  // object (adapters report their last disconnects while the program ends): the listener only
  // acts while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qavix
