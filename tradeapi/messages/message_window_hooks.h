// How the API object reaches the message window without depending on a window library: the
// library that has the window (tradeapi/ui) installs these; without them showing fails.
#pragma once

#include <functional>

#include "tradecore/settings/settings_interfaces.h"

namespace kestrix {

struct TMessageWindowHooks {
  std::function<bool(platform::com::ComPtr<dravel::IMsgItemsList> list, bool stayOnTop)> show;
  std::function<void()> hide;
};

inline TMessageWindowHooks& MessageWindowHooks() {
  static TMessageWindowHooks hooks;
  return hooks;
}

}  // namespace kestrix
