// The feed model's quote grid on the main window's grid model (see quote_grid_link.h).
#include "feeds/ui/quote_grid_link.h"

namespace qavix {

void TQuoteGridLink::SetRowCount(int rows) { model_.SetRowCount(rows - 1); }

void TQuoteGridLink::SetCell(int row, int column, const std::string& text) {
  if (row >= 1) model_.SetCell(row - 1, column, text);
}

void TQuoteGridLink::SetCellColour(int row, int column, std::int32_t colour) {
  if (row >= 1) model_.SetCell(row - 1, column, model_.Cell(row - 1, column).toStdString(), colour);
}

void TQuoteGridLink::SetRowStale(int row, std::int32_t stale) {
  if (row >= 1) model_.SetRowStale(row - 1, stale);
}

void TQuoteGridLink::FlashCell(int row, int column, int direction) {
  if (row >= 1) model_.FlashCell(row - 1, column, direction);
}

}  // namespace qavix
