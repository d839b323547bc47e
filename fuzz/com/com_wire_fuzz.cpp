// Fuzz target for the decoder of out-of-process call values: any bytes decode to variants or
// fail cleanly; every decoded variant encodes again to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/com/wire.h"

using namespace platform::com;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  wire::Reader reader(input);
  wire::Writer writer;
  std::size_t consumed = 0;
  Variant v;
  while (reader.variant(&v)) {
    if (failed(writer.variant(v))) __builtin_trap();
    consumed = writer.data().size();
  }
  // Canonical input (booleans 0/1, null strings empty) re-encodes byte for byte.
  if (input.substr(0, consumed) != std::string_view(writer.data())) __builtin_trap();
  return 0;
}
