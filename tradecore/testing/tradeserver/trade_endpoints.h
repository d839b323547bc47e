// The built-in trading state of the test trading server and its default end points. Sessions
// travel as the cookies ssi (logon) and bmssi (mailbox); a request without a live session of its
// kind is answered 401. Paths (the version and interface documents list them):
//   /version?user=U            version document (root version), services Trading and Charting
//   /interface?user=U          interface document (root trading-system-interface)
//   /logon?login=L&password=P  <logon session="..." />, or <error code="-1" message="..." />
//   /logoff                    <ok />                          (cookie ssi)
//   /activateMailbox           <activateMailbox bmssi="..." /> (HTTP Basic authentication)
//   /deactivateMailbox         <ok />                          (cookie bmssi)
//   /getData                   the data document, root all     (cookie ssi)
//   /getMessages?lid=&lidbrc=  <messages last= last_brcast=> with the messages after lid and
//                              lidbrc                          (cookie bmssi or ssi)
//   /getOpenCandles, /getHistory   the candle document          (cookie ssi)
//   /createOrder /createOrderWithSL /deleteOrder /changeOrderRate /closeTrade
//   /createOrderCondOrder /createTradeCondOrder /changePassword /getClosedPositions
//                              <ok />                          (cookie ssi)
//   /keepAlive                 <keepAlive />                   (cookie ssi)
//   /reportLogin?login=&password=  <logon session="..." />, /report?ssi=...  an HTML page
//   /customizeFeed (POST)      <customizeFeed />               (cookie bmssi)
// Any reply is zipped (member abs.xx) when the query holds zip=Z.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tradecore/testing/tradeserver/trade_message.h"

namespace testing_support {

class TTradeEndpoints {
 public:
  using THandler = std::function<TTradeReply(const TTradeRequest&)>;

  TTradeEndpoints(std::string login, std::string password, std::string baseUrl);

  // Path -> default handler, for the server.
  std::map<std::string, THandler> Handlers();

  std::set<std::string> LogonSessions() const;
  std::set<std::string> MailboxSessions() const;
  // Adds a message element to the mailbox: personal messages get the next personal number,
  // broadcasts the next broadcast number. Returns that number.
  std::int64_t PushMessage(const std::string& elementXml, bool broadcast = false);
  // Replaces the body of the get-data reply and of the candle replies.
  void SetDataDocument(const std::string& xml);
  void SetCandleDocument(const std::string& xml);

 private:
  TTradeReply Version(const TTradeRequest& request) const;
  TTradeReply Interface(const TTradeRequest& request) const;
  TTradeReply Logon(const TTradeRequest& request);
  TTradeReply ActivateMailbox(const TTradeRequest& request);
  TTradeReply Messages(const TTradeRequest& request) const;
  // Wraps `next` in the session check of `cookie` (or of either cookie when empty).
  THandler WithSession(const std::string& cookie, THandler next);
  bool HasSession(const TTradeRequest& request, const std::string& cookie) const;
  std::string NewSessionId();

  std::string login_, password_, baseUrl_;
  mutable std::mutex mutex_;
  std::set<std::string> logonSessions_, mailboxSessions_;
  struct TMessage {
    std::int64_t number;
    bool broadcast;
    std::string xml;
  };
  std::vector<TMessage> mailbox_;
  std::int64_t lastPersonal_ = 0, lastBroadcast_ = -1;
  std::string dataDocument_, candleDocument_;
  std::uint64_t sessionCounter_ = 0;
};

}  // namespace testing_support
