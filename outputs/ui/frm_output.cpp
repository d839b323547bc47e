// The Output screen and the MT4 client screen (see frm_output.h).
#include "app/commons.h"
#include "outputs/ui/frm_output.h"
#include "app/ui/captions.h"
#include "app/ui/file_picker.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "outputs/mt4/mt4_export.h"
#include "outputs/ui/client_fields.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {
namespace {

// Drives the MT4 target from its own screen and the tables' output settings from the Output screen
// that embeds it. The Output screen owns the target and loads its history folder before it builds
// the MT4 screen, which only keeps a reference. An edit in the grid goes from shown name to stored
// name, through SetCell into the table's output and its ini file, and Fill then draws the grid
// again from the outputs. While Fill runs, filling_ keeps its own cell changes from being taken
// for edits. Selector entries and stack pages share one index, which AddClientScreen has to keep.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- MT4 client screen

TFrmClient_MT4::TFrmClient_MT4(TGlobal& global, TTickPath& path, TMT4Target& mt4,
                               QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path), mt4Target_(mt4) {
  setObjectName("FrmClient_MT4");
  auto* form = new QFormLayout(this);
  form->addRow(NewSwitchRow(this, &lamp_, &switch_));
  QPushButton* pick = nullptr;
  AddFolderRow(form, this, Q(global_.Commons().GetCaption("FrmClient_MT4", "2")),
               "PickFolderButton", &folder_, &pick);
  SetButtonTexts(pick, global_.Commons(), "26", "28");
  symbols_ = new QComboBox(this);
  form->addRow(Q(global_.Commons().GetCaption("FrmClient_MT4", "3")), symbols_);
  from_ = NewDateField(this, global_.Locale());
  to_ = NewDateField(this, global_.Locale());
  // A table chosen: the range of its history, first bar to last.
  connect(symbols_, &QComboBox::currentTextChanged, this, [this](const QString& table) {
    // The first table FormShow adds becomes the current one, so this also fills the range when the
    // screen opens.
    ShowTableRange(path_.Database(), table.toStdString(), from_, to_);
  });
  form->addRow(Q(global_.Commons().GetCaption("FrmClient_MT4", "4")), from_);
  form->addRow(Q(global_.Commons().GetCaption("FrmClient_MT4", "5")), to_);
  barLength_ = new QSpinBox(this);
  barLength_->setRange(1, 99999);
  barLength_->setValue(1);
  form->addRow(Q(global_.Commons().GetCaption("FrmClient_MT4", "6")), barLength_);
  fresh_ = new QCheckBox(Q(global_.Commons().GetCaption("FrmClient_MT4", "7")), this);
  form->addRow(fresh_);
  auto* exportButton = AddExportRow(form, this, Q(global_.Commons().GetCaption("FrmClient_MT4", "8")), &exportLamp_);
  // Sets the button's first caption too, so the switch row must exist by now.
  ShowLamp(lamp_, false);
  connect(switch_, &QPushButton::clicked, this, [this] { SwitchClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(pick, &QPushButton::clicked, this, [this] {
    // The MT4 history folder itself; one that does not exist yet is made with its first file.
    const QString folder = PickFolder(this, Q(global_.Commons().GetCaption("FrmClient_MT4", "2")),
                                      folder_->text().isEmpty() ? QDir::homePath() : folder_->text());
    if (!folder.isEmpty()) SetHistoryFolder(folder.toStdString());
  });
}

void TFrmClient_MT4::ShowLamp(QLabel* lamp, bool on) {
  // Names the free function; without the qualifier the member would call itself endlessly.
  qavix::ShowLamp(lamp, on);
  if (lamp == lamp_) switch_->setText(Q(global_.Commons().GetCaption("WindowTexts", on ? "2" : "1")));
}

void TFrmClient_MT4::FormShow() {
  folder_->setText(Q(mt4Target_.HistoryFolder()));
  symbols_->clear();
  for (const auto& t : path_.Registry().Tables()) symbols_->addItem(Q(t->Name));
  const double now = path_.CorrectedNow();
  // A missing date or a year up to 2000 counts as unset and becomes the current time; a range
  // taken from a table's history is kept.
  if (MinuteKeyOfField(to_) <= 0 || to_->date().year() <= 2000) SetField(to_, TCommons::MinuteKey(now));
}

void TFrmClient_MT4::SwitchClick() {
  // Checked before the state changes, so a refused click leaves the lamp, the tables and the
  // stored ON as they were.
  if (mt4Target_.HistoryFolder().empty()) {
    global_.Commons().ShowError("FrmClient_MT4", 101, "");
    return;
  }
  // The state the rest follows: the writer and tables through SwitchMT4, the path's switch, the
  // stored ON and the lamp.
  on_ = !on_;
  SwitchMT4(path_.Registry(), mt4Target_, on_);
  path_.Switches().MT4 = on_;
  global_.Commons().WriteGlobalInteger("FrmClient_MT4", "ON", on_ ? 1 : 0);  // for the next start
  ShowLamp(lamp_, on_);
}

void TFrmClient_MT4::RestoreSwitch() {
  // SwitchClick toggles, so it may run only while off. Without a history folder it reports error
  // 101 and returns before writing, which leaves ON at 1 for a later start.
  if (!on_ && global_.Commons().ReadGlobalInteger("FrmClient_MT4", "ON") == 1) SwitchClick();
}

void TFrmClient_MT4::SetHistoryFolder(const std::string& folder) {
  if (folder.empty()) return;
  mt4Target_.SetHistoryFolder(folder);
  // The tables carry the folder in their own bars as well, so they have to change together with
  // the writer.
  for (const auto& t : path_.Registry().Tables()) t->Output.Bar.TargetFolder = folder;
  global_.Commons().WriteGlobalString("FrmClient_MT4", "HSTPATH", folder);
  folder_->setText(Q(folder));
}

void TFrmClient_MT4::ExportClick() {
  TMT4ExportRequest r;
  r.symbol = symbols_->currentText().toStdString();
  r.fromKey = MinuteKeyOfField(from_);
  r.toKey = MinuteKeyOfField(to_);
  r.barLength = barLength_->value();
  r.startFresh = fresh_->isChecked();
  r.historyFolder = mt4Target_.HistoryFolder();
  TMT4ExportResult result = ExportToMT4(path_.Database(), mt4Target_.Writer(), r,
                                        [this](bool on) { ShowLamp(exportLamp_, on); });
  // A numbered error ends the export before the From field is touched.
  if (result.errorNumber != 0) {
    global_.Commons().ShowError("FrmClient_MT4", result.errorNumber, "");
    return;
  }
  // Shows the minute the export really began at, which can be later than the one asked for. After
  // bars from 09:00 to 09:02, a second run without a fresh start continues at 09:02.
  SetField(from_, result.fromKey);
  if (!result.error.empty()) {  // logged, and red in the status line
    global_.Commons().LogError("FrmClient_MT4", "ExportClick", result.error, 4);
    return;
  }
  // Built from the request, not the fields: DAX with bar length 1 gives DAX1.hst in the history
  // folder.
  const std::string file = TMT4HistoryWriter::HistoryPath(r.historyFolder, r.symbol, r.barLength);
  // The chained calls fill the lowest marker first, the bar count and then the file. As the path
  // goes in last, a percent sign in it is not taken for a marker.
  global_.Commons().ShowStatus(Q(global_.Commons().GetCaption("WindowTexts", "6"))
                                   .arg(result.bars)
                                   .arg(Q(file))
                                   .toStdString(),
                               kColourGreen);
}

// ---- Output screen

TFrmOutput::TFrmOutput(TGlobal& global, TTickPath& path, QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path) {
  setObjectName("FrmOutput");
  auto& c = global_.Commons();
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  grid_ = new QTableWidget(0, 5, this);
  QStringList headers;
  for (const char* key : {"101", "102", "103", "104", "105"}) headers << Q(c.GetCaption("FrmOutput", key));
  grid_->setHorizontalHeaderLabels(headers);
  grid_->horizontalHeader()->setStretchLastSection(true);
  clients_ = new QListWidget(this);
  left->addWidget(grid_, 3);
  left->addWidget(clients_, 1);
  auto* right = new QVBoxLayout;
  selector_ = new QComboBox(this);
  // The names come from one caption split at semicolons; their order must match the pages of the
  // stack below.
  for (const auto& name : TCommons::SplitBySet(c.GetCaption("FrmOutput", "5"), ";"))
    selector_->addItem(Q(name));
  stack_ = new QStackedWidget(this);
  // Must precede the MT4 screen's use, since its switch refuses to go on while the target has no
  // folder.
  LoadMT4HistoryFolder(mt4Target_, global.Commons());
  mt4_ = new TFrmClient_MT4(global, path, mt4Target_, stack_);
  stack_->addWidget(mt4_);
  // The MT4 screen is page 0, so these placeholders take 1 to 6 and keep the selector's index
  // equal to the page's.
  for (int i = 1; i < 7; ++i) {
    auto* page = new QLabel(i == 5 ? Q(c.GetCaption("FrmOutput", "7")) : QString(), stack_);
    page->setWordWrap(true);
    stack_->addWidget(page);  // client screens of other programs join here
  }
  right->addWidget(selector_);
  right->addWidget(stack_);
  layout->addLayout(left, 3);
  layout->addLayout(right, 2);
  connect(selector_, &QComboBox::currentIndexChanged, this, [this](int index) {
    stack_->setCurrentIndex(index);
    // The MT4 page is not in this map; it is refreshed by the Output screen's own FormShow.
    if (auto it = clientScreens_.find(index); it != clientScreens_.end()) it->second->FormShow();
  });
  connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int column) {
    // Fill sets items, which emits this signal too; without the check each cell drawn would be
    // saved as an edit.
    if (filling_) return;
    // The grid shows Active and Mode in the run's language; SetCell takes their stored names.
    const QString shown = grid_->item(row, column)->text().trimmed();
    // Names are matched by position, the first being True or RT. In German, "Nein" has index 1 and
    // becomes "False". A text not in the pair passes unchanged, so the stored names work as well.
    const QStringList active = ShownNames("15"), mode = ShownNames("16");
    QString value = shown;
    if (column == 1 && active.indexOf(shown) >= 0) value = active.indexOf(shown) == 0 ? "True" : "False";
    if (column == 4 && mode.indexOf(shown) >= 0) value = mode.indexOf(shown) == 0 ? "RT" : "EoP";
    // A refused value is overwritten with the stored one. A value taken needs no Fill here, as
    // SetCell ends with it.
    if (!SetCell(row, column, value.toStdString())) Fill();
  });
}

QStringList TFrmOutput::ShownNames(const char* key) const {
  QStringList names = Q(global_.Commons().GetCaption("WindowTexts", key)).split(',');
  for (QString& n : names) n = n.trimmed();
  // The index decides between two values, so a caption that does not split into exactly two names
  // is dropped for the stored names.
  if (names.size() == 2) return names;
  // Compared as a string; two char pointers would only compare addresses.
  return key == std::string("15") ? QStringList{"True", "False"} : QStringList{"RT", "EoP"};
}

void TFrmOutput::FormShow() {
  Fill();
  mt4_->FormShow();
}

void TFrmOutput::Fill() {
  filling_ = true;
  grid_->setRowCount(0);
  // Tables with settings in output.ini show before their feed attached them in this run.
  const std::vector<std::string> saved =
      platform::IniFile(path_.HomeFolder() + "/init/output.ini").sectionNames();
  for (const auto& t : path_.Registry().Tables()) {
    const TOutput& o = t->Output;
    // A table is listed when its output was loaded in this run or its name is a section of the
    // file.
    if (!o.Loaded && std::find(saved.begin(), saved.end(), t->Name) == saved.end()) continue;
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    const QStringList active = ShownNames("15"), mode = ShownNames("16");
    // Position 0 is the name for true, so an inactive output takes position 1.
    const QString cells[5] = {Q(o.Section), active.value(o.Active ? 0 : 1),
                              QString::number(o.UTCDiff), QString::number(o.Compression),
                              mode.value(o.Mode == TOutput::kModeEoP ? 1 : 0)};
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // SetCell finds the table by this cell's text, so it must not be edited.
      if (c == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      grid_->setItem(row, c, item);
    }
  }
  filling_ = false;
}

bool TFrmOutput::SetCell(int row, int column, const std::string& value) {
  if (row < 0 || row >= grid_->rowCount()) return false;
  TTableItem* table = path_.Registry().Table(grid_->item(row, 0)->text().toStdString());
  if (!table) return false;
  TOutput& o = table->Output;
  switch (column) {
    case 1:
      // Takes the stored names only; the grid's handler has translated the shown ones before.
      if (value != "True" && value != "False") return false;
      o.Active = value == "True";
      break;
    case 2: {
      auto v = platform::TryStrToInt64(value);
      // The offset is in whole hours: 23 and -23 pass, 24 does not.
      if (!v || *v < -23 || *v > 23) return false;
      o.UTCDiff = static_cast<std::int32_t>(*v);
      break;
    }
    case 3: {
      // Comes before the conversion, so a sign, a letter or an empty text gets the digit message:
      // "1x" stops here, while "0" goes on to the range check.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        global_.Commons().ShowError("GLOBAL", 1, value);  // the digit check's message
        return false;
      }
      auto v = platform::TryStrToInt64(value);
      // Also catches digits too many for 64 bits, for which the conversion yields no value. 1 to
      // 1000000 pass.
      if (!v || *v <= 0 || *v > 1000000) {
        global_.Commons().ShowHint("FrmOutput", 101);
        return false;
      }
      o.Compression = static_cast<std::int32_t>(*v);
      break;
    }
    case 4:
      if (value != "RT" && value != "EoP") return false;
      o.Mode = value == "EoP" ? TOutput::kModeEoP : TOutput::kModeRT;
      break;
    default:
      return false;
  }
  std::string error;
  // A failed save is only reported: the table keeps the new value in memory and the edit still
  // counts as taken.
  if (!o.SaveSettings(&error)) {
    global_.Commons().LogError("FrmOutput", "SaveSettings", error, 1);  // red in the status line
  } else {
    global_.Commons().ShowStatus(Q(global_.Commons().GetCaption("WindowTexts", "13"))
                                     .arg(Q(o.Section), Q(o.IniFileName))
                                     .toStdString(),
                                 kColourGreen);
  }
  // Rebuilds the items, so a stored name that was typed appears in the run's language; pointers to
  // earlier items end here.
  Fill();
  return true;
}

void TFrmOutput::AddClient(const std::string& entry) {
  if (clients_->findItems(Q(entry), Qt::MatchExactly).isEmpty()) clients_->addItem(Q(entry));
}

void TFrmOutput::AddClientScreen(int index, TScreenPage* screen) {
  // A wrong index leaves the screen with the caller; otherwise the stack becomes its parent.
  if (index < 0 || index >= stack_->count()) return;
  QWidget* placeholder = stack_->widget(index);
  // Taking a widget out does not delete it, hence the delete. Inserting at the same index keeps
  // the numbers of the later pages.
  stack_->removeWidget(placeholder);
  delete placeholder;
  stack_->insertWidget(index, screen);
  clientScreens_[index] = screen;
}

void TFrmOutput::RemoveClient(const std::string& entry) {
  // Deleting an item also takes it out of the widget; the loop runs over a separate result list,
  // so it is not disturbed.
  for (auto* item : clients_->findItems(Q(entry), Qt::MatchExactly)) delete item;
}

}  // namespace qavix
