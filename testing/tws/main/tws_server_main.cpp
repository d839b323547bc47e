// qavix-test-tws: a test TWS workstation on loopback for trying the IB feed by hand. It answers
// every market-data request with a bid and an ask tick every interval, until SIGINT or SIGTERM.
//
//   qavix-test-tws [--port N] [--interval-ms N]     (port 7496 and 500 ms by default)
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/loop/epoll_event_loop.h"
#include "testing/tws/tws_test_server.h"

namespace {
platform::EventLoop* gLoop = nullptr;
void onSignal(int) {
  if (gLoop) gLoop->quit();
}
int usage(const std::string& why) {
  std::fprintf(stderr, "qavix-test-tws: %s\nusage: qavix-test-tws [--port N] [--interval-ms N]\n",
               why.c_str());
  return 2;
}
bool number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return *text && !*end && *out >= lo && *out <= hi;
}
}  // namespace

int main(int argc, char** argv) {
  long port = 7496, interval = 500;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      if (!number(argv[++i], 0, 65535, &port)) return usage("--port takes 0 to 65535");
    } else if (a == "--interval-ms" && i + 1 < argc) {
      if (!number(argv[++i], 1, 3600000, &interval)) return usage("--interval-ms takes 1 to 3600000");
    } else {
      return usage("unknown argument " + a);
    }
  }
  platform::EpollEventLoop loop;
  testing_tws::TTestTwsServer server(loop);
  if (int e = server.Listen(static_cast<std::uint16_t>(port)); e != 0)
    return std::fprintf(stderr, "qavix-test-tws: cannot listen on port %ld (error %d)\n", port, e), 1;
  server.SetInterval(platform::Duration(interval));
  gLoop = &loop;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("qavix-test-tws: listening on 127.0.0.1:%u\n", server.Port());
  std::fflush(stdout);
  loop.run();
  std::printf("qavix-test-tws: %d connections, %zu market-data requests\n", server.Handshakes(),
              server.Requests().size());
  return 0;
}
