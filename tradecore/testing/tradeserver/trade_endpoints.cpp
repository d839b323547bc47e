// The default end points of the test trading server (see trade_endpoints.h).
#include "tradecore/testing/tradeserver/trade_endpoints.h"

#include <cstdlib>

#include <random>
#include <sstream>

namespace testing_support {
namespace {

// One command of the server: its element in the version document ("" when it has none there),
// its end-point id in the interface document, its path, and whether charting serves it.
struct TCommand {
  const char* versionName;
  const char* interfaceId;
  const char* path;
  bool charting;
};

constexpr TCommand kCommands[] = {
    {"GetVersion", "getVersionData", "version", false},
    {"GetInterface", "getInterfaceData", "interface", false},
    {"Logon", "doBeginTradeSession", "logon", false},
    {"LogOff", "doEndTradeSession", "logoff", false},
    {"changepasswd", "doChangePassword", "changePassword", false},
    {"GetData", "doGetTradingState", "getData", false},
    {"getClosedPositions", "doGetClosedPositions", "getClosedPositions", false},
    {"ReportUrl", "doWebReportsLogin", "reportLogin", false},
    {"ReportServlet", "getReport", "report", false},
    {"CreateOrder", "doPlaceEntryOrder", "createOrder", false},
    {"createOrderWithSL", "doPlaceOrderWithStopAndLimitOrders", "createOrderWithSL", false},
    {"DeleteOrder", "doDeleteOrder", "deleteOrder", false},
    {"ChangeOrderRate", "doChangeOrderRate", "changeOrderRate", false},
    {"CloseTrade", "doCloseTrade", "closeTrade", false},
    {"createOrderCondOrder", "doPlaceConditionalOrderAgainstOrder", "createOrderCondOrder", false},
    {"createTradeCondOrder", "doPlaceConditionalOrderAgainstTrade", "createTradeCondOrder", false},
    {"getHistory", "getHistory", "getHistory", true},
    {"getOpenCandles", "getOpenCandles", "getOpenCandles", true},
    {"GetMessages", "getMessages", "getMessages", false},
    {"NEW1", "doActivateMailbox", "activateMailbox", false},
    {"NEW2", "doDeactivateMailbox", "deactivateMailbox", false},
    {"NEW3", "doCustomizeFeedDistribution", "customizeFeed", false},
    {"", "doPlaceOrderWithStopOrder", "createOrderWithStop", false},
    {"", "doPlaceOrderWithLimitOrder", "createOrderWithLimit", false},
    {"", "doKeepAlive", "keepAlive", false},
};

// Host and port of a base URL "scheme://host:port".
void SplitBase(const std::string& base, std::string* host, std::string* port) {
  std::string rest = base.substr(base.find("://") + 3);
  *host = rest.substr(0, rest.rfind(':'));
  *port = rest.substr(rest.rfind(':') + 1);
}

}  // namespace

TTradeEndpoints::TTradeEndpoints(std::string login, std::string password, std::string baseUrl)
    : login_(std::move(login)), password_(std::move(password)), baseUrl_(std::move(baseUrl)) {
  dataDocument_ =
      "<?xml version=\"1.0\" ?>\r\n<all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\">"
      "<pairs /><accounts /><trades /><orders /><settings>"
      "<setting name=\"DEFAULT_CURRENCY\" type=\"0\" system_id=\"\" value=\"USD\" />"
      "<setting name=\"TRADER_BUY_RATE_SHIFT\" type=\"0\" system_id=\"\" value=\"0\" />"
      "<setting name=\"TRADER_SELL_RATE_SHIFT\" type=\"0\" system_id=\"\" value=\"0\" />"
      "</settings><users><user user_id=\"1\" /></users></all>";
  candleDocument_ = "<?xml version=\"1.0\" ?>\r\n<Candles />";
}

std::map<std::string, TTradeEndpoints::THandler> TTradeEndpoints::Handlers() {
  auto fixed = [](std::string body) {
    return [body](const TTradeRequest&) { return TTradeReply::Xml(body); };
  };
  std::map<std::string, THandler> h;
  h["/version"] = [this](const TTradeRequest& r) { return Version(r); };
  h["/interface"] = [this](const TTradeRequest& r) { return Interface(r); };
  h["/logon"] = [this](const TTradeRequest& r) { return Logon(r); };
  // The web report: a logon of its own, then the report page for that session.
  h["/reportLogin"] = [this](const TTradeRequest& r) { return Logon(r); };
  h["/report"] = [](const TTradeRequest& r) {
    TTradeReply reply;
    reply.headers.emplace_back("Content-Type", "text/html");
    reply.body = "<html><body>Report of account " + r.Param("AccountID") + "</body></html>";
    return reply;
  };
  h["/logoff"] = WithSession("ssi", [this](const TTradeRequest& r) {
    std::lock_guard lk(mutex_);
    logonSessions_.erase(r.Cookie("ssi"));
    return TTradeReply::Xml("<ok />");
  });
  h["/activateMailbox"] = [this](const TTradeRequest& r) { return ActivateMailbox(r); };
  h["/deactivateMailbox"] = WithSession("bmssi", [this](const TTradeRequest& r) {
    std::lock_guard lk(mutex_);
    mailboxSessions_.erase(r.Cookie("bmssi"));
    return TTradeReply::Xml("<ok />");
  });
  h["/getData"] = WithSession("ssi", [this](const TTradeRequest&) {
    std::lock_guard lk(mutex_);
    return TTradeReply::Xml(dataDocument_);
  });
  h["/getMessages"] = WithSession("", [this](const TTradeRequest& r) { return Messages(r); });
  auto candles = [this](const TTradeRequest&) {
    std::lock_guard lk(mutex_);
    return TTradeReply::Xml(candleDocument_);
  };
  h["/getOpenCandles"] = WithSession("ssi", candles);
  h["/getHistory"] = WithSession("ssi", [this](const TTradeRequest& r) { return History(r); });
  for (const char* path : {"createOrder", "createOrderWithSL", "createOrderWithStop",
                           "createOrderWithLimit", "deleteOrder", "changeOrderRate", "closeTrade",
                           "createOrderCondOrder", "createTradeCondOrder", "changePassword",
                           "getClosedPositions"})
    h[std::string("/") + path] = WithSession("ssi", fixed("<ok />"));
  h["/keepAlive"] = WithSession("ssi", fixed("<keepAlive />"));
  h["/customizeFeed"] = WithSession("bmssi", fixed("<customizeFeed />"));
  for (auto& [path, handler] : h) {
    handler = [next = std::move(handler)](const TTradeRequest& r) {
      TTradeReply reply = next(r);
      if (r.Param("zip") == "Z" && reply.status == 200) reply.zip = true;
      return reply;
    };
  }
  return h;
}

std::set<std::string> TTradeEndpoints::LogonSessions() const {
  std::lock_guard lk(mutex_);
  return logonSessions_;
}

std::set<std::string> TTradeEndpoints::MailboxSessions() const {
  std::lock_guard lk(mutex_);
  return mailboxSessions_;
}

std::int64_t TTradeEndpoints::PushMessage(const std::string& elementXml, bool broadcast) {
  std::lock_guard lk(mutex_);
  std::int64_t number = broadcast ? ++lastBroadcast_ : ++lastPersonal_;
  mailbox_.push_back({number, broadcast, elementXml});
  return number;
}

void TTradeEndpoints::SetDataDocument(const std::string& xml) {
  std::lock_guard lk(mutex_);
  dataDocument_ = xml;
}

void TTradeEndpoints::SetCandleDocument(const std::string& xml) {
  std::lock_guard lk(mutex_);
  candleDocument_ = xml;
}

void TTradeEndpoints::AddHistory(const std::string& symbol, int interval,
                                 const std::vector<std::string>& elements) {
  std::lock_guard lk(mutex_);
  auto& list = history_[{symbol, interval}];
  list.insert(list.end(), elements.begin(), elements.end());
}

TTradeReply TTradeEndpoints::History(const TTradeRequest& request) const {
  const int interval = std::atoi(request.Param("interval").c_str());
  const long long count = std::atoll(request.Param("counttoback").c_str());
  std::lock_guard lk(mutex_);
  auto it = history_.find({request.Param("symbol"), interval});
  if (it == history_.end()) return TTradeReply::Xml(history_.empty() ? candleDocument_ : "<Candles />");
  const std::vector<std::string>& list = it->second;
  const std::size_t from =
      count > 0 && static_cast<std::size_t>(count) < list.size() ? list.size() - static_cast<std::size_t>(count) : 0;
  const char* root = interval == 0 ? "TicksList" : "Candles";
  std::string body = std::string("<?xml version=\"1.0\" ?>\r\n<") + root + ">";
  for (std::size_t i = from; i < list.size(); ++i) body += list[i];
  return TTradeReply::Xml(body + "</" + root + ">");
}

TTradeReply TTradeEndpoints::Version(const TTradeRequest&) const {
  std::string host, port;
  SplitBase(baseUrl_, &host, &port);
  bool tls = baseUrl_.rfind("https", 0) == 0;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" ?>\r\n<version MINVER=\"2006042800\" CURVER=\"2006042800\">";
  for (bool charting : {false, true}) {
    out << (charting ? "<Charting>" : "<Trading>") << "<IP value=\"" << host
        << "\" /><port value=\"" << port << "\" />";
    if (tls) out << "<SSL use=\"yes\" port=\"" << port << "\" />";
    for (const TCommand& c : kCommands)
      if (*c.versionName && c.charting == charting)
        out << "<" << c.versionName << " value=\"/" << c.path << "\" />";
    out << (charting ? "</Charting>" : "</Trading>");
  }
  out << "</version>";
  return TTradeReply::Xml(out.str());
}

TTradeReply TTradeEndpoints::Interface(const TTradeRequest&) const {
  bool tls = baseUrl_.rfind("https", 0) == 0;
  std::ostringstream out;
  out << "<?xml version=\"1.0\" ?>\r\n<trading-system-interface>"
      << "<application><name>FOREX-Trading</name><type>trading</type>"
      << "<compose ref=\"trading-server\" /></application>"
      << "<service-instance><name>trading-server</name><type>trading-service</type>"
      << "<binding><url>" << baseUrl_ << "</url>" << (tls ? "<secure type=\"ssl\" />" : "")
      << "</binding></service-instance>"
      << "<service-definition><type>trading-service</type>";
  for (const TCommand& c : kCommands)
    out << "<end-point id=\"" << c.interfaceId << "\" href=\"" << c.path << "\" />";
  out << "</service-definition></trading-system-interface>";
  return TTradeReply::Xml(out.str());
}

TTradeReply TTradeEndpoints::Logon(const TTradeRequest& request) {
  if (request.Param("login") != login_ || request.Param("password") != password_)
    return TTradeReply::Xml(
        "<?xml version=\"1.0\" ?>\r\n<error code=\"-1\" message=\"Invalid login or password\" />");
  std::lock_guard lk(mutex_);
  std::string id = NewSessionId();
  logonSessions_.insert(id);
  return TTradeReply::Xml("<?xml version=\"1.0\" ?>\r\n<logon session=\"" + id + "\" />");
}

TTradeReply TTradeEndpoints::ActivateMailbox(const TTradeRequest& request) {
  std::string user, password;
  if (!request.BasicAuth(&user, &password) || user != login_ || password != password_)
    return TTradeReply::Unauthorized();
  std::lock_guard lk(mutex_);
  std::string id = NewSessionId();
  mailboxSessions_.insert(id);
  return TTradeReply::Xml("<?xml version=\"1.0\" ?>\r\n<activateMailbox bmssi=\"" + id + "\" />");
}

TTradeReply TTradeEndpoints::Messages(const TTradeRequest& request) const {
  std::int64_t lid = 0, lidbrc = -1;
  try {
    lid = std::stoll(request.Param("lid"));
    lidbrc = std::stoll(request.Param("lidbrc"));
  } catch (const std::exception&) {
    return TTradeReply::Status(400);
  }
  std::lock_guard lk(mutex_);
  std::ostringstream out;
  out << "<?xml version=\"1.0\" ?>\r\n<messages last=\"" << lastPersonal_ << "\" last_brcast=\""
      << lastBroadcast_ << "\">";
  for (const TMessage& m : mailbox_)
    if (m.number > (m.broadcast ? lidbrc : lid)) out << m.xml;
  out << "</messages>";
  return TTradeReply::Xml(out.str());
}

TTradeEndpoints::THandler TTradeEndpoints::WithSession(const std::string& cookie, THandler next) {
  return [this, cookie, next = std::move(next)](const TTradeRequest& r) {
    return HasSession(r, cookie) ? next(r) : TTradeReply::Unauthorized();
  };
}

bool TTradeEndpoints::HasSession(const TTradeRequest& request, const std::string& cookie) const {
  std::lock_guard lk(mutex_);
  bool logon = logonSessions_.count(request.Cookie("ssi")) > 0;
  bool mailbox = mailboxSessions_.count(request.Cookie("bmssi")) > 0;
  if (cookie == "ssi") return logon;
  if (cookie == "bmssi") return mailbox;
  return logon || mailbox;
}

std::string TTradeEndpoints::NewSessionId() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream id;
  id << "S" << ++sessionCounter_ << "X" << std::hex << random();
  return id.str();
}

}  // namespace testing_support
