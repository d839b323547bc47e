// One setting of the trading server (see setting.h).
#include "tradecore/settings/setting.h"

#include <atomic>

#include "platform/locale/float_text.h"
#include "platform/xml/xml_node.h"

namespace dravel {

// Holds one setting's text fields under a mutex and parses numbers from them on each request, so
// no parsed number is stored that could go stale. Load, ChangeValue and the put methods write the
// fields; the number readings take a copy through Fields() and parse it after the lock is
// released. Text that does not parse is not an error: the caller gets S_OK with zero or its own
// default. SettingInt parses into 64 bits first, so that "2147483648" is turned down by the range
// check instead of wrapping.
std::optional<std::int32_t> SettingInt(std::string_view text) {
  std::optional<long long> v = platform::TryStrToInt64(text);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<double> SettingFloat(std::string_view text) {
  // Made once: a locale holds texts, and numbers are read on every recalculation.
  static const platform::TLocaleSettings dot;
  static const platform::TLocaleSettings comma = [] {
    platform::TLocaleSettings l;
    l.decimalSeparator = ',';
    l.thousandSeparator = '.';
    return l;
  }();
  if (auto v = platform::TryStrToFloat(text, dot)) return v;
  return platform::TryStrToFloat(text, comma);
}

namespace {
std::atomic<std::uint64_t> settingsVersion{1};
}

std::uint64_t SettingsVersion() {
  return settingsVersion.load(std::memory_order_acquire);
}

void BumpSettingsVersion() {
  settingsVersion.fetch_add(1, std::memory_order_acq_rel);
}

pugi::xml_node NodeOf(IUnknown* node) {
  if (!node) return {};
  auto xml = ComPtr<IUnknown>(node).query<platform::xml::IXmlNode>();
  return xml ? xml->Node() : pugi::xml_node();
}

HRESULT TSetting::Get(std::string TFields::*field, ComString* value) const {
  if (!value) return platform::com::E_POINTER;
  std::lock_guard lk(mutex_);
  *value = ComString(fields_.*field);
  return platform::com::S_OK;
}

HRESULT TSetting::Put(std::string TFields::*field, const ComString& value) {
  {
    std::lock_guard lk(mutex_);
    fields_.*field = value.str();
  }
  BumpSettingsVersion();
  return platform::com::S_OK;
}

HRESULT TSetting::get_SName(ComString* v) { return Get(&TFields::name, v); }
HRESULT TSetting::put_SName(const ComString& v) { return Put(&TFields::name, v); }
HRESULT TSetting::get_SType(ComString* v) { return Get(&TFields::type, v); }
HRESULT TSetting::put_SType(const ComString& v) { return Put(&TFields::type, v); }
HRESULT TSetting::get_SSystem_Id(ComString* v) { return Get(&TFields::systemId, v); }
HRESULT TSetting::put_SSystem_Id(const ComString& v) { return Put(&TFields::systemId, v); }
HRESULT TSetting::get_SValue(ComString* v) { return Get(&TFields::value, v); }
HRESULT TSetting::put_SValue(const ComString& v) { return Put(&TFields::value, v); }
HRESULT TSetting::get_SPrevValue(ComString* v) { return Get(&TFields::prevValue, v); }
HRESULT TSetting::put_SPrevValue(const ComString& v) { return Put(&TFields::prevValue, v); }
HRESULT TSetting::AsString(ComString* res) { return Get(&TFields::value, res); }

HRESULT TSetting::OpenFromXML(IUnknown* rootNode) {
  pugi::xml_node node = NodeOf(rootNode);
  // A missing node is an error, but an element that is not a "setting" is ignored by Load and
  // still gives S_OK.
  if (!node) return platform::com::E_INVALIDARG;
  Load(node);
  return platform::com::S_OK;
}

HRESULT TSetting::AsInteger(std::int32_t* res) {
  if (!res) return platform::com::E_POINTER;
  *res = SettingInt(Fields().value).value_or(0);
  return platform::com::S_OK;
}

HRESULT TSetting::GetDefFloat(double defaultValue, double* res) {
  if (!res) return platform::com::E_POINTER;
  *res = SettingFloat(Fields().value).value_or(defaultValue);
  return platform::com::S_OK;
}

HRESULT TSetting::GetDefInt(std::int32_t defaultValue, std::int32_t* res) {
  if (!res) return platform::com::E_POINTER;
  *res = SettingInt(Fields().value).value_or(defaultValue);
  return platform::com::S_OK;
}

HRESULT TSetting::GetDefPrevInt(std::int32_t defaultValue, std::int32_t* res) {
  if (!res) return platform::com::E_POINTER;
  // One copy keeps both fields from the same moment. An empty value gives the default even if the
  // previous one is "5".
  TFields f = Fields();
  *res = f.value.empty() ? defaultValue : SettingInt(f.prevValue).value_or(defaultValue);
  return platform::com::S_OK;
}

void TSetting::Load(pugi::xml_node node) {
  if (std::string_view(node.name()) != "setting") return;
  std::lock_guard lk(mutex_);
  if (auto a = node.attribute("name")) fields_.name = a.value();
  if (auto a = node.attribute("type")) fields_.type = a.value();
  if (auto a = node.attribute("system_id")) fields_.systemId = a.value();
  if (auto a = node.attribute("value")) fields_.value = fields_.prevValue = a.value();
  BumpSettingsVersion();
}

TSetting::TFields TSetting::Fields() const {
  std::lock_guard lk(mutex_);
  return fields_;
}

void TSetting::ChangeValue(const std::string& value) {
  std::lock_guard lk(mutex_);
  fields_.prevValue = fields_.value;
  fields_.value = value;
  BumpSettingsVersion();
}

}  // namespace dravel
