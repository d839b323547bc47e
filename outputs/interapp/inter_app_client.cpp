// A program's side of a dialogue with a receiver (see inter_app_client.h).
#include "outputs/interapp/inter_app_client.h"

namespace qavix {

TInterAppClient::TInterAppClient(platform::EventLoop& loop)
    : loop_(loop), sender_(loop), receiver_(loop) {
  sender_.OnReceiverReply = [this](TInterAppSender&, Handle h) {
    if (h != receiver_.GetHandle()) replies_.push_back(h);
  };
  receiver_.OnReceiveString = [this](TInterAppReceiver&, Handle, const std::string& text) {
    if (OnText) OnText(text);
    texts_.push_back(text);
  };
}

std::vector<Handle> TInterAppClient::FindReceivers(const std::string& group) {
  replies_.clear();
  // The answers arrive while the call's broadcast runs.
  group.empty() ? sender_.Call() : sender_.CallGroup(group);
  auto found = std::move(replies_);
  replies_.clear();
  return found;
}

std::vector<std::string> TInterAppClient::Take() {
  auto texts = std::move(texts_);
  texts_.clear();
  return texts;
}

bool TInterAppClient::WaitForTexts(std::size_t count, platform::Duration timeout) {
  return loop_.pumpUntil([&] { return texts_.size() >= count; }, timeout);
}

}  // namespace qavix
