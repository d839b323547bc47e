// The main window's quote grid: a table model of eleven columns (feed, feed symbol, symbol, ask,
// ask time, bid, bid time, volume, change and change % against the previous day's close, age of
// the last tick) whose cells carry a text and a trend colour, and the view that
// shows it with the cell colour as background and the text centred on one line. A changed price
// shows green (up) or red (down) for a moment; the rows of stale quotes are greyed, their reason
// in the tooltip; a filter hides the rows whose symbols do not hold its text.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/loop/event_loop.h"

namespace qavix {

// A colour value as the quote model keeps it (0x00BBGGRR) as a Qt colour.
QColor ColourOf(std::int32_t bgr);

class TQuoteGridModel final : public QAbstractTableModel {
 public:
  // Feed, feed symbol, symbol, ask, ask time, bid, bid time, volume, change, change %, age.
  static constexpr int kColumns = 11;
  static constexpr platform::Duration kFlashTime{1000};

  explicit TQuoteGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  ~TQuoteGridModel() override;

  // Titles beyond the eighth are ignored; missing ones stay empty.
  void SetHeader(const std::vector<std::string>& titles);
  void SetRowCount(int rows);
  // Colour 0 (none stored) paints the cell white.
  void SetCell(int row, int column, const std::string& text, std::int32_t colour = 0);
  QString Cell(int row, int column) const;

  // The loop whose clock ends a flash; without one, prices do not flash.
  void SetFlashLoop(platform::EventLoop* loop) { loop_ = loop; }
  void FlashCell(int row, int column, int direction);
  // 0 none, > 0 up, < 0 down.
  int Flash(int row, int column) const;
  // IQuoteGrid::TStale of the row, and the tooltip texts of the stale kinds (index = kind).
  void SetRowStale(int row, std::int32_t stale);
  std::int32_t RowStale(int row) const;
  void SetStaleTexts(std::vector<std::string> texts);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  struct CellData {
    QString text;
    std::int32_t colour = 0;
    std::int8_t flash = 0;
    platform::TimePoint flashEnd{};
  };
  void EndFlashes();

  QString header_[kColumns];
  std::vector<CellData> cells_;  // row-major
  std::vector<std::int32_t> stale_;  // by row
  std::vector<QString> staleTexts_;
  platform::EventLoop* loop_ = nullptr;
  platform::EventLoop::TimerId flashTimer_ = 0;
  std::vector<std::size_t> flashing_;  // cells with a flash running
};

// StringGrid1: column width 118, row height 20, no row header, one header row.
class TQuoteGridView final : public QTableView {
 public:
  explicit TQuoteGridView(QWidget* parent = nullptr);
};

// The filter between model and view: rows whose feed symbol or symbol hold the text (any case).
class TQuoteGridFilter final : public QSortFilterProxyModel {
 public:
  explicit TQuoteGridFilter(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}
  void SetText(const QString& text);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  QString text_;
};

}  // namespace qavix
