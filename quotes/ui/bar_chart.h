// TBarChart: a chart of bars for the database and spread screens, drawn with Qt Charts. It draws
// what it is given (bars already folded into buckets by SampleBars or PeriodBars), so a table of
// 100,000 bars stays a few hundred candles or points. Candles above, the volume as bars in the
// lowest quarter; the wheel zooms the time axis around the pointer, dragging pans it.
#pragma once

#include <QString>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QChartView>
#include <utility>
#include <vector>

#include "quotes/db/bar_sampling.h"

namespace qavix {

class TBarChart final : public QChartView {
 public:
  // Buckets a chart asks for: about one per two pixels of a full-width chart.
  static constexpr int kMaxBars = 500;

  explicit TBarChart(QWidget* parent = nullptr);
  // Candles with the volume as a line on a second axis.
  void ShowCandles(const std::vector<TSampledBar>& bars, const QString& title,
                   const QString& volumeName);
  // The live bar of the shown table: folded into the last candle when it falls into its period
  // (`minutes` the chart's bar length; 0 automatic: the last candle's bucket), else a candle of
  // its own after it. Nothing when no candles are shown or the bar is older than the last one.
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
  std::int64_t lastMinutes_ = 0;  // the minute key of the last candle
  bool dragging_ = false;
  void Reset(const QString& title);
  int points_ = 0;
};

}  // namespace qavix
