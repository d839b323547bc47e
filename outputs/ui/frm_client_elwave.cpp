// The Elwave client screen (see frm_client_elwave.h).
#include "outputs/ui/frm_client_elwave.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/commons.h"
#include "outputs/elwave/elwave_export.h"
#include "outputs/ui/client_fields.h"

namespace qavix {
namespace {
// Switches the live Elwave output of the tables and replays stored bars on demand. The page holds
// the switch state in on_; SwitchClick passes it to the tables of the registry and ShowSwitch
// brings lamp and button text into line. ExportClick reads the table and the two dates from the
// fields, sends the bars through TCommonsPoke and reports the outcome. Both clicks run to their
// end inside the button's handler.
constexpr const char* kScreen = "FrmClient_Elwave";
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Pokes through the common services, which show GLOBAL 5 for a poke without a conversation.
struct TCommonsPoke final : IDdePoke {
  explicit TCommonsPoke(TCommons& c) : commons(c) {}
  bool Poke(const std::string& service, const std::string& topic, const std::string& item,
            const std::string& value) override {
    return commons.DdePoke(service, topic, item, value);
  }
  // Held by reference, so the services must outlive this object; ExportClick makes one on its
  // stack for a single export.
  TCommons& commons;
};
}  // namespace

TFrmClient_Elwave::TFrmClient_Elwave(TGlobal& global, TTickPath& path, QWidget* parent)
    : TScreenPage(parent), global_(global), path_(path) {
  setObjectName(kScreen);
  auto caption = [&](const char* key) { return Q(global_.Commons().GetCaption(kScreen, key)); };
  auto* form = new QFormLayout(this);
  form->addRow(NewSwitchRow(this, &lamp_, &switch_));
  symbols_ = new QComboBox(this);
  form->addRow(caption("1"), symbols_);
  from_ = NewDateField(this, global_.Locale());
  to_ = NewDateField(this, global_.Locale());
  // A table chosen: the range of its history, first bar to last.
  connect(symbols_, &QComboBox::currentTextChanged, this, [this](const QString& table) {
    ShowTableRange(path_.Database(), table.toStdString(), from_, to_);
  });
  form->addRow(caption("3"), from_);
  form->addRow(caption("4"), to_);
  auto* barLength = new QLineEdit("1", this);
  barLength->setEnabled(false);  // history goes out as one-minute bars
  form->addRow(caption("5"), barLength);
  auto* exportButton = AddExportRow(form, this, caption("6"), &exportLamp_);
  ShowSwitch();
  connect(switch_, &QPushButton::clicked, this, [this] { SwitchClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
}

void TFrmClient_Elwave::ShowSwitch() {
  ShowLamp(lamp_, on_);
  switch_->setText(Q(global_.Commons().GetCaption(kScreen, on_ ? "14" : "13")));
}

void TFrmClient_Elwave::FormShow() {
  const QString selected = symbols_->currentText();
  symbols_->clear();
  for (const auto& t : path_.Registry().Tables()) symbols_->addItem(Q(t->Name));
  if (!selected.isEmpty()) symbols_->setCurrentText(selected);
  if (to_->date().year() <= 2000) SetField(to_, TCommons::MinuteKey(path_.CorrectedNow()));
}

void TFrmClient_Elwave::SwitchClick() {
  on_ = !on_;
  SwitchElwave(path_.Registry(), on_);
  path_.Switches().Elwave = on_;
  global_.Commons().WriteGlobalInteger(kScreen, "ON", on_ ? 1 : 0);  // for the next start
  ShowSwitch();
}

void TFrmClient_Elwave::RestoreSwitch() {
  if (!on_ && global_.Commons().ReadGlobalInteger(kScreen, "ON") == 1) SwitchClick();
}

void TFrmClient_Elwave::ExportClick() {
  TCommons& c = global_.Commons();
  ShowLamp(exportLamp_, true);
  // The replay runs inside this handler: bars of live quotes wait until it has finished.
  TCommonsPoke poke(c);
  TElwaveExportResult r = ExportToElwave(
      path_.Database(), poke, symbols_->currentText().toStdString(), MinuteKeyOfField(from_),
      MinuteKeyOfField(to_), nullptr);
  ShowLamp(exportLamp_, false);
  // One outcome is reported, in this order: an error number, a hint, then the error text. The text
  // goes to the failure log through the tick path and not to ShowError.
  if (r.errorNumber != 0) {
    c.ShowError(kScreen, r.errorNumber, "");
  } else if (r.hint != 0) {
    c.ShowHint(kScreen, r.hint);
  } else if (!r.error.empty()) {
    path_.LogFailure(kScreen, "Export", 1, r.error);
  }
}

}  // namespace qavix
