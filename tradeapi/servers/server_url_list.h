// TServerURLList: the table of command URLs that the server's interface or version document
// gives, kept as a small XML document:
//   <version source="none|version|interface">
//     <LoginCommand URL="https://host:port/logon" /> ...   one element per loaded command
//   </version>
// Loading a document updates the current server's descriptor (protocol kind, hosts, SSL) and
// rebuilds the table; a document of the wrong kind is refused and leaves the table as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <pugixml.hpp>

#include "tradeapi/servers/server_descriptor.h"

namespace kestrix {

// Command indexes of the table.
enum TCommandIndex : std::int32_t {
  kGetVersionCommand = 0,
  kGetInterfaceCommand = 1,
  kLoginCommand = 2,
  kLogoutCommand = 3,
  kChangePasswordCommand = 4,
  kAcceptRejectedCommand = 5,
  kGetDataCommand = 6,
  kReportCommand = 7,
  kReportServlet = 8,
  kGetClosedPositionsCommand = 9,
  kCreateOrderCommand = 10,
  kCreateOrderWithStopLimitCommand = 11,
  kRemoveOrderCommand = 12,
  kChangeOrderRateCommand = 13,
  kClosePositionCommand = 14,
  kOrderStopLimitCommand = 15,
  kPositionStopLimitCommand = 16,
  kGetHistoryCommand = 17,
  kGetOpenCandlesCommand = 18,
  kGetMessagesCommand = 19,
  kActivateMailBoxCommand = 20,
  kDeactivateMailBoxCommand = 21,
  kCustomizeFeedCommand = 22,
  kSendAnnouncementsCommand = 23,
  kCreateOrderWithStopCommand = 24,
  kCreateOrderWithLimitCommand = 25,
  kKeepAliveCommand = 26,
  kCommandCount = 27,
};

// The element name of a command in the table, in a version document, in an interface document.
const char* CommandName(std::int32_t index);
const char* VersionDocumentName(std::int32_t index);
const char* InterfaceDocumentId(std::int32_t index);

class TServerURLList {
 public:
  TServerURLList();

  // Every command removed, source "none", the server's protocol kind 0.
  void Reset(TserverDescriptor* server);
  // False (and the table unchanged) unless `node` is a `version` element.
  bool LoadVersionDocument(pugi::xml_node node, TserverDescriptor* server);
  // False (and the table unchanged) unless `node` is a `trading-system-interface` element that
  // names a usable application, service and binding; *error says why.
  bool LoadInterfaceDocument(pugi::xml_node node, TserverDescriptor* server, std::string* error);

  // The URL of a command, or `fallback` when the table has none.
  std::string URL(std::int32_t index, const std::string& fallback = "") const;
  bool HasCommand(std::int32_t index) const;
  // "none", "version" or "interface".
  std::string Source() const;
  // The table as text (for tools and tests).
  std::string Xml() const;

  bool ForceDisableSSL() const { return forceDisableSsl_; }
  void SetForceDisableSSL(bool value) { forceDisableSsl_ = value; }
  // The source of the random binding choice (tests pin it): returns a number in [0, count).
  void SetChooser(std::function<std::size_t(std::size_t count)> chooser) {
    chooser_ = std::move(chooser);
  }

 private:
  void ClearCommands(const char* source);
  void AddCommand(const std::string& name, const std::string& url);

  pugi::xml_document table_;
  bool forceDisableSsl_ = false;
  std::function<std::size_t(std::size_t)> chooser_;
};

}  // namespace kestrix
