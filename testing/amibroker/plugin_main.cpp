// qavix-amibroker-plugin: plays the AmiBroker plug-in against a running Qavix and prints every
// text Qavix sends back, one per line, in the order they came.
//
//   qavix-amibroker-plugin [--to HANDLE] [--symbols] [--history SYMBOL FIRST LAST]
//                          [--year SYMBOL] [--listen SECONDS] [--count N]
// Without --to, Qavix's receiver is found by a call. The plug-in announces itself (Qavix answers
// BACK:), runs the requests in the order given, then with --listen prints the live lines (<SI>)
// for that long or until N of them came. Exit code 0, 1 when no Qavix answered, 2 usage.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "testing/amibroker/amibroker_plugin.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto usage = [] {
    std::cerr << "usage: qavix-amibroker-plugin [--to HANDLE] [--symbols] [--history SYMBOL FIRST "
                 "LAST] [--year SYMBOL] [--listen SECONDS] [--count N]\n";
    return 2;
  };
  unsigned long to = 0;
  long listen = 0;
  std::size_t count = 0;
  std::vector<std::vector<std::string>> requests;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto need = [&](std::size_t n) { return i + n < args.size(); };
    if (args[i] == "--to" && need(1)) to = std::strtoul(args[++i].c_str(), nullptr, 10);
    else if (args[i] == "--symbols") requests.push_back({"symbols"});
    else if (args[i] == "--history" && need(3)) {
      requests.push_back({"history", args[i + 1], args[i + 2], args[i + 3]});
      i += 3;
    } else if (args[i] == "--year" && need(1)) requests.push_back({"year", args[++i]});
    else if (args[i] == "--listen" && need(1)) listen = std::atol(args[++i].c_str());
    else if (args[i] == "--count" && need(1)) count = std::strtoul(args[++i].c_str(), nullptr, 10);
    else return usage();
  }
  platform::EpollEventLoop loop;
  amibroker_plugin::TAmiBrokerPlugin plugin(loop);
  if (plugin.Client().Receiver().GetHandle() == 0) {
    std::cerr << "qavix-amibroker-plugin: " << plugin.Client().Receiver().Error() << "\n";
    return 1;
  }
  const qavix::Handle qavix = to ? qavix::Handle(to) : plugin.FindQavix();
  if (qavix == 0 || !plugin.Announce(qavix)) {
    std::cerr << "qavix-amibroker-plugin: no Qavix answered\n";
    return 1;
  }
  std::cout << "BACK:" << plugin.Target() << std::endl;
  auto print = [](const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::cout << line << "\n";
    std::cout << std::flush;
  };
  for (const auto& r : requests) {
    if (r[0] == "symbols") print(plugin.Symbols());
    else if (r[0] == "history") print(plugin.History(r[1], std::atoll(r[2].c_str()), std::atoll(r[3].c_str())));
    else print(plugin.YearInfo(r[1]));
  }
  if (listen > 0) {
    plugin.Client().OnText = [](const std::string& text) { std::cout << text << std::endl; };
    plugin.Client().WaitForTexts(count ? count : SIZE_MAX, platform::Duration(listen * 1000));
  }
  return 0;
}
