// The editor screen of the web scraping feeds (see frm_web_quotes.h).
#include "adapters/web/ui/frm_web_quotes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include "app/global.h"
#include "app/ui/captions.h"

namespace qavix {
namespace {

// The rule rows of the real-time screen: key suffix and caption tag.
const std::pair<const char*, int> kRealTimeRows[] = {{"D", 11},  {"DF", 12}, {"T", 13}, {"TF", 14},
                                                     {"P", 15},  {"V", 16},  {"VU", 17}, {"VF", 18}};
// The suffix is the whole rule key here, as in Rule("C"), and the array order is the row order on
// the screen. V, VU and VF carry the same tag numbers as in the real-time table.
const std::pair<const char*, int> kEndOfDayRows[] = {{"O", 21}, {"H", 22},  {"L", 23}, {"C", 24},
                                                     {"V", 16}, {"VU", 17}, {"VF", 18}};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The colour constants hold red in the low byte and blue in the high one, while a style sheet
// wants red first. 0x00FFFF is read as ff, ff and 00 and gives "#ffff00", yellow. The padding to
// two digits keeps a zero byte from shortening the colour.
QString ColourStyle(int bgr) {
  return QString("background-color: #%1%2%3;")
      .arg(bgr & 0xFF, 2, 16, QChar('0'))
      .arg((bgr >> 8) & 0xFF, 2, 16, QChar('0'))
      .arg((bgr >> 16) & 0xFF, 2, 16, QChar('0'));
}

}  // namespace

TFrmWebQuotes::TFrmWebQuotes(TGlobal& global, TWebEditor& editor, QWidget* parent)
    : TScreenPage(parent), global_(global), editor_(editor) {
  // Section() reads editor_, which the initializer list has already bound.
  setObjectName(Section());
  auto* column = new QVBoxLayout(this);

  auto* top = new QGridLayout();
  symbol_ = new QComboBox(this);
  symbol_->setObjectName("Symbol");
  symbol_->setMinimumWidth(160);
  address_ = new QLineEdit(this);
  address_->setObjectName("URL");
  auto* load = Tagged(new QPushButton(this), 4);
  auto* save = Tagged(new QPushButton(this), 5);
  auto* test = Tagged(new QPushButton(this), 6);
  auto* browser = Tagged(new QPushButton(this), 7);
  size_ = new QLabel(this);
  size_->setObjectName("Size");
  size_->setMinimumWidth(200);
  top->addWidget(Tagged(new QLabel(this), 1), 0, 0);
  top->addWidget(symbol_, 0, 1);
  top->addWidget(load, 0, 2);
  top->addWidget(save, 0, 3);
  // interval_ stays null in the end-of-day editor, so code that uses it tests the pointer first.
  if (!editor_.EndOfDay()) {
    interval_ = new QComboBox(this);
    interval_->setObjectName("Interval");
    top->addWidget(Tagged(new QLabel(this), 3), 0, 4);
    top->addWidget(interval_, 0, 5);
  }
  top->addWidget(Tagged(new QLabel(this), 2), 1, 0);
  top->addWidget(address_, 1, 1, 1, 5);
  top->addWidget(test, 2, 1);
  top->addWidget(browser, 2, 2);
  top->addWidget(size_, 2, 3, 1, 3);
  column->addLayout(top);

  auto* body = new QHBoxLayout();
  auto* rules = new QGridLayout();
  const std::vector<std::string> sides =
      editor_.EndOfDay() ? std::vector<std::string>{""} : std::vector<std::string>{"A_", "B_"};
  if (!editor_.EndOfDay()) {
    rules->addWidget(Tagged(new QLabel(this), 8), 0, 1);
    rules->addWidget(Tagged(new QLabel(this), 9), 0, 4);
  }
  int row = 1;
  // Builds one rule row and files its widgets under the full key. A side takes three columns
  // (field, button, result), so the first side starts at column 1 and the second at 1 + 1 * 3 = 4,
  // below the two headings set above. `row` is captured by reference and moves on with each call.
  auto addRow = [&](const char* suffix, int tag) {
    rules->addWidget(Tagged(new QLabel(this), tag), row, 0);
    for (std::size_t s = 0; s < sides.size(); ++s) {
      const std::string key = sides[s] + suffix;
      auto* edit = new QLineEdit(this);
      edit->setObjectName(Q("Rule_" + key));
      edit->setMinimumWidth(editor_.EndOfDay() ? 300 : 170);
      auto* button = new QPushButton(this);
      SetButtonTexts(button, global_.Commons(), "30", "33");
      button->setObjectName(Q("Test_" + key));
      button->setFixedWidth(24);
      auto* result = new QLabel(this);
      result->setObjectName(Q("Result_" + key));
      result->setFixedWidth(editor_.EndOfDay() ? 110 : 70);
      rules_[key] = edit;
      results_[key] = result;
      const int col = 1 + static_cast<int>(s) * 3;
      rules->addWidget(edit, row, col);
      rules->addWidget(button, row, col + 1);
      rules->addWidget(result, row, col + 2);
      // The key is copied into the handler, as the local string is gone by the time the button is
      // clicked.
      connect(button, &QPushButton::clicked, this, [this, key] { TestRuleClick(key); });
    }
    ++row;
  };
  if (editor_.EndOfDay())
    for (auto [suffix, tag] : kEndOfDayRows) addRow(suffix, tag);
  else
    for (auto [suffix, tag] : kRealTimeRows) addRow(suffix, tag);
  // By now `row` is the first unused row: 9 after the eight real-time rules, 8 after the seven
  // end-of-day ones. The stretch there takes up the spare height and keeps the fields together at
  // the top.
  rules->setRowStretch(row, 1);
  body->addLayout(rules);

  auto* right = new QVBoxLayout();
  right->addWidget(Tagged(new QLabel(this), 19));
  page_ = new QPlainTextEdit(this);
  page_->setObjectName("PageSource");
  page_->setReadOnly(true);
  page_->setLineWrapMode(QPlainTextEdit::NoWrap);
  right->addWidget(page_, 1);
  // The shape has to match what TWebEditor::Results returns, since ShowResults fills the cells by
  // its indexes: five rows of one column, or four rows of two.
  grid_ = new QTableWidget(editor_.EndOfDay() ? 5 : 4, editor_.EndOfDay() ? 1 : 2, this);
  grid_->setObjectName("Results");
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->verticalHeader()->setDefaultSectionSize(24);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the scroll bar off the grid must be tall enough by itself: 4 * 24 = 96 pixels of rows in
  // real time, 5 * 24 = 120 at end of day, plus the header and 4 pixels.
  grid_->setFixedHeight(grid_->rowCount() * 24 + grid_->horizontalHeader()->sizeHint().height() + 4);
  grid_->horizontalHeader()->setStretchLastSection(true);
  right->addWidget(grid_);
  body->addLayout(right, 1);
  column->addLayout(body, 1);

  connect(load, &QPushButton::clicked, this, [this] { LoadClick(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(test, &QPushButton::clicked, this, [this] { TestClick(); });
  connect(browser, &QPushButton::clicked, this, [this] { BrowserClick(); });
  // Choosing another symbol loads its settings at once, replacing what stands in the fields.
  connect(symbol_, &QComboBox::currentTextChanged, this, [this] { LoadClick(); });
}

const char* TFrmWebQuotes::Section() const {
  return editor_.EndOfDay() ? "FrmWebQuotesEoD" : "FrmWebQuotes";
}

// Refills the lists on each call, so a changed symbols.ini is picked up. The intervals come before
// the symbols because LoadClick selects an interval by its position.
void TFrmWebQuotes::FormShow() {
  TCommons& commons = global_.Commons();
  ApplyCaptions(this, commons);
  QStringList rows, columns;
  if (editor_.EndOfDay()) {
    for (const char* k : {"R1", "R2", "R3", "R4", "R5"}) rows << Q(commons.GetCaption(Section(), k));
    columns << Q(commons.GetCaption(Section(), "C1"));
  } else {
    for (const char* k : {"R1", "R2", "R3", "R4"}) rows << Q(commons.GetCaption(Section(), k));
    columns << Q(commons.GetCaption(Section(), "C1")) << Q(commons.GetCaption(Section(), "C2"));
  }
  grid_->setVerticalHeaderLabels(rows);
  grid_->setHorizontalHeaderLabels(columns);
  if (interval_) {
    interval_->clear();
    for (int seconds : editor_.Intervals()) interval_->addItem(QString::number(seconds));
  }
  // Read before clear() empties the box, so that the same symbol can be selected again.
  const QString current = symbol_->currentText();
  // Clearing and refilling would otherwise fire currentTextChanged and run LoadClick for passing
  // selections. The one load needed is called by hand below.
  QSignalBlocker block(symbol_);
  symbol_->clear();
  for (const std::string& name : editor_.Symbols()) symbol_->addItem(Q(name));
  // findText gives -1 for a symbol that has left the list; the first entry is taken then.
  symbol_->setCurrentIndex(std::max(0, symbol_->findText(current)));
  if (symbol_->count() > 0) LoadClick();
  // Comes after LoadClick, so the results of the page kept on disk are worked out with the rules
  // just loaded.
  if (page_->toPlainText().isEmpty() && editor_.LoadLastPage()) ShowPage();
}

void TFrmWebQuotes::ShowPage() {
  TCommons& c = global_.Commons();
  page_->setPlainText(Q(editor_.PageText()));
  // The class 1 to 3 picks both the caption, "size1" to "size3", and the colour. A page of 8000
  // bytes is class 1 and shows lime.
  const int sizeClass = TWebEditor::SizeClass(editor_.PageBytes());
  size_->setText(QString::number(editor_.PageBytes()) + " " +
                 Q(c.GetCaption(Section(), "size" + std::to_string(sizeClass))));
  size_->setStyleSheet(ColourStyle(TWebEditor::SizeColour(sizeClass)));
  ShowResults();
}

// Takes the fields as they stand, saved or not. Empty ones stay empty here; SaveClick, Results and
// TestRule each turn them into "0" themselves.
TWebRules TFrmWebQuotes::RulesOnScreen() const {
  TWebRules rules;
  for (const auto& [key, edit] : rules_) rules[key] = edit->text().toStdString();
  return rules;
}

void TFrmWebQuotes::LoadClick() {
  bool exists = false;
  TWebSettings s = editor_.Load(symbol_->currentText().toStdString(), &exists);
  address_->setText(Q(s.URL));
  // operator[] yields an empty text for a rule the settings lack, which clears the field of the
  // symbol shown before.
  for (auto& [key, edit] : rules_) edit->setText(Q(s.Rules[key]));
  for (auto& [key, label] : results_) label->clear();
  if (interval_ && interval_->count() > 0) {
    // Interval is a position in the list, not a number of seconds. The clamp covers a list that
    // has become shorter: a stored 9 with seven entries selects entry 6.
    const int index = exists ? static_cast<int>(s.Interval) : 2;
    interval_->setCurrentIndex(std::clamp(index, 0, interval_->count() - 1));
  }
}

void TFrmWebQuotes::SaveClick() {
  TCommons& commons = global_.Commons();
  const std::string symbol = symbol_->currentText().toStdString();
  if (symbol.empty()) {
    commons.ShowError(Section(), 102, "");
    return;
  }
  TWebSettings s;
  s.URL = address_->text().trimmed().toStdString();
  // A box without a selection reports -1, which is stored as 0.
  s.Interval = interval_ ? std::max(0, interval_->currentIndex()) : 0;
  s.Rules = RulesOnScreen();
  // "0" is the stored form of a rule left out; TWebEditor::Load turns it back into an empty field.
  for (auto& [key, value] : s.Rules)
    if (value.empty()) value = "0";
  std::string error;
  std::string file;
  if (!editor_.Save(symbol, s, &error, &file)) {
    commons.ShowFailure(Section(), 103, error);
    return;
  }
  commons.ShowStatus(TCommons::FormatArgs(commons.GetCaption("WindowTexts", "25"), {symbol, file}),
                     kColourGreen);
}

void TFrmWebQuotes::TestClick() {
  TCommons& commons = global_.Commons();
  const QUrl url(address_->text().trimmed());
  // QUrl gives the scheme in lower case, so "HTTP" passes too. An address typed without a scheme
  // is refused.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    commons.ShowError(Section(), 104, address_->text().toStdString());
    return;
  }
  size_->setText(Q(commons.GetCaption("WindowTexts", "34")));
  size_->setStyleSheet("");
  // Returns at once; the handler runs later from the event loop, with an error text or an empty
  // one when the page is there.
  editor_.Fetch(url.toString().toStdString(), [this](const std::string& error) {
    TCommons& c = global_.Commons();
    if (!error.empty()) {
      size_->clear();
      c.ShowError(Section(), 101, error);
      return;
    }
    ShowPage();
  });
}

void TFrmWebQuotes::ShowResults() {
  const auto rows = editor_.Results(RulesOnScreen());
  // setItem takes ownership of the new item and deletes the one it replaces, so repeated tests do
  // not pile up items.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      grid_->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(rows[r][c])));
}

void TFrmWebQuotes::TestRuleClick(const std::string& key) {
  if (!editor_.HasPage()) {
    global_.Commons().ShowHint(Section(), 101);
    return;
  }
  // Shows the extracted text itself, while the grid shows the finished value: for the same rule
  // the GUI test expects "12K" here and 12000 in the grid.
  results_.at(key)->setText(Q(editor_.TestRule(RulesOnScreen(), key)));
}

void TFrmWebQuotes::BrowserClick() {
  const QUrl url(address_->text().trimmed());
  // The same check as in TestClick, so that a local file or another scheme is not handed to the
  // desktop.
  if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
    global_.Commons().ShowError(Section(), 104, address_->text().toStdString());
    return;
  }
  global_.Commons().OpenDocument(url.toString().toStdString());
}

}  // namespace qavix
