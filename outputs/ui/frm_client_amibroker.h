// The AmiBroker client screen (FrmClient_AmiBroker): whether a plug-in is linked (lamp), the
// handles of the plug-in's window and of Qavix's receiver, the requests answered, the texts sent
// and the last request. The plug-in links itself by announcing its handle; nothing is set here.
#pragma once

#include "app/global.h"
#include "app/ui/screen_page.h"
#include "outputs/amibroker/amibroker_link.h"

class QLabel;

namespace qavix {

class TFrmClient_AmiBroker final : public TScreenPage {
 public:
  TFrmClient_AmiBroker(TGlobal& global, TAmiBrokerLink& link, TInterAppReceiver& receiver,
                       QWidget* parent = nullptr);
  void FormShow() override { Refresh(); }
  // Shows the link's state now.
  void Refresh();

  QLabel* Lamp() const { return lamp_; }
  QLabel* Plugin() const { return plugin_; }
  QLabel* ReceiverHandle() const { return receiverHandle_; }

 private:
  TGlobal& global_;
  TAmiBrokerLink& link_;
  TInterAppReceiver& receiver_;
  QLabel* lamp_ = nullptr;
  QLabel* state_ = nullptr;
  QLabel* plugin_ = nullptr;
  QLabel* receiverHandle_ = nullptr;
  QLabel* requests_ = nullptr;
  QLabel* sent_ = nullptr;
  QLabel* last_ = nullptr;
};

}  // namespace qavix
