// The string container of one exchange (see string_container.h).
#include "tradecore/receiver/string_container.h"

namespace dravel {

// Keeps the texts, the parsed node and the event sink of one exchange behind one mutex, with a
// counter that is atomic instead. The property getters refuse a null out pointer before they lock.
// Fire copies the sink under the lock and calls it afterwards, so a handler may use this container
// again.
HRESULT TStringContainer::get_Str(ComString* value) {
  if (!value) return platform::com::E_POINTER;
  std::lock_guard lock(mutex_);
  *value = ComString(str_);
  return platform::com::S_OK;
}

HRESULT TStringContainer::put_Str(const ComString& value) {
  std::lock_guard lock(mutex_);
  str_ = value.str();
  return platform::com::S_OK;
}

HRESULT TStringContainer::get_XMLNode(ComPtr<IUnknown>* value) {
  if (!value) return platform::com::E_POINTER;
  std::lock_guard lock(mutex_);
  *value = xmlNode_;
  return platform::com::S_OK;
}

HRESULT TStringContainer::put_XMLNode(IUnknown* value) {
  ComPtr<IUnknown> node(value);
  std::lock_guard lock(mutex_);
  std::swap(xmlNode_, node);  // the old node goes after the lock
  return platform::com::S_OK;
}

HRESULT TStringContainer::get_Events(ComPtr<IDispatch>* value) {
  if (!value) return platform::com::E_POINTER;
  std::lock_guard lock(mutex_);
  *value = events_;
  return platform::com::S_OK;
}

HRESULT TStringContainer::put_Events(IDispatch* value) {
  // Declared before the lock and so destroyed after it: the replaced sink is released once the
  // mutex is free.
  ComPtr<IDispatch> sink(value);
  std::lock_guard lock(mutex_);
  std::swap(events_, sink);
  return platform::com::S_OK;
}

// Needs no lock, as the counter is atomic; DecCounter has no floor and can take it below zero.
HRESULT TStringContainer::IncCounter() {
  ++counter_;
  return platform::com::S_OK;
}

HRESULT TStringContainer::DecCounter() {
  --counter_;
  return platform::com::S_OK;
}

HRESULT TStringContainer::get_ExceptionMessage(ComString* value) {
  if (!value) return platform::com::E_POINTER;
  std::lock_guard lock(mutex_);
  *value = ComString(exceptionMessage_);
  return platform::com::S_OK;
}

HRESULT TStringContainer::put_ExceptionMessage(const ComString& value) {
  std::lock_guard lock(mutex_);
  exceptionMessage_ = value.str();
  return platform::com::S_OK;
}

void TStringContainer::Fire(std::int32_t id, platform::com::Args args) {
  // This reference keeps the sink alive through Invoke even if put_Events replaces it meanwhile.
  ComPtr<IDispatch> sink;
  {
    std::lock_guard lock(mutex_);
    sink = events_;
  }
  if (sink) sink->Invoke(id, platform::com::InvokeKind::kMethod, args, nullptr);
}

}  // namespace dravel
