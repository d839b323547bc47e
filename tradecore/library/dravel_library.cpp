// The exports of libdravel.so: class objects of Dravel's classes (every creation makes a new
// object), their registration in the registry file together with the type library entry that
// names the library's folder, the pip exports and the two date comparisons for IMsgItemsList::Sort.
#include <vector>

#include "platform/com/activation.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/core/core.h"
#include "tradecore/folder/library_folder.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"

using namespace platform::com;
using namespace dravel;

namespace {

// One table of class identifiers, names and creator functions drives the library:
// DllGetClassObject searches it to build a class factory, and registration and unregistration walk
// the same rows. A class added to the table is therefore creatable, registered and removed without
// further code. The remaining exports are plain functions over market data, order lists and
// messages, which a host can look up by their unmangled names.
struct ClassInfo {
  Guid clsid;
  const char* name;
  ComPtr<IUnknown> (*create)();
};

// Each instantiation gives a plain function that fits ClassInfo::create. The returned ComPtr is
// built while the temporary from make still holds the object, so the object outlives the
// temporary.
template <class T>
ComPtr<IUnknown> Create() {
  return ComPtr<IUnknown>(make<T>()->unknown());
}

// Create<T> calls make without arguments, while a message item is built from values, so it has a
// creator of its own that passes placeholder values.
ComPtr<IUnknown> CreateMsgItem() {
  return ComPtr<IUnknown>(make<TMsgItem>(-1, 0, Date{}, 0, -1, std::vector<std::string>{}, "")
                              ->unknown());
}

// The process's own server message container while a core lives, else a new one.
ComPtr<IUnknown> CreateServerMsgContainer() {
  // Slots returns copies, so the container stays alive here even if the last core is destroyed on
  // another thread after this call.
  ComPtr<TServerMsgContainer> c = TCore::Slots().serverMsg;
  if (!c) c = make<TServerMsgContainer>();
  return ComPtr<IUnknown>(c->unknown());
}

// The name column becomes part of the ProgID, so renaming a row changes how hosts find the class,
// while the identifier column decides what DllGetClassObject answers to.
const ClassInfo kClasses[] = {
    {CLSID_Setting, "Setting", Create<TSetting>},
    {CLSID_SettingsContainer, "SettingsContainer", Create<TSettingsContainer>},
    {CLSID_SettingsUpdateWaiter, "SettingsUpdateWaiter", Create<TSettingsUpdateWaiter>},
    {CLSID_SettingsUpdateWaiterList, "SettingsUpdateWaiterList", Create<TSettingsUpdateWaiterList>},
    {CLSID_MsgItem, "MsgItem", CreateMsgItem},
    {CLSID_MsgItemsList, "MsgItemsList", Create<TMsgItemsList>},
    {CLSID_StringContainer, "StringContainer", Create<TStringContainer>},
    {CLSID_DataReceiverContainer, "DataReceiverContainer", Create<TDataReceiverContainer>},
    {CLSID_InstrumentModel, "InstrumentModel", Create<TInstrumentModel>},
    {CLSID_InstrumentContainer, "InstrumentContainer", Create<TInstrumentContainer>},
    {CLSID_Currency, "Currency", Create<TCurrency>},
    {CLSID_CurrencyList, "CurrencyList", Create<TCurrencyList>},
    {CLSID_CurrencyReferenceRatesModel, "CurrencyReferenceRatesModel",
     Create<TCurrencyReferenceRatesModel>},
    {CLSID_CurrencyReferenceRatesContainer, "CurrencyReferenceRatesContainer",
     Create<TCurrencyReferenceRatesContainer>},
    {CLSID_DealingRatesModel, "DealingRatesModel", Create<TDealingRatesModel>},
    {CLSID_OfferModel, "OfferModel", Create<TOfferModel>},
    {CLSID_DealingRatesContainer, "DealingRatesContainer", Create<TDealingRatesContainer>},
    {CLSID_OpenPositionModel, "OpenPositionModel", Create<TOpenPositionModel>},
    {CLSID_OpenPositionContainer, "OpenPositionContainer", Create<TOpenPositionContainer>},
    {CLSID_AccountModel, "AccountModel", Create<TAccountModel>},
    {CLSID_AccountContainer, "AccountContainer", Create<TAccountContainer>},
    {CLSID_AccountTRGroupContainer, "AccountTRGroupContainer", Create<TAccountTRGroupContainer>},
    {CLSID_OrderListModel, "OrderListModel", Create<TOrderListModel>},
    {CLSID_OrderListContainer, "OrderListContainer", Create<TOrderListContainer>},
    {CLSID_Core, "Core", Create<TCore>},
    {CLSID_ServerMsgContainer, "ServerMsgContainer", CreateServerMsgContainer},
};

}  // namespace

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  // All three pointers are checked before *out is cleared; after that, a failure leaves the caller
  // with null instead of an old value.
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  // The temporary ComPtr holds the factory during QueryInterface and then lets go, so the caller
  // is left with the reference placed in *out. An interface the factory does not have yields the
  // error of QueryInterface, not CLASS_E_CLASSNOTAVAILABLE.
  for (const ClassInfo& c : kClasses)
    if (c.clsid == *clsid)
      return ComPtr<IClassFactory>(new ClassFactory(c.create))->QueryInterface(*iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT DllRegisterServer() {
  // The address of a function in this library identifies the file it was loaded from, so the
  // registered path is right wherever the library is installed.
  std::string library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (library.empty()) return fail(E_FAIL, "Dravel", "cannot find the library's own path");
  std::vector<ClassEntry> entries;
  // This entry has no ProgID, as nothing is created from it; DravelLibraryFolder looks it up to
  // learn the library's path.
  ClassEntry typeLibrary;
  typeLibrary.clsid = kDravelTypeLibrary;
  typeLibrary.name = "Dravel type library 1.0";
  typeLibrary.library = library;
  entries.push_back(typeLibrary);
  for (const ClassInfo& c : kClasses) {
    ClassEntry e;
    e.clsid = c.clsid;
    e.name = std::string(c.name) + " Object";
    // The row "MsgItemsList" gives the ProgID Dravel.MsgItemsList.1 and the version-independent
    // form Dravel.MsgItemsList.
    e.progId = std::string("Dravel.") + c.name + ".1";
    e.versionIndependentProgId = std::string("Dravel.") + c.name;
    e.library = library;
    e.threadingModel = "Apartment";
    e.other["TypeLib"] = kDravelTypeLibrary.toString();
    entries.push_back(std::move(e));
  }
  return registerClasses(entries);
}

extern "C" HRESULT DllUnregisterServer() {
  // The identifiers must match those DllRegisterServer writes, the type library included, or
  // entries would stay behind in the registry file.
  std::vector<Guid> clsids{kDravelTypeLibrary};
  for (const ClassInfo& c : kClasses) clsids.push_back(c.clsid);
  return unregisterLibraryClasses(clsids);
}

// Pip sizes and pip rounding. The rounding by instrument identifier uses the process's instruments;
// C exports cannot share a name, so it is RoundToPipsById.
extern "C" double GetPipsSizeByAfterPoint(std::uint32_t afterPoint) {
  return PipSizeByAfterPoint(afterPoint);
}

extern "C" double RoundToPips(double value, IInstrumentModel* instrument) {
  std::int32_t afterPoint = 0;
  // A null instrument or a failed read gives 0, which a caller cannot tell from a value that
  // rounds to 0.
  if (!instrument || instrument->get_AfterPoint(&afterPoint) != S_OK) return 0;
  return RoundValueToPips(value, afterPoint);
}

extern "C" double RoundToPipsById(double value, std::int32_t instrumentId) {
  // The lock is held until AfterPoint has been read, because ById returns a bare pointer to an
  // object that the container owns.
  TDataGuard lk(DataLock());
  TInstrumentModel* instrument = MarketDataLocked().instruments->ById(instrumentId);
  return instrument ? RoundValueToPips(value, instrument->f.AfterPoint) : 0;
}

// Whether `order` is in `list` (by identity).
extern "C" bool ObjectInList(const TOrderList* list, IOrderListModel* order) {
  if (!list) return false;
  for (const auto& entry : *list)
    if (entry.get() == order) return true;
  return false;
}

// The comparisons for IMsgItemsList::Sort: by Date ascending and descending.
extern "C" std::int32_t mlSORTask(IMsgItem* a, IMsgItem* b) {
  // The function is exported so that a host can fetch its address by name and hand it to Sort.
  return CompareByDate(a, b);
}

extern "C" std::int32_t mlSORTdesk(IMsgItem* a, IMsgItem* b) {
  return CompareByDateDescending(a, b);
}
