// The get-data reply of a scenario (see trade_data_document.h).
#include "tradecore/testing/tradeserver/trade_data_document.h"

#include <pugixml.hpp>

namespace testing_support {
namespace {
struct TSection {
  const char* name;
  const char* element;
};
constexpr TSection kSections[] = {{"pairs", "pair"},
                                  {"accounts", "account"},
                                  {"trades", "trade"},
                                  {"orders", "order"},
                                  {"settings", "setting"}};
}  // namespace

bool TDataDocumentBuilder::Add(const std::string& section, const std::string& elementXml,
                               std::string* error) {
  for (const TSection& s : kSections) {
    if (section != s.name) continue;
    pugi::xml_document doc;
    if (!doc.load_string(elementXml.c_str()) || !doc.first_child() ||
        doc.first_child().next_sibling() || std::string(doc.first_child().name()) != s.element) {
      *error = "a record of " + section + " is one <" + s.element + " ... /> element";
      return false;
    }
    records_[section].push_back(elementXml);
    return true;
  }
  *error = "unknown data section " + section;
  return false;
}

std::string TDataDocumentBuilder::Xml() const {
  std::string xml = "<all idseq=\"0\" idbrc=\"-1\" sysdate=\"2026-01-05 10:15:00\">";
  for (const TSection& s : kSections) {
    xml += std::string("<") + s.name + ">";
    if (auto it = records_.find(s.name); it != records_.end())
      for (const std::string& r : it->second) xml += r;
    xml += std::string("</") + s.name + ">";
  }
  return xml + "<users><user user_id=\"1\" /></users></all>";
}

}  // namespace testing_support
