// The marshalling code of IClientSink: the control writes its sink into a stream on its own
// thread (MarshalClientSink); the feed processor's worker takes a proxy out of it
// (UnmarshalClientSink) whose calls run one-way, in order, on the control's thread. A control
// that is flooded makes the worker wait (at most kMaxQueuedCalls calls queued per control).
#pragma once

#include <memory>

#include "platform/com/marshal.h"
#include "streamfeed/processor/feed_interfaces.h"

namespace pavondo {

inline constexpr std::size_t kMaxQueuedCalls = 4096;

using ClientSinkChannel = platform::com::SinkProxy<IClientSink>;

// Owner thread: a stream holding the marshal data of `channel` (null on failure).
platform::com::ComPtr<IStream> MarshalClientSink(std::shared_ptr<ClientSinkChannel> channel);

// Any thread: the proxy out of marshal data (once); null when there is none.
platform::com::ComPtr<IClientSink> UnmarshalClientSink(IStream* stream);

}  // namespace pavondo
