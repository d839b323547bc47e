// Fuzzes recorded tick lists (one line per tick, six texts separated by ';') through a feed item
// of a small home: every line is accepted, ignored or rejected with a reason, never a crash.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "feeds/replay/replay.h"
#include "fuzz/support/scratch_folder.h"

namespace {

qavix::TReplaySession& Session() {
  static qavix::TReplaySession* session = [] {
    static const fuzz_support::ScratchFolder folder("tick");
    const auto& home = folder.path();
    std::filesystem::create_directories(home / "feeds/FZ");
    std::filesystem::create_directories(home / "init");
    std::ofstream(home / "feeds/FZ/GUI.ini") << "[DEFAULT]\nCT=2\nSYMB=A\n";
    std::ofstream(home / "feeds/FZ/symbols.ini")
        << "[T]\nA=S\nTABLE=T\nPRIORITY=1\nMAXIDLE=2\n[U]\nA=V\nTABLE=0\n";
    std::ofstream(home / "init/output.ini") << "[T]\nActive=1\nCompression=3\nMode=1\n";
    qavix::TReplaySession::Options o;
    o.home = home.string();
    o.code = "FZ";
    o.locale = platform::TLocaleSettings::germanLike();
    auto* s = new qavix::TReplaySession(o);
    if (!s->Open(nullptr)) __builtin_trap();
    s->Database().CreateSymbolTable("T");
    s->Database().RefreshTables();
    return s;
  }();
  return *session;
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
