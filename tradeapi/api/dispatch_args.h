// Reading the arguments of a dispatch call: a missing or unusable argument reads as empty, 0 or
// false, as an optional argument that was left out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/dispatch.h"

namespace kestrix {

inline const platform::com::Variant& ArgAt(platform::com::Args args, std::size_t i) {
  static const platform::com::Variant empty;
  return i < args.size() ? args[i] : empty;
}
inline std::string StrAt(platform::com::Args args, std::size_t i) {
  platform::com::ComString s;
  ArgAt(args, i).toString(&s);
  return s.str();
}
inline std::int32_t IntAt(platform::com::Args args, std::size_t i) {
  std::int32_t v = 0;
  ArgAt(args, i).toInt32(&v);
  return v;
}
inline double DoubleAt(platform::com::Args args, std::size_t i) {
  double v = 0;
  ArgAt(args, i).toDouble(&v);
  return v;
}
inline bool BoolAt(platform::com::Args args, std::size_t i) {
  bool v = false;
  ArgAt(args, i).toBool(&v);
  return v;
}

}  // namespace kestrix
