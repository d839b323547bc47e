// The AmiBroker side of the link as a test peer (see amibroker_plugin.h).
#include "testing/amibroker/amibroker_plugin.h"

namespace amibroker_plugin {

// Talks to the peer through one inter-app client: Announce and Request first discard texts left
// from before, then send, then take what arrived meanwhile as the answer. Announce must succeed
// before Request, because it sets the target.
qavix::Handle TAmiBrokerPlugin::FindQavix() {
  const auto found = client_.FindReceivers();
  return found.empty() ? 0 : found.front();
}

bool TAmiBrokerPlugin::Announce(qavix::Handle qavix) {
  client_.Take();
  client_.Sender().SendString(qavix, std::to_string(client_.Receiver().GetHandle()));
  for (const auto& text : client_.Take()) {
    if (text.rfind("BACK:", 0) == 0) {
      target_ = qavix::Handle(std::stoul(text.substr(5)));
      return target_ != 0;
    }
  }
  return false;
}

std::vector<std::string> TAmiBrokerPlugin::Request(const std::string& text) {
  client_.Take();
  client_.Sender().SendString(target_, text, kRequestTimeout);
  return client_.Take();
}

}  // namespace amibroker_plugin
