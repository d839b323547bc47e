// Payload codec and service socket names (layout in dde_wire.h).
#include "platform/dde/dde_wire.h"

#include <cstring>

#include "platform/ipc/run_dir.h"

namespace platform::dde {
namespace {

// Low byte first whatever the host's byte order: 7 becomes 07 00 00 00.
void putU32(std::uint32_t v, std::string& out) {
  char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
               static_cast<char>(v >> 24)};
  out.append(b, 4);
}

// Takes the four bytes off the front of the input; on failure input and value stay untouched.
bool getU32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  // Read as unsigned, or bytes from 0x80 up would sign-extend and spoil the higher bits.
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  in.remove_prefix(4);
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The output is cleared first, so no field may point into it.
void encodeMessage(std::uint32_t id, std::initializer_list<std::string_view> fields,
                   std::string& out) {
  out.clear();
  putU32(id, out);
  for (std::string_view f : fields) {
    putU32(static_cast<std::uint32_t>(f.size()), out);
    out.append(f);
  }
}

bool decodeMessage(std::string_view payload, Message& out) {
  out = Message{};
  if (!getU32(payload, out.id)) return false;
  while (!payload.empty()) {
    std::uint32_t len;
    // The count is checked first, which keeps the write below inside the array. The length is
    // compared with what remains after its own prefix. On false, the message may hold the fields
    // read so far.
    if (out.count == kMaxFields || !getU32(payload, len) || len > payload.size()) return false;
    out.fields[out.count++] = payload.substr(0, len);
    payload.remove_prefix(len);
  }
  return true;
}

std::string foldCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = lower(c);
  return s;
}

bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string endpointName(std::string_view service) {
  std::string folded = foldCase(service);
  std::string plain = "dde-" + folded;
  // Braces force the hashed form even in a short name.
  if (folded.size() <= 60 && folded.find_first_of("{}") == std::string::npos &&
      ipc::isValidEndpointName(plain))
    return plain;
  std::uint64_t h = 14695981039346656037ull;
  // Unsigned arithmetic wraps modulo 2^64, as the hash requires.
  for (unsigned char c : folded) h = (h ^ c) * 1099511628211ull;
  static const char hex[] = "0123456789abcdef";
  std::string name = "ddx-";
  // Starting at the top four bits keeps leading zeros, so there are always 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) name += hex[(h >> shift) & 15];
  return name;
}

bool isEndpointName(std::string_view name) {
  return name.size() > 4 && (name.substr(0, 4) == "dde-" || name.substr(0, 4) == "ddx-");
}

}  // namespace platform::dde
