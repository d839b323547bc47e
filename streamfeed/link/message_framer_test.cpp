// Tests of the framing of received bytes into messages and of URL encoding.
#include "streamfeed/link/message_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "streamfeed/link/stream_link.h"

namespace pavondo {
namespace {

// Checks framing by feeding chunks to a MessageFramer and comparing the delivered messages, the
// dropped byte counts and the size of the pending rest. The table test uses a new framer per case,
// and two tests set a bound of 16 bytes to force a drop and the restart after it. The last test
// covers percentEncode of the link.
struct Case {
  const char* name;
  Framing framing;
  std::vector<std::string> chunks;
  std::vector<std::string> messages;
  std::string pending;
};

// Feeds the chunks in order and copies each message, because the view given to the sink points
// into the chunk or the framer's own buffer. The caller keeps the framer and can look at its
// pending rest afterwards.
std::vector<std::string> frame(MessageFramer& framer, Framing framing,
                               const std::vector<std::string>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks)
    framer.feed(framing, c, [&](std::string_view m) { out.emplace_back(m); });
  return out;
}

TEST(MessageFramer, CutsChunksIntoMessagesByMode) {
  // Kept as separate strings because a hex escape takes in the hex digits after it: \x01 written
  // directly before 2E would be read as one longer escape.
  const std::string soh = "\x01", etx = "\x03";
  const Case cases[] = {
      {"two lines, CR LF", Framing::kLines, {"ab\r\ncd\r\n"}, {"ab", "cd"}, ""},
      {"line across chunks", Framing::kLines, {"ab", "c\r", "\nd"}, {"abc"}, "d"},
      {"empty lines dropped", Framing::kLines, {"\n\r\n\nx\n"}, {"x"}, ""},
      {"datagram rest is a message", Framing::kDatagram, {"a\nb"}, {"a", "b"}, ""},
      {"datagram double LF", Framing::kDatagram, {"a\n\nb\n"}, {"a", "b"}, ""},
      {"soh framing of the rest",
       Framing::kLinesThenSohEtx,
       {"junk" + soh + "2ES" + etx + "xx" + soh + "2N", "Q" + etx},
       {soh + "2ES" + etx, soh + "2NQ" + etx},
       ""},
      {"soh rest without soh dropped", Framing::kLinesThenSohEtx, {"tail"}, {}, ""},
      {"broken message before a good one",
       Framing::kLinesThenSohEtx,
       {soh + "2E" + soh + "2ES" + etx, soh + "cut", soh + "ok" + etx},
       {soh + "2ES" + etx, soh + "ok" + etx},
       ""},
      {"lines before soh",
       Framing::kLinesThenSohEtx,
       {"%IES\n" + soh + "x" + etx},
       {"%IES", soh + "x" + etx},
       ""},
  };
  for (const Case& c : cases) {
    MessageFramer framer;
    EXPECT_EQ(frame(framer, c.framing, c.chunks), c.messages) << c.name;
    // Compares the length alone: for "line across chunks" it checks that one byte is left, not
    // that it is d.
    EXPECT_EQ(framer.pendingSize(), c.pending.size()) << c.name;
  }
}

TEST(MessageFramer, OverlongLineIsDroppedAndFramingResumesAfterNextLineEnd) {
  MessageFramer framer(16);
  std::vector<std::string> out;
  auto sink = [&](std::string_view m) { out.emplace_back(m); };
  // The 10 digits after the line stay pending, within the bound of 16; the next 10 make 20, and
  // all 20 are dropped.
  EXPECT_EQ(framer.feed(Framing::kLines, "ok\n0123456789", sink), 0u);
  EXPECT_EQ(framer.feed(Framing::kLines, "0123456789", sink), 20u);  // pending passed 16
  EXPECT_EQ(framer.pendingSize(), 0u);
  EXPECT_TRUE(framer.resynchronising());
  EXPECT_EQ(framer.feed(Framing::kLines, "rest of it", sink), 10u);
  // Two bytes go, the ! and the line end that closes the overlong line; next is then framed
  // normally.
  EXPECT_EQ(framer.feed(Framing::kLines, "!\nnext\n", sink), 2u);
  EXPECT_EQ(out, (std::vector<std::string>{"ok", "next"}));
  EXPECT_FALSE(framer.resynchronising());
}

TEST(MessageFramer, ListenerModeResumesAtTheNextStartOfMessageAfterAnOverlongOne) {
  const std::string soh = "\x01", etx = "\x03";
  MessageFramer framer(16);
  std::vector<std::string> out;
  auto sink = [&](std::string_view m) { out.emplace_back(m); };
  const Framing f = Framing::kLinesThenSohEtx;
  EXPECT_EQ(framer.feed(f, soh + "a" + etx + soh + "0123456789", sink), 0u);
  EXPECT_EQ(framer.feed(f, "0123456789", sink), 21u);  // SOH and 20 digits passed 16
  EXPECT_TRUE(framer.resynchronising());
  // No line end ever comes in this mode: the next SOH starts framing again.
  EXPECT_EQ(framer.feed(f, "tail" + etx + soh + "b" + etx + soh + "c", sink), 5u);
  EXPECT_FALSE(framer.resynchronising());
  // Completes the SOH c left pending by the call before, which dropped 5 bytes: tail and the stray
  // ETX.
  EXPECT_EQ(framer.feed(f, etx, sink), 0u);
  EXPECT_EQ(out, (std::vector<std::string>{soh + "a" + etx, soh + "b" + etx, soh + "c" + etx}));
}

TEST(MessageFramer, LargeChunkIsFramedWhole) {
  MessageFramer framer;
  std::string chunk;
  // The 1000 lines make 7890 bytes in one chunk; the bound is compared with the rest after the
  // last line end, here empty.
  for (int i = 0; i < 1000; ++i) chunk += "line" + std::to_string(i) + "\n";
  auto out = frame(framer, Framing::kLines, {chunk});
  ASSERT_EQ(out.size(), 1000u);
  EXPECT_EQ(out[999], "line999");
}

TEST(PercentEncode, KeepsListCharactersAndEncodesQueryBreakers) {
  EXPECT_EQ(percentEncode("ES,!NQ,@YM,ES^OA"), "ES,!NQ,@YM,ES^OA");
  EXPECT_EQ(percentEncode("a&b=c d%#+?;/"), "a%26b%3Dc%20d%25%23%2B%3F%3B%2F");
  // The length 4 is given because the text holds a NUL, at which a string built from the bare
  // literal would end.
  EXPECT_EQ(percentEncode(std::string("\r\n\0\xe4", 4)), "%0D%0A%00%E4");
}

}  // namespace
}  // namespace pavondo
