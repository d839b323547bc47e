// Quote, session, book and cumulative-volume records and their binary forms.
#include "streamfeed/messages/quote_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace pavondo {
namespace {

// Each size is the form with an empty source and no sessions or entries, its own two length bytes
// included. For a quote: 2 length + 6 codes + 16 symbol + 36 timestamp + 4 permission + 16 bid and
// ask with sizes + 2 source length + 2 session count = 84.
constexpr size_t kQuoteFixed = 84;
constexpr size_t kBookFixed = 183;
constexpr size_t kVolumeFixed = 75;

// Writes a form of known size: the constructor appends `size` bytes to `out`, the writes fill
// them in order (no capacity check per field).
class Writer {
 public:
  // The write pointer is taken after the resize, which may move the buffer. Nothing else may grow
  // `out` while this writer is in use, and the writes must add up to exactly `size`, since nothing
  // checks them.
  Writer(std::string& out, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    p_ = out.data() + at;
  }
  void u8(uint8_t v) { *p_++ = static_cast<char>(v); }
  void u16be(uint16_t v) {
    p_[0] = static_cast<char>(v >> 8);
    p_[1] = static_cast<char>(v);
    p_ += 2;
  }
  // Swapping first and then storing in host order puts the high byte first: 100 is stored as 00 00
  // 00 64.
  void u32be(uint32_t v) { put32(__builtin_bswap32(v)); }
  void u32le(uint32_t v) { put32(v); }
  void f32le(float f) { u32le(std::bit_cast<uint32_t>(f)); }
  void f32be(float f) { u32be(std::bit_cast<uint32_t>(f)); }
  void bytes(const char* p, size_t n) {
    std::memcpy(p_, p, n);
    p_ += n;
  }
  void dateTime(const DateTime& t) { bytes(reinterpret_cast<const char*>(&t), sizeof t); }
  // The next `n` bytes, for a caller that fills them itself.
  char* take(size_t n) { return std::exchange(p_, p_ + n); }

