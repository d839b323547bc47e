// The IClientSink proxy (see client_sink_proxy.h).
#include "streamfeed/processor/client_sink_proxy.h"

namespace pavondo {

using namespace platform::com;

namespace {

// Turns each sink call into a closure queued on a shared channel. MarshalClientSink writes the
// channel into a stream, and UnmarshalClientSink builds the proxy around the channel it takes out
// again. Every callback goes through send, so S_OK means the call was queued, not that the
// control's own method succeeded.
class ClientSinkProxy final : public Object<IClientSink> {
 public:
  explicit ClientSinkProxy(std::shared_ptr<ClientSinkChannel> channel)
      : channel_(std::move(channel)) {}

  HRESULT Timestamp(double date) override {
    return send([date](IClientSink& s) { return s.Timestamp(date); });
  }
  HRESULT NewQuote(IStream* stream) override {
    // The closure holds its own reference, so the stream outlives the caller's and is not reused
    // before the call has run.
    return send([s = ComPtr<IStream>(stream)](IClientSink& t) { return t.NewQuote(s.get()); });
  }
  HRESULT NewBookQuote(IStream* stream) override {
    return send([s = ComPtr<IStream>(stream)](IClientSink& t) { return t.NewBookQuote(s.get()); });
  }
  HRESULT NewMessage(const ComString& text) override {
    return send([text](IClientSink& s) { return s.NewMessage(text); });
  }
  HRESULT Error(ErrorConstants code) override {
    return send([code](IClientSink& s) { return s.Error(code); });
  }

 private:
  HRESULT send(ClientSinkChannel::Call call) {
    // A refused post means the channel no longer takes calls.
    return channel_->postBounded(std::move(call), kMaxQueuedCalls) ? S_OK : RPC_E_DISCONNECTED;
  }
  std::shared_ptr<ClientSinkChannel> channel_;
};

}  // namespace

ComPtr<IStream> MarshalClientSink(std::shared_ptr<ClientSinkChannel> channel) {
  ComPtr<IStream> stream = createMemoryStream();
  if (failed(marshalProxy(std::move(channel), stream.get()))) return nullptr;
  return stream;
}

ComPtr<IClientSink> UnmarshalClientSink(IStream* stream) {
  std::shared_ptr<ClientSinkChannel> channel;
  if (failed(unmarshalProxy(stream, &channel))) return nullptr;
  return make<ClientSinkProxy>(std::move(channel));
}

}  // namespace pavondo
