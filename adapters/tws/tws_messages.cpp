// Client messages of the TWS API and the decoding of the server's answers (see tws_messages.h).
#include "adapters/tws/tws_messages.h"

#include <optional>

#include "adapters/tws/tws_wire.h"

namespace qavix::tws {

// Turns the client's requests into framed texts and the server's fields into calls on ITwsEvents.
// The builders add fields strictly in the order of the protocol, since a field is known only by
// its position, and Frame() then puts the length in front. DecodeServerMessage goes the other way:
// a TReader hands out the fields one after another, and an event is raised only once the fields it
// needs have been read without a failure. No state is kept between calls.
std::string StartApi(long long clientId) {
  return TMessage().Add(kStartApi).Add(2).Add(clientId).Add("").Frame();
}

std::string ReqMktData(long long tickerId, const TTwsContract& c, int serverVersion) {
  TMessage m;
  m.Add(kReqMktData).Add(11).Add(tickerId).Add(0);
  m.Add(c.Symbol).Add(c.SecType).Add(c.Expiry).Add(c.Strike).Add(c.Right).Add(c.Multiplier);
  m.Add(c.Exchange).Add(c.PrimaryExchange).Add(c.Currency).Add(c.LocalSymbol).Add("");
  if (c.SecType == "BAG") m.Add(0);  // no combination legs
  m.Add(0).Add("").Add(0);          // delta neutral, generic ticks, snapshot
  // An optional field must be left out entirely for older servers, not sent empty, or the fields
  // after it would shift by one. A CASH request has 20 fields at version 176 and 19 at 110.
  if (serverVersion >= kVerRegulatorySnapshot) m.Add(0);
  m.Add("");
  return m.Frame();
}

std::string CancelMktData(long long tickerId) {
  return TMessage().Add(kCancelMktData).Add(2).Add(tickerId).Frame();
}

std::string ReqCurrentTime() { return TMessage().Add(kReqCurrentTime).Add(1).Frame(); }

namespace {

// Reads fields in order; any failure sticks.
class TReader {
 public:
  explicit TReader(const std::vector<std::string_view>& f) : f_(f) {}
  long long Int() {
    auto v = ok_ && i_ < f_.size() ? ToInt(f_[i_++]) : std::nullopt;
    ok_ = ok_ && v.has_value();
    // A failed read yields 0, so a caller can read several fields in a row and test Ok() once
    // before using them.
    return v.value_or(0);
  }
  double Double() {
    auto v = ok_ && i_ < f_.size() ? ToDouble(f_[i_++]) : std::nullopt;
    ok_ = ok_ && v.has_value();
    return v.value_or(0);
  }
  std::string_view Text() {
    ok_ = ok_ && i_ < f_.size();
    return ok_ ? f_[i_++] : std::string_view();
  }
  bool Ok() const { return ok_; }

 private:
  // Only a reference: the vector must outlive the reader.
  const std::vector<std::string_view>& f_;
  std::size_t i_ = 0;
  bool ok_ = true;
};

// Message fields hold small integers; anything else is a broken message.
bool IntRange(long long v) { return v >= -2147483648LL && v <= 2147483647LL; }

}  // namespace

bool DecodeServerMessage(const std::vector<std::string_view>& fields, int serverVersion,
                         ITwsEvents& events) {
  TReader r(fields);
  const long long id = r.Int();
  if (!r.Ok() || fields.empty()) return false;
  switch (id) {
    case kTickPrice: {
      const long long version = r.Int();
      const long long ticker = r.Int();
      const long long type = r.Int();
      const double price = r.Double();
      const double size = version >= 2 ? r.Double() : 0;
      // The type is narrowed to int below, so a value outside its range is refused instead of cut.
      // The ticker id stays 64 bits wide and needs no such test.
      if (!r.Ok() || !IntRange(type)) return false;
      events.OnTickPrice(ticker, static_cast<int>(type), price, size);
      return true;
    }
    case kTickSize: {
      // The version is read only to step over its field.
      r.Int();
      const long long ticker = r.Int();
      const long long type = r.Int();
      const double size = r.Double();
      if (!r.Ok() || !IntRange(type)) return false;
      events.OnTickSize(ticker, static_cast<int>(type), size);
      return true;
    }
    case kErrMsg: {
      const long long version = r.Int();
      // These stand for a version 1 message, which has just the text: 4, 1, "old style" is
      // reported as id -1, code 0.
      long long errId = -1, code = 0;
      if (version >= 2) {
        errId = r.Int();
        code = r.Int();
      }
      const std::string_view message = r.Text();
      if (!r.Ok() || !IntRange(code)) return false;
      events.OnError(errId, static_cast<int>(code), message);
      return true;
    }
    case kNextValidId: {
      r.Int();
      const long long orderId = r.Int();
      if (!r.Ok()) return false;
      events.OnNextValidId(orderId);
      return true;
    }
    case kCurrentTime: {
      r.Int();
      const long long seconds = r.Int();
      if (!r.Ok()) return false;
      events.OnCurrentTime(seconds);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace qavix::tws
