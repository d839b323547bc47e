// TFeedRegistry: the feed items and table items of the program, the adapters by connection
// type, and the operations across them (quote grid, storing the current bars).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/model/feed_adapter.h"
#include "feeds/model/feed_host.h"
#include "feeds/model/feed_item.h"
#include "feeds/model/spreads.h"
#include "feeds/model/table_item.h"

namespace qavix {

class TFeedRegistry {
 public:
  explicit TFeedRegistry(IFeedHost& host) : host_(host) {}
  TFeedRegistry(const TFeedRegistry&) = delete;
  TFeedRegistry& operator=(const TFeedRegistry&) = delete;

  IFeedHost& Host() { return host_; }

  // The table names list changed: tables that remain keep their items (and current bars), new
  // ones get items, removed ones are dropped and no feed symbol refers to them any more; the
  // spreads are built again.
  void SetTables(const std::vector<std::string>& names);
  TTableItem* Table(std::string_view name);
  const std::vector<std::unique_ptr<TTableItem>>& Tables() const { return tables_; }

  void RegisterAdapter(std::int32_t connectionType, IFeedAdapter* adapter);
  IFeedAdapter* Adapter(std::int32_t connectionType) const;

  // The item of a feed code, created (with its settings and idle timer) when missing.
  TFeedItem& CreateFeedItem(const std::string& code, bool endOfDay);
  TFeedItem* FeedItem(std::string_view code);
  const std::vector<std::unique_ptr<TFeedItem>>& FeedItems() const { return feeds_; }

  // One grid row per symbol of every advising feed; fills the feeds' symbol maps.
  void RebuildQuoteGrid();
  // Stores the current bars of the tables fed by `feed` (every table when null), so that the
  // last minute of a run is kept; a stored bar is afterwards updated, never inserted twice.
  void StoreCurrentBars(const TFeedItem* feed = nullptr);
  void SendToOutputs(TTableItem& table);
  // True when the periodic checks (idle checks, end-of-period sends) have nothing left to do until
  // the next tick: every symbol that feeds a table is idle, no end-of-day symbol has an adapter to
  // poll, and every finished end-of-period bar is sent. Firing them more often changes nothing.
  bool TimersSettled() const;

  TSpreads& Spreads() { return spreads_; }
  // True while any feed item is connected.
  bool AnyConnected() const;

  // Opens the settings editor of a feed code (a screen of its adapter), for the feed screens'
  // editor button; registered by the code that owns that screen.
  using EditorHook = std::function<void()>;
  void RegisterEditor(const std::string& code, EditorHook open) { editors_[code] = std::move(open); }
  const EditorHook* Editor(std::string_view code) const {
    auto it = editors_.find(code);
    return it == editors_.end() || !it->second ? nullptr : &it->second;
  }

  // Adapters that change a feed's connected or advising flag by themselves (a connection made or
  // lost later) report it here; screens listen to show the flags.
  using TStateListener = std::function<void(TFeedItem&)>;
  void AddStateListener(TStateListener listener) { stateListeners_.push_back(std::move(listener)); }
  void FeedStateChanged(TFeedItem& item) {
    item.MarkStale();
    for (auto& l : stateListeners_) l(item);
  }

  std::string FeedsFolder() const { return host_.HomeFolder() + "/feeds"; }

 private:
  IFeedHost& host_;
  std::vector<std::unique_ptr<TTableItem>> tables_;
  std::map<std::string, TTableItem*, std::less<>> tableIndex_;
  std::map<std::int32_t, IFeedAdapter*> adapters_;
  std::vector<std::unique_ptr<TFeedItem>> feeds_;
  std::map<std::string, EditorHook, std::less<>> editors_;
  TSpreads spreads_{*this};
  std::vector<TStateListener> stateListeners_;
};

}  // namespace qavix
