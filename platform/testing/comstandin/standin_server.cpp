// The stand-in component as an automation server program.
//   qavix-standin-server --regserver | --unregserver   write or remove its registry entry
//   qavix-standin-server --automation                  serve; end after the last object goes
//   qavix-standin-server                               serve until interrupted
#include <cstdio>
#include <cstring>

#include "platform/com/remote.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/comstandin/standin.h"

using namespace platform::com;

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "--regserver") == 0) {
    ClassEntry e = standin::standInEntry();
    e.server = programPath();
    return succeeded(registerClasses(std::span<const ClassEntry>(&e, 1))) ? 0 : 1;
  }
  if (std::strcmp(mode, "--unregserver") == 0) {
    return succeeded(unregisterServerClasses(std::span<const Guid>(&standin::kClsid, 1))) ? 0 : 1;
  }
  platform::EpollEventLoop loop;
  ComServer server(loop);
  server.offer(standin::kClsid, standin::standInFactory());
  if (std::strcmp(mode, "--automation") == 0) server.quitWhenUnused(std::chrono::seconds(30));
  std::string error;
  if (!server.start(&error)) {
    std::fprintf(stderr, "qavix-standin-server: %s\n", error.c_str());
    return 1;
  }
  loop.run();
  return 0;
}
