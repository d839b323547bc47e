// The bar chart of the database and spread screens (see bar_chart.h).
#include "quotes/ui/bar_chart.h"

#include <QComboBox>
#include <QDateTime>
#include <QtCharts/QCandlestickSeries>
#include <QtCharts/QCandlestickSet>
#include <QtCharts/QChart>
#include <QtCharts/QDateTimeAxis>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

namespace qavix {
namespace {

// A minute key is the minute of a local wall-clock time: shown as that wall-clock time.
qreal Stamp(std::int64_t minutes) {
  // Reading the key as UTC gives back the wall-clock fields, and the second QDateTime takes the
  // same fields as local time, which is how the axis displays them. Key 600 is 10:00 UTC and so
  // becomes 10:00 local, whatever the time zone.
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(minutes * 60, Qt::UTC);
  return static_cast<qreal>(QDateTime(utc.date(), utc.time()).toMSecsSinceEpoch());
}

QDateTimeAxis* TimeAxis(QChart* chart) {
  auto* axis = new QDateTimeAxis(chart);
  axis->setFormat("dd.MM.yy HH:mm");
  axis->setTickCount(6);
  chart->addAxis(axis, Qt::AlignBottom);
  return axis;
}

}  // namespace

// Names are matched to lengths by position, and a missing or empty name falls back to the number
// of minutes: in "All,,5 min" the second entry shows 1. The minutes go in as item data, so callers
// need not parse the shown text.
void TBarChart::FillBarLengths(QComboBox* box, const QString& names) {
  const QStringList shown = names.split(',');
  const int minutes[] = {0, 1, 5, 15, 60, 1440};
  for (int i = 0; i < 6; ++i)
    box->addItem(i < shown.size() && !shown[i].isEmpty() ? shown[i] : QString::number(minutes[i]),
                 minutes[i]);
}

// A length of 0 selects sampled bars instead of bars grouped by period. Both ways are given
// kMaxBars as their limit.
std::vector<TSampledBar> TBarChart::Bars(TQuoteDatabase& db, const std::string& table,
                                         std::int64_t from, std::int64_t to, int minutes) {
  return minutes > 0 ? PeriodBars(db, table, from, to, minutes, kMaxBars)
                     : SampleBars(db, table, from, to, kMaxBars);
}

TBarChart::TBarChart(QWidget* parent) : QChartView(parent) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->setAlignment(Qt::AlignTop);
  // Never squashed below readable axis labels.
  setMinimumSize(420, 260);
}

void TBarChart::wheelEvent(QWheelEvent* event) {
  // Zoom the time axis around the pointer: a step in halves the time shown, a step out doubles it.
  const QRectF area = chart()->plotArea();
  // A usual wheel notch reports 120, so steps is 1 or -1 for one notch and a fraction on finer
  // devices.
  const qreal steps = event->angleDelta().y() / 120.0;
  if (steps == 0 || area.width() <= 0) return;
  // The two branches are reciprocal, so a notch in and a notch out cancel: 1 / 1.25 = 0.8 and
  // 1.25. The factor stays positive for a step of any size.
  const qreal factor = steps > 0 ? 1.0 / (1 + 0.25 * steps) : 1 - 0.25 * steps;
  const qreal x = std::clamp(event->position().x(), area.left(), area.right());
  QRectF zoomed = area;
  zoomed.setWidth(area.width() * factor);
  // Keeps the pointer at the same share of the width. With left 0, width 400, pointer 100 and
  // factor 0.8 the new left is 20 and the width 320, so the pointer is still a quarter of the way
  // in. The height is unchanged, which leaves the value axes alone.
  zoomed.moveLeft(x - (x - area.left()) * factor);
  chart()->zoomIn(zoomed);
  RememberView();
  event->accept();
}

// A left press is kept from QChartView and starts a pan; other buttons get the default handling.
void TBarChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QChartView::mousePressEvent(event);
  dragFrom_ = event->pos();
  dragging_ = true;
  event->accept();
}

void TBarChart::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QChartView::mouseMoveEvent(event);
  // Pan: the bars follow the pointer.
  chart()->scroll(dragFrom_.x() - event->pos().x(), 0);
  // The start point moves along with the pointer, so each event scrolls only by the distance since
  // the previous one.
  dragFrom_ = event->pos();
  RememberView();
  event->accept();
}

void TBarChart::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = false;
  QChartView::mouseReleaseEvent(event);
}

// Called after each zoom or pan. A chart without a time axis has nothing to remember, and
// userView_ then keeps its value.
void TBarChart::RememberView() {
  for (QAbstractAxis* axis : chart()->axes(Qt::Horizontal))
    if (auto* time = qobject_cast<QDateTimeAxis*>(axis)) {
      viewFrom_ = time->min();
      viewTo_ = time->max();
      userView_ = true;
    }
}

