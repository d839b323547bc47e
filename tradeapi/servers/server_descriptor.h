// TserverDescriptor: one trading server of the server list, with what its interface or version
// document set (protocol kind, trading and charting hosts, SSL use and ports).
#pragma once

#include <cstdint>
#include <string>

namespace kestrix {

// Which document the command URLs came from.
enum TProtocolKind : std::int32_t { kNoDocument = 0, kVersionDocument = 1, kInterfaceDocument = 2 };

struct TserverDescriptor {
  // From servers.api.ini.
  std::string address;  // host; also the folder name of the local copies
  std::string port;
  std::string proxyAddress;  // empty: no proxy
  std::int32_t proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;  // handed to Dravel only; never logged or returned
  std::string alias;
  std::int32_t timeout = 30;  // the server message container's KeepAliveTimeoutS
  std::string versionEntryPoint;
  std::string interfaceEntryPoint;
  std::int32_t commandTimeoutS = 60;

  // Set by the documents.
  TProtocolKind protocolKind = kNoDocument;
  std::string tradingHost, tradingPort, tradingSslPort;
  bool tradingSsl = false;
  std::string chartingHost, chartingPort, chartingSslPort;
  bool chartingSsl = false;
};

}  // namespace kestrix
