// Fuzzes the frames of the messaging layer and the receiver behind them: a payload that decodes
// must encode to the same bytes, and the message it carries (any handshake or copy-data kind,
// any parameters) is handled by a receiver without harm; answers to handles nobody holds fail
// quietly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outputs/interapp/inter_app.h"
#include "platform/interapp/interapp.h"
#include "platform/loop/epoll_event_loop.h"

namespace {
const bool kRunDir = [] {
  static char dir[] = "/tmp/qavix-fuzz-XXXXXX";
  ::setenv("XDG_RUNTIME_DIR", ::mkdtemp(dir), 1);
  return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::EpollEventLoop loop;
  static qavix::TInterAppReceiver receiver(loop);
  static platform::interapp::Endpoint sender(loop, nullptr);
  static std::size_t seen = 0;
  static const bool wired = [] {
    receiver.SetGroupName("fuzz");
    receiver.OnReceiveString = [](qavix::TInterAppReceiver&, qavix::Handle, const std::string& t) {
      if (t.size() > qavix::TInterApp::kMaxText) std::abort();
      seen += t.size();
    };
    receiver.OnReceiveData = [](qavix::TInterAppReceiver&, qavix::Handle, const char* d,
                                std::size_t n) { seen += n; };
    return true;
  }();
  (void)wired;
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  platform::interapp::SendFrame frame;
  if (platform::interapp::decodeSend(payload, frame)) {
    if (platform::interapp::encodeSend(frame) != payload) std::abort();
    // Aim the message at the receiver's own numbers, so its handling is reached.
    const platform::interapp::MessageId ids[] = {receiver.HandshakeMessage(), receiver.ByNameMessage(),
                                                 receiver.ByNameSilentMessage(),
                                                 platform::interapp::kCopyData};
    const auto id = ids[frame.id % 4];
    if (id == platform::interapp::kCopyData) {
      sender.sendCopyData(receiver.GetHandle(), frame.copyKind % 5, frame.copyData);
    } else {
      sender.send(receiver.GetHandle(), id, frame.wParam % 0x20000, frame.lParam);
    }
  }
  std::uint32_t call;
  std::int64_t result;
  if (platform::interapp::decodeReply(payload, call, result) &&
      platform::interapp::encodeReply(call, result) != payload)
    std::abort();
  return 0;
}
