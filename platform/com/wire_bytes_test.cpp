// The bytes of events as the server sends them, against the layout documented in wire.h and
// frame.h: a client in another process decodes exactly these.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/variant.h"
#include "platform/com/wire.h"
#include "platform/ipc/frame.h"

namespace platform::com {

namespace {
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// An event as the server sends it: sink cookie, member id, argument count, arguments.
std::string encodeEvent(wire::Writer w, std::uint32_t cookie, std::int32_t id,
                        const std::vector<Variant>& args) {
  w.u32(cookie);
  w.i32(id);
  w.u32(static_cast<std::uint32_t>(args.size()));
  for (const auto& a : args) EXPECT_EQ(w.variant(a), S_OK);
  return w.release();
}
}  // namespace

TEST(WireBytes, EventsAndTheirFramesAreByteForByteTheDocumentedLayout) {
  struct Case {
    std::uint32_t cookie;
    std::int32_t id;
    std::vector<Variant> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1,
       3,
       {1.5, "EURUSD", std::int32_t{-2}, true},
       bytes({1, 0,    0,    0,    3,    0, 0,   0,    4,    0,   0,   0,    // cookie, id, count
              6, 0,    0,    0,    0,    0, 0,   0xF8, 0x3F,                 // double 1.5
              8, 0,    6,    0,    0,    0, 'E', 'U',  'R',  'U', 'S', 'D',  // string
              3, 0xFE, 0xFF, 0xFF, 0xFF,                                     // int32 -2
              1, 1})},                                                       // true
      {0x01020304,
       -1,
       {Variant(), ComString(), std::int16_t{0x1234}, std::int64_t{0x0102030405060708}, 1.0f,
        VariantArray{std::int32_t{7}, "a"}, ByteArray{0xAB}},
       bytes({4,  3,    2,    1,    0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0,
              0,                                                // empty
              8,  1,    0,    0,    0,    0,                    // null string
              2,  0x34, 0x12,                                   // int16
              4,  8,    7,    6,    5,    4,    3,    2,    1,  // int64
              5,  0,    0,    0x80, 0x3F,                       // float 1.0
              11, 2,    0,    0,    0,    3,    7,    0,    0, 0, 8, 0, 1, 0, 0, 0, 'a',  // array
              10, 1,    0,    0,    0,    0xAB})},                                        // bytes
      {7, 0, {}, bytes({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  std::string reused = "left over from a longer event that was sent before this one";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookie);
    EXPECT_EQ(encodeEvent(wire::Writer(), c.cookie, c.id, c.args), c.expected);
    // A writer handed an old buffer starts from nothing.
    reused = encodeEvent(wire::Writer(std::move(reused)), c.cookie, c.id, c.args);
    EXPECT_EQ(reused, c.expected);
    // Frame: magic 0x5158, kind, u32 payload length, payload; appended after what is queued.
    std::string out = "queued";
    ipc::encodeFrame(11, c.expected, out);
    const auto n = static_cast<int>(c.expected.size());
    EXPECT_EQ(out, "queued" + bytes({0x58, 0x51, 11, 0, n, 0, 0, 0}) + c.expected);
  }
}

}  // namespace platform::com
