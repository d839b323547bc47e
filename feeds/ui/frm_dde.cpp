// The DDE screen (see frm_dde.h).
#include "feeds/ui/frm_dde.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/commons.h"

namespace qavix {
namespace {
// Shows and edits stored DDE connections on the left half of the page and tries out a live
// conversation on the right. FormShow fills the choice lists first; ShowConnection then loads one
// connection into view_, and ShowItem copies one of its items into the fields. Saving and deleting
// take their data from the fields, hand it to the model and load a connection again afterwards.
// The test half keeps its own state, a conversation handle and an advising flag, which the two
// lamps display.
constexpr const char* kScreen = "FrmDDE";
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Trims as well as converts, so a name typed with blanks at its ends is looked up and saved
// without them.
std::string S(const QString& s) { return s.trimmed().toStdString(); }
void Lamp(QLabel* lamp, bool on) {
  lamp->setFixedSize(14, 14);
  // A radius of 7 is half the fixed size of 14, which makes the label a round lamp.
  lamp->setStyleSheet(QString("border-radius:7px;background:") + (on ? "#00c000" : "#c00000"));
}
// Text of blanks alone counts as empty. The red background is taken off again by the next check
// that finds the field filled.
bool Filled(QLineEdit* edit) {
  const bool ok = !edit->text().trimmed().isEmpty();
  edit->setStyleSheet(ok ? "" : "background:#ff8080");
  return ok;
}
}  // namespace

// Builds the widgets and connects their signals last, when every widget the handlers touch exists.
// The choice lists stay empty until FormShow.
TFrmDDE::TFrmDDE(TGlobal& global, TFeedRegistry& registry, TDDEScreenModel& model,
                 TDDEFeed& feed, QWidget* parent)
    : TScreenPage(parent), global_(global), registry_(registry), model_(model), feed_(feed) {
  setObjectName(kScreen);
  auto caption = [&](const char* key) { return Q(global_.Commons().GetCaption(kScreen, key)); };
  auto* outer = new QHBoxLayout(this);

  auto* left = new QGroupBox(caption("18"), this);
  auto* form = new QFormLayout(left);
  connection_ = new QComboBox(left);
  connection_->setEditable(true);
  form->addRow(caption("1"), connection_);
  description_ = new QPlainTextEdit(left);
  description_->setMaximumHeight(60);
  form->addRow(caption("2"), description_);
  instrumentTopic_ = new QCheckBox(caption("3"), left);
  form->addRow(instrumentTopic_);
  tables_ = new QListWidget(left);
  tables_->setMaximumHeight(120);
  form->addRow(caption("4"), tables_);
  itemStep_ = new QSpinBox(left);
  // A single step until a connection is loaded; ShowConnection widens the range to the number of
  // items.
  itemStep_->setRange(1, 1);
  form->addRow("#", itemStep_);
  server_ = new QLineEdit(left);
  topic_ = new QLineEdit(left);
  item_ = new QLineEdit(left);
  form->addRow(caption("5"), server_);
  form->addRow(caption("6"), topic_);
  form->addRow(caption("7"), item_);
  value_ = new QComboBox(left);
  relation_ = new QComboBox(left);
  dateFormat_ = new QComboBox(left);
  form->addRow(caption("8"), value_);
  form->addRow(caption("9"), relation_);
  dateFormatLabel_ = new QLabel(caption("10"), left);
  form->addRow(dateFormatLabel_, dateFormat_);
  // Made without a parent; the form layout takes ownership when the row is added.
  auto* buttons = new QHBoxLayout;
  auto* save = new QPushButton(caption("11"), left);
  auto* remove = new QPushButton(caption("12"), left);
  buttons->addWidget(save);
  buttons->addWidget(remove);
  form->addRow(buttons);
  whole_ = new QCheckBox(caption("13"), left);
  form->addRow(whole_);
  outer->addWidget(left, 3);

  auto* right = new QGroupBox(caption("14"), this);
  auto* test = new QFormLayout(right);
  testService_ = new QLineEdit(right);
  testTopic_ = new QLineEdit(right);
  testItem_ = new QLineEdit(right);
  test->addRow(caption("5"), testService_);
  test->addRow(caption("6"), testTopic_);
  test->addRow(caption("7"), testItem_);
  auto* connectRow = new QHBoxLayout;
  connectLamp_ = new QLabel(right);
  auto* connectButton = new QPushButton(caption("15"), right);
  connectRow->addWidget(connectLamp_);
  connectRow->addWidget(connectButton, 1);
  test->addRow(connectRow);
  auto* adviseRow = new QHBoxLayout;
  adviseLamp_ = new QLabel(right);
  auto* adviseButton = new QPushButton(caption("16"), right);
  adviseRow->addWidget(adviseLamp_);
  adviseRow->addWidget(adviseButton, 1);
  test->addRow(adviseRow);
  testValues_ = new QListWidget(right);
  test->addRow(caption("17"), testValues_);
  outer->addWidget(right, 2);
  ShowLamps();

  // The activated signal comes from the user's choice only, so filling the list in code does not
  // load a connection.
  connect(connection_, &QComboBox::activated, this,
          [this](int) { ShowConnection(S(connection_->currentText())); });
  // The spin box counts from 1 and the items from 0: step 3 shows Items[2].
  connect(itemStep_, &QSpinBox::valueChanged, this, [this](int v) { ShowItem(v - 1); });
  connect(value_, &QComboBox::currentIndexChanged, this, [this] { UpdateDateFormatVisibility(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(remove, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(connectButton, &QPushButton::clicked, this, [this] { ConnectClick(); });
  connect(adviseButton, &QPushButton::clicked, this, [this] { AdviseClick(); });
}

// Fills the lists before ShowConnection, which ticks table rows and selects entries in them and so
// needs them complete.
void TFrmDDE::FormShow() {
  // Clearing and refilling would report index changes while the lists are half built. The block
  // lasts to the end of the method, hence the explicit call of UpdateDateFormatVisibility there.
  QSignalBlocker block(value_);
  value_->clear();
  for (const auto& n : TDDEScreenModel::ValueNames(global_.Application().languageIndex))
    value_->addItem(Q(n));
  relation_->clear();
  // The order matters, because the position in this list is what an item keeps as its RelationIx.
  for (const char* key : {"3", "4", "5"})  // the relations of TDDEScreenModel::RelationNames()
    relation_->addItem(Q(global_.Commons().GetCaption("WindowTexts", key)));
  dateFormat_->clear();
  for (const auto& n : TDDEScreenModel::DateFormatNames()) dateFormat_->addItem(Q(n));
  tables_->clear();
  for (const auto& t : registry_.Tables()) {
    auto* row = new QListWidgetItem(Q(t->Name), tables_);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Unchecked);
  }
  connection_->clear();
  for (const auto& c : model_.Connections()) connection_->addItem(Q(c));
  if (connection_->count() > 0) ShowConnection(S(connection_->itemText(0)));
  UpdateDateFormatVisibility();
}

void TFrmDDE::ShowConnection(const std::string& c) {
  // A name the model cannot load, such as one just typed, gets an empty view, so nothing of the
  // connection shown before stays in view_.
  if (!model_.Load(c, view_)) view_ = TDDEConnectionView{};
  description_->setPlainText(Q(view_.Description));
  instrumentTopic_->setChecked(view_.InstrumentTopic);
  for (int i = 0; i < tables_->count(); ++i) {
    auto* row = tables_->item(i);
    const bool listed = std::find(view_.Tables.begin(), view_.Tables.end(),
                                  S(row->text())) != view_.Tables.end();
    row->setCheckState(listed ? Qt::Checked : Qt::Unchecked);
  }
  // Setting range and value would call ShowItem through the signal, or not at all if the value is
  // already 1. With the signal blocked, the call below shows the first item exactly once.
  QSignalBlocker block(itemStep_);
  // Four items give 1 to 4; no items still give 1 to 1, so that the value 1 is valid.
  itemStep_->setRange(1, std::max<int>(1, static_cast<int>(view_.Items.size())));
  itemStep_->setValue(1);
  ShowItem(0);
}

void TFrmDDE::ShowItem(int index) {
  // Without items the fields keep their text. The return also protects the clamp below, whose
  // upper bound would otherwise be -1.
  if (view_.Items.empty()) return;
  shownItem_ = std::clamp(index, 0, static_cast<int>(view_.Items.size()) - 1);
  const TDDEItemRow& r = view_.Items[static_cast<std::size_t>(shownItem_)];
  server_->setText(Q(r.Server));
  topic_->setText(Q(r.Topic));
  item_->setText(Q(r.Item));
  // A stored index outside the list is moved to its nearest end: 9 in a list of five entries
  // selects 4, a negative one selects 0. The three lists must not be empty, since std::clamp
  // requires an upper bound no lower than 0.
  value_->setCurrentIndex(std::clamp(r.ValueIx, 0, value_->count() - 1));
  relation_->setCurrentIndex(std::clamp(r.RelationIx, 0, relation_->count() - 1));
  dateFormat_->setCurrentIndex(std::clamp(r.DateFormatIx, 0, dateFormat_->count() - 1));
  // Called directly as well, because selecting the index that is already current sends no signal,
  // and FormShow blocks the signal altogether.
  UpdateDateFormatVisibility();
}

void TFrmDDE::UpdateDateFormatVisibility() {
  const bool show = TDDEScreenModel::ShowsDateFormat(value_->currentIndex());
  dateFormat_->setVisible(show);
  dateFormatLabel_->setVisible(show);
}

namespace {
// service|topic!item; an item of the instrument topic (every table its own topic) has no topic.
std::string ItemName(const TDDEItemRow& item) {
  return item.Server + (item.Topic.empty() ? "" : "|" + item.Topic) + "!" + item.Item;
}
}  // namespace

// Uses the text of the connection box, not its selected row, so typing a new name is enough to
// save under it. If the model refuses, the method returns before anything is reloaded and the
// entries stay for correction.
void TFrmDDE::SaveClick() {
  const std::string c = S(connection_->currentText());
  if (c.empty()) {
    global_.Commons().ShowStatus(global_.Commons().GetErrorText(kScreen, 102), kColourRed);
    return;
  }
  std::vector<std::string> tables;
  for (int i = 0; i < tables_->count(); ++i)
    if (tables_->item(i)->checkState() == Qt::Checked) tables.push_back(S(tables_->item(i)->text()));
  TDDEItemRow item{S(server_->text()), S(topic_->text()), S(item_->text()),
                   value_->currentIndex(), relation_->currentIndex(), dateFormat_->currentIndex()};
  std::string error;
  bool added = false;
  if (!model_.Save(c, description_->toPlainText().toStdString(), instrumentTopic_->isChecked(),
                   tables, item, &added, &error)) {
    global_.Commons().ShowStatus(error, kColourRed);
    return;
  }
  // The search avoids a second row, since an editable combo box can itself insert typed text when
  // Enter is pressed.
  if (added && connection_->findText(Q(c)) < 0) connection_->addItem(Q(c));
  // Loads what was stored and goes back to the first item, whichever item was saved.
  ShowConnection(c);
  global_.Commons().ShowStatus(
      TCommons::FormatArgs(global_.Commons().GetCaption("WindowTexts", "20"),
                           {c, ItemName(item), std::to_string(tables.size())}),
      kColourGreen);
}

// Deletes the whole connection or just the item in the fields, depending on the check box. Only
// the whole connection asks for confirmation.
void TFrmDDE::DeleteClick() {
  const std::string c = S(connection_->currentText());
  std::string error;
  std::string done;
  bool ok = true;
  TCommons& commons = global_.Commons();
  if (whole_->isChecked()) {
    if (!commons.AskWarning(kScreen, 101, c)) return;
    ok = model_.DeleteConnection(c, &error);
    // The row goes only after the model has succeeded. A name that is not listed gives -1, which
    // removeItem ignores.
    if (ok) connection_->removeItem(connection_->findText(Q(c)));
    done = TCommons::FormatArgs(commons.GetCaption("WindowTexts", "21"), {c});
  } else {
    // Server, topic and item name the row to delete; the remaining members keep their defaults.
    const TDDEItemRow item{S(server_->text()), S(topic_->text()), S(item_->text())};
    ok = model_.DeleteItem(c, item, &error);
    done = TCommons::FormatArgs(commons.GetCaption("WindowTexts", "22"),
                                {ItemName(item), c});
  }
  commons.ShowStatus(ok ? done : error, ok ? kColourGreen : kColourRed);
  if (connection_->count() > 0) ShowConnection(S(connection_->itemText(0)));
}

// Draws both lamps from the current state. Nothing calls it automatically, so each change of the
// handle or the flag has to be followed by it.
void TFrmDDE::ShowLamps() {
  Lamp(connectLamp_, TestConnected());
  Lamp(adviseLamp_, testAdvising_);
}

// Opens the test conversation or closes the one that is open; both ways require service and topic
// to be filled.
void TFrmDDE::ConnectClick() {
  auto& dde = feed_.Manager();
  if (!Filled(testService_) || !Filled(testTopic_)) return;
  if (TestConnected()) {
    dde.closeConversation(testHandle_);
    testHandle_ = -1;
    // Advising cannot outlast its conversation, so the flag is cleared with the handle.
    testAdvising_ = false;
  } else {
    std::string error;
    // A negative handle means failure, with the reason in error.
    testHandle_ = dde.openConversation(S(testService_->text()), S(testTopic_->text()), &error);
    if (testHandle_ < 0) global_.Commons().ShowStatus(error, kColourRed);
  }
  ShowLamps();
}

void TFrmDDE::AdviseClick() {
  auto& dde = feed_.Manager();
  // The manager is asked too, because a conversation may have ended there while the page still
  // holds its handle. Dropping the handle keeps the old number from being used again.
  if (!TestConnected() || !dde.isOpen(testHandle_)) {
    testHandle_ = -1;
    ShowLamps();
    global_.Commons().ShowError(kScreen, 101, "");
    return;
  }
  const std::string item = S(testItem_->text());
  if (testAdvising_) {
    // If stopping fails, the flag stays set and the lamp goes on showing the advise as running.
    if (dde.stopAdvise(testHandle_, item)) testAdvising_ = false;
  } else {
    // The receiver is registered before the advise starts, so the first value already has
    // somewhere to go. Both callbacks capture this and may run only while the page exists.
    feed_.SetTestClient(S(testService_->text()), S(testTopic_->text()), item,
                        [this](const std::string& value) { testValues_->addItem(Q(value)); });
    // The return value sets the flag at once. The callback matters only on failure, when it takes
    // the flag back, redraws the lamps and shows the reason.
    testAdvising_ = dde.startAdvise(testHandle_, item, [this](bool ok, const std::string& why) {
      if (ok) return;
      testAdvising_ = false;
      ShowLamps();
      global_.Commons().ShowStatus(why, kColourRed);
    });
  }
  ShowLamps();
}

}  // namespace qavix
