// Dravel's objects of a KX_API (see core_containers.h).
#include "tradeapi/api/core_containers.h"

#include "platform/com/activation.h"

namespace kestrix {

using platform::com::createInstance;
using platform::com::failed;
using platform::com::kInProcess;

namespace {
template <class I>
bool Make(const platform::com::Guid& clsid, const char* name, dravel::ComPtr<I>* out,
          std::string* error) {
  if (platform::com::HRESULT hr = createInstance(clsid, out, kInProcess); failed(hr)) {
    *error = std::string("cannot create Dravel's ") + name + " (" +
             platform::com::resultName(hr) + "); is libdravel.so registered?";
    return false;
  }
  return true;
}
}  // namespace

bool TCoreContainers::Create(std::string* error) {
  if (!Make(dravel::CLSID_DataReceiverContainer, "DataReceiverContainer", &receiver, error) ||
      !Make(dravel::CLSID_SettingsContainer, "SettingsContainer", &settings, error) ||
      !Make(dravel::CLSID_MsgItemsList, "MsgItemsList", &messages, error))
    return false;
  messages->put_AddMode(1);
  return true;
}

dravel::ComPtr<dravel::IStringContainer> TCoreContainers::NewStringContainer() const {
  dravel::ComPtr<dravel::IStringContainer> s;
  if (failed(createInstance(dravel::CLSID_StringContainer, &s, kInProcess))) return {};
  return s;
}

void TCoreContainers::Finalize() {
  if (receiver) {
    receiver->put_Events(nullptr);
    receiver->Finalize();
  }
  if (settings) settings->put_Events(nullptr);
  if (messages) messages->put_Events(nullptr);
  receiver.reset();
  settings.reset();
  messages.reset();
}

}  // namespace kestrix
