// The symbol matrix page (see frm_matrix.h).
#include "feeds/ui/frm_matrix.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ui/captions.h"
#include "app/ui/panel_keys.h"
#include "feeds/setup/feed_setup_model.h"
#include "feeds/wiring/tick_path.h"

namespace qavix {
namespace {
// Selects a stored value in its list; a value the list does not offer (written by hand) is added,
// so that it is shown as it is and not replaced by the first entry at the next change.
void ShowValue(QComboBox* list, int value) {
  const QString text = QString::number(value);
  // With a list of 0 to 3 and a stored 7, "7" is appended and selected. A 0 is not added: if the
  // list lacks it, the search gives -1 and the next line falls back to the first entry.
  if (list->findText(text) < 0 && value != 0) list->addItem(text);
  list->setCurrentIndex(std::max(0, list->findText(text)));
}
}  // namespace

// Creates the widgets and their connections but loads nothing; captions and data arrive with
// FormShow. From then on, choosing a table selects it in the model and rebuilds the feed rows, and
// a change in a row is written back through Changed.
TFrmMatrix::TFrmMatrix(TGlobal& global, TTickPath& path, OpenSetup openSetup, QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path), model_(global.Commons(), path),
      openSetup_(std::move(openSetup)) {
  setObjectName("FrmMatrix");
  auto* row = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  left->addWidget(Tagged(new QLabel(this), 1));
  tables_ = new QListWidget(this);
  tables_->setObjectName("TableList");
  tables_->setFixedWidth(240);
  left->addWidget(tables_, 1);
  auto* buttons = new QHBoxLayout();
  new_ = Tagged(new QPushButton(this), 4);
  delete_ = Tagged(new QPushButton(this), 5);
  new_->setObjectName("NewButton");
  delete_->setObjectName("DeleteButton");
  buttons->addWidget(new_);
  buttons->addWidget(delete_);
  left->addLayout(buttons);
  panel_ = Tagged(new QGroupBox(this), 6);
  panel_->setObjectName("NewTablePanel");
  auto* p = new QVBoxLayout(panel_);
  name_ = new QLineEdit(panel_);
  name_->setObjectName("NameField");
  eod_ = Tagged(new QCheckBox(panel_), 7);
  eod_->setObjectName("EndOfDayBox");
  auto* pb = new QHBoxLayout();
  create_ = Tagged(new QPushButton(panel_), 8);
  create_->setObjectName("CreateButton");
  auto* close = Tagged(new QPushButton(panel_), 10);
  pb->addWidget(create_);
  pb->addWidget(close);
  p->addWidget(name_);
  p->addWidget(eod_);
  p->addLayout(pb);
  panel_->hide();
  left->addWidget(panel_);
  row->addLayout(left);

  auto* right = new QVBoxLayout();
  right->addWidget(Tagged(new QLabel(this), 2));
  feeds_ = new QTableWidget(this);
  feeds_->setObjectName("FeedGrid");
  feeds_->setColumnCount(4);
  feeds_->verticalHeader()->hide();
  feeds_->setSelectionMode(QAbstractItemView::NoSelection);
  feeds_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c : {1, 2}) feeds_->setColumnWidth(c, 140);
  right->addWidget(feeds_, 1);
  row->addLayout(right, 1);

  connect(tables_, &QListWidget::currentTextChanged, this, [this](const QString& t) {
    // Refilling the list also changes its current row. Without this check those signals would
    // alter the model's selection while FillTables is still reading it.
    if (filling_) return;
    model_.Select(t.toStdString());
    FillFeeds();
  });
  connect(new_, &QPushButton::clicked, this, [this] {
    panel_->setVisible(!panel_->isVisible());
    if (panel_->isVisible()) name_->setFocus();
  });
  connect(close, &QPushButton::clicked, panel_, &QWidget::hide);
  HideOnEscape(panel_);
  connect(create_, &QPushButton::clicked, this, [this] {
    const std::string created = model_.CreateTable(name_->text().toStdString(), eod_->isChecked());
    // After a refused creation the typed name stays in the field, so the user can correct it.
    if (created.empty()) return;
    name_->clear();
    // Must come before FillTables, which takes the row to highlight from the model's selection.
    model_.Select(created);
    FillTables();
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    if (model_.DeleteTable()) FillTables();
  });
}

// The model is loaded before the lists are filled, as both lists are drawn entirely from it.
void TFrmMatrix::FormShow() {
  ApplyCaptions(this, global_.Commons());
  TCommons& c = global_.Commons();
  feeds_->setHorizontalHeaderLabels({QString::fromStdString(c.GetCaption("FrmMatrix", "11")),
                                     QString::fromStdString(c.GetCaption("FrmMatrix", "12")),
                                     QString::fromStdString(c.GetCaption("FrmMatrix", "13")),
                                     ""});
  model_.Load();
  // A first look shows the feeds of the first table rather than an empty selection.
  if (model_.Selected().empty() && !model_.Tables().empty()) model_.Select(model_.Tables().front());
  FillTables();
}

