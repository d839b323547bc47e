// kestrix-host: KX_API in a process of its own, for clients in other processes.
//   kestrix-host --regserver     adds this program as the local server of Kestrix.KX_API
//   kestrix-host --unregserver   removes it again (the library's registration stays)
//   kestrix-host --automation    serves KX_API until the last client lets go (started by the
//                                registry when a client asks for the local server)
// Each client connection gets its own KX_API, made on this program's one loop thread; Dravel's
// classes come from libdravel.so through the registry as in any host.
#include <cstdio>
#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/remote.h"
#include "platform/loop/epoll_event_loop.h"
#include "tradeapi/api/kx_api.h"

using namespace platform::com;

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  if (mode == "--regserver" || mode == "--unregserver") {
    HRESULT hr;
    if (mode == "--regserver") {
      ClassEntry e;
      e.clsid = kestrix::CLSID_KX_API;
      e.name = "KX_API Object";
      e.progId = std::string(kestrix::kKX_APIProgId) + ".1";
      e.versionIndependentProgId = kestrix::kKX_APIProgId;
      e.server = programPath();
      hr = registerClasses(std::span<const ClassEntry>(&e, 1));
    } else {
      hr = unregisterServerClasses(std::span<const Guid>(&kestrix::CLSID_KX_API, 1));
    }
    if (failed(hr)) {
      auto info = takeErrorInfo();
      std::fprintf(stderr, "kestrix-host: %s\n", info ? info->description.c_str() : "failed");
      return 1;
    }
    std::printf("%s: %s\n", mode == "--regserver" ? "registered" : "unregistered",
                programPath().c_str());
    return 0;
  }
  if (mode != "--automation") {
    std::fprintf(stderr, "usage: kestrix-host --regserver | --unregserver | --automation\n");
    return 2;
  }
  platform::EpollEventLoop loop;
  ComServer server(loop);
  server.offer(kestrix::CLSID_KX_API, ComPtr<IClassFactory>(new ClassFactory([] {
                 std::string error;
                 auto api = kestrix::TKX_API::Create(&error);
                 if (!api) {
                   std::fprintf(stderr, "kestrix-host: %s\n", error.c_str());
                   return ComPtr<IUnknown>();
                 }
                 return ComPtr<IUnknown>(api->unknown());
               })));
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "kestrix-host: %s\n", error.c_str());
    return 1;
  }
  server.quitWhenUnused(std::chrono::seconds(30));
  loop.run();
  return 0;
}
