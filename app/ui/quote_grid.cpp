/*
 * Stores the quotes as one flat vector of cells with a stale value per row beside it, and paints
 * them through Qt's model interface. The setters change the stored state and emit dataChanged for
 * the roles concerned; data() then decides the colours when the view asks. Running flashes share a
 * single timer, which is started by the first of them and started again while any are left. The
 * filter sits between model and view and tests the displayed text of the source rows.
 */
#include "app/ui/quote_grid.h"

#include <QHeaderView>
#include <algorithm>

namespace qavix {

namespace {
const QColor kFlashUp(0, 150, 0);
const QColor kFlashDown(200, 0, 0);
const QColor kStaleText(150, 150, 150);
}  // namespace

TQuoteGridModel::~TQuoteGridModel() {
  // The timer's callback holds this model's pointer, so a pending one must not fire after the
  // model is gone. The loop is not owned and must still exist here.
  if (loop_ && flashTimer_) loop_->stopTimer(flashTimer_);
}

QColor ColourOf(std::int32_t bgr) {
  // The lowest byte is red: 0x00804020 gives red 32, green 64 and blue 128. The top byte is
  // ignored.
  return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

void TQuoteGridModel::SetHeader(const std::vector<std::string>& titles) {
  // All kColumns headers are written, so a shorter list blanks the titles after its end, including
  // those set before.
  for (int c = 0; c < kColumns; ++c)
    header_[c] =
        c < static_cast<int>(titles.size()) ? QString::fromStdString(titles[c]) : QString();
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void TQuoteGridModel::SetRowCount(int rows) {
  rows = std::max(rows, 0);
  const int old = rowCount();
  if (rows == old) return;
  if (rows > old) {
    // Qt wants the first and last new row before the data changes: going from 2 to 5 rows
    // announces rows 2 to 4. cells_ must be resized between the begin and end calls, since
    // rowCount() is computed from its size.
    beginInsertRows({}, old, rows - 1);
    cells_.resize(static_cast<std::size_t>(rows) * kColumns);
    stale_.resize(static_cast<std::size_t>(rows));
    endInsertRows();
  } else {
    beginRemoveRows({}, rows, old - 1);
    cells_.resize(static_cast<std::size_t>(rows) * kColumns);
    stale_.resize(static_cast<std::size_t>(rows));
    const std::size_t end = cells_.size();
    // Cell indexes past the new end would make EndFlashes read outside cells_. Shrinking to 2 rows
    // leaves 22 cells, so index 22 and above are dropped. A timer already running may then find
    // nothing to do, which is harmless.
    flashing_.erase(std::remove_if(flashing_.begin(), flashing_.end(),
                                   [end](std::size_t i) { return i >= end; }),
                    flashing_.end());
    endRemoveRows();
  }
}

void TQuoteGridModel::SetCell(int row, int column, const std::string& text, std::int32_t colour) {
  if (row < 0 || column < 0 || column >= kColumns) return;
  // Writing below the last row grows the table: row 4 of an empty model makes five rows, the first
  // four blank. FlashCell and SetRowStale ignore such a row instead.
  if (row >= rowCount()) SetRowCount(row + 1);
  CellData& cell = cells_[static_cast<std::size_t>(row) * kColumns + column];
  cell.text = QString::fromStdString(text);
  cell.colour = colour;
  const QModelIndex i = index(row, column);
  emit dataChanged(i, i, {Qt::DisplayRole, Qt::BackgroundRole});
}

void TQuoteGridModel::FlashCell(int row, int column, int direction) {
  if (!loop_ || direction == 0 || row < 0 || row >= rowCount() || column < 0 ||
      column >= kColumns)
    return;
  const std::size_t i = static_cast<std::size_t>(row) * kColumns + column;
  CellData& cell = cells_[i];
  // A cell already flashing is in the list, so it is not added twice; a new price change only
  // renews its direction and end time.
  if (!cell.flash) flashing_.push_back(i);
  cell.flash = direction > 0 ? 1 : -1;
  cell.flashEnd = loop_->now() + kFlashTime;
  // A running timer is kept, as it fires no later than this cell's end. With flashes begun at 0
  // and 400 it fires at 1000, ends the first and is started again for the 400 left.
  if (!flashTimer_) flashTimer_ = loop_->startTimer(kFlashTime, false, [this] { EndFlashes(); });
  const QModelIndex at = index(row, column);
  emit dataChanged(at, at, {Qt::BackgroundRole, Qt::ForegroundRole});
}

void TQuoteGridModel::EndFlashes() {
  // The timer has fired, so its id is cleared first; otherwise FlashCell would take it for running
  // and start no new one.
  flashTimer_ = 0;
  const platform::TimePoint now = loop_->now();
  platform::TimePoint next = platform::TimePoint::max();
  std::size_t kept = 0;
  for (std::size_t i : flashing_) {
    CellData& cell = cells_[i];
    if (cell.flashEnd > now) {
      next = std::min(next, cell.flashEnd);
      // Cells still flashing are moved to the front of the same vector. kept never passes the read
      // position, so no unread entry is overwritten.
      flashing_[kept++] = i;
      continue;
    }
    cell.flash = 0;
    const QModelIndex at = index(static_cast<int>(i / kColumns), static_cast<int>(i % kColumns));
    emit dataChanged(at, at, {Qt::BackgroundRole, Qt::ForegroundRole});
  }
  flashing_.resize(kept);
  // The wait is rounded up, since a shorter one would fire just before the flash ends and need
  // another round.
  if (kept)
    flashTimer_ = loop_->startTimer(
        std::chrono::ceil<platform::Duration>(next - now), false, [this] { EndFlashes(); });
}

int TQuoteGridModel::Flash(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return 0;
  return cells_[static_cast<std::size_t>(row) * kColumns + column].flash;
}

void TQuoteGridModel::SetRowStale(int row, std::int32_t stale) {
  // An unchanged value returns early and spares the repaint of the whole row.
  if (row < 0 || row >= rowCount() || stale_[static_cast<std::size_t>(row)] == stale) return;
  stale_[static_cast<std::size_t>(row)] = stale;
  emit dataChanged(index(row, 0), index(row, kColumns - 1),
                   {Qt::ForegroundRole, Qt::ToolTipRole});
}

std::int32_t TQuoteGridModel::RowStale(int row) const {
  return row < 0 || row >= rowCount() ? 0 : stale_[static_cast<std::size_t>(row)];
}

void TQuoteGridModel::SetStaleTexts(std::vector<std::string> texts) {
  staleTexts_.clear();
  for (const std::string& t : texts) staleTexts_.push_back(QString::fromStdString(t));
}

QString TQuoteGridModel::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
  return cells_[static_cast<std::size_t>(row) * kColumns + column].text;
}

int TQuoteGridModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(cells_.size() / kColumns);
}

int TQuoteGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TQuoteGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const CellData& cell = cells_[static_cast<std::size_t>(index.row()) * kColumns + index.column()];
  const std::int32_t stale = stale_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return cell.text;
    case Qt::BackgroundRole:
      // A flash covers the trend colour, which stays stored and shows again afterwards. Colour 0
      // means none, so black cannot be used as a trend colour.
      if (cell.flash) return cell.flash > 0 ? kFlashUp : kFlashDown;
      return cell.colour ? ColourOf(cell.colour) : QColor(Qt::white);
    case Qt::ForegroundRole:
      // The flash also goes before the stale grey, keeping the text white on the coloured
      // background.
      if (cell.flash) return QColor(Qt::white);
      return stale ? kStaleText : QColor(Qt::black);
    case Qt::ToolTipRole:
      // Kind 0 is not stale and has no tooltip. With three texts set, kinds 1 and 2 show theirs
      // and kind 3 shows none.
      if (stale > 0 && stale < static_cast<std::int32_t>(staleTexts_.size()))
        return staleTexts_[static_cast<std::size_t>(stale)];
      return {};
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return {};
  }
}

QVariant TQuoteGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return header_[section];
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  return {};
}

TQuoteGridView::TQuoteGridView(QWidget* parent) : QTableView(parent) {
  setObjectName("StringGrid1");
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setDefaultSectionSize(118);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);  // remembered per run
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TQuoteGridFilter::SetText(const QString& text) {
  text_ = text.trimmed();
  // The proxy keeps its earlier verdicts, so it has to be told to test the rows again.
  invalidateFilter();
}

bool TQuoteGridFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
  if (text_.isEmpty()) return true;
  for (int column : {1, 2}) {
    // The row number belongs to the source model, so the cell is read there and not through the
    // proxy.
    const QString cell = sourceModel()->index(row, column, parent).data().toString();
    if (cell.contains(text_, Qt::CaseInsensitive)) return true;
  }
  return false;
}

}  // namespace qavix
