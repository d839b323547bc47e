// The shapes most component members of Dravel's models share, written once: a value computed
// under the data lock, an element loaded into a record, an element loaded into a container with
// what it skipped going to the message list afterwards.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tradecore/market/model_props.h"
#include "tradecore/settings/setting.h"

namespace dravel {

// Adds each line to the message list as a loader error (sender 1, level 0, type 11). Call it
// after releasing the data lock.
void LogModelErrors(const std::vector<std::string>& lines);

// *out = compute() under the data lock.
template <class U, class F>
HRESULT ComputeLocked(U* out, F compute) {
  if (!out) return platform::com::E_POINTER;
  TDataGuard lk(DataLock());
  *out = compute();
  return platform::com::S_OK;
}

// `load(element, &error)` under the data lock; its failure as a coded error of `source`.
template <class F>
HRESULT LoadLocked(IUnknown* node, const char* source, F load) {
  pugi::xml_node n = NodeOf(node);
  if (!n) return platform::com::E_INVALIDARG;
  std::string error;
  TDataGuard lk(DataLock());
  BumpDataEpoch();
  return load(n, &error) ? platform::com::S_OK
                         : platform::com::fail(platform::com::E_FAIL, source, error);
}

// `load(element, &log)` under the data lock, then the log lines to the message list.
template <class F>
HRESULT LoadLogged(IUnknown* node, F load) {
  pugi::xml_node n = NodeOf(node);
  if (!n) return platform::com::E_INVALIDARG;
  std::vector<std::string> log;
  {
    TDataGuard lk(DataLock());
    load(n, &log);
  }
  LogModelErrors(log);
  return platform::com::S_OK;
}

// An in-process change notification that gets the container as argument; called outside the
// data lock.
template <class T>
class TChangeNotification {
 public:
  void Set(std::function<void(T*)> notify) {
    TDataGuard lk(DataLock());
    notify_ = std::move(notify);
  }
  void Call(T* container) const {
    std::function<void(T*)> notify;
    {
      TDataGuard lk(DataLock());
      notify = notify_;
    }
    if (notify) notify(container);
  }

 private:
  std::function<void(T*)> notify_;
};

}  // namespace dravel
