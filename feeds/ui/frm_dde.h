// The DDE screen (FrmDDE). Left: the connections the program's DDE server publishes (tables,
// description, one topic per table, and their items: service, topic, item, value, relation,
// date format), saved to and deleted from the DDE tables of the database. Right: a small test
// client that opens a conversation, advises on one item and lists the values it receives.
#pragma once

#include <vector>

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/dde/dde_feed.h"
#include "feeds/dde/dde_screen_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace qavix {

class TFrmDDE final : public TScreenPage {
 public:
  TFrmDDE(TGlobal& global, TFeedRegistry& registry, TDDEScreenModel& model, TDDEFeed& feed,
          QWidget* parent = nullptr);
  void FormShow() override;
  void ShowConnection(const std::string& connection);
  // Shows item `index` of the shown connection (kept within the first and the last).
  void ShowItem(int index);
  void SaveClick();
  void DeleteClick();
  // The test client's buttons.
  void ConnectClick();
  void AdviseClick();

  QComboBox* Connection() const { return connection_; }
  QListWidget* Tables() const { return tables_; }
  QLineEdit* Server() const { return server_; }
  QLineEdit* Topic() const { return topic_; }
  QLineEdit* Item() const { return item_; }
  QComboBox* Value() const { return value_; }
  QCheckBox* InstrumentTopic() const { return instrumentTopic_; }
  QCheckBox* WholeConnection() const { return whole_; }
  QLineEdit* TestService() const { return testService_; }
  QLineEdit* TestTopic() const { return testTopic_; }
  QLineEdit* TestItem() const { return testItem_; }
  QListWidget* TestValues() const { return testValues_; }
  bool TestConnected() const { return testHandle_ > 0; }
  bool TestAdvising() const { return testAdvising_; }

 private:
  void UpdateDateFormatVisibility();
  void ShowLamps();

  TGlobal& global_;
  TFeedRegistry& registry_;
  TDDEScreenModel& model_;
  TDDEFeed& feed_;
  TDDEConnectionView view_;
  int shownItem_ = 0;
  QComboBox* connection_ = nullptr;
  QPlainTextEdit* description_ = nullptr;
  QCheckBox* instrumentTopic_ = nullptr;
  QListWidget* tables_ = nullptr;
  QLineEdit* server_ = nullptr;
  QLineEdit* topic_ = nullptr;
  QLineEdit* item_ = nullptr;
  QSpinBox* itemStep_ = nullptr;
  QComboBox* value_ = nullptr;
  QComboBox* relation_ = nullptr;
  QLabel* dateFormatLabel_ = nullptr;
  QComboBox* dateFormat_ = nullptr;
  QCheckBox* whole_ = nullptr;
  QLineEdit* testService_ = nullptr;
  QLineEdit* testTopic_ = nullptr;
  QLineEdit* testItem_ = nullptr;
  QLabel* connectLamp_ = nullptr;
  QLabel* adviseLamp_ = nullptr;
  QListWidget* testValues_ = nullptr;
  int testHandle_ = -1;
  bool testAdvising_ = false;
};

}  // namespace qavix
