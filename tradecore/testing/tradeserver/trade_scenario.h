// A scripted mailbox for the test trading server: a scenario file lists the messages of a live
// session and when each is released into the mailbox, so that tests and users can watch a session
// change (rates, positions opened and closed, orders changed, margin calls, announcements).
//
// Scenario file, one entry a line (UTF-8; blank lines and lines starting with '#' are skipped):
//   data <all ...>...</all>        the reply of /getData (the session's starting state)
//   data <section> <element ... /> or, instead, the reply built from one record a line
//                                  (trade_data_document.h: pairs, accounts, trades, orders,
//                                  settings)
//   <ms> <element ... />           a personal message released <ms> milliseconds after the start
//   <ms> broadcast <element ... /> a broadcast message
// Times never go back: each is at or after the one before. An element is one line of XML.
//
//   TTradeScenario scenario;
//   if (!ParseScenario(text, &scenario, &error)) ...
//   TScenarioPlayer player(server.Trading(), scenario);   // releases them on its own thread
//   player.WaitDone(std::chrono::seconds(10));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tradecore/testing/tradeserver/trade_endpoints.h"

namespace testing_support {

struct TScenarioMessage {
  std::int64_t atMs = 0;
  bool broadcast = false;
  std::string xml;
};

struct TTradeScenario {
  std::string dataDocument;  // empty: the built-in one
  std::vector<TScenarioMessage> messages;
};

// False with "line N: why" for a malformed line.
bool ParseScenario(const std::string& text, TTradeScenario* out, std::string* error);
bool LoadScenario(const std::string& path, TTradeScenario* out, std::string* error);

class TScenarioPlayer {
 public:
  // Sets the data document at once and starts releasing the messages.
  TScenarioPlayer(TTradeEndpoints& endpoints, TTradeScenario scenario);
  ~TScenarioPlayer();  // stops releasing
  TScenarioPlayer(const TScenarioPlayer&) = delete;
  TScenarioPlayer& operator=(const TScenarioPlayer&) = delete;

  std::size_t Released() const;
  // Waits until every message is in the mailbox; false after `timeout`.
  bool WaitDone(std::chrono::milliseconds timeout) const;
  // Waits until at least `count` messages are in the mailbox; false after `timeout`.
  bool WaitReleased(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void Run();

  TTradeEndpoints& endpoints_;
  TTradeScenario scenario_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::size_t released_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
