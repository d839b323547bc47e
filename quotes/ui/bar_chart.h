// TBarChart: a chart of bars for the database and spread screens, drawn with Qt Charts. It draws
// what it is given (bars already folded into buckets by SampleBars or PeriodBars), so a table of
// 100,000 bars stays a few hundred candles or points. Candles above, the volume as bars in the
// lowest quarter; the wheel zooms the time axis around the pointer, dragging pans it. A zoom or
// pan is kept when the same title is drawn again (a new range, bar length or live data).
#pragma once

#include <QDateTime>
#include <QString>
#include <QtCharts/QLineSeries>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QChartView>
#include <utility>
#include <vector>

#include "quotes/db/bar_sampling.h"

class QComboBox;

namespace qavix {

class TBarChart final : public QChartView {
 public:
  // Buckets a chart asks for: about one per two pixels of a full-width chart.
  static constexpr int kMaxBars = 500;

  explicit TBarChart(QWidget* parent = nullptr);
  // The bar length choice: `names` ([WindowTexts] 12) for automatic, 1, 5, 15, 60 minutes and
  // daily, each entry's data its minutes (0 automatic).
  static void FillBarLengths(QComboBox* box, const QString& names);
  // The bars of `table` from..to for the chosen bar length (0: sampled into kMaxBars buckets).
  static std::vector<TSampledBar> Bars(TQuoteDatabase& db, const std::string& table,
                                       std::int64_t from, std::int64_t to, int minutes);
  // Candles with the volume as a line on a second axis.
  void ShowCandles(const std::vector<TSampledBar>& bars, const QString& title,
                   const QString& volumeName);
  // The live bar of the shown table: folded into the last candle when it falls into its period
  // (`minutes` the chart's bar length; 0 automatic: the last candle's bucket), else a candle of
  // its own after it. Nothing when no candles are shown or the bar is older than the last one.
  // With lines shown, the first line's last point takes the bar's close the same way.
  void UpdateLast(const TSampledBar& bar, int minutes);
  // One close line per series (for example a spread and its two legs).
  void ShowLines(const std::vector<std::pair<QString, std::vector<TSampledBar>>>& lines,
                 const QString& title);
  // Points (candles or line points) drawn, for tests.
  int Points() const { return points_; }

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPoint dragFrom_;
  QCandlestickSeries* candles_ = nullptr;
  QLineSeries* firstLine_ = nullptr;
  // The time range the user zoomed or panned to, kept while the same title is drawn.
  QString shownTitle_;
  bool userView_ = false;
  QDateTime viewFrom_, viewTo_;
  void RememberView();
  void RestoreView();
  std::int64_t lastMinutes_ = 0;  // the minute key of the last candle
  bool dragging_ = false;
  void Reset(const QString& title);
  int points_ = 0;
};

}  // namespace qavix
