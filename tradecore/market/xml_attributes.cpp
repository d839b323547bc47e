// The attribute loader of the models (see xml_attributes.h).
#include "tradecore/market/xml_attributes.h"

#include "tradecore/market/market_text.h"

namespace dravel {

// Gathers one rule per attribute and then applies the rules to a node in the order they were
// added. The chained calls store just the name pointer, the address of the field and an optional
// default, and return the list itself. Names and fields must therefore stay alive until Load,
// which does the reading and writing.
TXMLValidatorList& TXMLValidatorList::Str(const char* name, std::string* target) {
  entries_.push_back({name, target, nullptr, std::nullopt});
  return *this;
}

TXMLValidatorList& TXMLValidatorList::Str(const char* name, std::string* target,
                                          std::string defaultText) {
  entries_.push_back({name, target, nullptr, std::move(defaultText)});
  return *this;
}

TXMLValidatorList& TXMLValidatorList::Int(const char* name, std::int32_t* target) {
  entries_.push_back({name, nullptr, target, std::nullopt});
  return *this;
}

TXMLValidatorList& TXMLValidatorList::Int(const char* name, std::int32_t* target,
                                          std::int32_t defaultValue) {
  // Kept as text, so that in Load a default goes through ReadInt like a value read from the node.
  entries_.push_back({name, nullptr, target, std::to_string(defaultValue)});
  return *this;
}

bool TXMLValidatorList::Load(pugi::xml_node node, std::string* error) const {
  for (const TEntry& e : entries_) {
    // An attribute that is present but empty counts as found and does not take the default.
    pugi::xml_attribute a = node.attribute(e.name);
    std::string_view text;
    if (a)
      text = a.value();
    else if (e.defaultText)
      text = *e.defaultText;
    else {
      *error = std::string("Not find ") + e.name + " attribute";
      return false;
    }
    if (e.text) {
      e.text->assign(text);
    } else if (auto v = ReadInt(text)) {
      *e.number = *v;
    } else {
      *error = "'" + std::string(text) + "' is not a valid integer value of " + e.name;
      return false;
    }
  }
  return true;
}

}  // namespace dravel
