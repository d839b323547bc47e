// Fuzzes what a trading server (or a local copy) may hold as its interface or version document:
// the bytes parsed as XML and loaded as both kinds into one table; never a crash, a refused
// document leaves the table as it was, and every URL looked up afterwards is one the table holds.
#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "tradeapi/servers/server_url_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document doc;
  if (!doc.load_buffer(data, size)) return 0;
  kestrix::TserverDescriptor server;
  server.address = server.tradingHost = server.chartingHost = "h";
  server.port = server.tradingPort = server.chartingPort = "80";
  kestrix::TServerURLList urls;
  urls.SetChooser([](std::size_t count) { return count - 1; });
  for (bool disable : {false, true}) {
    urls.SetForceDisableSSL(disable);
    const std::string before = urls.Xml();
    std::string error;
    if (!urls.LoadInterfaceDocument(doc.document_element(), &server, &error) &&
        urls.Xml() != before)
      __builtin_trap();
    urls.LoadVersionDocument(doc.document_element(), &server);
    for (std::int32_t i = -1; i <= kestrix::kCommandCount; ++i)
      if (!urls.HasCommand(i) && urls.URL(i, "\x01") != "\x01") __builtin_trap();
  }
  return 0;
}
