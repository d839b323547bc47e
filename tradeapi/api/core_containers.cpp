// Dravel's objects of a KX_API (see core_containers.h).
#include "tradeapi/api/core_containers.h"

#include "platform/com/activation.h"

namespace kestrix {

using platform::com::createInstance;
using platform::com::failed;
using platform::com::kInProcess;

namespace {
// Makes the Dravel objects through the component registry and hands them back at the end. Create
// makes the core, the receiver container and the settings by class identifier, then asks the core
// for its containers by number, so the core has to come first. The first failure stops it with a
// text in *error and leaves the objects made so far in place; Finalize copes with such a partial
// set.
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

template <class I>
bool Take(dravel::ICore* core, std::int32_t id, const char* name, dravel::ComPtr<I>* out,
          std::string* error) {
  dravel::ComPtr<dravel::IUnknown> any;
  core->GetContainer(id, &any);
  if (any) *out = any.query<I>();
  if (!*out) *error = std::string("Dravel's core has no ") + name;
  return static_cast<bool>(*out);
}
}  // namespace

bool TCoreContainers::Create(std::string* error) {
  using namespace dravel;
  if (!Make(CLSID_Core, "Core", &core, error) ||
      !Make(CLSID_DataReceiverContainer, "DataReceiverContainer", &receiver, error) ||
      !Make(CLSID_SettingsContainer, "SettingsContainer", &settings, error))
    return false;
  ICore* c = core.get();
  if (!Take(c, kMsgItemsListId, "message list", &messages, error) ||
      !Take(c, kServerMsgContainerId, "server message container", &serverMessages, error) ||
      !Take(c, kInstrumentContainerId, "instrument container", &instruments, error) ||
      !Take(c, kCurrencyReferenceRatesContainerId, "quote records", &rates, error) ||
      !Take(c, kDealingRatesContainerId, "dealing rates", &dealingRates, error) ||
      !Take(c, kAccountContainerId, "account container", &accounts, error) ||
      !Take(c, kOpenPositionContainerId, "open position container", &positions, error) ||
      !Take(c, kOrderListContainerId, "order container", &orders, error))
    return false;
  messages->put_AddMode(1);
  return true;
}

dravel::ComPtr<dravel::IStringContainer> TCoreContainers::NewStringContainer() const {
  // The result is empty when the class cannot be made, so callers have to test it.
  dravel::ComPtr<dravel::IStringContainer> s;
  if (failed(createInstance(dravel::CLSID_StringContainer, &s, kInProcess))) return {};
  return s;
}

void TCoreContainers::Finalize() {
  // Events are detached first, so that stopping the container calls no handler of the API object
  // any more. The lock comes before AfterLogout, as in a normal logout.
  if (serverMessages) {
    serverMessages->put_Events(nullptr);
    serverMessages->put_Lock(true);
    serverMessages->AfterLogout();
    serverMessages->StopT();
  }
  if (receiver) {
    // Detached before Finalize for the same reason: the receiver may still be working until its
    // threads are joined.
    receiver->put_Events(nullptr);
    receiver->Finalize();
  }
  if (settings) settings->put_Events(nullptr);
  if (messages) messages->put_Events(nullptr);
  if (rates) rates->put_Events(nullptr);
  if (accounts) accounts->put_Events(nullptr);
  if (positions) positions->put_Events(nullptr);
  if (orders) orders->put_Events(nullptr);
  *this = TCoreContainers{};
}

}  // namespace kestrix
