// The settings view (see settings_view.h).
#include "tradeapi/collections/settings_view.h"

#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

using namespace platform::com;

// Fills the table with handlers that call the public methods, so dispatch clients and C++ callers
// get the same answers. The links are kept and asked at each call, so a login or logout shows at
// the next read.
TSettingsView::TSettingsView(dravel::ComPtr<dravel::ISettingsContainer> settings, TLinks links)
    : settings_(std::move(settings)), links_(std::move(links)) {
  table_.add({1, "LimitRateFromMarket", [this](Args, Variant* r) { return Answer(r, Variant(LimitRateFromMarket())); },
              0, true});
  table_.add({2, "StopRateFromMarket", [this](Args, Variant* r) { return Answer(r, Variant(StopRateFromMarket())); },
              0, true});
  table_.add({5, "HedgingEnabled", [this](Args a, Variant* r) {
                if (a.size() != 1) return DISP_E_BADPARAMCOUNT;
                return Answer(r, Variant(HedgingEnabled(a[0])));
              }, 1});
}

HRESULT TSettingsView::GetIDsOfNames(const std::string& name, DispId* id) { return table_.find(name, id); }

HRESULT TSettingsView::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

// An empty loggedIn link counts as logged out and is tested before it is called. A result of 0 can
// mean logged out, missing, unreadable or a real 0.
std::int32_t TSettingsView::Integer(const char* name) {
  if (!settings_ || !links_.loggedIn || !links_.loggedIn()) return 0;
  ComPtr<dravel::ISetting> setting;
  settings_->GetByName(ComString(name), &setting);
  std::int32_t value = 0;
  if (setting && failed(setting->AsInteger(&value))) value = 0;
  return value;
}

bool TSettingsView::HedgingEnabled(const Variant& account) {
  if (!settings_ || !links_.loggedIn || !links_.loggedIn() || !links_.accountId) return false;
  const std::optional<std::string> id = links_.accountId(account);
  if (!id) return false;
  ComPtr<dravel::ISetting> setting;
  settings_->GetByNameSystem(ComString("ACCOUNT_HEDGING"), ComString(*id), &setting);
  if (!setting) return true;
  std::int32_t value = 0;
  // A setting that exists must read as exactly 1: 0, 2 or an unreadable value gives false, while a
  // missing one has already given true above.
  return succeeded(setting->AsInteger(&value)) && value == 1;
}

}  // namespace kestrix
