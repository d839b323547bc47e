// Settings files of the web feeds: paths that stay in their folder, missing keys, round trip.
#include "adapters/web/web_settings.h"

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

namespace qavix {
namespace {

// Checks the settings files of the web feeds from path building through loading to saving. Names
// that could leave the settings folder must give no path, a missing file must read as rules of
// "0", and a saved file must read back unchanged. The interval list parser is tested on its own
// strings.
TEST(WebSettings, PathsStayInTheirFolder) {
  EXPECT_EQ(WebSettingsPath("/h", "EUR USD", false), "/h/web/settings/EUR USD.ini");
  EXPECT_EQ(WebSettingsPath("/h", "DAX.DE", true), "/h/web/settingsEoD/DAX.DE.ini");
  for (const char* bad : {"", ".", "..", "../global", "a/b", "a\\b"})
    EXPECT_FALSE(WebSettingsPath("/h", bad, false)) << bad;
  // The explicit length 3 keeps the embedded NUL in the view; a plain C string would end after "a"
  // and pass as a valid name.
  EXPECT_FALSE(WebSettingsPath("/h", std::string_view("a\0b", 3), false));
}

TEST(WebSettings, MissingKeysReadAsZeroAndSavedFilesReadBack) {
  testing_support::TempDir dir("websettings");
  // Starts as true so that the check below proves the load cleared it.
  bool exists = true;
  TWebSettings none = LoadWebSettings(dir / "web/settings/X.ini", false, &exists);
  EXPECT_FALSE(exists);
  EXPECT_EQ(none.Rules.size(), kRealTimeRuleKeys.size());
  EXPECT_EQ(none.Rules.at("A_VU"), "0");

  TWebSettings s;
  s.URL = "http://127.0.0.1/x?a=1&b=2";
  s.Interval = 3;
  // Each key gets its own text around the four-sign separator, so values swapped between keys
  // would show in the comparison.
  for (const auto& k : kRealTimeRuleKeys) s.Rules[k] = "<" + k + ">\xC2\xA7\xC2\xA7\xC2\xA7\xC2\xA7</" + k + ">";
  std::string error;
  ASSERT_TRUE(SaveWebSettings(dir / "web/settings/X.ini", false, s, &error)) << error;
  const std::string file = testing_support::ReadFile(dir / "web/settings/X.ini");
  EXPECT_NE(file.find("[APATTERN]"), std::string::npos);
  EXPECT_NE(file.find("A_VU=<A_VU>"), std::string::npos);  // units live in [SETT]
  TWebSettings back = LoadWebSettings(dir / "web/settings/X.ini", false, &exists);
  EXPECT_TRUE(exists);
  EXPECT_EQ(back.URL, s.URL);
  EXPECT_EQ(back.Interval, 3);
  EXPECT_EQ(back.Rules, s.Rules);
}

TEST(WebSettings, UpdateIntervalList) {
  EXPECT_EQ(ParseUpdateIntervals("5,10, 30"), (std::vector<int>{5, 10, 30}));
  EXPECT_EQ(ParseUpdateIntervals("0,x,-1,,7"), (std::vector<int>{7}));
  EXPECT_TRUE(ParseUpdateIntervals("0").empty());
}

}  // namespace
}  // namespace qavix
