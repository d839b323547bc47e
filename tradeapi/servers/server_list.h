// The server list file servers.api.ini (in Dravel's library folder). Every section whose name
// contains "SRV" is one server, in file order; its position is the server index of Login.
//   [SRV1]
//   Address=trade.example.com        host, also the folder of the local document copies
//   Port=80
//   ProxyAddress= ProxyPort=0 ProxyUser= ProxyPassword=
//   Alias=Demo                       shown by GetServerList
//   Timeout=30                       keep-alive time-out of the message container, seconds
//   VersionEntryPoint=/version       path of the version document
//   InterfaceEntryPoint=/interface   path of the interface document
//   CommandTimeout=60                seconds a command waits for its reply (our addition)
#pragma once

#include <string>
#include <vector>

#include "tradeapi/servers/server_descriptor.h"

namespace kestrix {

inline constexpr const char* kServerListFile = "servers.api.ini";

// The servers of `path`, in section order (none when the file is missing).
std::vector<TserverDescriptor> ReadServerList(const std::string& path);

// GetServerList's text: an XML list of index and alias of every server.
std::string ServerListXml(const std::vector<TserverDescriptor>& servers);

}  // namespace kestrix
