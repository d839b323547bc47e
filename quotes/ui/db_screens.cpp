// The database and import screens (see db_screens.h).
#include "quotes/ui/db_screens.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/commons.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"
#include "quotes/db/import_export.h"
#include "quotes/db/quote_database.h"
#include "quotes/records/quote_records.h"
#include "quotes/ui/bar_chart.h"

namespace qavix {

namespace {

// Two screens and a block-wise table model over one quote database. On the database screen a
// change of table, range or bar length ends in ShowSelected, which reloads the rows, the candles
// and the title together, while a one-second timer only touches the chart's last candle. The
// import screen reads a file itself for the preview, but leaves the writing to TImportToDB. Both
// reread their table list when they are shown. The service functions are optional and tested
// before a call, and long database work is bracketed by busyCursor calls, the last one with 0.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString MinuteText(std::int64_t key, const platform::TLocaleSettings& locale) {
  // An unset bound is 0, so it becomes an empty text and not a date.
  if (key < 1) return {};
  return Q(platform::FormatDateTime(locale.shortDateFormat + " " + locale.timeFormat,
                                    TCommons::DateTimeFromMinuteKey(key), locale));
}

}  // namespace

// ---- rows of a table

TBarTableModel::TBarTableModel(TQuoteDatabase& db, const platform::TLocaleSettings& locale,
                               QObject* parent)
    : QAbstractTableModel(parent), db_(db), locale_(locale) {
  headers_ = {"Minutes", "Open", "High", "Low", "Close", "Volumen"};
}

void TBarTableModel::SetHeaders(const std::vector<QString>& headers) {
  headers_ = headers;
  // Pads a short list with empty texts and cuts a long one, so headerData can index sections 0 to
  // 5 without looking at the size.
  headers_.resize(6);
  emit headerDataChanged(Qt::Horizontal, 0, 5);
}

void TBarTableModel::Show(const std::string& table, std::int64_t fromKey, std::int64_t toKey) {
  beginResetModel();
  table_ = table;
  from_ = fromKey;
  to_ = toKey;
  rows_.clear();
  // The count covers the whole range, not the loaded rows; canFetchMore compares the two. A
  // negative count is taken as 0, which leaves the model empty.
  total_ = table.empty() ? 0 : std::max<std::int64_t>(0, db_.CountBars(table, fromKey, toKey));
  endResetModel();
  // The first block is loaded only after the reset has ended, because fetchMore announces its own
  // row insertion and the two must not nest. With 2,500 bars the view starts with 1,000 rows and
  // gets 1,000 and then 500 more as it scrolls.
  if (canFetchMore({})) fetchMore({});
}

int TBarTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children. Only loaded rows are
  // reported, which is what keeps the index in data() inside rows_.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TBarTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 6;
}

QVariant TBarTableModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
}

QVariant TBarTableModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Vertical) return section + 1;
  return section >= 0 && section < 6 ? headers_[static_cast<std::size_t>(section)] : QVariant();
}

bool TBarTableModel::canFetchMore(const QModelIndex& parent) const {
  // Qt asks this while scrolling. It turns false once the loaded rows reach total_, either by
  // reading them all or because fetchMore lowered total_.
  return !parent.isValid() && static_cast<std::int64_t>(rows_.size()) < total_;
}

void TBarTableModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || table_.empty()) return;
  // Keyset continuation: the rows after the last one shown.
  std::int64_t from = from_;
  // Continuing by key rather than by a row offset needs bars in ascending key order with no key
  // twice. After a block ending at key 5000 the next one starts at 5001. lastKey_ may be left over
  // from another table, so it counts only while rows_ has content.
  if (!rows_.empty()) from = lastKey_ + 1;
  std::vector<std::vector<QString>> block;
  std::int64_t last = lastKey_;
  // The block is collected first because beginInsertRows needs the final row count. The callback
  // returns false with the 1,000th row.
  db_.ForEachBar(table_, from, to_, [&](const TBarRow& r) {
    block.push_back({MinuteText(r.Minutes, locale_), Q(r.Open), Q(r.High), Q(r.Low), Q(r.Close),
                     QString::number(r.Volume)});
    last = r.Minutes;
    return static_cast<int>(block.size()) < kBlock;
  });
  if (block.empty()) {
    // The count promised more rows than the table now gives, for example after a deletion.
    // Lowering total_ to what is loaded stops the view from asking again and again.
    total_ = static_cast<std::int64_t>(rows_.size());
    return;
  }
  const int first = static_cast<int>(rows_.size());
  // Qt expects the last index inclusive: 500 rows after 1,000 loaded ones are announced as 1000 to
  // 1499.
  beginInsertRows({}, first, first + static_cast<int>(block.size()) - 1);
  for (auto& row : block) rows_.push_back(std::move(row));
  lastKey_ = last;
  endInsertRows();
}

