// The settings container and its update waiters (see settings_container.h).
#include "tradecore/settings/settings_container.h"

#include "tradecore/settings/guarded.h"

namespace dravel {

using platform::com::E_INVALIDARG;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {
// Keeps settings in a list and applies server messages to them. Loading appends without looking
// for duplicates, and lookups scan from the end, so the last match wins. A message that changes a
// value raises the event, stores the value and then tells the waiters, in that order and without
// the container's lock. That lock guards the list and the event sink, while each setting and the
// waiter list have locks of their own.
std::mutex currentMutex;
ComPtr<TSettingsContainer> current;  // keeps the last made container alive for its readers
}  // namespace

HRESULT TSettingsUpdateWaiterList::Add(ISettingsUpdateWaiter* waiter, const ComString& name) {
  if (!waiter) return E_POINTER;
  std::lock_guard lk(mutex_);
  // Duplicates are kept: a waiter added twice for one name is called twice for each update of it.
  entries_.emplace_back(ComPtr<ISettingsUpdateWaiter>(waiter), name.str());
  return S_OK;
}

HRESULT TSettingsUpdateWaiterList::Remove(ISettingsUpdateWaiter* waiter) {
  std::lock_guard lk(mutex_);
  // Drops the waiter's entries for all names at once; a waiter that was never added still gives
  // S_OK.
  std::erase_if(entries_, [&](const auto& e) { return e.first.get() == waiter; });
  return S_OK;
}

HRESULT TSettingsUpdateWaiterList::SendForAll(const ComString& updatedName) {
  // The matching waiters are copied under the lock and called after it is released, so a waiter
  // may call Add or Remove from its callback without deadlock. One removed in the meantime can
  // still get this call.
  std::vector<ComPtr<ISettingsUpdateWaiter>> told;
  {
    std::lock_guard lk(mutex_);
    for (const auto& [waiter, name] : entries_)
      if (name == updatedName.str()) told.push_back(waiter);
  }
  for (const auto& waiter : told) waiter->SettingWillBeUpdated(updatedName);  // in order added
  return S_OK;
}

TSettingsContainer::TSettingsContainer() : waiters_(platform::com::make<TSettingsUpdateWaiterList>()) {
  std::lock_guard lk(currentMutex);
  current = ComPtr<TSettingsContainer>(this);
  BumpSettingsVersion();
}

ComPtr<TSettingsContainer> TSettingsContainer::Current() {
  std::lock_guard lk(currentMutex);
  // The copy is made under the lock, so the caller's pointer stays valid even if another container
  // takes over right after.
  return current;
}

HRESULT TSettingsContainer::get_SettingsUpdateWaiterList(ComPtr<ISettingsUpdateWaiterList>* value) {
  if (!value) return E_POINTER;
  *value = waiters_;
  return S_OK;
}

ComPtr<TSetting> TSettingsContainer::Add(pugi::xml_node node) {
  auto setting = platform::com::make<TSetting>();
  setting->Load(node);
  std::lock_guard lk(mutex_);
  settings_.push_back(setting);
  BumpSettingsVersion();
  return setting;
}

HRESULT TSettingsContainer::AddNewSetting(IUnknown* rootNode, ComPtr<ISetting>* res) {
  pugi::xml_node node = NodeOf(rootNode);
  if (!node) return E_INVALIDARG;
  ComPtr<TSetting> setting = Add(node);
  // The result pointer is optional here, unlike in the lookups, which return E_POINTER for null.
  if (res) *res = setting;
  return S_OK;
}

void TSettingsContainer::Open(pugi::xml_node root) {
  if (std::string_view(root.name()) != "settings") return;
  // Appends to what is already there; a caller that wants to replace the settings has to call
  // ClearAll first.
  for (pugi::xml_node child : root.children("setting")) Add(child);
}

HRESULT TSettingsContainer::OpenFromXML(IUnknown* rootNode) {
  pugi::xml_node node = NodeOf(rootNode);
  if (!node) return E_INVALIDARG;
  Open(node);
  return S_OK;
}

HRESULT TSettingsContainer::ClearAll() {
  std::lock_guard lk(mutex_);
  settings_.clear();
  BumpSettingsVersion();
  return S_OK;
}

ComPtr<TSetting> TSettingsContainer::Find(const std::string& name, const std::string* systemId,
                                          const std::string* type) const {
  std::lock_guard lk(mutex_);
  for (auto it = settings_.rbegin(); it != settings_.rend(); ++it) {
    // Fields() takes the setting's lock while mutex_ is held. The order is container first, then
    // setting; taking them the other way round could deadlock.
    TSetting::TFields f = (*it)->Fields();
    if (f.name == name && (!systemId || f.systemId == *systemId) && (!type || f.type == *type))
      return *it;
  }
  return nullptr;
}

ComPtr<TSetting> TSettingsContainer::ByName(const std::string& name) {
  std::lock_guard lk(mutex_);
  for (auto it = settings_.rbegin(); it != settings_.rend(); ++it)
    if ((*it)->Fields().name == name) return *it;
  // Never empty: an unknown name gets a new empty setting of that name.
  auto setting = platform::com::make<TSetting>();
  setting->put_SName(name);  // bumps the settings version
  settings_.push_back(setting);
  return setting;
}

HRESULT TSettingsContainer::GetByName(const ComString& name, ComPtr<ISetting>* res) {
  if (!res) return E_POINTER;
  *res = ByName(name.str());
  return S_OK;
}

HRESULT TSettingsContainer::GetByNameSystem(const ComString& name, const ComString& systemId,
                                            ComPtr<ISetting>* res) {
  if (!res) return E_POINTER;
  *res = Find(name.str(), &systemId.str(), nullptr);
  return S_OK;
}

HRESULT TSettingsContainer::GetByNameType(const ComString& name, const ComString& type,
                                          ComPtr<ISetting>* res) {
  if (!res) return E_POINTER;
  *res = Find(name.str(), nullptr, &type.str());
  return S_OK;
}

HRESULT TSettingsContainer::GetByNameSystemType(const ComString& name, const ComString& systemId,
                                                const ComString& type, ComPtr<ISetting>* res) {
  if (!res) return E_POINTER;
  *res = Find(name.str(), &systemId.str(), &type.str());
  return S_OK;
}

std::int32_t TSettingsContainer::AvailibleInt(const std::string& name, const std::string& systemId,
                                              std::int32_t defaultInt, bool previous) const {
  static const std::string kExact = "0", kDefaulted = "1";
  auto read = [&](const TSetting::TFields& f) { return previous ? f.prevValue : f.value; };
  // A type "0" setting ends the search even if its text is no integer: "abc" gives defaultInt, and
  // type "1" is not tried.
  if (ComPtr<TSetting> s = Find(name, &systemId, &kExact))
    return SettingInt(read(s->Fields())).value_or(defaultInt);
  std::int32_t res = defaultInt;
  ComPtr<TSetting> s = Find(name, &systemId, &kDefaulted);
  // The last resort ignores system and type. For an unknown name ByName adds an empty setting, so
  // this const lookup can make the list grow, hence the const_cast.
  if (!s) s = const_cast<TSettingsContainer*>(this)->ByName(name);
  if (previous) s->GetDefPrevInt(defaultInt, &res);
  else s->GetDefInt(defaultInt, &res);
  return res;
}

HRESULT TSettingsContainer::GetAvailibleInt(const ComString& name, const ComString& systemId,
                                            std::int32_t defaultInt, std::int32_t* res) {
  if (!res) return E_POINTER;
  *res = AvailibleInt(name.str(), systemId.str(), defaultInt, false);
  return S_OK;
}

HRESULT TSettingsContainer::GetAvailiblePrevInt(const ComString& name, const ComString& systemId,
                                                std::int32_t defaultInt, std::int32_t* res) {
  if (!res) return E_POINTER;
  *res = AvailibleInt(name.str(), systemId.str(), defaultInt, true);
  return S_OK;
}

HRESULT TSettingsContainer::GetAvailibleString(const ComString& name, const ComString& systemId,
                                               const ComString& defaultStr, ComString* res) {
  if (!res) return E_POINTER;
  static const std::string kExact = "0", kDefaulted = "1";
  ComPtr<TSetting> s = Find(name.str(), &systemId.str(), &kExact);
  // Unlike the integer lookup, this one stops after type "1": it neither searches by name alone
  // nor adds a setting. A setting found with an empty value gives that empty text, not defaultStr.
  if (!s) s = Find(name.str(), &systemId.str(), &kDefaulted);
  *res = s ? ComString(s->Fields().value) : defaultStr;
  return S_OK;
}

void TSettingsContainer::Process(pugi::xml_node element) {
  if (std::string_view(element.name()) != "setting" ||
      std::string_view(element.attribute("act").value()) != "U")
    return;
  std::string name = element.attribute("name").value();
  // A missing attribute reads as empty text, so a message without system_id matches just the
  // settings whose system identifier is empty.
  std::string systemId = element.attribute("system_id").value();
  std::string type = element.attribute("type").value();
  std::string value = element.attribute("value").value();
  ComPtr<TSetting> s = Find(name, &systemId, &type);
  if (!s) {
    Add(element);
    return;
  }
  std::string old = s->Fields().value;
  // A repeated value must stop here; going on would overwrite the previous value with the current
  // one and raise an event for no change.
  if (old == value) return;
  // The sink is copied under the lock and called outside it, so it may call back into the
  // container, and a concurrent put_Events cannot release it in mid-call.
  ComPtr<IDispatch> sink;
  {
    std::lock_guard lk(mutex_);
    sink = events_;
  }
  if (sink) {
    Variant args[] = {Variant(name), Variant(old), Variant(value)};
    sink->Invoke(kOnSettingsChange, platform::com::InvokeKind::kMethod, args, nullptr);
  }
  // Comes after the event and before the waiters: a sink that reads the setting during the event
  // still finds the old value, while the waiters find the new one.
  s->ChangeValue(value);
  waiters_->SendForAll(name);
}

HRESULT TSettingsContainer::ProcessServerMsg(IUnknown* rootNode) {
  pugi::xml_node node = NodeOf(rootNode);
  if (!node) return E_INVALIDARG;
  Process(node);
  return S_OK;
}

HRESULT TSettingsContainer::get_Events(ComPtr<IDispatch>* value) {
  return ReadGuarded(mutex_, events_, value);
}

HRESULT TSettingsContainer::put_Events(IDispatch* sink) {
  return WriteGuarded(mutex_, events_, ComPtr<IDispatch>(sink));
}

HRESULT TSettingsContainer::get_Count(std::int32_t* value) {
  if (!value) return E_POINTER;
  std::lock_guard lk(mutex_);
  *value = static_cast<std::int32_t>(settings_.size());
  return S_OK;
}

}  // namespace dravel
