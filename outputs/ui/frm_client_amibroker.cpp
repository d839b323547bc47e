// The AmiBroker client screen (see frm_client_amibroker.h).
#include "outputs/ui/frm_client_amibroker.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "app/commons.h"
#include "outputs/ui/client_fields.h"

namespace qavix {
namespace {
// Shows the state of the plug-in link as plain labels. The constructor builds the rows once and
// keeps pointers to the value labels; Refresh then fills them from the link and the receiver. No
// timer or signal is connected here, so the values stand still until the page is shown again or
// Refresh is called.
constexpr const char* kScreen = "FrmClient_AmiBroker";
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TFrmClient_AmiBroker::TFrmClient_AmiBroker(TGlobal& global, TAmiBrokerLink& link,
                                           TInterAppReceiver& receiver, QWidget* parent)
    : TScreenPage(parent), global_(global), link_(link), receiver_(receiver) {
  setObjectName(kScreen);
  auto caption = [&](const char* key) { return Q(global_.Commons().GetCaption(kScreen, key)); };
  auto* form = new QFormLayout(this);
  auto* top = new QHBoxLayout;
  lamp_ = new QLabel(this);
  state_ = new QLabel(this);
  top->addWidget(lamp_);
  top->addWidget(state_, 1);
  form->addRow(top);
  // Adds a captioned row and returns its value label. The text can be selected with the mouse, so
  // that a handle can be copied.
  auto row = [&](const char* key) {
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(caption(key), label);
    return label;
  };
  plugin_ = row("1");
  receiverHandle_ = row("2");
  requests_ = row("3");
  sent_ = row("4");
  last_ = row("5");
  last_->setWordWrap(true);
  auto* info = new QLabel(caption("8"), this);
  info->setWordWrap(true);
  form->addRow(info);
  // Comes last because Refresh writes to all the value labels created above.
  Refresh();
}

void TFrmClient_AmiBroker::Refresh() {
  // A negative handle means that no plug-in is linked, while 0 counts as linked. Lamp, state text
  // and handle row follow this one value, so they agree with each other.
  const bool linked = link_.PluginHandle() >= 0;
  ShowLamp(lamp_, linked);
  state_->setText(Q(global_.Commons().GetCaption(kScreen, linked ? "6" : "7")));
  plugin_->setText(linked ? QString::number(link_.PluginHandle()) : QStringLiteral("-"));
  receiverHandle_->setText(QString::number(receiver_.GetHandle()));
  requests_->setText(QString::number(link_.Requests()));
  sent_->setText(QString::number(link_.LinesSent()));
  last_->setText(Q(link_.LastRequest()));
}

}  // namespace qavix
