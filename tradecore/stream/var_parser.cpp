// Text templates (see var_parser.h).
#include "tradecore/stream/var_parser.h"

namespace dravel {

// Templates are expanded in one pass from left to right: Parse copies plain text and asks Find for
// each name between percent signs. Values are appended as they stand, so a percent sign inside a
// value is not expanded again.
void TVarParser::Add(std::string name, std::string value) {
  vars_.push_back({std::move(name), std::move(value)});
}

const TVarValue* TVarParser::Find(const std::string& name) const {
  // Searching from the newest entry lets a repeated Add override without erasing the older one.
  for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

std::string TVarParser::Parse(const std::string& text) const {
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find('%', pos);
    if (open == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, open - pos);
    std::size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;  // an unclosed name at the end goes
    std::string name = text.substr(open + 1, close - open - 1);
    if (name.empty()) {
      out += '%';
    } else if (const TVarValue* v = Find(name)) {
      out += v->value;
    } else {
      out += "%Unknown var-" + name + "%";
    }
    // Continuing after the closing sign keeps "%cur1%%cur2%" as two names; its middle signs are
    // not taken for "%%".
    pos = close + 1;
  }
  return out;
}

}  // namespace dravel
