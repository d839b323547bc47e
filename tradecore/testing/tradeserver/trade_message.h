// Requests and replies of the test trading server, and their HTTP/1.1 wire form:
//   request:  "METHOD target HTTP/1.1\r\n" header lines "Name: value\r\n" "\r\n" body
//             (the body's length is given by Content-Length; chunked bodies are not accepted)
//   reply:    "HTTP/1.1 status reason\r\n" header lines "\r\n" body (always with
//             Content-Length)
// A zipped reply body is a ZIP archive with the one member "abs.xx" (deflated), as the trading
// server sends when a request asks for zip=Z.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using THeaders = std::vector<std::pair<std::string, std::string>>;

struct TTradeRequest {
  std::string method;  // "GET", "POST", "CONNECT"
  std::string target;  // as sent: path and query
  std::string path;    // the target before "?"
  std::string query;   // the target after the first "?", as sent
  THeaders headers;    // in the order sent
  std::string body;
  bool tls = false;    // arrived over HTTPS

  // The first header of that name (ignoring case), "" when none.
  std::string Header(const std::string& name) const;
  // The value of a cookie in the Cookie header, "" when none.
  std::string Cookie(const std::string& name) const;
  bool HasCookie(const std::string& name) const;
  // The names of the query items in order ("a=1&b" gives a, b).
  std::vector<std::string> ParamNames() const;
  // The percent-decoded value of the first query item of that name, "" when none.
  std::string Param(const std::string& name) const;
  // The user and password of a Basic Authorization header; false when none.
  bool BasicAuth(std::string* user, std::string* password) const;
};

struct TTradeReply {
  int status = 200;
  std::string reason;      // empty: the usual phrase of the status
  THeaders headers;        // besides Content-Length and Connection
  std::string body;
  bool zip = false;        // send the body as a ZIP archive with the member "abs.xx"
  int delayMs = 0;         // wait this long before answering (to run past a client's deadline)
  bool hangUp = false;     // close the connection without any answer

  static TTradeReply Xml(std::string body);
  // A status with an error page; `retryAfter` adds a Retry-After header when not empty.
  static TTradeReply Status(int status, std::string retryAfter = "");
  static TTradeReply Redirect(int status, std::string location);
  static TTradeReply Unauthorized();  // 401 asking for Basic authentication
};

// Parses the head (request line and headers, without the blank line); false when malformed.
bool ParseRequestHead(const std::string& head, TTradeRequest* out);
std::string SerializeReply(const TTradeReply& reply, bool keepAlive);
// A ZIP archive holding `content` as the member `member`.
std::string MakeZip(const std::string& member, const std::string& content);
std::string PercentDecode(const std::string& text);

}  // namespace testing_support
