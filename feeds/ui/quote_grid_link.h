// The main window's quote grid as the feed model writes it. The model counts the grid's header as
// row 0 and its data rows from 1; the view shows the header apart, so grid row n is row n - 1 of
// the view's model, and nothing is written to the header through here.
#pragma once

#include "app/ui/quote_grid.h"
#include "feeds/model/feed_host.h"

namespace qavix {

class TQuoteGridLink final : public IQuoteGrid {
 public:
  explicit TQuoteGridLink(TQuoteGridModel& model) : model_(model) {}
  void SetRowCount(int rows) override;
  void SetCell(int row, int column, const std::string& text) override;
  void SetCellColour(int row, int column, std::int32_t colour) override;
  void SetRowStale(int row, std::int32_t stale) override;
  void FlashCell(int row, int column, int direction) override;

 private:
  TQuoteGridModel& model_;
};

}  // namespace qavix
