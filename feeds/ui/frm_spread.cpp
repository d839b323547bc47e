// The spread page (see frm_spread.h).
#include "feeds/ui/frm_spread.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/captions.h"
#include "feeds/wiring/tick_path.h"
#include "quotes/ui/bar_chart.h"

namespace qavix {

// Lets the user define a spread from two legs and a start, and draws the chosen spread with both
// legs. Filling the page, creating and deleting all end in Fill, which rebuilds the lists and
// selects one spread; SelectSpread then copies its stored definition into the fields and calls
// DrawChart. The start lives twice in start_: as text for the user and as a minute key in its
// "tag" property, which CreateClick reads. A one-second timer updates the last chart point between
// full draws.
TFrmSpread::TFrmSpread(TGlobal& global, TTickPath& path, PickDateTime pick, QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path), model_(global.Commons(), path),
      pick_(std::move(pick)) {
  setObjectName("FrmSpread");
  auto* row = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  auto* form = new QFormLayout();
  legA_ = new QComboBox(this);
  legA_->setObjectName("LegA");
  legB_ = new QComboBox(this);
  legB_->setObjectName("LegB");
  start_ = new QLineEdit(this);
  start_->setObjectName("StartField");
  start_->setReadOnly(true);
  auto* pickButton = new QToolButton(this);
  SetButtonTexts(pickButton, global.Commons(), "26", "27");
  auto* startRow = new QHBoxLayout();
  startRow->addWidget(start_, 1);
  startRow->addWidget(pickButton);
  form->addRow(Tagged(new QLabel(this), 3), legA_);
  form->addRow(Tagged(new QLabel(this), 4), legB_);
  form->addRow(Tagged(new QLabel(this), 5), startRow);
  left->addLayout(form);
  auto* create = Tagged(new QPushButton(this), 1);
  create->setObjectName("CreateButton");
  left->addWidget(create);
  left->addWidget(Tagged(new QLabel(this), 6));
  spreads_ = new QListWidget(this);
  spreads_->setObjectName("SpreadList");
  left->addWidget(spreads_, 1);
  definition_ = new QLabel(this);
  definition_->setObjectName("DefinitionLabel");
  definition_->setWordWrap(true);
  left->addWidget(definition_);
  auto* remove = Tagged(new QPushButton(this), 2);
  remove->setObjectName("DeleteButton");
  left->addWidget(remove);
  auto* leftBox = new QWidget(this);
  leftBox->setLayout(left);
  leftBox->setFixedWidth(300);
  row->addWidget(leftBox);
  auto* chartColumn = new QVBoxLayout();
  barLength_ = new QComboBox(this);
  barLength_->setObjectName("ChartCompression");
  TBarChart::FillBarLengths(barLength_, QString::fromStdString(global.Commons().GetCaption("WindowTexts", "12")));
  chartColumn->addWidget(barLength_, 0, Qt::AlignRight);
  chart_ = new TBarChart(this);
  chart_->setObjectName("SpreadChart");
  chartColumn->addWidget(chart_, 1);
  row->addLayout(chartColumn, 1);
  // Connected after FillBarLengths, so filling the list cannot start a draw. A new length redraws
  // only the chart and leaves the leg and start fields as the user has them.
  connect(barLength_, &QComboBox::currentIndexChanged, this, [this] {
    if (spreads_->currentItem()) DrawChart(spreads_->currentItem()->text().toStdString());
  });
  auto* liveTimer = new QTimer(this);
  liveTimer->setInterval(1000);
  // The timer keeps running while the page is hidden; the visibility test spares the work then.
  connect(liveTimer, &QTimer::timeout, this, [this] {
    if (isVisible()) RefreshLiveBar();
  });
  liveTimer->start();

  // The picker writes text and tag into start_ itself, so its result is not needed here.
  connect(pickButton, &QToolButton::clicked, this, [this] {
    if (pick_) pick_(start_);
  });
  connect(create, &QPushButton::clicked, this, [this] { CreateClick(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(spreads_, &QListWidget::currentTextChanged, this,
          [this](const QString& name) { SelectSpread(name); });
}

void TFrmSpread::FormShow() {
  ApplyCaptions(this, global_.Commons());
  Fill(spreads_->currentItem() ? spreads_->currentItem()->text().toStdString() : "");
}

// Rebuilds the legs and the spread list, then selects the named spread, or the first one if that
// name is not listed.
void TFrmSpread::Fill(const std::string& select) {
  // Clearing and refilling would otherwise call SelectSpread for passing states; with the signals
  // blocked it runs once, at the end.
  QSignalBlocker block(spreads_);
  // clear() loses the chosen legs, so they are kept and set again. A leg that is no longer listed
  // leaves the first entry chosen.
  const QString a = legA_->currentText(), b = legB_->currentText();
  legA_->clear();
  legB_->clear();
  for (const std::string& t : model_.Legs()) {
    legA_->addItem(QString::fromStdString(t));
    legB_->addItem(QString::fromStdString(t));
  }
  legA_->setCurrentText(a);
  legB_->setCurrentText(b);
  spreads_->clear();
  for (const std::string& s : model_.SpreadTables()) spreads_->addItem(QString::fromStdString(s));
  const auto found = spreads_->findItems(QString::fromStdString(select), Qt::MatchExactly);
  // With two spreads listed, a match on the second gives row 1, no match gives row 0; an empty
  // list gives -1, no selection.
  const int row = !found.isEmpty() ? spreads_->row(found.front()) : spreads_->count() > 0 ? 0 : -1;
  spreads_->setCurrentRow(row);
  // Called by hand because the blocked list does not report the new row.
  SelectSpread(row >= 0 ? spreads_->item(row)->text() : QString());
}

void TFrmSpread::ShowStart(std::int32_t minuteKey) {
  const auto& l = global_.Locale();
  start_->setText(QString::fromStdString(platform::FormatDateTime(
      l.shortDateFormat + " " + l.timeFormat, DateTimeOfMinuteKey(minuteKey), l)));
  // CreateClick takes the start from this key and never parses the text, so both must change
  // together.
  start_->setProperty("tag", static_cast<qlonglong>(minuteKey));
}

void TFrmSpread::SelectSpread(const QString& name) {
  const auto definition = model_.Definition(name.toStdString());
  // Without a definition the label and chart are emptied, but legs and start stay, so an entry in
  // progress is not lost.
  if (!definition) {
    definition_->clear();
    chart_->ShowLines({}, QString());
    return;
  }
  legA_->setCurrentText(QString::fromStdString(definition->FT));
  legB_->setCurrentText(QString::fromStdString(definition->ST));
  ShowStart(definition->START);
  // Reads the text ShowStart has just formatted, so it must follow that call.
  definition_->setText(QString::fromStdString(definition->FT + " - " + definition->ST + "\n") +
                       start_->text());
  DrawChart(name.toStdString());
}

void TFrmSpread::DrawChart(const std::string& name) {
  const auto definition = model_.Definition(name);
  if (!definition) return;
  TQuoteDatabase& db = path_.Database();
  const int minutes = barLength_->currentData().toInt();
  // All three lines begin at the spread's START, have no upper time limit and use the same bar
  // length.
  auto bars = [&](const std::string& table) {
    return TBarChart::Bars(db, table, definition->START, INT64_MAX, minutes);
  };
  chart_->ShowLines({{QString::fromStdString(name), bars(name)},
                     {QString::fromStdString(definition->FT), bars(definition->FT)},
                     {QString::fromStdString(definition->ST), bars(definition->ST)}},
                    QString::fromStdString(name));
}

void TFrmSpread::RefreshLiveBar() {
  if (!spreads_->currentItem()) return;
  const TTableItem* t = path_.Registry().Table(spreads_->currentItem()->text().toStdString());
  // Minutes, not the price, tells whether there is a current bar.
  if (!t || t->Bar.Minutes <= 0) return;  // a spread's close may be zero or below
  chart_->UpdateLast({t->Bar.Minutes, t->Bar.Open, t->Bar.High, t->Bar.Low, t->Bar.Close, t->Bar.Volume},
                     barLength_->currentData().toInt());
}

bool TFrmSpread::CreateClick() {
  // A tag never set reads as 0, which leaves start empty; the model then decides without a chosen
  // start.
  const qlonglong tag = start_->property("tag").toLongLong();
  std::optional<std::int32_t> start;
  if (tag > 0) start = static_cast<std::int32_t>(tag);
  std::int32_t confirmed = 0;
  const std::string a = legA_->currentText().toStdString(), b = legB_->currentText().toStdString();
  // On refusal nothing on the page changes, so the user can correct the entry.
  if (!model_.CreateOrChange(a, b, start, &confirmed)) return false;
  ShowStart(confirmed);
  // The list name is built from the legs: DAX and GOLD give DAX-VS-GOLD. It must match the model's
  // naming, or Fill selects the first spread instead.
  Fill(a + "-VS-" + b);
  return true;
}

bool TFrmSpread::DeleteClick() {
  if (!spreads_->currentItem()) return false;
  if (!model_.Delete(spreads_->currentItem()->text().toStdString())) return false;
  // Cleared before Fill, which may select another spread and show its start; clearing afterwards
  // would wipe that. If no spread is left, the tag of 0 means no start is chosen.
  start_->clear();
  start_->setProperty("tag", 0);
  Fill("");
  return true;
}

}  // namespace qavix
