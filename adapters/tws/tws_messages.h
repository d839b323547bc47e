// The TWS API messages this program speaks as a client: start API, request and cancel market data,
// request the server's time (used as a keep-alive), and the decoding of the server's answers
// (tick price, tick size, error, next valid id, current time; others are skipped).
//
//   startApi      71, 2, clientId, ""                    (optional capabilities: none)
//   reqMktData    1, 11, tickerId, conId 0, symbol, secType, expiry, strike, right, multiplier,
//                 exchange, primaryExchange, currency, localSymbol, tradingClass "",
//                 [BAG: 0 legs], deltaNeutral 0, genericTicks "", snapshot 0,
//                 [server >= 114: regulatorySnapshot 0], options ""
//   cancelMktData 2, 2, tickerId
//   reqCurrentTime 49, 1
//   tickPrice     1, version, tickerId, tickType, price, [v >= 2: size], [v >= 3: attributes]
//   tickSize      2, version, tickerId, tickType, size
//   errMsg        4, version, [v >= 2: id, code,] message, ...
//   nextValidId   9, version, orderId
//   currentTime   49, version, unix seconds
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qavix::tws {

// One contract as the market-data request carries it.
struct TTwsContract {
  std::string Symbol, SecType, Expiry, Right, Multiplier, Exchange, PrimaryExchange, Currency,
      LocalSymbol;
  double Strike = 0;
  bool operator==(const TTwsContract&) const = default;
};

std::string StartApi(long long clientId);
std::string ReqMktData(long long tickerId, const TTwsContract& c, int serverVersion);
std::string CancelMktData(long long tickerId);
std::string ReqCurrentTime();

// What a connected client hears from the server.
class ITwsEvents {
 public:
  virtual ~ITwsEvents() = default;
  // Size is 0 when the message has none.
  virtual void OnTickPrice(long long tickerId, int tickType, double price, double size) {}
  virtual void OnTickSize(long long tickerId, int tickType, double size) {}
  virtual void OnError(long long id, int code, std::string_view message) {}
  virtual void OnNextValidId(long long orderId) {}
  virtual void OnCurrentTime(long long unixSeconds) {}
};

// Decodes one server message (its fields, field 0 the id). False when it is malformed: too few
// fields, or a number that is not one. Messages of other ids are skipped (true).
bool DecodeServerMessage(const std::vector<std::string_view>& fields, int serverVersion,
                         ITwsEvents& events);

}  // namespace qavix::tws
