// Globally unique identifiers of classes and interfaces, written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal, braces optional when parsing).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  // Parses the text form; nullopt for anything else.
  static constexpr std::optional<Guid> parse(std::string_view text);
  // Upper-case text form with braces.
  std::string toString() const;
  constexpr bool isNull() const { return *this == Guid{}; }
  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;
};

// A GUID constant from a literal that must be well formed: `guid("{...}")`.
consteval Guid guid(std::string_view text);

// ---- implementation of the constexpr parts ----

constexpr std::optional<Guid> Guid::parse(std::string_view t) {
  if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
  if (t.size() != 36) return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return std::nullopt;
      continue;
    }
    int hi = hex(t[i]), lo = hex(t[i + 1]);
    if (hi < 0 || lo < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23)
      return std::nullopt;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    ++i;
  }
  Guid g;
  g.data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.data4[i] = bytes[8 + i];
  return g;
}

consteval Guid guid(std::string_view text) {
  auto g = Guid::parse(text);
  if (!g) throw "malformed GUID literal";  // a compile-time error
  return *g;
}

}  // namespace platform::com

template <>
struct std::hash<platform::com::Guid> {
  std::size_t operator()(const platform::com::Guid& g) const noexcept {
    std::size_t h = g.data1 ^ (std::size_t{g.data2} << 16) ^ (std::size_t{g.data3} << 32);
    for (auto b : g.data4) h = h * 131 + b;
    return h;
  }
};
