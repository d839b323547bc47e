// Fuzz target of the DDE server side: any bytes a client writes on its conversation socket (cut
// into frames by the transport) reach a registered service with a few items, one of them advised
// by a conversation of our own. Nothing may crash, read out of range or hang; the server ends the
// conversation when the client has said its last word.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support/scratch_folder.h"
#include "platform/dde/dde_manager.h"
#include "platform/dde/dde_wire.h"
#include "platform/ipc/run_dir.h"
#include "platform/loop/epoll_event_loop.h"

namespace {

struct World {
  fuzz_support::ScratchFolder folder{"dde_server"};
  platform::EpollEventLoop loop;
  platform::dde::DdeManager dde{loop};
  std::string path;

  World() {
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);  // a client writing to a conversation the server ended
    platform::ipc::setLogSink([](const std::string&) {});
    if (!dde.registerService("Fz")) std::abort();
    dde.addItem("Fz", "t", "a");
    dde.addItem("Fz", "T", "bb");
    dde.updateItem("Fz", "t", "a", "1.5");
    std::string error;
    path = platform::ipc::endpointPath(platform::dde::endpointName("Fz"), &error);
    const int own = dde.openConversation("Fz", "t");
    if (own < 0) std::abort();
    dde.startAdvise(own, "a");
    loop.pumpUntil([&] { return dde.adviseLoops("Fz", "t", "a") == 1; }, std::chrono::seconds(5));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, world.path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  std::size_t written = 0;
  bool ended = false;
  char sink[4096];
  auto drain = [&] {  // true once the server has closed its side
    for (;;) {
      const ssize_t n = ::read(fd, sink, sizeof sink);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
      if (n < 0) return false;
    }
  };
  const bool done = world.loop.pumpUntil(
      [&] {
        while (written < size) {
          const ssize_t n = ::write(fd, data + written, size - written);
          if (n <= 0) break;
          written += static_cast<std::size_t>(n);
        }
        if (written == size && !ended) {
          ::shutdown(fd, SHUT_WR);
          ended = true;
        }
        return drain();
      },
      std::chrono::seconds(10));
  ::close(fd);
  if (!done) __builtin_trap();  // the server held a conversation whose client had ended
  // Our own advise loop survives whatever another client did.
  if (world.dde.adviseLoops("Fz", "t", "a") != 1) __builtin_trap();
  return 0;
}
