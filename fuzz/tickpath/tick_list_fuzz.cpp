// Fuzzes recorded tick lists (one line per tick, six texts separated by ';') through a feed item
// of a small home: every line is accepted, ignored or rejected with a reason, never a crash.
#include <cstdint>
#include <string_view>

#include "fuzz/support/replay_home.h"

namespace {

qavix::TReplaySession& Session() {
  static qavix::TReplaySession& session = fuzz_support::OpenReplayHome("tick", 1);
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& session = Session();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  long long number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    session.ReplayLine(text.substr(0, end), ++number);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return 0;
}
