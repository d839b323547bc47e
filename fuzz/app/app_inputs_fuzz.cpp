// Feeds arbitrary bytes to the SNTP answer check, the time server setting parser and the string
// command dispatch; none of them may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/frame/string_commands.h"
#include "app/time/sntp_client.h"

namespace {
struct Sink final : qavix::IStringCommandTarget {
  void ReceiveNumber(int) override {}
  void SendSymbolList() override {}
  void RequestHistory(const std::string&) override {}
  void RequestYearInfo(const std::string&) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The request's transmit timestamp is the answer's originate timestamp when one is there, so
  // the deeper checks are reached too.
  std::uint8_t sent[8] = {};
  for (std::size_t i = 0; i < 8 && 24 + i < size; ++i) sent[i] = data[24 + i];
  qavix::SntpResult result;
  qavix::ReadSntpAnswer(data, size, sent, 1.8e9, 1.8e9 + 0.01, result);

  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string host;
  std::uint16_t port = 0;
  qavix::ParseTimeServer(text, 123, host, port);
  Sink sink;
  qavix::DispatchStringCommand(text, sink);
  return 0;
}
