// The scripted mailbox (see trade_scenario.h).
#include "tradecore/testing/tradeserver/trade_scenario.h"

#include "tradecore/testing/tradeserver/trade_command_script.h"

#include "tradecore/testing/tradeserver/trade_data_document.h"

#include <pugixml.hpp>

#include <charconv>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace {
bool Fail(std::string* error, int line, const std::string& why) {
  *error = "line " + std::to_string(line) + ": " + why;
  return false;
}

bool IsOneElement(const std::string& xml) {
  pugi::xml_document doc;
  if (!doc.load_string(xml.c_str())) return false;
  int elements = 0;
  for (pugi::xml_node n : doc.children()) elements += n.type() == pugi::node_element;
  return elements == 1;
}
}  // namespace

bool ParseScenario(const std::string& text, TTradeScenario* out, std::string* error) {
  *out = {};
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::int64_t previous = 0;
  TDataDocumentBuilder records;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    if (IsCommandScriptLine(line)) continue;  // answers to commands: trade_command_script.h
    std::size_t space = line.find(' ', 5);
    if (line.rfind("data ", 0) == 0 && line.size() > 5 && line[5] != '<' &&
        space != std::string::npos && line.compare(space, 2, " <") == 0) {
      std::string why;
      if (!records.Add(line.substr(5, space - 5), line.substr(space + 1), &why))
        return Fail(error, number, why);
      continue;
    }
    if (line.rfind("data ", 0) == 0) {
      out->dataDocument = line.substr(5);
      if (!IsOneElement(out->dataDocument)) return Fail(error, number, "the data is not one XML element");
      continue;
    }
    TScenarioMessage m;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), m.atMs);
    if (ec != std::errc() || m.atMs < 0) return Fail(error, number, "no release time in ms");
    if (m.atMs < previous) return Fail(error, number, "the time goes back");
    previous = m.atMs;
    std::string rest = line.substr(static_cast<std::size_t>(end - line.data()));
    rest = rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t")));
    if (rest.rfind("broadcast ", 0) == 0) {
      m.broadcast = true;
      rest = rest.substr(10);
    }
    if (!IsOneElement(rest)) return Fail(error, number, "the message is not one XML element");
    m.xml = rest;
    out->messages.push_back(std::move(m));
  }
  if (!records.Empty()) {
    if (!out->dataDocument.empty()) return Fail(error, number, "both a data document and data records");
    out->dataDocument = records.Xml();
  }
  return true;
}

bool LoadScenario(const std::string& path, TTradeScenario* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseScenario(text.str(), out, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

TScenarioPlayer::TScenarioPlayer(TTradeEndpoints& endpoints, TTradeScenario scenario)
    : endpoints_(endpoints), scenario_(std::move(scenario)) {
  if (!scenario_.dataDocument.empty())
    endpoints_.SetDataDocument("<?xml version=\"1.0\" ?>\r\n" + scenario_.dataDocument);
  thread_ = std::thread([this] { Run(); });
}

TScenarioPlayer::~TScenarioPlayer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::size_t TScenarioPlayer::Released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool TScenarioPlayer::WaitDone(std::chrono::milliseconds timeout) const {
  return WaitReleased(scenario_.messages.size(), timeout);
}

bool TScenarioPlayer::WaitReleased(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return released_ >= count; });
}

void TScenarioPlayer::Run() {
  auto start = std::chrono::steady_clock::now();
  for (const TScenarioMessage& m : scenario_.messages) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_until(lock, start + std::chrono::milliseconds(m.atMs),
                            [this] { return stopping_; }))
      return;
    lock.unlock();
    endpoints_.PushMessage(m.xml, m.broadcast);
    lock.lock();
    ++released_;
    changed_.notify_all();
  }
}

}  // namespace testing_support
