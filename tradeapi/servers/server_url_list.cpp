// The table of command URLs (see server_url_list.h).
#include "tradeapi/servers/server_url_list.h"

#include <random>
#include <sstream>
#include <vector>

namespace kestrix {
namespace {

struct TCommandNames {
  const char* table;
  const char* version;
  const char* interface;
};

constexpr TCommandNames kNames[kCommandCount] = {
    {"GetVersionCommand", "GetVersion", "getVersionData"},
    {"GetInterfaceCommand", "GetInterface", "getInterfaceData"},
    {"LoginCommand", "Logon", "doBeginTradeSession"},
    {"LogoutCommand", "LogOff", "doEndTradeSession"},
    {"ChangePasswordCommand", "changepasswd", "doChangePassword"},
    {"AcceptRejectedCommand", "AcceptRejected", "doConfirmRequotedOrder"},
    {"GetDataCommand", "GetData", "doGetTradingState"},
    {"ReportCommand", "ReportUrl", "doWebReportsLogin"},
    {"ReportServlet", "ReportServlet", "getReport"},
    {"GetClosedPositionsCommand", "getClosedPositions", "doGetClosedPositions"},
    {"CreateOrderCommand", "CreateOrder", "doPlaceEntryOrder"},
    {"CreateOrderWithStopLimitCommand", "createOrderWithSL", "doPlaceOrderWithStopAndLimitOrders"},
    {"RemoveOrderCommand", "DeleteOrder", "doDeleteOrder"},
    {"ChangeOrderRateCommand", "ChangeOrderRate", "doChangeOrderRate"},
    {"ClosePositionCommand", "CloseTrade", "doCloseTrade"},
    {"OrderStopLimitCommand", "createOrderCondOrder", "doPlaceConditionalOrderAgainstOrder"},
    {"PositionStopLimitCommand", "createTradeCondOrder", "doPlaceConditionalOrderAgainstTrade"},
    {"GetHistoryCommand", "getHistory", "getHistory"},
    {"GetOpenCandlesCommand", "getOpenCandles", "getOpenCandles"},
    {"GetMessagesCommand", "GetMessages", "getMessages"},
    {"ActivateMailBoxCommand", "NEW1", "doActivateMailbox"},
    {"DeactivateMailBoxCommand", "NEW2", "doDeactivateMailbox"},
    {"CustomizeFeedCommand", "NEW3", "doCustomizeFeedDistribution"},
    {"SendAnnouncementsCommand", "*NEW4", "doSendAnnouncement"},
    {"CreateOrderWithStopCommand", "*NEW5", "doPlaceOrderWithStopOrder"},
    {"CreateOrderWithLimitCommand", "*NEW6", "doPlaceOrderWithLimitOrder"},
    {"KeepAliveCommand", "*NEW7", "doKeepAlive"},
};

// The table name of a command named `name` in the given column, or "UNUSED_" + name.
std::string TableNameOf(const std::string& name, bool interfaceColumn) {
  for (const TCommandNames& n : kNames)
    if (name == (interfaceColumn ? n.interface : n.version)) return n.table;
  return "UNUSED_" + name;
}

std::string Text(pugi::xml_node node) { return node.text().get(); }

}  // namespace

const char* CommandName(std::int32_t index) {
  return index >= 0 && index < kCommandCount ? kNames[index].table : "";
}
const char* VersionDocumentName(std::int32_t index) {
  return index >= 0 && index < kCommandCount ? kNames[index].version : "";
}
const char* InterfaceDocumentId(std::int32_t index) {
  return index >= 0 && index < kCommandCount ? kNames[index].interface : "";
}

TServerURLList::TServerURLList() {
  table_.append_child("version").append_attribute("source") = "none";
}

void TServerURLList::ClearCommands(const char* source) {
  pugi::xml_node root = table_.document_element();
  while (root.first_child()) root.remove_child(root.first_child());
  root.attribute("source") = source;
}

void TServerURLList::AddCommand(const std::string& name, const std::string& url) {
  pugi::xml_node root = table_.document_element();
  pugi::xml_node element = root.child(name.c_str());
  if (!element) element = root.append_child(name.c_str());
  if (!element.attribute("URL")) element.append_attribute("URL");
  element.attribute("URL") = url.c_str();
}

void TServerURLList::Reset(TserverDescriptor* server) {
  ClearCommands("none");
  if (server) server->protocolKind = kNoDocument;
}

bool TServerURLList::LoadVersionDocument(pugi::xml_node node, TserverDescriptor* server) {
  if (std::string(node.name()) != "version") return false;
  ClearCommands("version");
  for (pugi::xml_node service : node.children()) {
    if (service.type() != pugi::node_element) continue;
    const std::string serviceName = service.name();
    const bool trading = serviceName == "Trading", charting = serviceName == "Charting";
    for (pugi::xml_node child : service.children()) {
      if (child.type() != pugi::node_element) continue;
      const std::string name = child.name();
      if (name == "IP" || name == "port" || name == "SSL") {
        if (!trading && !charting) continue;
        std::string& host = trading ? server->tradingHost : server->chartingHost;
        std::string& port = trading ? server->tradingPort : server->chartingPort;
        std::string& sslPort = trading ? server->tradingSslPort : server->chartingSslPort;
        bool& ssl = trading ? server->tradingSsl : server->chartingSsl;
        if (name == "IP") {
          host = child.attribute("value").value();
        } else if (name == "port") {
          port = child.attribute("value").value();
        } else {
          ssl = std::string(child.attribute("use").value()) == "yes" && !forceDisableSsl_;
          sslPort = ssl ? child.attribute("port").value() : "";
        }
        continue;
      }
      // The base URL of the service as known at this moment.
      std::string base;
      if (trading || charting) {
        const bool ssl = trading ? server->tradingSsl : server->chartingSsl;
        base = std::string(ssl ? "https" : "http") + "://" +
               (trading ? server->tradingHost : server->chartingHost) + ":" +
               (ssl ? (trading ? server->tradingSslPort : server->chartingSslPort)
                    : (trading ? server->tradingPort : server->chartingPort));
      }
      AddCommand(TableNameOf(name, false), base + child.attribute("value").value());
    }
  }
  server->protocolKind = kVersionDocument;
  return true;
}

bool TServerURLList::LoadInterfaceDocument(pugi::xml_node node, TserverDescriptor* server,
                                           std::string* error) {
  const std::string prefix = "Cannot use KXS Application FOREX-Trading. ";
  if (std::string(node.name()) != "trading-system-interface") {
    *error = "not an interface document";
    return false;
  }
  pugi::xml_node application;
  for (pugi::xml_node a : node.children("application"))
    if (Text(a.child("name")) == "FOREX-Trading") {
      application = a;
      break;
    }
  if (!application) {
    *error = prefix + "No corresponding application definition found.";
    return false;
  }
  // Work out every command first, so that a failure leaves the table as it was.
  std::vector<std::pair<std::string, std::string>> commands;
  for (pugi::xml_node compose : application.children("compose")) {
    const std::string ref = compose.attribute("ref").value();
    pugi::xml_node instance;
    for (pugi::xml_node s : node.children("service-instance"))
      if (Text(s.child("name")) == ref) {
        instance = s;
        break;
      }
    if (!instance) {
      *error = prefix + "No Service of type " + ref + " is defined.";
      return false;
    }
    std::vector<pugi::xml_node> secure, plain;
    for (pugi::xml_node b : instance.children("binding")) {
      pugi::xml_node s = b.child("secure");
      if (!s)
        plain.push_back(b);
      else if (std::string(s.attribute("type").value()) == "ssl")
        secure.push_back(b);
    }
    const std::vector<pugi::xml_node>& pool =
        secure.empty() || forceDisableSsl_ ? plain : secure;
    if (pool.empty()) {
      *error = prefix + "No corresponding binding found in service " + ref + ".";
      return false;
    }
    std::size_t pick = 0;
    if (pool.size() > 1) {
      if (chooser_) {
        pick = chooser_(pool.size()) % pool.size();
      } else {
        static thread_local std::mt19937 random{std::random_device{}()};
        pick = std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random);
      }
    }
    const std::string base = Text(pool[pick].child("url"));
    const std::string type = Text(instance.child("type"));
    for (pugi::xml_node definition : node.children("service-definition")) {
      if (Text(definition.child("type")) != type) continue;
      for (pugi::xml_node endPoint : definition.children("end-point"))
        commands.emplace_back(TableNameOf(endPoint.attribute("id").value(), true),
                              base + "/" + endPoint.attribute("href").value());
    }
  }
  ClearCommands("interface");
  for (const auto& [name, url] : commands) AddCommand(name, url);
  server->protocolKind = kInterfaceDocument;
  return true;
}

std::string TServerURLList::URL(std::int32_t index, const std::string& fallback) const {
  pugi::xml_node element = table_.document_element().child(CommandName(index));
  if (!element || !*CommandName(index)) return fallback;
  return element.attribute("URL").value();
}

bool TServerURLList::HasCommand(std::int32_t index) const {
  return *CommandName(index) && table_.document_element().child(CommandName(index));
}

std::string TServerURLList::Source() const {
  return table_.document_element().attribute("source").value();
}

std::string TServerURLList::Xml() const {
  std::ostringstream out;
  table_.document_element().print(out, "", pugi::format_raw);
  return out.str();
}

}  // namespace kestrix
