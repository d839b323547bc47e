// The symbol setup dialog (see frm_feed_setup.h).
#include "feeds/ui/frm_feed_setup.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/commons.h"
#include "app/ui/captions.h"

namespace qavix {

// Builds the editors in column order, so that index i in editors_ means column i of the model;
// Values, SelectRow and the marking of a missing field all rely on this. The model and the commons
// are held by reference and must outlive the dialog.
TFrmFeedSetup::TFrmFeedSetup(TCommons& commons, TFeedSetupModel& model, PickTime pickTime,
                             QWidget* parent)
    : QDialog(parent), commons_(commons), model_(model) {
  setObjectName("FrmFeedSetup");
  setModal(true);
  ApplyCaptions(this, commons);
  setWindowTitle(QString::fromStdString(model.Title()));
  auto* column = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  table_ = new QLineEdit(QString::fromStdString(model.Table()), this);
  table_->setObjectName("TableField");
  table_->setReadOnly(true);
  form->addRow(QString::fromStdString(commons.GetCaption("FrmFeedSetup", "1")), table_);
  const auto& columns = model.Columns();
  for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
    const TFeedColumn& c = columns[static_cast<std::size_t>(i)];
    QWidget* editor;
    if (c.IsList()) {
      auto* list = new QComboBox(this);
      for (const auto& e : c.Entries) list->addItem(QString::fromStdString(e));
      editor = list;
    } else {
      auto* edit = new QLineEdit(this);
      if (c.Required) edit->setPlaceholderText("*");
      editor = edit;
      // Without a pickTime function, column O gets the same plain edit field as the other text
      // columns.
      if (c.Code == "O" && pickTime) {
        auto* holder = new QWidget(this);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        auto* pick = new QToolButton(holder);
        SetButtonTexts(pick, commons, "26", "27");
        h->addWidget(edit, 1);
        h->addWidget(pick);
        // The lambda copies pickTime, because the constructor's parameter is gone by the time the
        // button is clicked.
        connect(pick, &QToolButton::clicked, this, [pickTime, edit] { pickTime(edit); });
        editor = holder;
        // editors_ receives the holder and not the edit field inside it, so the field is attached
        // as a property for EditOf to find.
        editor->setProperty("edit", QVariant::fromValue(static_cast<QObject*>(edit)));
      }
    }
    editor->setObjectName(QString::fromStdString("Editor_" + c.Code));
    editor->setToolTip(QString::fromStdString(TCommons::FormatMessage(commons.GetCaption("WindowTexts", "35"), c.Code)));
    editors_.push_back(editor);
    form->addRow(QString::fromStdString(model.ColumnCaption(i)), editor);
  }
  column->addLayout(form);
  if (const std::string note = model.SymbolNote(); !note.empty()) {
    auto* label = new QLabel(QString::fromStdString(note), this);
    label->setObjectName("SymbolNote");
    label->setWordWrap(true);
    column->addWidget(label);
  }
  missing_ = new QLabel(this);
  missing_->setObjectName("MissingLabel");
  missing_->setStyleSheet("color: red");
  // A model that is not usable still opens the dialog: the reason is shown in red and the editors,
  // save and delete are disabled below, while the grid can still be read.
  missing_->setVisible(!model.Usable());
  missing_->setText(model.Usable() ? "" : QString::fromStdString(model.MissingText()));
  column->addWidget(missing_);

  grid_ = new QTableWidget(this);
  grid_->setObjectName("SectionGrid");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  column->addWidget(grid_, 1);
  // cellClicked reports mouse clicks only, so moving through the grid with the keyboard leaves the
  // editors as they are.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int) { SelectRow(row); });

