// TSettingsContainer: the trading server's settings in the order received, with lookups that
// fall back through the setting types, changes from the server's message stream that raise
// OnSettingsChange and tell the update waiters, and the waiter list itself. Safe to use from the
// poll thread and client threads at once; events and waiters are called outside its lock.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tradecore/settings/setting.h"

namespace dravel {

class TSettingsUpdateWaiterList final : public platform::com::Object<ISettingsUpdateWaiterList> {
 public:
  HRESULT Add(ISettingsUpdateWaiter* waiter, const ComString& settingName) override;
  HRESULT Remove(ISettingsUpdateWaiter* waiter) override;
  HRESULT SendForAll(const ComString& updatedName) override;

 private:
  std::mutex mutex_;
  std::vector<std::pair<ComPtr<ISettingsUpdateWaiter>, std::string>> entries_;
};

// A waiter with no behaviour of its own (the registered class SettingsUpdateWaiter).
class TSettingsUpdateWaiter final : public platform::com::Object<ISettingsUpdateWaiter> {
 public:
  HRESULT SettingWillBeUpdated(const ComString&) override { return platform::com::S_OK; }
};

class TSettingsContainer final : public platform::com::Object<ISettingsContainer> {
 public:
  // Makes itself the process-wide container (the one made last wins).
  TSettingsContainer();
  // The process-wide container, or null before the first one was made.
  static ComPtr<TSettingsContainer> Current();

  HRESULT get_SettingsUpdateWaiterList(ComPtr<ISettingsUpdateWaiterList>* value) override;
  HRESULT AddNewSetting(IUnknown* rootNode, ComPtr<ISetting>* res) override;
  HRESULT OpenFromXML(IUnknown* rootNode) override;
  HRESULT ClearAll() override;
  HRESULT GetByName(const ComString& name, ComPtr<ISetting>* res) override;
  HRESULT GetByNameSystem(const ComString& name, const ComString& systemId,
                          ComPtr<ISetting>* res) override;
  HRESULT GetByNameType(const ComString& name, const ComString& type,
                        ComPtr<ISetting>* res) override;
  HRESULT GetByNameSystemType(const ComString& name, const ComString& systemId,
                              const ComString& type, ComPtr<ISetting>* res) override;
  HRESULT GetAvailibleInt(const ComString& name, const ComString& systemId,
                          std::int32_t defaultInt, std::int32_t* res) override;
  HRESULT GetAvailibleString(const ComString& name, const ComString& systemId,
                             const ComString& defaultStr, ComString* res) override;
  HRESULT GetAvailiblePrevInt(const ComString& name, const ComString& systemId,
                              std::int32_t defaultInt, std::int32_t* res) override;
  HRESULT ProcessServerMsg(IUnknown* rootNode) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;
  HRESULT get_Count(std::int32_t* value) override;

  // The same for callers inside the library, on parsed nodes.
  ComPtr<TSetting> Add(pugi::xml_node node);
  void Open(pugi::xml_node root);
  void Process(pugi::xml_node element);

 private:
  // The last setting whose given fields (null: any) match exactly.
  ComPtr<TSetting> Find(const std::string& name, const std::string* systemId,
                        const std::string* type) const;
  ComPtr<TSetting> ByName(const std::string& name);
  std::int32_t AvailibleInt(const std::string& name, const std::string& systemId,
                            std::int32_t defaultInt, bool previous) const;

  mutable std::mutex mutex_;
  std::vector<ComPtr<TSetting>> settings_;
  ComPtr<IDispatch> events_;
  ComPtr<TSettingsUpdateWaiterList> waiters_;
};

}  // namespace dravel
