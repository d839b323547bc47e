// Scripted answers to trading commands (see trade_command_script.h).
#include "tradecore/testing/tradeserver/trade_command_script.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace testing_support {

bool IsCommandScriptLine(const std::string& line) {
  return line.rfind("reply ", 0) == 0 || line.rfind("on ", 0) == 0;
}

namespace {
bool Fail(std::string* error, int line, const std::string& why) {
  *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool Number(std::istringstream& in, int* out) {
  std::string word;
  if (!(in >> word)) return false;
  try {
    std::size_t used = 0;
    *out = std::stoi(word, &used);
    return used == word.size() && *out >= 0;
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

bool ParseCommandScript(const std::string& text, TCommandScript* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsCommandScriptLine(line)) continue;
    std::istringstream in(line);
    std::string word, path;
    in >> word >> path;
    if (path.empty() || path[0] != '/') return Fail(error, number, "no path");
    if (word == "on") {
      std::string element;
      std::getline(in >> std::ws, element);
      if (element.empty() || element[0] != '<') return Fail(error, number, "no element");
      out->confirmations[path].push_back(element);
      continue;
    }
    TTradeReply reply;
    for (;;) {
      in >> std::ws;
      if (in.peek() == '<' || in.eof()) break;
      in >> word;
      int value = 0;
      if (word == "status" && Number(in, &value)) {
        std::string retry;
        reply = TTradeReply::Status(value);
        std::streampos at = in.tellg();
        if (in >> word && word == "retry" && Number(in, &value)) {
          reply.headers.emplace_back("Retry-After", std::to_string(value));
        } else {
          in.clear();
          in.seekg(at);
        }
      } else if (word == "delay" && Number(in, &value)) {
        reply.delayMs = value;
      } else if (word == "hangup") {
        reply.hangUp = true;
      } else {
        return Fail(error, number, "unknown word \"" + word + "\"");
      }
    }
    std::string element;
    std::getline(in, element);
    if (!element.empty()) {
      if (reply.status != 200) return Fail(error, number, "a status and an element");
      reply.body = "<?xml version=\"1.0\" ?>\r\n" + element;
      reply.headers.emplace_back("Content-Type", "text/xml");
    } else if (reply.status == 200 && !reply.hangUp) {
      return Fail(error, number, "no answer");
    }
    out->replies.emplace_back(path, std::move(reply));
  }
  return true;
}

bool LoadCommandScript(const std::string& path, TCommandScript* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return ParseCommandScript(text.str(), out, error);
}

void ApplyCommandScript(TTradeServer& server, const TCommandScript& script) {
  for (const auto& [path, reply] : script.replies) server.Script(path, reply);
  auto defaults = server.Trading().Handlers();
  for (const auto& [path, elements] : script.confirmations) {
    auto handler = defaults.find(path);
    if (handler == defaults.end()) continue;
    struct TQueue {
      std::mutex mutex;
      std::vector<std::string> elements;
      std::size_t next = 0;
    };
    auto queue = std::make_shared<TQueue>();
    queue->elements = elements;
    TTradeEndpoints* trading = &server.Trading();
    server.Handle(path, [queue, trading, next = handler->second](const TTradeRequest& request) {
      TTradeReply reply = next(request);
      if (reply.status == 200 && reply.body.find("<error") == std::string::npos) {
        std::lock_guard lock(queue->mutex);
        if (queue->next < queue->elements.size())
          trading->PushMessage(queue->elements[queue->next++]);
      }
      return reply;
    });
  }
}

}  // namespace testing_support