// Must run after the new time axis exists and has its own range, since it overrides that range;
// both Show methods therefore call it last.
void TBarChart::RestoreView() {
  if (!userView_) return;
  for (QAbstractAxis* axis : chart()->axes(Qt::Horizontal))
    if (auto* time = qobject_cast<QDateTimeAxis*>(axis)) time->setRange(viewFrom_, viewTo_);
}

// The title identifies what is shown: the same title means a refresh, which keeps the user's zoom,
// and a different one drops it.
void TBarChart::Reset(const QString& title) {
  // Another table or spread starts with its whole range.
  if (title != shownTitle_) userView_ = false;
  shownTitle_ = title;
  QChart* c = chart();
  // This deletes the series, so candles_ and firstLine_ dangle until they are cleared below.
  c->removeAllSeries();
  for (QAbstractAxis* axis : c->axes()) {
    // removeAxis hands ownership back to the caller, hence the delete that follows.
    c->removeAxis(axis);
    delete axis;
  }
  c->setTitle(title);
  points_ = 0;
  candles_ = nullptr;
  firstLine_ = nullptr;
  lastMinutes_ = 0;
}

// Rebuilds the whole chart from bars in time order. Empty input leaves a blank chart with candles_
// null, which makes UpdateLast ignore later bars.
void TBarChart::ShowCandles(const std::vector<TSampledBar>& bars, const QString& title,
                            const QString& volumeName) {
  Reset(title);
  if (bars.empty()) return;
  QChart* c = chart();
  auto* candles = new QCandlestickSeries(c);
  candles->setName(title);
  candles->setIncreasingColor(QColor(0, 160, 0));
  candles->setDecreasingColor(QColor(200, 0, 0));
  // The volume as bars: a filled outline up to each bar's volume, a little narrower than its
  // distance to the next bar.
  auto* volumeTop = new QLineSeries(c);
  // The width comes from the first two bars, or one minute (60000 ms) for a single bar.
  // Five-minute bars give 300000 ms and a half width of 105000, so a volume bar covers 70% of the
  // step.
  const qreal step = bars.size() > 1 ? Stamp(bars[1].Minutes) - Stamp(bars[0].Minutes) : 60000.0;
  const qreal half = step * 0.35;
  double low = bars.front().Low, high = bars.front().High;
  // Starts at 1 so that the volume axis has a range even when no bar has volume.
  std::int64_t maxVolume = 1;
  for (const TSampledBar& b : bars) {
    candles->append(new QCandlestickSet(b.Open, b.High, b.Low, b.Close, Stamp(b.Minutes)));
    const qreal t = Stamp(b.Minutes), v = static_cast<qreal>(b.Volume);
    // Four points per bar, up, across and down to zero again, so that the outline runs along zero
    // between bars instead of sloping from one volume to the next.
    volumeTop->append(t - half, 0);
    volumeTop->append(t - half, v);
    volumeTop->append(t + half, v);
    volumeTop->append(t + half, 0);
    low = std::min(low, b.Low);
    high = std::max(high, b.High);
    maxVolume = std::max(maxVolume, b.Volume);
  }
  auto* volume = new QAreaSeries(volumeTop);
  volume->setName(volumeName);
  volume->setColor(QColor(90, 120, 200, 160));
  volume->setBorderColor(QColor(90, 120, 200));
  c->addSeries(candles);
  c->addSeries(volume);
  QDateTimeAxis* x = TimeAxis(c);
  auto* prices = new QValueAxis(c);
  // Bars that all have one price would give an axis of no height, so the top is then moved up by
  // 1.
  prices->setRange(low, high > low ? high : low + 1);
  c->addAxis(prices, Qt::AlignLeft);
  auto* volumes = new QValueAxis(c);
  volumes->setRange(0, static_cast<qreal>(maxVolume) * 4);  // volume keeps to the lower quarter
  volumes->setLabelFormat("%d");
  c->addAxis(volumes, Qt::AlignRight);
  // Series and axes must already belong to the chart when they are attached. The candles get only
  // the price axis as their value axis, and UpdateLast relies on that to find it.
  candles->attachAxis(x);
  candles->attachAxis(prices);
  volume->attachAxis(x);
  volume->attachAxis(volumes);
  // Half a minute on each side keeps the first and last candles off the edge and gives a single
  // bar a range of one minute.
  const qreal pad = 60000.0 * 0.5;
  x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Stamp(bars.front().Minutes) - pad)),
              QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Stamp(bars.back().Minutes) + pad)));
  points_ = static_cast<int>(bars.size());
  candles_ = candles;
  lastMinutes_ = bars.back().Minutes;
  RestoreView();
}

