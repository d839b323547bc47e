// Fuzzes what a TWS workstation may send our client: the byte stream is cut into frames (in two
// reads, at a cut the input chooses) and every frame decoded; never a crash, never a frame over
// the bound.
#include <cstdint>
#include <string_view>
#include <vector>

#include "adapters/tws/tws_messages.h"
#include "adapters/tws/tws_wire.h"

namespace {
struct Sink final : qavix::tws::ITwsEvents {
  void OnError(long long, int, std::string_view message) override { seen += message.size(); }
  std::size_t seen = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1, cut = n ? data[0] % (n + 1) : 0;
  qavix::tws::TFrameReader reader;
  std::vector<std::string_view> fields;
  Sink sink;
  for (auto [from, len] : {std::pair{std::size_t{0}, cut}, std::pair{cut, n - cut}}) {
    if (!reader.Append(bytes + from, len)) return 0;
    while (reader.Next(fields)) qavix::tws::DecodeServerMessage(fields, 176, sink);
  }
  return 0;
}
