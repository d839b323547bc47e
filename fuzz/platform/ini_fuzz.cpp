// Fuzzes the INI reader and writer with arbitrary file contents: every read must return, and a
// write must keep the key readable afterwards.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/support/scratch_folder.h"
#include "platform/ini/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz_support::ScratchFolder folder("ini");
  static const std::string path = (folder.path() / "fuzz.ini").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::IniFile ini(path);
  for (const auto& section : ini.sectionNames()) {
    for (const auto& [key, value] : ini.sectionValues(section)) (void)ini.readString(section, key);
    (void)ini.sectionLines(section);
  }
  if (ini.writeString("Fuzz", "Key", "value") && ini.readString("Fuzz", "Key") != "value")
    std::abort();
  return 0;
}
