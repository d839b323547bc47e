// qavix-dde: DDE from the command line, for users and tests.
//
//   qavix-dde serve SERVICE TOPIC ITEM=VALUE...   publish items; each line "ITEM=VALUE" read from
//                                                 standard input updates one (new items are
//                                                 added); ends at the end of the input
//   qavix-dde advise [--count N] SERVICE TOPIC ITEM...
//                                                 print "ITEM=VALUE" for every update (N: end
//                                                 after N lines)
//   qavix-dde request SERVICE TOPIC ITEM          print the item's value
//   qavix-dde poke SERVICE TOPIC ITEM VALUE       set an item of the server
//   qavix-dde list                                the services running programs of this user serve
//
// `serve` prints "serving SERVICE" once it is reachable. Exit status 0, or 1 with a message on
// standard error (no such service, refused item, the server went away).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dde/dde_manager.h"
#include "platform/loop/epoll_event_loop.h"

namespace {

using platform::dde::DdeManager;

int usage() {
  std::cerr << "usage: qavix-dde serve SERVICE TOPIC ITEM=VALUE...\n"
               "       qavix-dde advise [--count N] SERVICE TOPIC ITEM...\n"
               "       qavix-dde request SERVICE TOPIC ITEM\n"
               "       qavix-dde poke SERVICE TOPIC ITEM VALUE\n"
               "       qavix-dde list\n";
  return 2;
}

int fail(const std::string& text) {
  std::cerr << "qavix-dde: " << text << "\n";
  return 1;
}

bool splitAssignment(const std::string& text, std::string& item, std::string& value) {
  auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  item = text.substr(0, eq);
  value = text.substr(eq + 1);
  return true;
}

int serve(platform::EventLoop& loop, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& service = args[0];
  const std::string& topic = args[1];
  DdeManager dde(loop);
  std::string error;
  if (!dde.registerService(service, &error)) return fail(error);
  std::string item, value;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (!splitAssignment(args[i], item, value)) return fail("not ITEM=VALUE: " + args[i]);
    dde.addItem(service, topic, item);
    dde.updateItem(service, topic, item, value);
  }
  std::cout << "serving " << service << std::endl;
  std::string pending;
  auto watch = loop.watchFd(STDIN_FILENO, platform::EventLoop::kReadable, [&](unsigned) {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) return;
      loop.quit();
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!splitAssignment(line, item, value)) {
        std::cerr << "qavix-dde: not ITEM=VALUE: " << line << "\n";
        continue;
      }
      dde.addItem(service, topic, item);
      dde.updateItem(service, topic, item, value);
    }
    if (pending.size() > (1u << 20)) pending.clear();  // no line is that long
  });
  loop.run();
  loop.unwatchFd(watch);
  return 0;
}

// Opens the conversation and runs the loop until `done` quits it; the status it leaves.
int converse(platform::EventLoop& loop, DdeManager& dde, const std::string& service,
             const std::string& topic, int& status, int& handle) {
  std::string error;
  handle = dde.openConversation(service, topic, &error);
  if (handle < 0) return fail(error);
  dde.onClosed([&](int, const std::string& reason) {
    status = fail(service + " ended the conversation: " + reason);
    loop.quit();
  });
  return 0;
}

int advise(platform::EventLoop& loop, std::vector<std::string> args) {
  long count = -1;
  if (args.size() >= 2 && args[0] == "--count") {
    count = std::strtol(args[1].c_str(), nullptr, 10);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 3) return usage();
  DdeManager dde(loop);
  int status = 0, handle = -1;
  if (converse(loop, dde, args[0], args[1], status, handle) != 0) return 1;
  long printed = 0;
  dde.onData([&](int, const std::string&, const std::string&, const std::string& item,
                 const std::string& value) {
    std::cout << item << "=" << value << std::endl;
    if (count >= 0 && ++printed >= count) loop.quit();
  });
  for (std::size_t i = 2; i < args.size(); ++i) {
    std::string item = args[i];
    dde.startAdvise(handle, item, [&, item](bool ok, const std::string& why) {
      if (ok) return;
      status = fail("cannot advise " + item + ": " + why);
      loop.quit();
    });
  }
  if (count != 0) loop.run();
  return status;
}

int requestOrPoke(platform::EventLoop& loop, const std::vector<std::string>& args, bool poke) {
  if (args.size() != (poke ? 4u : 3u)) return usage();
  DdeManager dde(loop);
  int status = 0, handle = -1;
  if (converse(loop, dde, args[0], args[1], status, handle) != 0) return 1;
  auto done = [&](bool ok, const std::string& value) {
    if (!ok) {
      status = fail(value);
    } else if (!poke) {
      std::cout << value << std::endl;
    }
    loop.quit();
  };
  if (poke) {
    dde.poke(handle, args[2], args[3], done);
  } else {
    dde.request(handle, args[2], done);
  }
  loop.run();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::signal(SIGPIPE, SIG_IGN);
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  platform::EpollEventLoop loop;
  if (command == "serve") return serve(loop, args);
  if (command == "advise") return advise(loop, args);
  if (command == "request") return requestOrPoke(loop, args, false);
  if (command == "poke") return requestOrPoke(loop, args, true);
  if (command == "list" && args.empty()) {
    std::string error;
    auto names = platform::dde::listServices(&error);
    if (!error.empty()) return fail(error);
    for (const auto& n : names) std::cout << n << "\n";
    return 0;
  }
  return usage();
}
