// pavondo-quote-server: a demo quote source for the streaming feed library. It plays the quote
// server in the chosen mode on loopback and streams a file of messages, one message per line
// (SOH/STX/ETX bytes as they stand in the file), to whoever subscribes, each subscriber from the
// file's start.
//
//   pavondo-quote-server --mode tcp|udp|udp-push|tcp-push|http-refresh|http-stream --file F
//                        [--port N] [--push-port N] [--user U] [--password P]
//                        [--interval-ms N] [--repeat]
// In http-refresh mode the whole file is the snapshot reply. It ends after the last message to a
// subscriber (or never, with --repeat), or on SIGINT/SIGTERM, and prints how much it sent and
// received.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "streamfeed/testing/quoteserver/quote_server.h"

using pavondo::testing::QuoteServer;

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
  gStop = 1;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "pavondo-quote-server: %s\nusage: pavondo-quote-server --mode "
               "tcp|udp|udp-push|tcp-push|http-refresh|http-stream --file F [--port N] "
               "[--push-port N] [--user U] [--password P] [--interval-ms N] [--repeat]\n",
               why);
  return 2;
}

bool parsePort(const std::string& text, std::uint16_t* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0 || v > 65535) return false;
  *out = static_cast<std::uint16_t>(v);
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  bool repeat = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--repeat") {
      repeat = true;
    } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
      args[a.substr(2)] = argv[++i];
    } else {
      return usage(("unknown argument " + a).c_str());
    }
  }
  static const std::map<std::string, QuoteServer::Mode> modes = {
      {"tcp", QuoteServer::Mode::kTcp},
      {"udp", QuoteServer::Mode::kUdp},
      {"udp-push", QuoteServer::Mode::kUdpPush},
      {"tcp-push", QuoteServer::Mode::kTcpPush},
      {"http-refresh", QuoteServer::Mode::kHttpRefresh},
      {"http-stream", QuoteServer::Mode::kHttpStream}};
  auto mode = modes.find(args["mode"]);
  if (mode == modes.end()) return usage("--mode is missing or unknown");
  std::ifstream file(args["file"], std::ios::binary);
  if (!file) return usage("--file cannot be read");
  std::stringstream content;
  content << file.rdbuf();
  std::vector<std::string> messages;
  for (std::string line; std::getline(content, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) messages.push_back(line);
  }
  content.clear();
  content.seekg(0);

  QuoteServer::Options options;
  options.mode = mode->second;
  if (args.count("user")) options.username = args["user"];
  if (args.count("password")) options.password = args["password"];
  if (args.count("port") && !parsePort(args["port"], &options.port)) return usage("bad --port");
  if (args.count("push-port") && !parsePort(args["push-port"], &options.pushPort))
    return usage("bad --push-port");
  options.refreshBody = content.str();
  int intervalMs = args.count("interval-ms") ? std::atoi(args["interval-ms"].c_str()) : 100;
  if (intervalMs < 0) return usage("bad --interval-ms");

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  QuoteServer server(options);
  bool push =
      options.mode == QuoteServer::Mode::kTcpPush || options.mode == QuoteServer::Mode::kUdpPush;
  if (push && !options.pushPort) return usage("push modes need --push-port");
  if (!push) std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  if (push && !server.connectPush()) return usage("cannot reach the link's port");

  // Every subscriber gets the file from its first message on (a late one would miss the
  // snapshots at its start); without one the player waits.
  std::size_t next = 0, sent = 0;
  int subscriber = 0;
  while (!gStop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs ? intervalMs : 1));
    if (options.mode == QuoteServer::Mode::kHttpRefresh || messages.empty()) continue;
    if (const int current = server.subscriber(); current != subscriber) {
      subscriber = current;
      next = 0;
    }
    if (next == messages.size()) {
      if (!repeat) break;
      next = 0;
    }
    if (subscriber && server.send(messages[next] + "\n", subscriber)) {
      ++next;
      ++sent;
    }
  }
  // Counts only: what the link sent holds its user name and password.
  std::printf("sent %zu messages; received %zu bytes, %zu datagrams, %zu requests\n", sent,
              server.received().size(), server.datagrams().size(), server.requests().size());
  return 0;
}
