// Lines of a scenario file that script the answers to trading commands (the other lines are the
// mailbox's, trade_scenario.h):
//   reply <path> [status <code> [retry <s>]] [delay <ms>] [<element ... />]
//       the next request of <path> gets this answer in place of the default one: an element
//       (say <error code="1" details="..." />), an HTTP status (403, 503 with Retry-After),
//       an answer held back past the client's time-out, or a dropped connection ("hangup");
//       several lines for one path answer its requests in turn
//   on <path> <element ... />
//       after each accepted request of <path>, the next such line's element goes into the
//       mailbox: the new trade after /createOrder, its removal after /closeTrade, ...
//
//   TCommandScript script;
//   if (!ParseCommandScript(text, &script, &error)) ...
//   ApplyCommandScript(server, script);
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tradecore/testing/tradeserver/trade_server.h"

namespace testing_support {

struct TCommandScript {
  std::vector<std::pair<std::string, TTradeReply>> replies;
  std::map<std::string, std::vector<std::string>> confirmations;
};

// True for a line this script reads (so the mailbox parser leaves it alone).
bool IsCommandScriptLine(const std::string& line);
// False with "line N: why" for a malformed script line.
bool ParseCommandScript(const std::string& text, TCommandScript* out, std::string* error);
bool LoadCommandScript(const std::string& path, TCommandScript* out, std::string* error);
void ApplyCommandScript(TTradeServer& server, const TCommandScript& script);

}  // namespace testing_support
