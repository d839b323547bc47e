// TFrmMatrix: the symbol matrix page. The sorted table list with the new-table panel and delete,
// and for the selected table one row per feed of the matching kind: priority, maximum idle time
// (real-time feeds) and the button that opens the feed's symbol setup dialog.
#pragma once

#include <functional>
#include <string>

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "feeds/setup/matrix_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace qavix {

class TFeedSetupModel;
class TTickPath;

class TFrmMatrix final : public TScreenPage {
 public:
  // Runs the setup dialog of a feed for a table (the window shows it modally; tests drive it).
  using OpenSetup = std::function<void(TFeedSetupModel& model)>;
  TFrmMatrix(TGlobal& global, TTickPath& path, OpenSetup openSetup, QWidget* parent = nullptr);
  void FormShow() override;

  TMatrixModel& Model() { return model_; }
  QListWidget* Tables() const { return tables_; }
  QTableWidget* Feeds() const { return feeds_; }
  QComboBox* Priority(int row) const;
  QComboBox* MaxIdle(int row) const;  // null for end-of-day rows
  QPushButton* SetupButton(int row) const;
  QGroupBox* NewTablePanel() const { return panel_; }
  QLineEdit* NameField() const { return name_; }
  QCheckBox* EndOfDayBox() const { return eod_; }
  QPushButton* NewButton() const { return new_; }
  QPushButton* CreateButton() const { return create_; }
  QPushButton* DeleteButton() const { return delete_; }

 private:
  void FillTables();
  void FillFeeds();
  void Changed(int row);
  void Setup(int row);
  const std::vector<TMatrixRow>& Rows() const;

  TGlobal& global_;
  TTickPath& path_;
  TMatrixModel model_;
  OpenSetup openSetup_;
  QListWidget* tables_ = nullptr;
  QTableWidget* feeds_ = nullptr;
  QGroupBox* panel_ = nullptr;
  QLineEdit* name_ = nullptr;
  QCheckBox* eod_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* delete_ = nullptr;
  bool filling_ = false;
};

}  // namespace qavix
