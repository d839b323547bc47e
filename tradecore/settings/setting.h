// TSetting: one setting of the trading server (name, type, system identifier, value and the value
// before the last change), with number readings that accept "," and "." as decimal separator.
// Its members may be used from any thread.
#pragma once

#include <pugixml.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tradecore/settings/settings_interfaces.h"

namespace dravel {

// The 32-bit integer of a text (blanks around it, sign, decimal or $hex), or nothing.
std::optional<std::int32_t> SettingInt(std::string_view text);
// The number of a text with "," or "." as decimal separator, or nothing.
std::optional<double> SettingFloat(std::string_view text);
// Grows with every change of any setting of the process (a setting added, changed or removed), so
// readers may keep what they derived from the settings until it moves.
std::uint64_t SettingsVersion();
void BumpSettingsVersion();

class TSetting final : public platform::com::Object<ISetting> {
 public:
  struct TFields {
    std::string name, type, systemId, value, prevValue;
  };

  HRESULT get_SName(ComString* value) override;
  HRESULT put_SName(const ComString& value) override;
  HRESULT get_SType(ComString* value) override;
  HRESULT put_SType(const ComString& value) override;
  HRESULT get_SSystem_Id(ComString* value) override;
  HRESULT put_SSystem_Id(const ComString& value) override;
  HRESULT get_SValue(ComString* value) override;
  HRESULT put_SValue(const ComString& value) override;
  HRESULT get_SPrevValue(ComString* value) override;
  HRESULT put_SPrevValue(const ComString& value) override;
  HRESULT AsString(ComString* res) override;
  HRESULT OpenFromXML(IUnknown* rootNode) override;
  HRESULT AsInteger(std::int32_t* res) override;
  HRESULT GetDefFloat(double defaultValue, double* res) override;
  HRESULT GetDefInt(std::int32_t defaultValue, std::int32_t* res) override;
  HRESULT GetDefPrevInt(std::int32_t defaultValue, std::int32_t* res) override;

  // Takes the attributes name, type, system_id and value (also as the previous value) that a
  // "setting" element has; other elements change nothing.
  void Load(pugi::xml_node node);
  TFields Fields() const;
  // The change a server message makes: the previous value takes the old one.
  void ChangeValue(const std::string& value);

 private:
  HRESULT Get(std::string TFields::*field, ComString* value) const;
  HRESULT Put(std::string TFields::*field, const ComString& value);

  mutable std::mutex mutex_;
  TFields fields_;
};

// The document element behind a node object (a platform::xml::IXmlNode), or an empty node.
pugi::xml_node NodeOf(IUnknown* node);

}  // namespace dravel
