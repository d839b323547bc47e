// A replay session on a small scratch home for the fuzz targets of the tick path: feed FZ gives
// symbol S to table T (and V to no table), T's output is active at compression 3 in the given
// mode. Made once per process and kept for its life.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "program/replay/replay.h"
#include "fuzz/support/scratch_folder.h"

namespace fuzz_support {

inline qavix::TReplaySession& OpenReplayHome(const std::string& tag, int outputMode) {
  static const ScratchFolder folder(tag);
  const auto& home = folder.path();
  std::filesystem::create_directories(home / "feeds/FZ");
  std::filesystem::create_directories(home / "init");
  std::ofstream(home / "feeds/FZ/GUI.ini") << "[DEFAULT]\nCT=2\nSYMB=A\n";
  std::ofstream(home / "feeds/FZ/symbols.ini")
      << "[T]\nA=S\nTABLE=T\nPRIORITY=1\nMAXIDLE=2\n[U]\nA=V\nTABLE=0\n";
  std::ofstream(home / "init/output.ini")
      << "[T]\nActive=1\nCompression=3\nMode=" << outputMode << "\n";
  qavix::TReplaySession::Options o;
  o.home = home.string();
  o.code = "FZ";
  o.locale = platform::TLocaleSettings::germanLike();
  auto* session = new qavix::TReplaySession(o);
  if (!session->Open(nullptr)) __builtin_trap();
  session->Database().CreateSymbolTable("T");
  session->Database().RefreshTables();
  return *session;
}

}  // namespace fuzz_support