 private:
  // `v` in the host's order, which is little-endian (checked below).
  void put32(uint32_t v) {
    std::memcpy(p_, &v, 4);
    p_ += 4;
  }
  char* p_;
};
// put32 and the raw copies of floats and date-times give the low byte first only on such a host;
// elsewhere the LE and BE writers would change places.
static_assert(std::endian::native == std::endian::little);
// A date-time's form is its nine words as they lie in memory, and a session's seven prices lie
// one after the other as in the form.
static_assert(sizeof(DateTime) == 36 && offsetof(DateTime, daylight) == 32);
// Lets the session functions copy all seven prices with one memcpy starting at open1. A field put
// between them, or a change of their order, would alter the form.
static_assert(std::is_trivially_copyable_v<SessionRecord> &&
              offsetof(SessionRecord, last) - offsetof(SessionRecord, open1) == 6 * sizeof(float));

// Bounds-checked cursor over a form. A failure sticks: after the first short take, later takes
// return null, numbers read as 0 and the fill functions leave their target alone. A caller can
// therefore read a run of fields and test ok() once at the end.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t left() const { return in_.size() - pos_; }
  // Comparing with left() instead of adding `n` to the position cannot overflow, however large a
  // length the form claims.
  const char* take(size_t n) {
    if (!ok_ || left() < n) {
      ok_ = false;
      return nullptr;
    }
    const char* p = in_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint8_t u8() {
    const char* p = take(1);
    return p ? static_cast<uint8_t>(*p) : 0;
  }
  uint16_t u16be() {
    const auto* p = reinterpret_cast<const uint8_t*>(take(2));
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
  }
  uint32_t u32be() { return __builtin_bswap32(u32le()); }
  uint32_t u32le() {
    uint32_t v = 0;
    if (const char* p = take(4)) std::memcpy(&v, p, 4);
    return v;
  }
  float f32le() { return std::bit_cast<float>(u32le()); }
  float f32be() { return std::bit_cast<float>(u32be()); }
  char ch() { return static_cast<char>(u8()); }
  template <size_t N>
  void chars(std::array<char, N>& a) {
    if (const char* p = take(N)) std::memcpy(a.data(), p, N);
  }
  void dateTime(DateTime& t) {
    if (const char* p = take(sizeof t)) std::memcpy(&t, p, sizeof t);
  }
  void string(std::string& s, size_t n) {
    if (const char* p = take(n)) s.assign(p, n);
  }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace

SymbolField MakeSymbolField(std::string_view symbol) {
  SymbolField f{};
  std::memcpy(f.data(), symbol.data(), std::min(symbol.size(), f.size()));
  return f;
}

// A 16-character symbol fills the field and leaves no terminating zero, so the search for the zero
// is bounded by the field size.
std::string_view SymbolText(const SymbolField& field) {
  return std::string_view(field.data(), strnlen(field.data(), field.size()));
}

// A last of 0 means there is no earlier price, so the first price sets no trend. Otherwise the
// trend moves one place to the right, dropping the oldest of its six characters, and the new one
// goes in front: from last 10 with trend "-.", setLast(10.5) gives "+-.". The ranges overlap,
// hence memmove. The comparison needs the old value, so `last` is assigned at the end.
void SessionRecord::setLast(float value) {
  if (last != 0) {
    const char trend = value > last ? '+' : value < last ? '-' : '.';
    std::memmove(tickTrend.data() + 1, tickTrend.data(), tickTrend.size() - 1);
    tickTrend[0] = trend;
  }
  last = value;
}

// Looks up without creating: null when the quote has no session of this type. The pointer stays
// good until that session is erased, which ReadQuote does when a form lacks its type.
SessionRecord* QuoteRecord::session(uint16_t type) {
  auto it = sessions.find(type);
  return it == sessions.end() ? nullptr : &it->second;
}

// The binary search relies on `volumes` being sorted by price, and inserting at the found place
// keeps it so. A full table still adds to prices it already has. The sum is 32-bit and wraps on
// overflow.
void VolumeTableRecord::addVolume(float price, uint32_t volume) {
  auto it = std::lower_bound(volumes.begin(), volumes.end(), price,
                             [](const auto& e, float p) { return e.first < p; });
  if (it != volumes.end() && it->first == price) {
    it->second += volume;
  } else if (volumes.size() < kMaxVolumeEntries) {
    volumes.insert(it, {price, volume});
  }
}

// Session form offsets after the length: prices, sizes, timestamp, day and session, flags, trend.
constexpr size_t kAtSizes = 28, kAtTime = 40, kAtDay = 76, kAtFlags = 78, kAtTrend = 92;
static_assert(kAtTrend + sizeof(SessionRecord::tickTrend) == kSessionFormSize - 2);

// Needs 100 bytes left in the writer. Flags and trend are copied one by one because the form has
// flags first while the struct has the trend first.
static void WriteSessionFields(Writer& w, const SessionRecord& s) {
  w.u16be(kSessionFormSize);
  char* p = w.take(kSessionFormSize - 2);
  std::memcpy(p, reinterpret_cast<const char*>(&s) + offsetof(SessionRecord, open1), kAtSizes);
  const uint32_t sizes[] = {__builtin_bswap32(s.lastSize), __builtin_bswap32(s.volume),
                            __builtin_bswap32(s.openInterest)};
  std::memcpy(p + kAtSizes, sizes, sizeof sizes);
  std::memcpy(p + kAtTime, &s.timestamp, sizeof s.timestamp);
  p[kAtDay] = s.day;
  p[kAtDay + 1] = s.session;
  std::memcpy(p + kAtFlags, s.flags.data(), s.flags.size());
  std::memcpy(p + kAtTrend, s.tickTrend.data(), s.tickTrend.size());
}

void WriteSession(const SessionRecord& s, std::string& out) {
  Writer w(out, kSessionFormSize);
  WriteSessionFields(w, s);
}

// The 98 bytes of a session form after its length, taken at once and decoded without a check
// per field; nothing is written when they are not there (and `r` is then no longer ok).
static void ReadSessionFields(Reader& r, SessionRecord& s) {
  const char* p = r.take(kSessionFormSize - 2);
  if (!p) return;
  std::memcpy(reinterpret_cast<char*>(&s) + offsetof(SessionRecord, open1), p, kAtSizes);
  uint32_t sizes[3];
  std::memcpy(sizes, p + kAtSizes, sizeof sizes);
  s.lastSize = __builtin_bswap32(sizes[0]);
  s.volume = __builtin_bswap32(sizes[1]);
  s.openInterest = __builtin_bswap32(sizes[2]);
  std::memcpy(&s.timestamp, p + kAtTime, sizeof s.timestamp);
  s.day = p[kAtDay];
  s.session = p[kAtDay + 1];
  std::memcpy(s.flags.data(), p + kAtFlags, s.flags.size());
  std::memcpy(s.tickTrend.data(), p + kAtTrend, s.tickTrend.size());
}

// Decodes into a local record, so `s` keeps its value on failure. Empty input reads a length of 0
// and fails; bytes after the first 100 are ignored.
bool ReadSession(std::string_view in, SessionRecord& s) {
  Reader r(in);
  if (r.u16be() != kSessionFormSize || r.left() < kSessionFormSize - 2) return false;
  SessionRecord out;
  ReadSessionFields(r, out);
  if (!r.ok()) return false;
  s = out;
  return true;
}

// A 4-byte source and two sessions give 84 + 4 + 2 * 102 = 292. The result may exceed what the
// 16-bit length can hold; WriteQuote checks that.
size_t QuoteFormSize(const QuoteRecord& q) {
  return kQuoteFixed + q.source.size() + q.sessions.size() * (2 + kSessionFormSize);
}

// Both limits are tested before the writer is made, because its constructor already grows `out`.
// With an empty source, 641 sessions still fit: 84 + 641 * 102 = 65466.
bool WriteQuote(const QuoteRecord& q, std::string& out) {
  if (q.source.size() > kMaxQuoteSource || QuoteFormSize(q) > 0xFFFF) return false;
  Writer w(out, QuoteFormSize(q));
  w.u16be(static_cast<uint16_t>(QuoteFormSize(q)));
  for (char c : {q.record, q.subrecord, q.exchange, q.element, q.modifier, q.unitCode})
    w.u8(static_cast<uint8_t>(c));
  w.bytes(q.symbol.data(), q.symbol.size());
  w.dateTime(q.timestamp);
  w.u32le(static_cast<uint32_t>(q.permission));
  w.f32le(q.bid);
  w.u32be(q.bidSize);
  w.f32le(q.ask);
  w.u32be(q.askSize);
  w.u16be(static_cast<uint16_t>(q.source.size()));
  w.bytes(q.source.data(), q.source.size());
  w.u16be(static_cast<uint16_t>(q.sessions.size()));
  // The map yields types in ascending order, which lets ReadQuote skip its search for repeated
  // types.
  for (const auto& [type, s] : q.sessions) {
    w.u16be(type);
    WriteSessionFields(w, s);
  }
  return true;
}

// Works in two passes, first checking lengths and session types, then reading into `q`. The input
// may be longer than the form; what follows the stated length is ignored.
bool ReadQuote(std::string_view in, QuoteRecord& q) {
  if (in.size() < kQuoteFixed) return false;
  Reader r(in);
  const size_t length = r.u16be();
  if (length < kQuoteFixed || length > in.size()) return false;
  // The whole form is checked before `q` changes, so a bad one leaves `q` as it was; a good one
  // is read into `q` in place, and sessions of types `q` has already are overwritten, not made
  // anew (a host reading quote after quote of a symbol allocates nothing here).
  Reader head(in.substr(kQuoteFixed - 4));
  const size_t sourceLength = head.u16be();
  if (sourceLength > kMaxQuoteSource) return false;
  head.take(sourceLength);
  const size_t count = head.u16be();
  constexpr size_t kSlot = 2 + kSessionFormSize;
  // The stated length must match the parts exactly. As it is also at most in.size(), every slot
  // indexed below lies inside the buffer.
  if (!head.ok() || length != kQuoteFixed + sourceLength + count * kSlot) return false;
  const auto* slots = reinterpret_cast<const uint8_t*>(in.data()) + kQuoteFixed + sourceLength;
  auto typeAt = [slots](size_t i) { return static_cast<uint16_t>(slots[i * kSlot] << 8 | slots[i * kSlot + 1]); };
  bool ascending = true;  // types in ascending order are unique without a search
  for (size_t i = 0, previous = 0; i < count; ++i) {
    if ((slots[i * kSlot + 2] << 8 | slots[i * kSlot + 3]) != kSessionFormSize) return false;
    const uint16_t type = typeAt(i);
    // Type 0 marks a slot to be skipped. It may repeat and does not break the order: 1, 0, 2 still
    // counts as ascending.
    if (type == 0) continue;
    ascending = ascending && type > previous;
    previous = type;
  }
  // Compares all pairs only when the order is broken: 1, 3, 2 passes here, 1, 3, 1 fails.
  for (size_t i = 0; !ascending && i < count; ++i)
    for (size_t j = 0; j < i; ++j)
      if (typeAt(i) != 0 && typeAt(i) == typeAt(j)) return false;  // a type twice

  // The order must match the one in WriteQuote. All checks are done by now, so `q` may be changed.
  for (char* c : {&q.record, &q.subrecord, &q.exchange, &q.element, &q.modifier, &q.unitCode})
    *c = r.ch();
  r.chars(q.symbol);
  r.dateTime(q.timestamp);
  q.permission = static_cast<int32_t>(r.u32le());
  q.bid = r.f32le();
  q.bidSize = r.u32be();
  q.ask = r.f32le();
  q.askSize = r.u32be();
  r.u16be();
  r.string(q.source, sourceLength);
  r.u16be();
  // The usual case, the record holds just the form's session types: each is read into its
  // session in place, without a search.
  bool same = ascending && q.sessions.size() == count;
  size_t slot = 0;
  for (auto it = q.sessions.begin(); same && it != q.sessions.end(); ++it)
    same = it->first != 0 && it->first == typeAt(slot++);
  if (same) {
    for (auto& [type, session] : q.sessions) {
      r.take(4);  // type and length, checked above
      ReadSessionFields(r, session);
    }
    return r.ok();
  }
  // Drops sessions whose type the form lacks and keeps the others for overwriting. If `q` holds 1,
  // 2, 3 and the form has 1 and 4, then 2 and 3 go, 1 is overwritten and 4 is created below.
  std::erase_if(q.sessions, [&](const auto& entry) {
    for (size_t i = 0; i < count; ++i)
      if (typeAt(i) != 0 && typeAt(i) == entry.first) return false;
    return true;
  });
  for (size_t i = 0; i < count; ++i) {
    const uint16_t type = r.u16be();
    r.u16be();
    if (type == 0) {
      // The unused body must still be consumed, or the next slot would be read from the wrong
      // place.
      r.take(kSessionFormSize - 2);
      continue;
    }
    ReadSessionFields(r, q.sessions[type]);
  }
  return r.ok();
}

size_t BookFormSize(const BookRecord& b) { return kBookFixed + b.source.size(); }

// No check against the 16-bit length is needed: the largest form is 183 + 2047 = 2230 bytes.
bool WriteBook(const BookRecord& b, std::string& out) {
  if (b.source.size() > kMaxQuoteSource || b.askCount > kBookLevels || b.bidCount > kBookLevels)
    return false;
  Writer w(out, BookFormSize(b));
  w.u16be(static_cast<uint16_t>(BookFormSize(b)));
  w.bytes(b.symbol.data(), b.symbol.size());
  w.u8(static_cast<uint8_t>(b.unitCode));
  w.u8(b.askCount);
  w.u8(b.bidCount);
  // All ten levels are written whatever the counts say, which keeps this part at a fixed 160
  // bytes. Sizes are little-endian here, unlike the bid and ask sizes of a quote.
  for (float f : b.askPrices) w.f32le(f);
  for (uint32_t v : b.askSizes) w.u32le(v);
  for (float f : b.bidPrices) w.f32le(f);
  for (uint32_t v : b.bidSizes) w.u32le(v);
  w.u16be(static_cast<uint16_t>(b.source.size()));
  w.bytes(b.source.data(), b.source.size());
  return true;
}

// Fills a local record and moves it into `b` at the end, so a failure leaves `b` untouched. The
// length can be verified only once the source length is known; a source cut short by the buffer
// shows up in r.ok().
bool ReadBook(std::string_view in, BookRecord& b) {
  if (in.size() < kBookFixed) return false;
  Reader r(in);
  const size_t length = r.u16be();
  BookRecord out;
  r.chars(out.symbol);
  out.unitCode = r.ch();
  out.askCount = r.u8();
  out.bidCount = r.u8();
  if (out.askCount > kBookLevels || out.bidCount > kBookLevels) return false;
  for (float& f : out.askPrices) f = r.f32le();
  for (uint32_t& v : out.askSizes) v = r.u32le();
  for (float& f : out.bidPrices) f = r.f32le();
  for (uint32_t& v : out.bidSizes) v = r.u32le();
  const size_t sourceLength = r.u16be();
  if (sourceLength > kMaxQuoteSource || length != kBookFixed + sourceLength) return false;
  r.string(out.source, sourceLength);
  if (!r.ok()) return false;
  b = std::move(out);
  return true;
}

size_t VolumeTableFormSize(const VolumeTableRecord& v) {
  return kVolumeFixed + v.source.size() + 8 * v.volumes.size();
}

// Entries are written in the order they stand, and ReadVolumeTable refuses a table that is not
// strictly ascending. A table at both limits fits the 16-bit length: 75 + 8191 + 8 * 7000 = 64266.
bool WriteVolumeTable(const VolumeTableRecord& v, std::string& out) {
  if (v.source.size() > kMaxVolumeSource || VolumeTableFormSize(v) > 0xFFFF) return false;
  Writer w(out, VolumeTableFormSize(v));
  w.u16be(static_cast<uint16_t>(VolumeTableFormSize(v)));
  w.bytes(v.symbol.data(), v.symbol.size());
  w.u8(static_cast<uint8_t>(v.unitCode));
  w.dateTime(v.date);
  w.f32be(v.lastPrice);
  w.u32be(v.lastSize);
  w.u32be(v.lastVolume);
  w.u16be(v.tickIncrement);
  w.u16be(static_cast<uint16_t>(v.source.size()));
  w.bytes(v.source.data(), v.source.size());
  w.u32be(static_cast<uint32_t>(v.volumes.size()));
  for (const auto& [price, volume] : v.volumes) {
    w.f32be(price);
    w.u32be(volume);
  }
  return true;
}

bool ReadVolumeTable(std::string_view in, VolumeTableRecord& v) {
  if (in.size() < kVolumeFixed) return false;
  Reader r(in);
  const size_t length = r.u16be();
  VolumeTableRecord out;
  r.chars(out.symbol);
  out.unitCode = r.ch();
  r.dateTime(out.date);
  out.lastPrice = r.f32be();
  out.lastSize = r.u32be();
  out.lastVolume = r.u32be();
  out.tickIncrement = r.u16be();
  const size_t sourceLength = r.u16be();
  if (sourceLength > kMaxVolumeSource) return false;
  r.string(out.source, sourceLength);
  const uint32_t count = r.u32be();
  // The limit on `count` is tested before `8 * count`, which is 32-bit and could otherwise wrap.
  // Passing these tests also bounds the reserve below, so a false count cannot ask for a huge
  // allocation.
  if (!r.ok() || count > kMaxVolumeEntries ||
      length != kVolumeFixed + sourceLength + 8 * static_cast<size_t>(count) || r.left() < 8 * count)
    return false;
  out.volumes.reserve(count);
  // The NaN test matters for the first entry, which has no earlier price to be compared with. A
  // refusal midway loses only the local record, not `v`.
  for (uint32_t i = 0; i < count; ++i) {
    const float price = r.f32be();
    const uint32_t volume = r.u32be();
    // Prices are keys in ascending order: no NaN, no repeat, no step back.
    if (std::isnan(price) || (!out.volumes.empty() && !(out.volumes.back().first < price)))
      return false;
    out.volumes.emplace_back(price, volume);
  }
  v = std::move(out);
  return true;
}

}  // namespace pavondo
