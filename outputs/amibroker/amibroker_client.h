// The receiver and the sender of the program's window (InterAppReceiver1, InterAppSender1) with
// the AmiBroker link on them. Received texts are string commands for the link; the program with
// its window routes them through the main window instead (replace OnReceiveString).
#pragma once

#include "outputs/amibroker/amibroker_link.h"

namespace qavix {

struct TAmiBrokerClient {
  TAmiBrokerClient(IFeedHost& host, TFeedRegistry& registry, TQuoteDatabase& db)
      : InterAppReceiver1(host.Loop()),
        InterAppSender1(host.Loop()),
        Link(host, registry, db, InterAppReceiver1, InterAppSender1) {
    InterAppReceiver1.OnReceiveString = [this](TInterAppReceiver&, Handle, const std::string& text) {
      DispatchStringCommand(text, Link);
    };
  }
  TInterAppReceiver InterAppReceiver1;
  TInterAppSender InterAppSender1;
  TAmiBrokerLink Link;
};

}  // namespace qavix
