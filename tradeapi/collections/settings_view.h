// The settings view of the trading API (ISettings): a few of the server's settings read from
// Dravel's settings container, as the API object's second face.
//
// ISettings: LimitRateFromMarket 1 and StopRateFromMarket 2 (the integer value of the setting of
// that name, 0 when nobody is logged in or the setting is missing), HedgingEnabled(Account) 5.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/com/dispatch.h"
#include "tradecore/settings/settings_interfaces.h"

namespace kestrix {

class TSettingsView final : public platform::com::Object<platform::com::IDispatch> {
 public:
  struct TLinks {
    std::function<bool()> loggedIn;
    // The account number (`ID`) of an account argument (index, number or account object), or
    // nothing when no account matches.
    std::function<std::optional<std::string>(const platform::com::Variant&)> accountId;
  };
  TSettingsView(dravel::ComPtr<dravel::ISettingsContainer> settings, TLinks links);

  platform::com::HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                                platform::com::Variant* result) override;

  std::int32_t LimitRateFromMarket() { return Integer("LIMIT_RATE_FROM_MARKET"); }
  std::int32_t StopRateFromMarket() { return Integer("STOP_RATE_FROM_MARKET"); }
  // False while logged out and for an unknown account; else the account's own "ACCOUNT_HEDGING"
  // setting is 1, or true when the account has none.
  bool HedgingEnabled(const platform::com::Variant& account);

 private:
  std::int32_t Integer(const char* name);

  dravel::ComPtr<dravel::ISettingsContainer> settings_;
  TLinks links_;
  platform::com::DispatchTable table_;
};

}  // namespace kestrix
