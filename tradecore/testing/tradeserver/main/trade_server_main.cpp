// qavix-trade-server: the test trading server by hand, for demos and for tests in other
// processes. It listens on a free loopback port with the built-in trading state, prints
//   url <base URL>
//   ca <CA file>            (with --tls)
// and serves until its standard input closes or it gets SIGINT/SIGTERM, then prints every
// request it received as "METHOD target". With --scenario it plays a scripted mailbox (see
// trade_scenario.h for the file), releasing its messages from the start on, answers trading
// commands as the file's reply and on lines say (trade_command_script.h), and prints
//   scenario <number of messages>
//
//   qavix-trade-server [--tls] [--login L] [--password P] [--scenario FILE]
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include <poll.h>
#include <unistd.h>

#include <memory>

#include "tradecore/testing/tradeserver/trade_command_script.h"
#include "tradecore/testing/tradeserver/trade_scenario.h"
#include "tradecore/testing/tradeserver/trade_server.h"

using testing_support::TTradeServer;

namespace {
volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) {
  gStop = 1;
}
}  // namespace

int main(int argc, char** argv) {
  TTradeServer::TOptions options;
  std::string scenarioFile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--tls") {
      options.tls = true;
    } else if ((a == "--login" || a == "--password") && i + 1 < argc) {
      (a == "--login" ? options.login : options.password) = argv[++i];
    } else if (a == "--scenario" && i + 1 < argc) {
      scenarioFile = argv[++i];
    } else {
      std::cerr << "usage: qavix-trade-server [--tls] [--login L] [--password P] [--scenario FILE]\n";
      return 2;
    }
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  TTradeServer server(options);
  if (!server.Ok()) {
    std::cerr << "qavix-trade-server: " << server.Error() << "\n";
    return 1;
  }
  testing_support::TTradeScenario scenario;
  if (!scenarioFile.empty()) {
    std::string error;
    testing_support::TCommandScript script;
    if (!testing_support::LoadScenario(scenarioFile, &scenario, &error) ||
        !testing_support::LoadCommandScript(scenarioFile, &script, &error)) {
      std::cerr << "qavix-trade-server: " << error << "\n";
      return 1;
    }
    testing_support::ApplyCommandScript(server, script);
  }
  std::cout << "url " << server.BaseUrl() << "\n";
  if (options.tls) std::cout << "ca " << server.CaFile() << "\n";
  std::unique_ptr<testing_support::TScenarioPlayer> player;
  if (!scenarioFile.empty()) {
    std::cout << "scenario " << scenario.messages.size() << "\n";
    player = std::make_unique<testing_support::TScenarioPlayer>(server.Trading(), scenario);
  }
  std::cout.flush();
  char c;
  while (!gStop) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0 && ::read(0, &c, 1) <= 0) break;
  }
  for (const auto& r : server.Requests()) std::cout << r.method << " " << r.target << "\n";
  return 0;
}
