// The bridge client screen (see frm_client_orv.h).
#include "outputs/ui/frm_client_orv.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>

#include "app/commons.h"
#include "outputs/ui/client_fields.h"

namespace qavix {
namespace {
// Lets the user switch the bridge output and play a table's history into it. The bridge state
// lives in the target, not in the page: SwitchClick asks the target to change, then copies its
// answer to the tables and the lamp. ExportClick gathers a request from the fields and lets the
// callback of ExportToOrv drive the export lamp. FormShow refreshes the library path and the
// symbols when the page is shown.
constexpr const char* kScreen = "FrmClient_Orv";
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrmClient_Orv::TFrmClient_Orv(TGlobal& global, TTickPath& path, TOrvTarget& target,
                               QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path), target_(target) {
  setObjectName(kScreen);
  auto caption = [&](const char* key) { return Q(global_.Commons().GetCaption(kScreen, key)); };
  auto* form = new QFormLayout(this);
  form->addRow(NewSwitchRow(this, &lamp_, &switch_));
  library_ = new QLineEdit(this);
  library_->setReadOnly(true);
  form->addRow(caption("1"), library_);
  symbols_ = new QComboBox(this);
  form->addRow(caption("2"), symbols_);
  from_ = NewDateField(this, global_.Locale());
  to_ = NewDateField(this, global_.Locale());
  // A table chosen: the range of its history, first bar to last.
  connect(symbols_, &QComboBox::currentTextChanged, this, [this](const QString& table) {
    ShowTableRange(path_.Database(), table.toStdString(), from_, to_);
  });
  form->addRow(caption("3"), from_);
  form->addRow(caption("4"), to_);
  barLength_ = new QLineEdit("1", this);
  barLength_->setEnabled(false);  // history goes to the platform as one-minute bars
  form->addRow(caption("5"), barLength_);
  auto* exportButton = AddExportRow(form, this, caption("6"), &exportLamp_);
  ShowLamp(lamp_, false);
  connect(switch_, &QPushButton::clicked, this, [this] { SwitchClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
}

// Hides the shared function of the same name, so the call below needs the qavix:: prefix; without
// it the method would call itself. The export lamp passes through here too, but just the switch
// lamp changes the button text.
void TFrmClient_Orv::ShowLamp(QLabel* lamp, bool on) {
  qavix::ShowLamp(lamp, on);
  if (lamp == lamp_) switch_->setText(Q(global_.Commons().GetCaption(kScreen, on ? "8" : "7")));
}

void TFrmClient_Orv::FormShow() {
  const std::string library = target_.LibraryPath();
  library_->setText(Q(library));
  symbols_->clear();
  for (const auto& t : path_.Registry().Tables()) symbols_->addItem(Q(t->Name));
  if (to_->date().year() <= 2000) SetField(to_, TCommons::MinuteKey(path_.CorrectedNow()));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(library, ec))
    global_.Commons().ShowError(kScreen, 101, library);
}

void TFrmClient_Orv::SwitchClick() {
  std::string error;
  if (!target_.Switch(&error)) {
    global_.Commons().ShowError(kScreen, 102, error);
    return;
  }
  for (const auto& t : path_.Registry().Tables()) t->Output.SendToOrvDLL = target_.On();
  path_.Switches().OrvDLL = target_.On();
  global_.Commons().WriteGlobalInteger(kScreen, "ON", target_.On() ? 1 : 0);  // for the next start
  ShowLamp(lamp_, target_.On());
}

void TFrmClient_Orv::RestoreSwitch() {
  if (!target_.On() && global_.Commons().ReadGlobalInteger(kScreen, "ON") == 1) SwitchClick();
}

void TFrmClient_Orv::ExportClick() {
  if (exporting_) {  // a second press while the export runs only turns its lamp off
    ShowLamp(exportLamp_, false);
    return;
  }
  TOrvExportRequest r;
  r.symbol = symbols_->currentText().toStdString();
  r.fromKey = MinuteKeyOfField(from_);
  r.toKey = MinuteKeyOfField(to_);
  r.barLength = global_.Commons().SafeStrToInt(barLength_->text().toStdString());
  exporting_ = true;
  TOrvExportResult result = ExportToOrv(path_.Database(), target_, r, [this](bool on) {
    ShowLamp(exportLamp_, on);
  });
  exporting_ = false;
  TCommons& c = global_.Commons();
  if (result.errorNumber != 0 || !result.error.empty()) {
    c.ShowFailure(kScreen, result.errorNumber != 0 ? result.errorNumber : 102, result.error);
    return;
  }
  c.ShowStatus(TCommons::FormatArgs(c.GetCaption("WindowTexts", "19"),
                                    {std::to_string(result.bars), r.symbol, target_.LibraryPath()}),
               kColourGreen);
}

}  // namespace qavix
