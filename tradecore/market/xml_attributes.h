// The attribute loader of the models: a list of attribute names with the field each fills, as an
// integer or as a text, optionally with a default, applied in order. An absent attribute without
// a default fails the load with "Not find <name> attribute"; fields filled before keep their
// values.
//
//   TXMLValidatorList v;
//   v.Int("instrument_id", &f.Id).Str("ccy1", &f.scyr1).Str("status", &f.sstatus, "0");
//   if (!v.Load(node, &error)) ...
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravel {

class TXMLValidatorList {
 public:
  TXMLValidatorList& Str(const char* name, std::string* target);
  TXMLValidatorList& Str(const char* name, std::string* target, std::string defaultText);
  TXMLValidatorList& Int(const char* name, std::int32_t* target);
  TXMLValidatorList& Int(const char* name, std::int32_t* target, std::int32_t defaultValue);
  // False with *error set at the first attribute that is missing or not an integer.
  bool Load(pugi::xml_node node, std::string* error) const;

 private:
  struct TEntry {
    const char* name;
    std::string* text;
    std::int32_t* number;
    std::optional<std::string> defaultText;
  };
  std::vector<TEntry> entries_;
};

}  // namespace dravel