  auto* buttons = new QHBoxLayout();
  save_ = Tagged(new QPushButton(this), 2);
  delete_ = Tagged(new QPushButton(this), 3);
  save_->setObjectName("SaveButton");
  delete_->setObjectName("DeleteButton");
  auto* label = new QLabel(this);
  label->setObjectName("FeedSetupLabel");
  buttons->addWidget(save_);
  buttons->addWidget(delete_);
  buttons->addWidget(label, 1);
  // Close (Qt's standard button, in the run's language); Escape closes as well.
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  close->setObjectName("CloseButtons");
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons->addWidget(close);
  column->addLayout(buttons);
  connect(save_, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(delete_, &QPushButton::clicked, this, [this] { DeleteClick(); });
  // Captions are applied a second time because the tagged save and delete buttons did not exist at
  // the first call. The model's title is then set again, so that it is the one that stays.
  ApplyCaptions(this, commons);
  setWindowTitle(QString::fromStdString(model.Title()));
  // Disabling a holder also disables the edit field and the picker button inside it.
  for (QWidget* w : editors_) w->setEnabled(model.Usable());
  save_->setEnabled(model.Usable());
  delete_->setEnabled(model.Usable());
  FillGrid();
  resize(520, 480);
}

namespace {
// Returns the edit field of a text column, either the editor itself or the one stored in the
// holder's "edit" property. It is not meant for lists, which callers sort out first.
QLineEdit* EditOf(QWidget* editor) {
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit;
  return qobject_cast<QLineEdit*>(editor->property("edit").value<QObject*>());
}
}  // namespace

// Gives one string per column in the model's order. A list delivers the position of its entry and
// not the text, so the third entry becomes "2".
std::vector<std::string> TFrmFeedSetup::Values() const {
  std::vector<std::string> values;
  for (QWidget* editor : editors_) {
    if (auto* list = qobject_cast<QComboBox*>(editor)) {
      // A list without a selection has index -1, which is passed on as "0".
      values.push_back(std::to_string(std::max(0, list->currentIndex())));
    } else {
      values.push_back(EditOf(editor)->text().toStdString());
    }
  }
  return values;
}

// Rebuilds the whole grid from the model. Row r is section r of Sections(), which SelectRow uses
// to get from a clicked row back to its section.
void TFrmFeedSetup::FillGrid() {
  const auto& columns = model_.Columns();
  const auto sections = model_.Sections();
  // This removes the header items too, which is why they are set again on every call.
  grid_->clear();
  grid_->setColumnCount(static_cast<int>(columns.size()) + 1);
  grid_->setRowCount(static_cast<int>(sections.size()));
  grid_->setHorizontalHeaderItem(
      0, new QTableWidgetItem(QString::fromStdString(commons_.GetCaption("WindowTexts", "17"))));
  for (int c = 0; c < static_cast<int>(columns.size()); ++c)
    grid_->setHorizontalHeaderItem(
        c + 1, new QTableWidgetItem(QString::fromStdString(model_.ColumnCaption(c))));
  // Column 0 holds the section name, so value c stands in grid column c + 1.
  for (int r = 0; r < static_cast<int>(sections.size()); ++r) {
    grid_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(sections[r])));
    const auto values = model_.StoredValues(sections[r]);
    for (int c = 0; c < static_cast<int>(values.size()); ++c)
      grid_->setItem(r, c + 1,
                     new QTableWidgetItem(QString::fromStdString(
                         columns[static_cast<std::size_t>(c)].Display(values[c]))));
  }
}

// Reads the stored values from the model and not from the cells, since the cells hold the Display
// form while a list editor needs the stored index.
void TFrmFeedSetup::SelectRow(int row) {
  const auto sections = model_.Sections();
  if (row < 0 || row >= static_cast<int>(sections.size())) return;
  const auto values = model_.StoredValues(sections[static_cast<std::size_t>(row)]);
  // Stops at the shorter of the two, so a section with fewer values leaves the remaining editors
  // unchanged.
  for (std::size_t i = 0; i < editors_.size() && i < values.size(); ++i) {
    if (auto* list = qobject_cast<QComboBox*>(editors_[i])) {
      // Text that is not a number converts to 0 and selects the first entry.
      list->setCurrentIndex(QString::fromStdString(values[i]).toInt());
    } else {
      EditOf(editors_[i])->setText(QString::fromStdString(values[i]));
    }
  }
}

// Clears the marks of the previous attempt first, so that only the column named by this save is
// coloured. The grid is refilled whether or not the save succeeded.
bool TFrmFeedSetup::SaveClick() {
  for (QWidget* e : editors_) e->setStyleSheet({});
  // Stays -1 unless Save names a column; 0 is a valid answer and means the first editor.
  int missing = -1;
  const bool ok = model_.Save(Values(), &missing);
  if (missing >= 0) {
    editors_[static_cast<std::size_t>(missing)]->setStyleSheet("background: #ff8080");
    editors_[static_cast<std::size_t>(missing)]->setFocus();
  }
  FillGrid();
  return ok;
}

// The editors play no part here: their contents are neither passed to the model nor cleared
// afterwards.
bool TFrmFeedSetup::DeleteClick() {
  const bool ok = model_.Delete();
  FillGrid();
  return ok;
}

}  // namespace qavix
