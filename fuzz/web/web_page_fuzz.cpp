// Input: up to three lines (a pattern, a sub-rule or unit, a Content-Type value), then the page.
// Every reader of the web feeds runs over it; none may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "adapters/web/web_extract.h"
#include "app/commons.h"
#include "platform/net/charset.h"

namespace {

std::string_view NextLine(std::string_view& in) {
  const std::size_t at = in.find('\n');
  std::string_view line = in.substr(0, at);
  in = at == std::string_view::npos ? std::string_view() : in.substr(at + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qavix::THeadlessUiServices ui;
  static qavix::TCommons commons(platform::TLocaleSettings::germanLike(), ui);
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string pattern(NextLine(in));
  const std::string rule(NextLine(in));
  const std::string contentType(NextLine(in));
  const std::string page = platform::net::PageToUtf8(in, contentType);
  const std::string collapsed = qavix::TCommons::CollapseBlanks(page);
  qavix::ExtractRule(collapsed, pattern, true);
  const std::string value = qavix::ExtractRule(collapsed, pattern, false);
  qavix::ApplySubRule(value, rule);
  qavix::VolumeWithUnit(value, rule, contentType, commons);
  static qavix::TWebRules rules;  // made once: assigning in place keeps its nodes and buffers
  for (const char* key : {"A_D", "A_T", "A_P", "A_V", "B_D", "B_T", "B_P", "B_V", "O", "H", "L",
                          "C", "V", "CI"})
    rules[key] = pattern;
  rules["A_DF"] = rules["B_DF"] = rule;
  rules["A_TF"] = rules["B_TF"] = rule;
  rules["A_VU"] = rules["VU"] = rule;
  rules["A_VF"] = rules["VF"] = contentType;
  rules["HSub"] = rules["LSub"] = rules["VSub"] = rule;
  qavix::ReadWebSide(collapsed, rules, 'A', commons, 46000.5);
  qavix::ReadWebSide(collapsed, rules, 'B', commons, 46000.5);
  qavix::ReadDailyBar(collapsed, rules, commons);
  qavix::ParseGG(collapsed, rules, commons);
  qavix::ParseMS(collapsed, rules, commons);
  qavix::ParseYH(page, commons);
  return 0;
}
