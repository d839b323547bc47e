// TFeedScreenModel: the real-time or end-of-day feed screen. Shows one feed of feeds.ini at a time
// (its symbol grid from GUI.ini and symbols.ini, its login fields), connects and starts the feed
// item of that code, writes changed login fields back (the password only sealed; it is never read
// back into the screen), and writes resized grid columns back.
#pragma once

#include <string>
#include <vector>

#include "feeds/setup/feed_files.h"
#include "feeds/setup/feed_list.h"

namespace qavix {

class TCommons;
class TFeedItem;
class TFeedRegistry;

class TFeedScreenModel {
 public:
  // The six login fields of [LOGIN] / [DEFAULT], in screen order.
  static const std::vector<std::string>& LoginKeys();  // U P S H PT I

  TFeedScreenModel(TCommons& commons, TFeedRegistry& registry, bool endOfDay);
  const char* Section() const { return endOfDay_ ? "FrmEoDFeeds" : "FrmRTFeeds"; }

  void Load();  // re-reads the feed list
  const std::vector<TFeedEntry>& Feeds() const { return feeds_; }
  // Shows feed `index`: grid, login fields. False for an index out of range.
  bool Show(int index);
  int Current() const { return current_; }
  const TFeedEntry* Feed() const;

  bool HasGrid() const { return hasGrid_; }
  const std::vector<TFeedColumn>& Columns() const { return columns_; }
  std::string ColumnCaption(int column) const;
  // One row per symbol section: the display texts of the columns.
  const std::vector<std::vector<std::string>>& Rows() const { return rows_; }

  bool LoginVisible(const std::string& key) const;
  // The stored value of a login field; for the password only whether one is stored ("" or "*").
  std::string LoginValue(const std::string& key) const;
  std::vector<std::string> ServerKeys() const;
  bool SetLogin(const std::string& key, const std::string& value);
  bool SetColumnWidth(int column, int width);

  bool Connected() const;
  bool Advising() const;
  void ConnectClick();
  void StartClick();
  // A settings editor registered for the feed code (for example the web quote screen).
  bool HasEditor() const;
  void OpenEditor();

 private:
  TFeedItem* Item() const;

  TCommons& commons_;
  TFeedRegistry& registry_;
  bool endOfDay_;
  std::vector<TFeedEntry> feeds_;
  int current_ = -1;
  bool hasGrid_ = false;
  std::vector<TFeedColumn> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace qavix
