// The server list file (see server_list.h).
#include "tradeapi/servers/server_list.h"

#include "platform/ini/ini_file.h"

namespace kestrix {

// Reads the server list from an ini file and writes it out as XML. Each section with "SRV" in its
// name becomes one descriptor, in the order sectionNames gives. ServerListXml uses the position in
// the vector as the id, so the first server is 0 whatever its section is called, and an id fits
// only the vector it was made from. The XML carries just id and alias, which keeps addresses and
// proxy passwords out of it.
std::vector<TserverDescriptor> ReadServerList(const std::string& path) {
  platform::IniFile ini(path);
  std::vector<TserverDescriptor> out;
  for (const std::string& section : ini.sectionNames()) {
    if (section.find("SRV") == std::string::npos) continue;
    TserverDescriptor d;
    d.address = ini.readString(section, "Address", "");
    d.port = ini.readString(section, "Port", "");
    d.proxyAddress = ini.readString(section, "ProxyAddress", "");
    d.proxyPort = static_cast<std::int32_t>(ini.readInteger(section, "ProxyPort", 0));
    d.proxyUser = ini.readString(section, "ProxyUser", "");
    d.proxyPassword = ini.readString(section, "ProxyPassword", "");
    d.alias = ini.readString(section, "Alias", "");
    d.timeout = static_cast<std::int32_t>(ini.readInteger(section, "Timeout", 30));
    d.versionEntryPoint = ini.readString(section, "VersionEntryPoint", "");
    d.interfaceEntryPoint = ini.readString(section, "InterfaceEntryPoint", "");
    long long commandTimeout = ini.readInteger(section, "CommandTimeout", 60);
    // Tested as a long long before narrowing: 3600 is kept, while 0, -5 and 3601 become 60.
    d.commandTimeoutS = commandTimeout > 0 && commandTimeout <= 3600
                            ? static_cast<std::int32_t>(commandTimeout)
                            : 60;
    // Trading and charting start at the server's own address and port.
    d.tradingHost = d.address;
    d.tradingPort = d.port;
    d.chartingHost = d.address;
    d.chartingPort = d.port;
    out.push_back(std::move(d));
  }
  return out;
}

namespace {
// Looks at each input character once, so the "&" of an added entity is not escaped again: A&B
// becomes A&amp;B.
std::string escapeAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string ServerListXml(const std::vector<TserverDescriptor>& servers) {
  std::string out = "<?xml version=\"1.0\"?>\r\n<servers>\r\n";
  for (std::size_t i = 0; i < servers.size(); ++i)
    out += "   <server id=\"" + std::to_string(i) + "\" alias=\"" +
           escapeAttribute(servers[i].alias) + "\"/>\r\n";
  return out + "</servers>";
}

}  // namespace kestrix
