// qavix-msg: sends texts, numbers, data blocks and handshakes to a running Qavix (or to any
// receiver of a group) and prints what comes back, so that scripts can drive Qavix.
//
//   qavix-msg [--to HANDLE | --group NAME] [--announce] [--wait MS] ACTION...
//     text TEXT      a text (at most 255 bytes), e.g. a string command: GetSymbId
//     int N          a 32-bit number         real X   a 64-bit float
//     data TEXT      the bytes of TEXT as a data block
//     call           call the receivers: prints "reply <handle>" for each that answers
//     silent-call    a silent call (receivers answer without an event; nothing is printed)
// Without --to the target is the first receiver that answers a call (of the group NAME with
// --group). --announce first sends this tool's own receiver handle as a text, as the AmiBroker
// plug-in does, so Qavix sends its answers here. Every text that arrives is printed on a line of
// its own; --wait keeps listening that many milliseconds after the last action.
// Exit code: 0 done, 1 no receiver answered or a send failed, 2 usage error.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "outputs/interapp/inter_app_client.h"
#include "platform/loop/epoll_event_loop.h"

namespace {

// A request is answered only after its whole answer (a long history, say) has been sent back.
constexpr platform::Duration kRequestTimeout{600'000};

int Usage() {
  std::cerr << "usage: qavix-msg [--to HANDLE | --group NAME] [--announce] [--wait MS] "
               "ACTION...\n  ACTION: text TEXT | int N | real X | data TEXT | call | silent-call\n";
  return 2;
}

bool ParseLong(const std::string& text, long long low, long long high, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0 && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  long long to = 0, wait = 0;
  std::string group;
  bool announce = false;
  std::vector<std::pair<std::string, std::string>> actions;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--to" && hasValue) {
      if (!ParseLong(args[++i], 1, INT32_MAX, to)) return Usage();
    } else if (a == "--group" && hasValue) {
      group = args[++i];
    } else if (a == "--wait" && hasValue) {
      if (!ParseLong(args[++i], 0, 86'400'000, wait)) return Usage();
    } else if (a == "--announce") {
      announce = true;
    } else if ((a == "text" || a == "int" || a == "real" || a == "data") && hasValue) {
      actions.emplace_back(a, args[++i]);
    } else if (a == "call" || a == "silent-call") {
      actions.emplace_back(a, "");
    } else {
      return Usage();
    }
  }
  if (actions.empty() && !announce) return Usage();

  platform::EpollEventLoop loop;
  qavix::TInterAppClient client(loop);
  if (client.Receiver().GetHandle() == 0) {
    std::cerr << "qavix-msg: " << client.Receiver().Error() << "\n";
    return 1;
  }
  client.OnText = [](const std::string& text) { std::cout << text << std::endl; };
  qavix::Handle target = qavix::Handle(to);
  auto findTarget = [&] {
    if (target != 0) return true;
    const auto found = client.FindReceivers(group);
    if (!found.empty()) target = found.front();
    if (target == 0) std::cerr << "qavix-msg: no receiver answered\n";
    return target != 0;
  };
  auto& sender = client.Sender();
  if (announce && (!findTarget() ||
                   !sender.SendString(target, std::to_string(client.Receiver().GetHandle())))) {
    std::cerr << "qavix-msg: the announcement did not arrive\n";
    return 1;
  }
  for (const auto& [kind, value] : actions) {
    bool ok = true;
    if (kind == "call") {
      for (qavix::Handle h : client.FindReceivers(group)) std::cout << "reply " << h << std::endl;
      continue;
    }
    if (kind == "silent-call") {
      group.empty() ? sender.Call(true) : sender.CallGroup(group, true);
      continue;
    }
    if (!findTarget()) return 1;
    if (kind == "text") {
      ok = sender.SendString(target, value, kRequestTimeout);
    } else if (kind == "data") {
      ok = sender.SendCopyData(target, qavix::TInterApp::kData, value, kRequestTimeout);
    } else if (kind == "int") {
      long long n = 0;
      if (!ParseLong(value, INT32_MIN, INT32_MAX, n)) return Usage();
      ok = sender.SendInteger(target, static_cast<std::int32_t>(n));
    } else {
      char* end = nullptr;
      const double x = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0') return Usage();
      ok = sender.SendReal(target, x);
    }
    if (!ok) {
      std::cerr << "qavix-msg: receiver " << target << " did not take the " << kind << "\n";
      return 1;
    }
  }
  if (wait > 0) client.WaitForTexts(SIZE_MAX, platform::Duration(wait));
  return 0;
}
