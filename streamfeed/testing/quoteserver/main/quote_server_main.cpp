// pavondo-quote-server: a demo quote source for the streaming feed library. It plays the quote
// server in the chosen mode on loopback and streams a file of messages, one message per line
// (SOH/STX/ETX bytes as they stand in the file), to whoever subscribes, each subscriber from the
// file's start.
//
//   pavondo-quote-server --mode tcp|udp|udp-push|tcp-push|http-refresh|http-stream --file F
//                        [--port N] [--push-port N] [--user U] [--password P]
//                        [--interval-ms N | --rate N] [--repeat]
// --interval-ms waits N ms before each message (default 100); --rate sends N messages a second
// (0: as fast as the socket takes them), the messages due at once written together.
// In http-refresh mode the whole file is the snapshot reply. It ends after the last message to a
// subscriber (or never, with --repeat), or on SIGINT/SIGTERM, and prints how much it sent and
// received.
#include <algorithm>
#include <chrono>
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
               "[--push-port N] [--user U] [--password P] [--interval-ms N | --rate N] [--repeat]\n",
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

  double rate = -1;  // messages a second; below 0: one message per interval
  if (args.count("rate")) {
    char* end = nullptr;
    rate = std::strtod(args["rate"].c_str(), &end);
    if (args["rate"].empty() || *end || !(rate >= 0)) return usage("bad --rate");
  }
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t kMaxWrite = 256;  // messages in one write at most
  Clock::time_point start;  // of the current subscriber's stream, with a rate
  std::size_t paced = 0;    // messages sent to it since
  std::string bytes;

  // Every subscriber gets the file from its first message on (a late one would miss the
  // snapshots at its start); without one the player waits.
  std::size_t next = 0, sent = 0;
  int subscriber = 0;
  while (!gStop) {
    if (rate < 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs ? intervalMs : 1));
    if (options.mode == QuoteServer::Mode::kHttpRefresh || messages.empty()) {
      if (rate >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (const int current = server.subscriber(); current != subscriber) {
      subscriber = current;
      next = paced = 0;
      start = Clock::now();
    }
    if (next == messages.size()) {
      if (!repeat) break;
      next = 0;
    }
    if (!subscriber) {
      if (rate >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    std::size_t count = 1;
    if (rate > 0) {
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const auto due = static_cast<std::size_t>(elapsed * rate) + 1;  // the first goes at once
      if (due <= paced) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(paced) / rate)));
        continue;
      }
      count = due - paced;
    } else if (rate == 0) {
      count = kMaxWrite;
    }
    count = std::min({count, kMaxWrite, messages.size() - next});
    bytes.clear();
    for (std::size_t i = next; i < next + count; ++i) bytes.append(messages[i]).push_back('\n');
    if (server.send(bytes, subscriber)) {
      next += count;
      sent += count;
      paced += count;
    } else if (rate >= 0) {
      // The socket's buffer is full (or the client left): a moment for the client to read.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  // Counts only: what the link sent holds its user name and password.
  std::printf("sent %zu messages; received %zu bytes, %zu datagrams, %zu requests\n", sent,
              server.received().size(), server.datagrams().size(), server.requests().size());
  return 0;
}
