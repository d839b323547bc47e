// A program's side of a dialogue with a receiver (Qavix's main window, for one): a sender that
// finds receivers and sends to them, and a receiver of its own that collects, in order, the texts
// sent back to it. Tools and test peers use it; loop thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outputs/interapp/inter_app.h"

namespace qavix {

class TInterAppClient {
 public:
  explicit TInterAppClient(platform::EventLoop& loop);

  // The receivers that answer a call (of every receiver, or of one group), this client's own
  // receiver left out; in the order they answered.
  std::vector<Handle> FindReceivers(const std::string& group = {});
  // Kind 1 texts that arrived since the last Take(), oldest first.
  std::vector<std::string> Take();
  // Pumps the loop until `count` texts are waiting or `timeout` passed; true when they are.
  bool WaitForTexts(std::size_t count, platform::Duration timeout);

  TInterAppSender& Sender() { return sender_; }
  TInterAppReceiver& Receiver() { return receiver_; }
  // Sees every text as it arrives (before it is kept for Take()).
  std::function<void(const std::string& text)> OnText;

 private:
  platform::EventLoop& loop_;
  TInterAppSender sender_;
  TInterAppReceiver receiver_;
  std::vector<std::string> texts_;
  std::vector<Handle> replies_;
};

}  // namespace qavix
