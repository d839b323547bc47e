// The frames DDE peers exchange over the local IPC transport, and their payload codec.
//
// Rendezvous: every registered service listens on its own socket in the per-user run folder
// (platform/ipc/run_dir.h), so only processes of the same user reach it. Service names compare
// without case; the socket is "dde-<service in lower case>" when that is a valid endpoint name
// of at most 60 characters, else "ddx-<16 hex digits of the FNV-1a hash of the lower-case name>"
// (the file carries the transport's ".sock" ending).
// One socket connection carries one conversation.
//
// Frame kinds (platform/ipc/frame.h) and payloads. A payload is a u32 request id (0 where no reply
// is wanted) followed by length-prefixed fields: u32 length, then that many bytes (little-endian,
// at most kMaxFields fields, nothing after the last).
//   client -> server
//     0x4401 Connect    id, service, topic   first frame; answered by Reply (refused: closed)
//     0x4402 Advise     id, item             starts an advise loop; Reply, then Data at once when
//                                            the item has a value, and on every update
//     0x4403 Unadvise   id, item             Reply
//     0x4404 Request    id, item             Reply carrying the item's value
//     0x4405 Poke       id, item, value      Reply; accepted for items the server added
//     0x4406 Services   id                   Reply carrying the service name (no Connect needed)
//   server -> client
//     0x4481 Data       0, item, value       one update of an advised item
//     0x4482 Reply      id, status, value    status "1" done, "0" refused (value: the reason)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dde {

enum Kind : std::uint16_t {
  kConnect = 0x4401,
  kAdvise = 0x4402,
  kUnadvise = 0x4403,
  kRequest = 0x4404,
  kPoke = 0x4405,
  kServices = 0x4406,
  kData = 0x4481,
  kReply = 0x4482,
};

inline constexpr std::size_t kMaxFields = 3;

// A decoded payload; the fields point into the payload they were read from.
struct Message {
  std::uint32_t id = 0;
  std::size_t count = 0;
  std::string_view fields[kMaxFields];
};

// Replaces `out` with the payload of id and fields.
void encodeMessage(std::uint32_t id, std::initializer_list<std::string_view> fields,
                   std::string& out);
// False when the payload is cut short, has more than kMaxFields fields or bytes after the last.
bool decodeMessage(std::string_view payload, Message& out);

// The socket name of a service (rules above).
std::string endpointName(std::string_view service);
// True for socket names of the two forms above (listing the run folder).
bool isEndpointName(std::string_view name);
// Lower case (ASCII); services, topics and items compare this way.
std::string foldCase(std::string_view text);
bool equalFolded(std::string_view a, std::string_view b);

}  // namespace platform::dde