// Folds a newer bar into the last candle or point, or appends one, without rebuilding the chart.
// Bars before lastMinutes_ are ignored. With minutes 5, a bar at key 607 belongs to period 605.
void TBarChart::UpdateLast(const TSampledBar& bar, int minutes) {
  const bool line = !candles_ && firstLine_ && firstLine_->count() > 0;
  if ((!line && (!candles_ || candles_->count() == 0)) || bar.Minutes < lastMinutes_) return;
  // The candle the bar belongs to starts at its period's first minute (as PeriodBars labels it).
  const std::int64_t period = minutes > 0 ? bar.Minutes - bar.Minutes % minutes : bar.Minutes;
  // The value axis of the candles (or of the first line) takes in the bar.
  const double low = line ? bar.Close : bar.Low, high = line ? bar.Close : bar.High;
  QAbstractSeries* series = line ? static_cast<QAbstractSeries*>(firstLine_) : candles_;
  // Goes through the series' own axes, not the chart's, so the volume axis is not touched. The
  // range only widens here; a full Show narrows it again.
  for (QAbstractAxis* axis : series->attachedAxes())
    if (auto* prices = qobject_cast<QValueAxis*>(axis); prices && axis->orientation() == Qt::Vertical) {
      prices->setMin(std::min(prices->min(), low));
      prices->setMax(std::max(prices->max(), high));
    }
  if (period == lastMinutes_) {
    if (line) {
      firstLine_->replace(firstLine_->count() - 1, Stamp(period), bar.Close);
      return;
    }
    // The last set is the newest because candles are appended in time order. Its open stays, high
    // and low widen, and the close is replaced.
    QCandlestickSet* last = candles_->sets().back();
    last->setHigh(std::max(last->high(), bar.High));
    last->setLow(std::min(last->low(), bar.Low));
    last->setClose(bar.Close);
    return;
  }
  if (line) firstLine_->append(Stamp(period), bar.Close);
  else candles_->append(new QCandlestickSet(bar.Open, bar.High, bar.Low, bar.Close, Stamp(period)));
  // Holds the period's start, not the bar's minute, so later minutes of the same period match it
  // and are folded in.
  lastMinutes_ = period;
  ++points_;
  // The time axis reaches the new candle or point.
  for (QAbstractAxis* axis : chart()->axes(Qt::Horizontal))
    if (auto* time = qobject_cast<QDateTimeAxis*>(axis))
      if (time->max().toMSecsSinceEpoch() < Stamp(period))
        time->setMax(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Stamp(period) + 30000)));
}

// Draws closes only. An empty line is skipped; when that is the first one, firstLine_ stays null
// and UpdateLast has nothing to extend.
void TBarChart::ShowLines(const std::vector<std::pair<QString, std::vector<TSampledBar>>>& lines,
                          const QString& title) {
  Reset(title);
  QChart* c = chart();
  QDateTimeAxis* x = nullptr;
  // The first line (a spread) has its own axis on the right: its values are far from its legs'.
  QValueAxis* axes[2] = {nullptr, nullptr};
  double low[2] = {0, 0}, high[2] = {0, 0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& [name, bars] = lines[i];
    if (bars.empty()) continue;
    // Index 1 is the right axis, used by the first line only when there are several; a single line
    // uses the left one.
    const int a = i == 0 && lines.size() > 1 ? 1 : 0;
    auto* series = new QLineSeries(c);
    series->setName(name);
    // No axis yet means no earlier line has set this side's range, so the first close seeds it.
    // Starting from the zeros above would stretch a line around 101.5 down to 0.
    const bool first = !axes[a];
    for (const TSampledBar& b : bars) {
      series->append(Stamp(b.Minutes), b.Close);
      low[a] = first && series->count() == 1 ? b.Close : std::min(low[a], b.Close);
      high[a] = first && series->count() == 1 ? b.Close : std::max(high[a], b.Close);
    }
    c->addSeries(series);
    if (!x) x = TimeAxis(c);
    if (!axes[a]) {
      axes[a] = new QValueAxis(c);
      c->addAxis(axes[a], a == 1 ? Qt::AlignRight : Qt::AlignLeft);
    }
    series->attachAxis(x);
    series->attachAxis(axes[a]);
    points_ += static_cast<int>(bars.size());
    // Only the first line is followed live, so lastMinutes_ is taken from its bars alone.
    if (i == 0) {
      firstLine_ = series;
      lastMinutes_ = bars.back().Minutes;
    }
  }
  // Ranges are set after the loop because the lines on the left share one axis and each may widen
  // it.
  for (int a = 0; a < 2; ++a)
    if (axes[a]) axes[a]->setRange(low[a], high[a] > low[a] ? high[a] : low[a] + 1);
  RestoreView();
}

}  // namespace qavix