void TFrmMatrix::FillTables() {
  filling_ = true;
  tables_->clear();
  // Stays -1 when the selected name is not among the tables, which leaves the list without a
  // current row.
  int selected = -1;
  for (int i = 0; i < static_cast<int>(model_.Tables().size()); ++i) {
    tables_->addItem(QString::fromStdString(model_.Tables()[i]));
    if (model_.Tables()[i] == model_.Selected()) selected = i;
  }
  tables_->setCurrentRow(selected);
  filling_ = false;
  // The selection signal was held back by filling_, so the feed rows have to be refreshed
  // explicitly.
  FillFeeds();
}

// Returns the model's own list for the kind of table shown. FillFeeds, Changed and Setup all index
// it by grid row, so the grid must keep the same order.
const std::vector<TMatrixRow>& TFrmMatrix::Rows() const {
  return model_.ShowsEndOfDay() ? model_.EndOfDay() : model_.RealTime();
}

QComboBox* TFrmMatrix::Priority(int row) const {
  return qobject_cast<QComboBox*>(feeds_->cellWidget(row, 1));
}
// Gives null for an end-of-day table, whose rows have no list in this column.
QComboBox* TFrmMatrix::MaxIdle(int row) const {
  return qobject_cast<QComboBox*>(feeds_->cellWidget(row, 2));
}
QPushButton* TFrmMatrix::SetupButton(int row) const {
  return qobject_cast<QPushButton*>(feeds_->cellWidget(row, 3));
}

// Replaces the widgets of every row with new ones for the selected table. Each handler captures
// its row number, not the feed, and looks the feed up through Rows() when it runs.
void TFrmMatrix::FillFeeds() {
  filling_ = true;
  const bool eod = model_.ShowsEndOfDay();
  const auto& rows = Rows();
  feeds_->setRowCount(static_cast<int>(rows.size()));
  const std::string setupCaption = global_.Commons().GetCaption("FrmMatrix", "9");
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const TMatrixRow& m = rows[static_cast<std::size_t>(r)];
    feeds_->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(m.Feed.Display)));
    auto* priority = new QComboBox(feeds_);
    // The upper end is included: a count of 3 offers 0, 1, 2 and 3.
    for (int p = 0; p <= model_.PriorityCount(eod); ++p) priority->addItem(QString::number(p));
    ShowValue(priority, m.Priority);
    feeds_->setCellWidget(r, 1, priority);
    // Connected after ShowValue, so that showing the stored value does not count as a change by
    // the user.
    connect(priority, &QComboBox::currentIndexChanged, this, [this, r](int) { Changed(r); });
    if (!eod) {
      auto* idle = new QComboBox(feeds_);
      for (int s : TMatrixModel::MaxIdleChoices()) idle->addItem(QString::number(s));
      ShowValue(idle, m.MaxIdle);
      feeds_->setCellWidget(r, 2, idle);
      connect(idle, &QComboBox::currentIndexChanged, this, [this, r](int) { Changed(r); });
    } else {
      // The row may still carry the list of a real-time table shown before, which would otherwise
      // stay visible.
      feeds_->removeCellWidget(r, 2);
    }
    auto* setup = new QPushButton(QString::fromStdString(setupCaption), feeds_);
    feeds_->setCellWidget(r, 3, setup);
    connect(setup, &QPushButton::clicked, this, [this, r] { Setup(r); });
  }
  filling_ = false;
}

// Sends both values of the row to the model together, whichever of the two lists was changed.
void TFrmMatrix::Changed(int row) {
  if (filling_) return;
  const bool eod = model_.ShowsEndOfDay();
  const TMatrixRow& m = Rows()[static_cast<std::size_t>(row)];
  const int priority = Priority(row)->currentText().toInt();
  // End-of-day rows have no idle list to read, so 0 is passed.
  const int idle = eod ? 0 : MaxIdle(row)->currentText().toInt();
  // A refused change shows the stored values again (the first entry when no table is selected).
  if (model_.SetPriority(m.Feed.Code, eod, priority, idle)) return;
  // Putting the old values back fires the same change signal. The flag stops that from calling
  // SetPriority a second time.
  filling_ = true;
  // The row is fetched again after the call, so the values shown are those the model holds now.
  const TMatrixRow& kept = Rows()[static_cast<std::size_t>(row)];
  ShowValue(Priority(row), kept.Priority);
  if (!eod) ShowValue(MaxIdle(row), kept.MaxIdle);
  filling_ = false;
}

// Opens the setup of one feed for the selected table, then rebuilds the rows, even if no openSetup
// function was given.
void TFrmMatrix::Setup(int row) {
  const bool eod = model_.ShowsEndOfDay();
  const TMatrixRow* m = model_.CanSetup(Rows()[static_cast<std::size_t>(row)].Feed.Code, eod);
  // When CanSetup returns null, nothing is opened and the rows stay as they are.
  if (!m) return;
  // This model lives only until the end of the method, so openSetup_ must be finished with it when
  // it returns, as a modal dialog is.
  TFeedSetupModel setup(global_.Commons(), path_.Database(), path_.Registry().FeedsFolder(),
                        m->Feed, model_.Selected(), m->Priority, m->MaxIdle);
  if (openSetup_) openSetup_(setup);
  // The same table is selected again before the refill, so the rows are drawn from the model's
  // state after the dialog.
  model_.Select(model_.Selected());
  FillFeeds();
}

}  // namespace qavix
