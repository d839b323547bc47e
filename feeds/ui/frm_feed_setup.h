// TFrmFeedSetup: the modal symbol setup dialog of one feed and one table, with one labelled editor
// per column of the feed's GUI.ini (an edit field, with a time picker for the code O, or a list),
// the grid of the feed's symbol sections (a selected row fills the editors), save and delete.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "feeds/setup/feed_setup_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qavix {

class TFrmFeedSetup final : public QDialog {
 public:
  using PickTime = std::function<bool(QLineEdit* edit)>;
  TFrmFeedSetup(TCommons& commons, TFeedSetupModel& model, PickTime pickTime,
                QWidget* parent = nullptr);

  // The editor of column `column`: a QLineEdit or a QComboBox.
  QWidget* Editor(int column) const { return editors_[static_cast<std::size_t>(column)]; }
  QTableWidget* Grid() const { return grid_; }
  QLineEdit* TableField() const { return table_; }
  QLabel* Missing() const { return missing_; }
  void SelectRow(int row);  // copies the row's values into the editors
  bool SaveClick();
  bool DeleteClick();

 private:
  std::vector<std::string> Values() const;
  void FillGrid();

  TCommons& commons_;
  TFeedSetupModel& model_;
  std::vector<QWidget*> editors_;
  QLineEdit* table_ = nullptr;
  QLabel* missing_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* delete_ = nullptr;
};

}  // namespace qavix
