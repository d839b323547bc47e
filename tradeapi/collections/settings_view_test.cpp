// The settings view over a real settings container: the two rate settings and the per-account
// hedging rule, logged in and out.
#include "tradeapi/collections/settings_view.h"

#include <gtest/gtest.h>

#include "platform/xml/xml_node.h"
#include "tradecore/settings/settings_container.h"

namespace kestrix {
namespace {

using namespace platform::com;

struct SettingsView : ::testing::Test {
  void SetUp() override {
    std::string error;
    ComPtr<platform::xml::IXmlNode> node = platform::xml::ParseXml(R"(<settings>
        <setting name="LIMIT_RATE_FROM_MARKET" type="0" system_id="" value="7" />
        <setting name="ACCOUNT_HEDGING" type="1" system_id="" value="0" />
        <setting name="ACCOUNT_HEDGING" type="1" system_id="100" value="0" />
        <setting name="ACCOUNT_HEDGING" type="1" system_id="101" value="1" />
        <setting name="ACCOUNT_HEDGING" type="1" system_id="103" value="2" />
      </settings>)", &error);
    ASSERT_TRUE(node) << error;
    ASSERT_EQ(settings->OpenFromXML(static_cast<IUnknown*>(node.get())), S_OK);
    view = make<TSettingsView>(dravel::ComPtr<dravel::ISettingsContainer>(settings.get()),
                               TSettingsView::TLinks{[this] { return loggedIn; }, [](const Variant& v) {
                                 // Accounts 100..103 by number or by index 0..3.
                                 std::int32_t i = -1;
                                 if (v.get<std::int32_t>()) v.toInt32(&i);
                                 else {
                                   ComString s;
                                   v.toString(&s);
                                   i = std::atoi(s.str().c_str()) - 100;
                                 }
                                 return i >= 0 && i <= 3 ? std::optional(std::to_string(100 + i))
                                                         : std::nullopt;
                               }});
  }
  Variant Call(DispId id, std::vector<Variant> args = {}) {
    Variant r;
    EXPECT_EQ(view->Invoke(id, InvokeKind::kMethod, Args(args.data(), args.size()), &r), S_OK) << id;
    return r;
  }
  bool loggedIn = true;
  ComPtr<dravel::TSettingsContainer> settings = make<dravel::TSettingsContainer>();
  ComPtr<TSettingsView> view;
};

TEST_F(SettingsView, RateSettingsAreTheirIntegerValueAndZeroWhenMissingOrLoggedOut) {
  std::int32_t v = -1;
  Call(1).toInt32(&v);
  EXPECT_EQ(v, 7);
  Call(2).toInt32(&v);
  EXPECT_EQ(v, 0) << "no STOP_RATE_FROM_MARKET setting";
  DispId id = 0;
  ASSERT_EQ(view->GetIDsOfNames("StopRateFromMarket", &id), S_OK);
  EXPECT_EQ(id, 2);
  loggedIn = false;
  Call(1).toInt32(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(SettingsView, HedgingFollowsTheAccountsOwnSettingOnly) {
  struct Case {
    Variant account;
    bool expected;
    const char* why;
  } cases[] = {
      {Variant("100"), false, "its own setting is 0"},
      {Variant("101"), true, "its own setting is 1"},
      {Variant(std::int32_t{1}), true, "index 1 is account 101"},
      {Variant("102"), true, "no setting of its own; the one without account does not count"},
      {Variant("103"), false, "only 1 enables"},
      {Variant("999"), false, "unknown account"},
  };
  for (const Case& c : cases) {
    bool enabled = !c.expected;
    Call(5, {c.account}).toBool(&enabled);
    EXPECT_EQ(enabled, c.expected) << c.why;
  }
  loggedIn = false;
  EXPECT_FALSE(view->HedgingEnabled(Variant("101"))) << "logged out";
  std::vector<Variant> none;
  EXPECT_NE(view->Invoke(5, InvokeKind::kMethod, Args(none.data(), 0), nullptr), S_OK);
}

}  // namespace
}  // namespace kestrix
