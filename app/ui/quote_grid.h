// The main window's quote grid: a table model of eight columns (feed, feed symbol, symbol, ask,
// ask time, bid, bid time, volume) whose cells carry a text and a trend colour, and the view that
// shows it with the cell colour as background and the text centred on one line.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

namespace qavix {

// A colour value as the quote model keeps it (0x00BBGGRR) as a Qt colour.
QColor ColourOf(std::int32_t bgr);

class TQuoteGridModel final : public QAbstractTableModel {
 public:
  static constexpr int kColumns = 8;

  explicit TQuoteGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Titles beyond the eighth are ignored; missing ones stay empty.
  void SetHeader(const std::vector<std::string>& titles);
  void SetRowCount(int rows);
  // Colour 0 (none stored) paints the cell white.
  void SetCell(int row, int column, const std::string& text, std::int32_t colour = 0);
  QString Cell(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct CellData {
    QString text;
    std::int32_t colour = 0;
  };
  QString header_[kColumns];
  std::vector<CellData> cells_;  // row-major
};

// StringGrid1: column width 118, row height 20, no row header, one header row.
class TQuoteGridView final : public QTableView {
 public:
  explicit TQuoteGridView(QWidget* parent = nullptr);
};

}  // namespace qavix
