// The string that crosses component interfaces: UTF-8 text that may also be null, and null is
// not the same as empty (a member can tell "no value" from "empty value").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

class ComString {
 public:
  ComString() = default;  // null
  ComString(std::nullptr_t) {}
  ComString(const char* text) {
    if (text) value_ = text;
  }
  ComString(std::string text) : value_(std::move(text)) {}
  ComString(std::string_view text) : value_(std::string(text)) {}

  bool isNull() const { return !value_; }
  // The text; empty for null.
  const std::string& str() const { return value_ ? *value_ : empty(); }
  std::size_t size() const { return str().size(); }

  friend bool operator==(const ComString& a, const ComString& b) = default;

 private:
  static const std::string& empty() {
    static const std::string e;
    return e;
  }
  std::optional<std::string> value_;
};

}  // namespace platform::com
