// The accounts: TAccountModel (balance, sums of its positions, equity, usable margin, hedging
// rights, margin-call rates), TAccountContainer and the per-account table of default amount and
// group (TAccountTRGroupContainer). Fields are guarded by DataLock(); display texts are made when
// first read after a recalculation.
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/market/lookup_index.h"
#include "tradecore/market/model_members.h"

namespace dravel {

class TAccountModel final : public platform::com::Object<IAccountModel> {
 public:
  struct TFields {
    DRAVEL_FIELDS_STRUCT(DRAVEL_ACCOUNT_FIELDS)
  };
  TFields f;

  TAccountModel();
  DRAVEL_FIELDS_IMPLEMENT(DRAVEL_ACCOUNT_FIELDS)
  HRESULT Assign_(IAccountModel* account) override;
  HRESULT OpenFromXML(IUnknown* node) override;
  HRESULT SaveGroupTrToServer() override { return platform::com::S_OK; }
  HRESULT SaveGroupTrLocal() override;
  HRESULT GetMCRate(std::int32_t instrumentId, ComString* value) override;
  HRESULT MCRateAvailible(std::int32_t instrumentId, bool* value) override;
  HRESULT ClearState() override;
  HRESULT get_Id(ComString* value) override;
  HRESULT get_Owner(ComString* value) override;
  HRESULT get_OwnerId(ComString* value) override;
  HRESULT get_UsedMargin(double* value) override;
  HRESULT get_UsableMargin(double* value) override;
  HRESULT get_NetPL(double* value) override;
  HRESULT get_DefaultAmount(double* value) override;
  HRESULT get_Group(std::int32_t* value) override;
  HRESULT get_Currency(ComString* value) override;
  HRESULT get_Trader(ComString* value) override;
  HRESULT get_Premium(double* value) override;
  HRESULT get_Balance(double* value) override;
  HRESULT get_Commision(double* value) override;
  HRESULT get_Equity(double* value) override;
  HRESULT get_OpenTrade(double* value) override;

  // Under the data lock: an "account" element; false with *error on a missing attribute.
  bool Open(pugi::xml_node account, std::string* error);
  // Sums of the positions start again (ReCalculate step 1).
  void StartSums();
  // Equity, usable margin and the rights from the settings (after the sums).
  void FinishSums();
  std::string MCRate(std::int32_t instrumentId) const;
  bool HasPositionIn(std::int32_t instrumentId) const;
  void FormatTexts();

  // Settings of this account, read again when a setting changed.
  struct TRules {
    std::uint64_t version = 0;
    bool usableMarginOfLess = false;  // "ACCOUNT_USABLE_MARGIN_CALC" not 0
    std::int32_t plConversion = 0;    // "ACCOUNT_PL_CONVERSION_RATE"
    bool hedging = true, closeAny = true;
  };
  const TRules& Rules();

 private:
  void OnFieldPut();
  void BeforeFieldGet();
  TRules rules_;
  bool textsStale_ = false;
};

class TAccountTRGroupContainer final : public platform::com::Object<IAccountTRGroupContainer> {
 public:
  TAccountTRGroupContainer();
  HRESULT GetTRForAccId(const ComString& accId, ComString* value) override;
  HRESULT SetTRGroupForAccId(const ComString& accId, const ComString& tr,
                             const ComString& group) override;
  // Under the data lock.
  std::string TRFor(const std::string& accId);
  void Set(const std::string& accId, const std::string& tr, const std::string& group);

 private:
  pugi::xml_document document_;
};

class TAccountContainer final : public platform::com::Object<IAccountContainer> {
 public:
  HRESULT get_Ready(bool* value) override;
  HRESULT put_Ready(bool value) override;
  HRESULT get_Error(bool* value) override;
  HRESULT put_Error(bool value) override;
  HRESULT get_AcountCount(std::int32_t* value) override;
  HRESULT get_SelectedAccount(ComPtr<IAccountModel>* value) override;
  HRESULT put_SelectedAccount(IAccountModel* value) override;
  HRESULT get_Accounts(std::int32_t index, ComPtr<IAccountModel>* value) override;
  HRESULT get_xmlDocument(ComPtr<IUnknown>* value) override;
  HRESULT GetAccountByID(const ComString& id, ComPtr<IAccountModel>* value) override;
  HRESULT IsExists(IAccountModel* account, bool* value) override;
  HRESULT ClearAll() override;
  HRESULT RefreshList() override { return platform::com::S_OK; }
  HRESULT ReCalculate() override;
  HRESULT AfterRefresh() override;
  HRESULT AfterChangeCheckState() override { return platform::com::S_OK; }
  HRESULT OpenFromXML(IUnknown* rootNode) override;
  HRESULT MakeNewAccountFromNode(IUnknown* rootNode, ComPtr<IAccountModel>* value) override;
  HRESULT SaveSelectedGroupTrToServer() override { return platform::com::S_OK; }
  HRESULT SaveAllGroupTrToServer() override { return platform::com::S_OK; }
  HRESULT AccountCountWithMCRate(std::int32_t instrumentId, std::int32_t* value) override;
  HRESULT get_Events(ComPtr<IDispatch>* value) override;
  HRESULT put_Events(IDispatch* sink) override;
  HRESULT GetAccountByN(const ComString& n, ComPtr<IAccountModel>* res) override;

  // The in-process change notification, called (outside the data lock) after a load and by
  // AfterRefresh.
  void SetChangeNotification(std::function<void(TAccountContainer*)> notify);
  void NotifyChange();

  // Under the data lock; null when nothing matches.
  TAccountModel* ById(std::string_view id) const;
  TAccountModel* ByN(std::string_view n) const;
  // The "accounts" element; the caller then calls NotifyChange outside the lock.
  void Load(pugi::xml_node accounts, std::vector<std::string>* log);
  ComPtr<TAccountModel> MakeFromNode(pugi::xml_node account, std::vector<std::string>* log);
  // Balances, sums of the positions, equity and usable margin of every account.
  void Recalculate();

  std::vector<ComPtr<TAccountModel>> items;
  ComPtr<TAccountModel> selected;
  bool ready = false, error = false;
  ComPtr<IDispatch> events;
  ComPtr<IUnknown> document;  // the last "accounts" element loaded

 private:
  TChangeNotification<TAccountContainer> notify_;
  TLookupIndex<TAccountModel> byId_, byN_;
};

}  // namespace dravel
