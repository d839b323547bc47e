#include "app/ui/quote_grid.h"

#include <QHeaderView>

namespace qavix {

QColor ColourOf(std::int32_t bgr) {
  return QColor(bgr & 0xff, (bgr >> 8) & 0xff, (bgr >> 16) & 0xff);
}

void TQuoteGridModel::SetHeader(const std::vector<std::string>& titles) {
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
    beginInsertRows({}, old, rows - 1);
    cells_.resize(static_cast<std::size_t>(rows) * kColumns);
    endInsertRows();
  } else {
    beginRemoveRows({}, rows, old - 1);
    cells_.resize(static_cast<std::size_t>(rows) * kColumns);
    endRemoveRows();
  }
}

void TQuoteGridModel::SetCell(int row, int column, const std::string& text, std::int32_t colour) {
  if (row < 0 || column < 0 || column >= kColumns) return;
  if (row >= rowCount()) SetRowCount(row + 1);
  CellData& cell = cells_[static_cast<std::size_t>(row) * kColumns + column];
  cell.text = QString::fromStdString(text);
  cell.colour = colour;
  const QModelIndex i = index(row, column);
  emit dataChanged(i, i, {Qt::DisplayRole, Qt::BackgroundRole});
}

QString TQuoteGridModel::Cell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= kColumns) return {};
  return cells_[static_cast<std::size_t>(row) * kColumns + column].text;
}

int TQuoteGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(cells_.size() / kColumns);
}

int TQuoteGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TQuoteGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const CellData& cell = cells_[static_cast<std::size_t>(index.row()) * kColumns + index.column()];
  switch (role) {
    case Qt::DisplayRole:
      return cell.text;
    case Qt::BackgroundRole:
      return cell.colour ? ColourOf(cell.colour) : QColor(Qt::white);
    case Qt::ForegroundRole:
      return QColor(Qt::black);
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

}  // namespace qavix
