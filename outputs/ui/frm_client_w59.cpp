// The Wave59 client screen (see frm_client_w59.h).
#include "outputs/ui/frm_client_w59.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/commons.h"
#include "app/ui/captions.h"
#include "app/ui/file_picker.h"
#include "app/ui/panel_keys.h"
#include "outputs/ui/client_fields.h"
#include "platform/ini/ini_file.h"

namespace qavix {
namespace {
// Turns the Wave59 form into calls on the target: it opens or closes the listening port, exports
// stored bars and edits the alias list. SetPaths runs before a switch, a restore or an export, so
// the folder and the decimal separator come from the settings and the combo box as they are at
// that moment. FormShow needs it before LoadAliases too, since the alias file is one of those
// paths. The target holds the on state; the lamp, the tables' switches and the stored ON are
// copied from it after a click.
constexpr const char* kScreen = "FrmClient_W59";
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrmClient_W59::TFrmClient_W59(TGlobal& global, TTickPath& path, TW59Target& target,
                               QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path), target_(target) {
  setObjectName(kScreen);
  auto caption = [&](const char* key) { return Q(global_.Commons().GetCaption(kScreen, key)); };
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  outer->addLayout(form);
  auto* top = NewSwitchRow(this, &lamp_, &switch_);
  auto* aliasButton = new QPushButton(caption("9"), this);
  aliasButton->setToolTip(caption("9"));
  top->addWidget(aliasButton);
  form->addRow(top);
  // The Wave59 folder, chosen with a folder picker (the day files go below it).
  QPushButton* pick = nullptr;
  AddFolderRow(form, this, Q(global_.Commons().GetCaption("WindowTexts", "18")), "PickW59Folder",
               &folder_, &pick);
  SetButtonTexts(pick, global_.Commons(), "26", "28");
  folder_->setObjectName("W59Folder");
  connect(pick, &QPushButton::clicked, this, [this] {
    const QString folder = PickFolder(this, Q(global_.Commons().GetCaption("WindowTexts", "18")),
                                      folder_->text());
    if (!folder.isEmpty()) SetWave59Folder(folder.toStdString());
  });
  port_ = new QLineEdit(this);
  form->addRow(caption("7"), port_);
  separator_ = new QComboBox(this);
  // The comma comes first, so it is the separator until another one is picked.
  separator_->addItems({",", "."});
  form->addRow(caption("8"), separator_);
  symbols_ = new QComboBox(this);
  form->addRow(caption("1"), symbols_);
  barLength_ = new QSpinBox(this);
  barLength_->setRange(1, 99999);
  barLength_->setValue(1);
  form->addRow(caption("2"), barLength_);
  from_ = NewDateField(this, global_.Locale());
  to_ = NewDateField(this, global_.Locale());
  // A table chosen: the range of its history, first bar to last.
  connect(symbols_, &QComboBox::currentTextChanged, this, [this](const QString& table) {
    // Runs during FormShow as well: the first table added to the emptied combo box becomes the
    // current one and emits this signal.
    ShowTableRange(path_.Database(), table.toStdString(), from_, to_);
  });
  form->addRow(caption("3"), from_);
  form->addRow(caption("4"), to_);
  fresh_ = new QCheckBox(caption("5"), this);
  form->addRow(fresh_);
  auto* exportButton = AddExportRow(form, this, caption("6"), &exportLamp_);

  aliasPanel_ = new QGroupBox(caption("9"), this);
  auto* panel = new QVBoxLayout(aliasPanel_);
  aliasList_ = new QTableWidget(0, 2, aliasPanel_);
  aliasList_->setHorizontalHeaderLabels({caption("10"), caption("11")});
  aliasList_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* panelButtons = new QHBoxLayout;
  auto* save = new QPushButton(caption("12"), aliasPanel_);
  auto* close = new QPushButton(caption("15"), aliasPanel_);
  panelButtons->addWidget(save);
  panelButtons->addWidget(close);
  panel->addWidget(aliasList_);
  panel->addLayout(panelButtons);
  aliasPanel_->hide();
  HideOnEscape(aliasPanel_);
  outer->addWidget(aliasPanel_);

  // Also gives the button its first caption, so it has to come after NewSwitchRow has filled lamp_
  // and switch_.
  ShowLamp(lamp_, false);
  connect(switch_, &QPushButton::clicked, this, [this] { SwitchClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(aliasButton, &QPushButton::clicked, this, [this] { AliasClick(); });
  connect(close, &QPushButton::clicked, this, [this] { AliasClick(); });
  connect(save, &QPushButton::clicked, this, [this] { SaveAliasesClick(); });
  // A new empty row whenever the last one gets a text, so that keys can be added.
  connect(aliasList_, &QTableWidget::cellChanged, this, [this](int row, int) {
    auto* item = aliasList_->item(row, 0);
    // A new row has no items, hence the null check, and inserting it emits no cellChanged, so this
    // does not call itself again. With one row, a key typed in row 0 meets 0 == 1 - 1 and adds row
    // 1; a key changed in row 0 then adds nothing.
    if (row == aliasList_->rowCount() - 1 && item && !item->text().isEmpty())
      aliasList_->insertRow(aliasList_->rowCount());
  });
}

void TFrmClient_W59::ShowLamp(QLabel* lamp, bool on) {
  // The qualifier is needed: the member hides the free function of the same name, and a plain call
  // would recurse without end.
  qavix::ShowLamp(lamp, on);
  // The export lamp comes through here too and must leave the switch's caption alone.
  if (lamp == lamp_) switch_->setText(Q(global_.Commons().GetCaption(kScreen, on ? "14" : "13")));
}

void TFrmClient_W59::SetWave59Folder(const std::string& folder) {
  if (folder.empty()) return;
  // Stored before SetPaths, which takes no folder from here but builds the paths anew and finds
  // the stored one.
  global_.Commons().WriteGlobalString(kScreen, "W59PATH", folder);
  SetPaths();
}

void TFrmClient_W59::SetPaths() {
  target_.SetPaths(TW59Paths::For(path_.HomeFolder()));
  folder_->setText(Q(target_.Paths().wave59Folder));
  // Indexing an empty text would read past its end, so the comma stands in when nothing is
  // selected.
  target_.SetDecimalSeparator(separator_->currentText().isEmpty() ? ','
                                                                  : separator_->currentText()[0].toLatin1());
}

void TFrmClient_W59::LoadAliases() {
  target_.Aliases().Load(target_.Paths().aliasFile);
  // Without the block, setting a name in the last row would fire the handler that adds an empty
  // row: the first alias in row 0 would bring an empty row 1, and the second alias would land in
  // row 2.
  QSignalBlocker block(aliasList_);
  aliasList_->setRowCount(0);
  for (const auto& [name, value] : target_.Aliases().Rows()) {
    const int row = aliasList_->rowCount();
    aliasList_->insertRow(row);
    aliasList_->setItem(row, 0, new QTableWidgetItem(Q(name)));
    aliasList_->setItem(row, 1, new QTableWidgetItem(Q(value)));
  }
  aliasList_->insertRow(aliasList_->rowCount());
}

void TFrmClient_W59::FormShow() {
  symbols_->clear();
  for (const auto& t : path_.Registry().Tables()) symbols_->addItem(Q(t->Name));
  // A year up to 2000 counts as a field not filled yet and gets the current time; a later date,
  // from a table's range or typed, stays.
  if (to_->date().year() <= 2000) SetField(to_, TCommons::MinuteKey(path_.CorrectedNow()));
  SetPaths();
  LoadAliases();
}

void TFrmClient_W59::SwitchClick() {
  SetPaths();
  if (target_.On()) {
    target_.SwitchOff();
  } else {
    const std::string port = port_->text().trimmed().toStdString();
    // Takes away the red of an earlier attempt without a port.
    port_->setStyleSheet("");
    if (const int error = target_.SwitchOn(port); error == 102) {
      port_->setStyleSheet("background:#ff8080");
      global_.Commons().ShowError(kScreen, 102, "");
    } else if (error != 0) {
      global_.Commons().ShowError(kScreen, error, port);
    }
  }
  // Reads the state back from the target instead of assuming success, so a failed switch-on leaves
  // the tables off, the lamp dark and ON at 0.
  for (const auto& t : path_.Registry().Tables()) t->Output.SendToW59 = target_.On();
  global_.Commons().WriteGlobalInteger(kScreen, "ON", target_.On() ? 1 : 0);  // for the next start
  ShowLamp(lamp_, target_.On());
}

void TFrmClient_W59::RestoreSwitch() {
  // SwitchClick toggles, so calling it while the target is on would switch it off.
  if (target_.On() || global_.Commons().ReadGlobalInteger(kScreen, "ON") != 1) return;
  SetPaths();
  // The port it listened on, as SwitchOn keeps it in w59.ini.
  port_->setText(Q(platform::IniFile(TW59Paths::For(path_.HomeFolder()).settingsFile)
                       .readString("H59", "H59PORT", "")));
  // Reads the port from the field, which therefore had to be filled first.
  SwitchClick();
}

void TFrmClient_W59::ExportClick() {
  SetPaths();
  TW59ExportRequest r;
  r.symbol = symbols_->currentText().toStdString();
  r.fromKey = MinuteKeyOfField(from_);
  r.toKey = MinuteKeyOfField(to_);
  r.barLength = barLength_->value();
  r.startFresh = fresh_->isChecked();
  TW59ExportResult result = ExportToW59(path_.Database(), target_.Paths(), target_.Aliases(), r,
                                        [this](bool on) { ShowLamp(exportLamp_, on); });
  TCommons& c = global_.Commons();
  // A failure may carry a number, a text or both; a text alone is shown under 106.
  if (result.errorNumber != 0 || !result.error.empty()) {
    c.ShowFailure(kScreen, result.errorNumber != 0 ? result.errorNumber : 106, result.error);
    return;
  }
  // The subfolder is named by the alias, not the table: DAX with the alias GER30 ends in
  // data/IB/GER30.
  const std::string folder = target_.Paths().dataFolder + target_.Aliases().SymbolOf(r.symbol);
  c.ShowStatus(TCommons::FormatArgs(c.GetHintText(kScreen, 101, "%1 bars written to %2"),
                                    {std::to_string(result.bars), folder}),
               kColourGreen);
}

void TFrmClient_W59::AliasClick() { aliasPanel_->setVisible(!aliasPanel_->isVisible()); }

void TFrmClient_W59::SaveAliasesClick() {
  std::vector<TW59Aliases::Row> rows;
  for (int row = 0; row < aliasList_->rowCount(); ++row) {
    auto text = [&](int column) {
      auto* item = aliasList_->item(row, column);
      // Cells nobody filled have no item and count as empty text; the empty last row is passed on
      // like the others.
      return item ? item->text().toStdString() : std::string();
    };
    rows.emplace_back(text(0), text(1));
  }
  std::string error;
  if (!target_.Aliases().Save(target_.Paths().aliasFile, rows, &error)) {
    global_.Commons().ShowError(kScreen, 105, error);
    // Leaves the typed rows in the list, so they can be corrected and saved again.
    return;
  }
  // Shows the list as the file now holds it and puts a single empty row back at the end.
  LoadAliases();
}

}  // namespace qavix
