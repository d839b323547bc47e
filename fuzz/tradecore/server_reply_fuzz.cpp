// Fuzz target of the trading server's replies as the data receiver reads them: any bytes, a zip
// archive among them, unpacked and parsed as XML. Nothing may crash or read out of range, and a
// reply either gives a document element or says why not.
#include <cstdint>
#include <string>

#include "tradecore/receiver/data_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  std::string error;
  bool unpacked = false;
  auto root = dravel::ParseReply(reply, &unpacked, &error);
  if (!root && error.empty()) __builtin_trap();
  if (root) {
    for (pugi::xml_node n : root->Node().children())
      for (pugi::xml_attribute a : n.attributes()) (void)a.value();
  }
  return 0;
}
