// Handing an apartment's interface to another thread through a stream, as marshalling does: the
// owner writes a SinkProxy into a stream (the stream then holds a token, and the process-wide
// table holds the proxy); another thread takes it out once. Marshal data that is never taken out
// must be released with releaseMarshalData(), which drops the proxy and so its reference.
#pragma once

#include <memory>

#include "platform/com/sink_proxy.h"
#include "platform/com/stream.h"

namespace platform::com {

namespace detail {
HRESULT marshalAny(std::shared_ptr<void> proxy, const Guid& iid, IStream* stream);
std::shared_ptr<void> unmarshalAny(IStream* stream, const Guid& iid, HRESULT* hr);
}  // namespace detail

// Writes the marshal data of `proxy` at the stream's start.
template <class I>
HRESULT marshalProxy(std::shared_ptr<SinkProxy<I>> proxy, IStream* stream) {
  return detail::marshalAny(std::move(proxy), I::kIid, stream);
}

// Takes the proxy out of the stream's marshal data (once: a second attempt fails with E_FAIL).
template <class I>
HRESULT unmarshalProxy(IStream* stream, std::shared_ptr<SinkProxy<I>>* out) {
  HRESULT hr = S_OK;
  *out = std::static_pointer_cast<SinkProxy<I>>(detail::unmarshalAny(stream, I::kIid, &hr));
  return hr;
}

// Drops marshal data that was never unmarshalled (S_FALSE when there was none left).
HRESULT releaseMarshalData(IStream* stream);

}  // namespace platform::com
