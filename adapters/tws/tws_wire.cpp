// The framed TWS socket API (see tws_wire.h).
#include "adapters/tws/tws_wire.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/locale/float_text.h"

namespace qavix::tws {
namespace {

// Shifting writes the high byte first whatever the byte order of the machine: 300 becomes 00 00 01
// 2C.
void AppendLength(std::string& out, std::size_t n) {
  const auto v = static_cast<std::uint32_t>(n);
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

std::size_t ReadLength(const char* p) {
  // Read as unsigned, since a plain char may be signed and a byte from 0x80 up would then spoil
  // the sum.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::size_t{u[0]} << 24) | (std::size_t{u[1]} << 16) | (std::size_t{u[2]} << 8) | u[3];
}

// The length is given explicitly because the NUL belongs to the prefix and would otherwise end the
// text after three characters.
constexpr std::string_view kApiPrefix("API\0", 4);

}  // namespace

TMessage& TMessage::Add(std::string_view text) {
  // The text must not contain a NUL itself, or the receiver would see two fields and shift
  // everything behind it.
  payload_.append(text);
  payload_.push_back('\0');
  return *this;
}

TMessage& TMessage::Add(long long value) {
  // The longest value, the smallest long long, takes 20 characters with its sign, so to_chars
  // cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Add(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

TMessage& TMessage::Add(double value) {
  // Infinity and NaN have no decimal text, so they go out as 0. For other values to_chars picks
  // the shortest text that reads back as the same number.
  if (!std::isfinite(value)) value = 0;
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Add(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string TMessage::Frame() const {
  std::string out;
  out.reserve(payload_.size() + 4);
  AppendLength(out, payload_.size());
  out += payload_;
  return out;
}

// The prefix stands outside the counted length, and the range has no closing NUL: "v100..176" is
// announced as 9 bytes.
std::string HandshakeRequest(int minVersion, int maxVersion) {
  std::string range = "v" + std::to_string(minVersion) + ".." + std::to_string(maxVersion);
  std::string out(kApiPrefix);
  AppendLength(out, range.size());
  out += range;
  return out;
}

bool TFrameReader::Append(const char* data, std::size_t n) {
  if (broken_) return false;
  // This moves the buffer, so the views from the last Next become invalid here, not only at the
  // next Next.
  buffer_.erase(0, start_);  // what Next handed out is done with now
  start_ = 0;
  buffer_.append(data, n);
  if (handshake_ && buffer_.size() - start_ >= kApiPrefix.size() &&
      std::string_view(buffer_).substr(start_, kApiPrefix.size()) != kApiPrefix)
    broken_ = true;
  // A length that is too large is refused as soon as its four bytes are in, before the payload
  // piles up in the buffer. With a handshake pending, the length sits behind the prefix and needs
  // eight bytes.
  if (buffer_.size() - start_ >= 4) {
    const std::size_t at = start_ + (handshake_ ? kApiPrefix.size() : 0);
    if (buffer_.size() >= at + 4 && ReadLength(buffer_.data() + at) > kMaxFrame) broken_ = true;
  }
  return !broken_;
}

bool TFrameReader::Next(std::vector<std::string_view>& fields) {
  fields.clear();
  if (broken_) return false;
  const std::size_t skip = handshake_ ? kApiPrefix.size() : 0;
  if (buffer_.size() - start_ < skip + 4) return false;
  const std::size_t length = ReadLength(buffer_.data() + start_ + skip);
  // Append looks only at the first frame in the buffer; the lengths of frames behind it are
  // checked here.
  if (length > kMaxFrame) {
    broken_ = true;
    return false;
  }
  if (buffer_.size() - start_ < skip + 4 + length) return false;
  std::string_view payload(buffer_.data() + start_ + skip + 4, length);
  // Only the start moves on; the bytes stay until the next Append, which keeps the views in fields
  // valid.
  start_ += skip + 4 + length;
  if (handshake_) {
    handshake_ = false;
    fields.push_back(payload);  // the version range is one text, not NUL-separated fields
  } else if (!SplitFields(payload, fields)) {
    fields.clear();
    broken_ = true;
    return false;
  }
  return true;
}

// handshake_ is left as it is: a reader that has already taken the handshake does not expect
// another one after Clear.
void TFrameReader::Clear() {
  buffer_.clear();
  start_ = 0;
  broken_ = false;
}

bool SplitFields(std::string_view payload, std::vector<std::string_view>& fields,
                 std::size_t maxFields) {
  // Fields are short: a plain scan is quicker than a search call for each.
  const char* p = payload.data();
  const char* const end = p + payload.size();
  while (p < end) {
    // Checked before adding, so exactly maxFields fields pass and one more fails. Fields already
    // in the vector count too.
    if (fields.size() == maxFields) return false;
    const char* q = p;
    while (q != end && *q != '\0') ++q;
    fields.emplace_back(p, static_cast<std::size_t>(q - p));
    // Steps over the NUL, so a terminator at the very end adds no empty field: "4", NUL, "2", NUL
    // gives two fields.
    p = q + 1;
  }
  return true;
}

std::optional<long long> ToInt(std::string_view text) {
  if (text.empty()) return 0;
  // Plain digits, nearly every field: below 19 of them no overflow is possible.
  if (text.size() <= 18) {
    long long digits = 0;
    std::size_t i = 0;
    // In unsigned arithmetic a character below '0' wraps to a huge number, so the one comparison
    // with 10 rejects both sides. "-5" stops at its first character and goes on to from_chars.
    for (unsigned d; i < text.size() && (d = static_cast<unsigned char>(text[i]) - unsigned{'0'}) < 10; ++i)
      digits = digits * 10 + d;
    if (i == text.size()) return digits;
  }
  long long v = 0;
  const char* first = text.data();
  // from_chars reads a minus sign but not a plus, so the plus is skipped here.
  if (*first == '+') ++first;
  auto r = std::from_chars(first, text.data() + text.size(), v);
  // Checking the end pointer refuses trailing text such as "12x"; a value too large for long long
  // fails through ec.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> ToDouble(std::string_view text) {
  if (text.empty()) return 0.0;
  // A plain decimal of at most 15 digits, as prices and sizes come, is read exactly (the same
  // correctly rounded value) without the general conversion.
  if (auto plain = platform::ReadPlainDecimal(text, '.')) return plain->value;
  double v = 0;
  const char* first = text.data();
  if (*first == '+') ++first;
  auto r = std::from_chars(first, text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::pair<int, int>> ParseVersionRange(std::string_view text) {
  if (text.empty() || text[0] != 'v') return std::nullopt;
  text.remove_prefix(1);
  // Connect options after the blank are cut off first; without a blank, find returns npos and the
  // text stays whole.
  text = text.substr(0, text.find(' '));
  const std::size_t dots = text.find("..");
  auto lo = ToInt(text.substr(0, dots));
  // A single version serves as both ends: "v176" gives {176, 176}.
  auto hi = dots == std::string_view::npos ? lo : ToInt(text.substr(dots + 2));
  // An empty number reads as 0, so "v..176" fails on the lower end and "v100.." on the upper one
  // being smaller. The limit of 100000 keeps both casts to int within range.
  if (!lo || !hi || text.empty() || *lo <= 0 || *hi < *lo || *hi > 100000) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(*lo), static_cast<int>(*hi));
}

}  // namespace qavix::tws