// ---- database screen

// A text of the window's own section (results of exports and imports, column titles).
static QString WindowText(const TDbScreenServices& services, const char* key) {
  return services.caption ? Q(services.caption("WindowTexts", key)) : QString();
}

TFrmDataBase::TFrmDataBase(TQuoteDatabase& db, const platform::TLocaleSettings& locale,
                           TDbScreenServices services, QWidget* parent)
    : QWidget(parent), db_(db), locale_(locale), services_(std::move(services)) {
  setObjectName("FrmDataBase");
  title_ = new QLabel(this);
  list_ = new QListWidget(this);
  list_->setSortingEnabled(true);
  model_ = new TBarTableModel(db_, locale_, this);
  grid_ = new QTableView(this);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  std::vector<QString> headers;
  const char* names[] = {"Date and Time", "Open", "High", "Low", "Close", "Volume"};
  // The keys run from C0 to C5 in the column order of the model. Text already works here because
  // services_ is set in the initializer list.
  for (int i = 0; i < 6; ++i) headers.push_back(Text("C" + std::to_string(i), names[i]));
  model_->SetHeaders(headers);

  from_ = new QLineEdit(this);
  to_ = new QLineEdit(this);
  for (QLineEdit* e : {from_, to_}) {
    // Typing is blocked so that the text cannot drift from the minute key kept beside it in
    // fromKey_ or toKey_.
    e->setReadOnly(true);
    e->setPlaceholderText(Text("range", "pick a date and time"));
  }
  auto* pickFrom = new QPushButton(WindowText(services_, "26"), this);
  auto* pickTo = new QPushButton(WindowText(services_, "26"), this);
  for (QPushButton* b : {pickFrom, pickTo}) b->setToolTip(WindowText(services_, "27"));
  // The picker leaves the chosen minute key in the field's "tag" property. Nothing is reloaded
  // until both bounds are set, since ShowSelected ignores a single one.
  auto pick = [this](QLineEdit* edit, std::int64_t& key) {
    if (!services_.pickDateTime || !services_.pickDateTime(edit)) return;
    key = edit->property("tag").toLongLong();
    if (fromKey_ > 0 && toKey_ > 0) ShowSelected();
  };
  // The slot takes a copy of the local lambda, which is gone when the constructor returns; the key
  // it receives by reference is a member and lives on.
  connect(pickFrom, &QPushButton::clicked, this, [=, this] { pick(from_, fromKey_); });
  connect(pickTo, &QPushButton::clicked, this, [=, this] { pick(to_, toKey_); });

  struct Button {
    const char* key;
    const char* text;
    void (TFrmDataBase::*click)();
  } buttons[] = {{"101", "Export", &TFrmDataBase::ExportClick},
                 {"102", "Import", &TFrmDataBase::ImportClick},
                 {"103", "Delete", &TFrmDataBase::DeleteClick},
                 {"104", "Compact", &TFrmDataBase::CompactClick},
                 {"105", "Repair", &TFrmDataBase::RepairClick}};
  auto* row = new QHBoxLayout;
  for (const auto& b : buttons) {
    auto* button = new QPushButton(Text(b.key, b.text), this);
    // The object name is the fixed English text, so a lookup by name works whatever caption is
    // shown.
    button->setObjectName(b.text);
    // The member pointer is copied into the slot, because the buttons array ends with the
    // constructor.
    connect(button, &QPushButton::clicked, this, [this, click = b.click] { (this->*click)(); });
    row->addWidget(button);
  }
  auto* range = new QHBoxLayout;
  range->addWidget(from_);
  range->addWidget(pickFrom);
  range->addWidget(to_);
  range->addWidget(pickTo);
  compression_ = new QComboBox(this);
  compression_->setObjectName("ChartCompression");
  TBarChart::FillBarLengths(compression_, WindowText(services_, "12"));
  range->addStretch(1);
  range->addWidget(compression_);
  // Connected after the list was filled: filling can change the current index, and ShowSelected
  // would then use chart_ before it exists.
  connect(compression_, &QComboBox::currentIndexChanged, this, [this] { ShowSelected(); });
  liveTimer_ = new QTimer(this);
  liveTimer_->setInterval(1000);
  // The timer runs on while the page is hidden, but its ticks then do nothing.
  connect(liveTimer_, &QTimer::timeout, this, [this] {
    if (isVisible()) RefreshLiveBar();
  });
  liveTimer_->start();
  auto* grid = new QGridLayout(this);
  grid->addWidget(title_, 0, 0, 1, 2);
  grid->addWidget(list_, 1, 0, 2, 1);
  grid->addLayout(range, 1, 1);
  chart_ = new TBarChart(this);
  chart_->setObjectName("BarChart");
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(grid_);
  split->addWidget(chart_);
  grid->addWidget(split, 2, 1);
  grid->addLayout(row, 3, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  // Connected last, when the model, chart, title and bar length box that ShowSelected uses are all
  // there.
  connect(list_, &QListWidget::currentTextChanged, this, [this] { ShowSelected(); });
}

QString TFrmDataBase::Text(const std::string& key, const char* fallback) const {
  std::string t = services_.caption ? services_.caption("FrmDataBase", key) : "";
  // The literal "no caption" counts as a missing text, just like an empty one, and gives the
  // fallback.
  return t.empty() || t == "no caption" ? QString(fallback) : Q(t);
}

void TFrmDataBase::FormShow() {
  // The selection is remembered by name because clear() deletes the items.
  const std::string selected = SelectedTable();
  db_.RefreshTables();
  list_->clear();
  for (const auto& name : db_.TableNames()) list_->addItem(Q(name));
  SelectTable(selected);
  // Selecting the old table again reloads the view through currentTextChanged. If it is gone,
  // nothing is current and no such signal comes, so the view is brought up to date here.
  if (list_->currentItem() == nullptr) ShowSelected();
}

void TFrmDataBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TFrmDataBase::SelectTable(const std::string& name) {
  auto found = list_->findItems(Q(name), Qt::MatchExactly);
  // An unknown name leaves the selection unchanged.
  if (!found.isEmpty()) list_->setCurrentItem(found.front());
}

void TFrmDataBase::SetRange(std::int64_t fromKey, std::int64_t toKey) {
  // Both keys are set before the one reload, so no half-changed range is read. A key below 1
  // counts as not set and shows the whole table.
  fromKey_ = fromKey;
  toKey_ = toKey;
  from_->setText(MinuteText(fromKey, locale_));
  to_->setText(MinuteText(toKey, locale_));
  ShowSelected();
}

std::string TFrmDataBase::SelectedTable() const {
  return list_->currentItem() ? list_->currentItem()->text().toStdString() : std::string();
}

void TFrmDataBase::ShowSelected() {
  const std::string table = SelectedTable();
  // Both bounds are needed. With only one set, the limits of int64 are used and the whole table is
  // read.
  const bool ranged = fromKey_ > 0 && toKey_ > 0;
  const std::int64_t from = ranged ? fromKey_ : std::numeric_limits<std::int64_t>::min();
  const std::int64_t to = ranged ? toKey_ : std::numeric_limits<std::int64_t>::max();
  model_->Show(table, from, to);
  const int minutes = compression_->currentData().toInt();
  std::vector<TSampledBar> bars;
  if (!table.empty()) bars = TBarChart::Bars(db_, table, from, to, minutes);
  // Called without a selected table too, with an empty list, so that the chart follows the
  // selection as the grid does.
  chart_->ShowCandles(bars, Q(table), Text("volume", "Volume"));
  QString title = Text("1000", "Database");
  // The number is the count of the whole range, for example 2500 while only the first 1,000 rows
  // are loaded.
  if (!table.empty()) title += " " + Q(table) + " (" + QString::number(model_->TotalRows()) + ")";
  title_->setText(title);
}

void TFrmDataBase::RefreshLiveBar() {
  const std::string table = SelectedTable();
  TSampledBar live;
  // A range that ends before the live bar shows history only.
  if (table.empty() || !services_.liveBar || !services_.liveBar(table, live)) return;
  // With an end key of 500 a live bar of minute 501 is left out and one of minute 500 is drawn. An
  // end of 0 means no limit.
  if (toKey_ > 0 && toKey_ < live.Minutes) return;
  chart_->UpdateLast(live, compression_->currentData().toInt());
}

void TFrmDataBase::ExportClick() {
  const std::string table = SelectedTable();
  std::string error;
  // An empty selection is not tested here; the name goes to ExportFilePath, and if no path comes
  // back its error text is shown.
  auto path = ExportFilePath(services_.home + "/export", table, &error);
  if (!path) {
    if (services_.showError) services_.showError("FrmDataBase", 101, error);
    return;
  }
  std::string target = *path;
  if (services_.pickExportFile) {
    target = services_.pickExportFile(*path);
    if (target.empty()) return;  // cancelled
  }
  if (services_.busyCursor) services_.busyCursor(1);
  TExportResult r = ExportTable(db_, table, target);
  // Reset before the result is looked at, so the failure path and the message boxes both run with
  // the normal cursor.
  if (services_.busyCursor) services_.busyCursor(0);
  if (!r.Ok) {
    if (services_.showError) services_.showError("FrmDataBase", 105, r.Error);
    return;
  }
  // The two-argument form of arg() fills both places in one pass, so a percent sign with a digit
  // in the table name is not taken for a place marker.
  if (services_.showStatus)
    services_.showStatus(WindowText(services_, "7").arg(Q(table), Q(r.Path)).toStdString(), true);
  if (services_.showInformation) {
    services_.showInformation(Text("11", "The table was exported").toStdString() + "\n" +
                              Text("12", "to the file").toStdString() + "\n" + r.Path);
  }
}

void TFrmDataBase::ImportClick() {
  if (services_.showPage) services_.showPage("FrmImport");
}

// The questions before delete, compact and repair are the hints 100 + the button's tag (203 to
// 205): the hints 101 to 104 of the same section are the results, and one number cannot be both.
constexpr int kQuestionBase = 100;

void TFrmDataBase::DeleteClick() {
  const std::string table = SelectedTable();
  if (table.empty()) {
    if (services_.showError) services_.showError("FrmDataBase", 101, "");
    return;
  }
  // The question is number 203 with the table name inserted. Without an askWarning service there
  // is no question and the deletion goes ahead.
  if (services_.askWarning && !services_.askWarning("FrmDataBase", kQuestionBase + 103, table))
    return;
  const bool gone = db_.DeleteTable(table, services_.home + "/init/spreads.ini");
  if (services_.showHint) services_.showHint("FrmDataBase", gone ? 101 : 102);
  // The deleted name is no longer found by FormShow, which then shows the screen without a table.
  // After a failure the list and the selection stay.
  if (gone) FormShow();
}

void TFrmDataBase::CompactClick() {
  if (services_.askWarning && !services_.askWarning("FrmDataBase", kQuestionBase + 104, "")) return;
  if (services_.busyCursor) services_.busyCursor(1);
  const bool ok = db_.Compact();
  if (services_.busyCursor) services_.busyCursor(0);
  // Success is a hint and failure an error box with the database's own text, read right after the
  // call it belongs to.
  if (ok && services_.showHint) services_.showHint("FrmDataBase", 103);
  if (!ok && services_.showError) services_.showError("FrmDataBase", 104, db_.LastError());
}

void TFrmDataBase::RepairClick() {
  if (services_.askWarning && !services_.askWarning("FrmDataBase", kQuestionBase + 105, "")) return;
  if (services_.busyCursor) services_.busyCursor(1);
  TRepairReport report = db_.Repair();
  if (services_.busyCursor) services_.busyCursor(0);
  if (services_.showHint) services_.showHint("FrmDataBase", 104);
  if (services_.showInformation) services_.showInformation(report.Text());
  // Repair may change what the tables hold, so the list and the shown rows are read again after
  // the report.
  FormShow();
}

// ---- import screen

TFrmImport::TFrmImport(TQuoteDatabase& db, const platform::TLocaleSettings& locale,
                       TDbScreenServices services, QWidget* parent)
    : QWidget(parent), db_(db), locale_(locale), services_(std::move(services)) {
  setObjectName("FrmImport");
  file_ = new QLineEdit(this);
  file_->setObjectName("File");
  auto* choose = new QPushButton(WindowText(services_, "26"), this);
  choose->setToolTip(WindowText(services_, "29"));
  table_ = new QComboBox(this);
  // Editable, so that a name not yet in the list can be typed as the target.
  table_->setEditable(true);
  table_->setObjectName("Table");
  grid_ = new QTableWidget(this);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  info_ = new QLabel(this);
  auto* import = new QPushButton("Import", this);
  import->setObjectName("Import");
  connect(choose, &QPushButton::clicked, this, [this] { FileClick(); });
  connect(import, &QPushButton::clicked, this, [this] { ImportClick(); });
  auto* top = new QHBoxLayout;
  top->addWidget(file_, 1);
  top->addWidget(choose);
  top->addWidget(table_);
  top->addWidget(import);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(grid_, 1);
  layout->addWidget(info_);
}

void TFrmImport::FormShow() {
  // clear() and the first addItem change the current text, so a name already typed is saved and
  // put back; otherwise showing the page again would lose it.
  const QString current = table_->currentText();
  table_->clear();
  for (const auto& name : db_.TableNames()) table_->addItem(Q(name));
  table_->setCurrentText(current);
}

void TFrmImport::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TFrmImport::FileClick() {
  // A cancelled dialog or a blank field leaves the present preview alone.
  if (services_.pickFile && services_.pickFile(file_) && !file_->text().trimmed().isEmpty()) {
    Preview(file_->text().toStdString());
  }
}

void TFrmImport::Preview(const std::string& path) {
  file_->setText(Q(path));
  // clear() removes cells and header labels but keeps the grid's size, which is set anew further
  // down.
  grid_->clear();
  if (db_.IsOneOfItsFiles(path)) return;  // never opened outside SQLite; the import says why
  // Binary mode gives the same bytes on each platform; the carriage return of a CRLF line end is
  // cut off in the loop below.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::int64_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first kPreviewLines lines are split and kept, but the loop runs to the end of the
    // file because the info text names the total.
    if (static_cast<int>(rows.size()) < kPreviewLines) rows.push_back(SplitImportLine(line));
  }
  // The first line decides the width, plus one column in front for the readable date. Six fields
  // give seven columns.
  const std::size_t columns = rows.empty() ? 0 : rows.front().size() + 1;
  grid_->setRowCount(static_cast<int>(rows.size()));
  grid_->setColumnCount(static_cast<int>(columns));
  // The caption is one comma-separated text. Labels beyond the column count are dropped, so a
  // narrow file gets only as many as it has columns.
  QStringList labels = WindowText(services_, "11").split(',');
  while (labels.size() > static_cast<int>(columns)) labels.removeLast();
  grid_->setHorizontalHeaderLabels(labels);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& f = rows[r];
    if (!f.empty()) {
      // The first field is read as a minute key. If it is not an integer, as in a line of column
      // titles, the date cell stays blank and the raw field still appears beside it.
      auto key = platform::TryStrToInt64(f[0]);
      grid_->setItem(static_cast<int>(r), 0,
                     new QTableWidgetItem(key ? MinuteText(*key, locale_) : QString()));
    }
    // Fields move one column to the right. With seven columns, fields 0 to 5 fill columns 1 to 6;
    // surplus fields of a longer line are left out and a shorter line leaves empty cells.
    for (std::size_t c = 0; c < f.size() && c + 1 < columns; ++c) {
      grid_->setItem(static_cast<int>(r), static_cast<int>(c + 1), new QTableWidgetItem(Q(f[c])));
    }
  }
  info_->setText(lines > kPreviewLines
                     ? WindowText(services_, "9").arg(kPreviewLines).arg(lines)
                     : WindowText(services_, "10").arg(lines));
}

