// The TWS socket API on the wire (the "v100+" framing that clients and servers of that API speak):
//
//   handshake, client -> server:  "API\0" + uint32 big-endian length + "v<min>..<max>"
//   every later message, both ways: uint32 big-endian length + payload
//   payload: fields, each a text followed by one NUL byte; field 0 is the message id
//   first server message: server version, connection time
//
// Numbers are decimal texts with '.' as the separator; an empty number field means 0.
// Shared by our client and the test server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qavix::tws {

// Message ids, client to server.
enum OutMsg : int { kReqMktData = 1, kCancelMktData = 2, kReqCurrentTime = 49, kStartApi = 71 };
// Message ids, server to client.
enum InMsg : int {
  kTickPrice = 1,
  kTickSize = 2,
  kErrMsg = 4,
  kNextValidId = 9,
  kManagedAccounts = 15,
  kCurrentTime = 49,
};
// Server versions that change the messages used here.
constexpr int kMinServerVersion = 100;       // the framed protocol
constexpr int kMaxServerVersion = 176;       // the highest we ask for
constexpr int kVerRegulatorySnapshot = 114;  // reqMktData carries the regulatory snapshot flag
constexpr int kVerAdvancedReject = 166;      // errMsg carries an advanced reject text
// Bounds of one frame: the messages this client reads (ticks, errors, the account list) are a
// few fields and far below a kilobyte; a frame beyond either bound means a broken or hostile peer.
constexpr std::size_t kMaxFrame = 1 << 20;
constexpr std::size_t kMaxFields = 1024;

// Builds one framed message field by field.
class TMessage {
 public:
  TMessage& Add(std::string_view text);
  TMessage& Add(long long value);
  TMessage& Add(int value) { return Add(static_cast<long long>(value)); }
  TMessage& Add(double value);
  // The frame: length prefix plus payload.
  std::string Frame() const;
  const std::string& Payload() const { return payload_; }

 private:
  std::string payload_;
};

// "API\0" + length + "v<min>..<max>".
std::string HandshakeRequest(int minVersion, int maxVersion);

// Splits a byte stream into frames. With `expectHandshake` (the server side) the stream starts
// with the handshake, which is returned first as one field "v<min>..<max>".
class TFrameReader {
 public:
  explicit TFrameReader(bool expectHandshake = false) : handshake_(expectHandshake) {}
  // False when the peer broke the framing (bad handshake, frame over kMaxFrame): drop it.
  bool Append(const char* data, std::size_t n);
  // The fields of the next complete frame; the views stay valid until the next call. False also
  // for a frame of more than kMaxFields fields, which breaks the stream.
  bool Next(std::vector<std::string_view>& fields);
  bool Broken() const { return broken_; }
  void Clear();

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool handshake_;
  bool broken_ = false;
};

// Splits a payload at its NUL terminators (a last field without one counts too); false when it
// holds more than `maxFields` fields.
bool SplitFields(std::string_view payload, std::vector<std::string_view>& fields,
                 std::size_t maxFields = kMaxFields);

// Strict decimal numbers ('.' separator); an empty text is 0, anything else malformed is nullopt.
std::optional<long long> ToInt(std::string_view text);
std::optional<double> ToDouble(std::string_view text);

// "v100..176" (also "v176", and connect options after a blank) -> {min, max}.
std::optional<std::pair<int, int>> ParseVersionRange(std::string_view text);

}  // namespace qavix::tws
