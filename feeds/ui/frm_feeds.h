// TFrmFeeds: the real-time feed screen (FrmRTFeeds) or the end-of-day feed screen (FrmEoDFeeds).
// One feed at a time: its login fields, its symbol grid, the connect and start buttons with their
// lamps, and the button to the feed's own settings editor when one is registered. The lamps follow
// the feed item's flags, also when an adapter changes them later.
#pragma once

#include <map>
#include <string>

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/setup/feed_screen_model.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qavix {

class TTickPath;

class TFrmFeeds final : public TScreenPage {
 public:
  TFrmFeeds(TGlobal& global, TTickPath& path, bool endOfDay, QWidget* parent = nullptr);
  void FormShow() override;
  void ShowFeed(int index);
  void UpdateLamps();

  TFeedScreenModel& Model() { return model_; }
  QListWidget* FeedList() const { return feeds_; }
  QTableWidget* Grid() const { return grid_; }
  QLineEdit* Login(const std::string& key) const;  // U P H PT I
  QComboBox* Server() const { return server_; }
  QGroupBox* LoginBox() const { return loginBox_; }
  QPushButton* ConnectButton() const { return connect_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* EditorButton() const { return editor_; }
  QLabel* ConnectedLamp() const { return connectedLamp_; }
  QLabel* AdvisingLamp() const { return advisingLamp_; }

 private:
  std::string Caption(const char* key) const;

  TGlobal& global_;
  TFeedScreenModel model_;
  QListWidget* feeds_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QGroupBox* loginBox_ = nullptr;
  std::map<std::string, QLineEdit*> login_;
  std::map<std::string, QWidget*> loginRows_;
  QComboBox* server_ = nullptr;
  QPushButton* connect_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* editor_ = nullptr;
  QLabel* connectedLamp_ = nullptr;
  QLabel* advisingLamp_ = nullptr;
  QTimer* lampTimer_ = nullptr;
  bool filling_ = false;
};

// A round indicator lamp: lime when on, grey when off.
void SetLamp(QLabel* lamp, bool on);

}  // namespace qavix