bool TFrmImport::ImportClick() {
  const std::string path = file_->text().trimmed().toStdString();
  const std::string table = table_->currentText().trimmed().toStdString();
  // When both are missing, the file is reported first, as error 1; a missing table alone is error
  // 2. In either case the database is not touched.
  if (path.empty() || table.empty()) {
    lastError_ = path.empty() ? "no file is chosen" : "no table is given";
    if (services_.showError) services_.showError("FrmImport", path.empty() ? 1 : 2, "");
    return false;
  }
  if (services_.busyCursor) services_.busyCursor(2);
  TImportToDB importer(db_);
  // The importer reads the file again from its path, so the import does not depend on a preview or
  // on its line limit.
  TImportResult r = importer.ImportFile(path, table);
  if (services_.busyCursor) services_.busyCursor(0);
  if (!r.Ok) {
    // The same error text is kept for LastError, shown in the box, left in the info label and sent
    // to the status line as a failure.
    lastError_ = r.Error;
    if (services_.showError) services_.showError("FrmImport", 103, r.Error);
    info_->setText(Q(r.Error));
    if (services_.showStatus) services_.showStatus(r.Error, false);
    return false;
  }
  lastError_.clear();
  // The number is filled in first; it cannot contain a place marker, so the second arg() puts the
  // table name in its own place.
  info_->setText(WindowText(services_, "8").arg(r.Written).arg(Q(table)));
  if (services_.showStatus) services_.showStatus(info_->text().toStdString(), true);
  if (services_.showHint) services_.showHint("FrmImport", 103);
  // Refills the choice, so a table name new to the database's list can appear there; the name in
  // the field is kept.
  FormShow();
  return true;
}

}  // namespace qavix
