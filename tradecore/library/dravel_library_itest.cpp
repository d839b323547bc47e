// libdravel.so as a host sees it: registered with qavix-regsvr in a registry file of the test's
// own, objects made through the registry by class identifier and ProgID, the sort exports, and
// the library folder found through the type library's registry entry.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/xml/xml_node.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/folder/library_folder.h"
#include "tradecore/settings/settings_interfaces.h"

namespace dravel {
namespace {
using platform::com::S_OK;

// The fixture gives each test a registry file of its own in a temporary folder, so registration
// never touches the user's components. The test registers the real library with the command line
// tool, creates objects through the registry as a host would, sorts a list with exported functions
// and finally unregisters. The steps build on each other: nothing can be created before
// registration, and the lookups at the end expect the entries to be gone.
class DravelLibraryTest : public ::testing::Test {
 protected:
  // The folder override is removed because it would win over the registry entry that the test
  // checks.
  void SetUp() override {
    ::setenv("QAVIX_COM_REGISTRY", (dir_ / "components.ini").c_str(), 1);
    ::unsetenv("DRAVEL_LIBRARY_DIR");
  }
  void TearDown() override { ::unsetenv("QAVIX_COM_REGISTRY"); }
  // The result is the status from std::system, so 0 means that the tool ran and succeeded; its
  // output is thrown away.
  int RegSvr(const std::string& args) {
    return std::system((std::string(QAVIX_REGSVR) + " " + args + " >/dev/null 2>&1").c_str());
  }
  testing_support::TempDir dir_{"dravellib"};
};

TEST_F(DravelLibraryTest, RegisteredLibraryMakesItsObjectsAndNamesItsFolder) {
  ASSERT_EQ(RegSvr(DRAVEL_LIBRARY), 0);
  // Both paths are made canonical before they are compared, so symbolic links in the build folder
  // do not matter.
  std::string folder = std::filesystem::canonical(DRAVEL_LIBRARY).parent_path().string();
  EXPECT_EQ(std::filesystem::canonical(DravelLibraryFolder()).string(), folder);

  // Both objects are kept alive at once, so different addresses really mean different objects and
  // not reused memory.
  ComPtr<ISettingsContainer> settings, other;
  ASSERT_EQ(platform::com::createInstance(CLSID_SettingsContainer, &settings), S_OK);
  ASSERT_EQ(platform::com::createInstance(CLSID_SettingsContainer, &other), S_OK);
  EXPECT_NE(settings.get(), other.get()) << "every creation makes a new object";
  std::string error;
  auto root = platform::xml::ParseXml(
      "<settings><setting name=\"STOP_RATE_FROM_MARKET\" type=\"1\" system_id=\"EUR/USD\" "
      "value=\"12\" /></settings>",
      &error);
  ASSERT_TRUE(root) << error;
  ASSERT_EQ(settings->OpenFromXML(root.get()), S_OK);
  std::int32_t distance = 0;
  // The default passed is 0, so a result of 12 can only come from the loaded setting.
  settings->GetAvailibleInt("STOP_RATE_FROM_MARKET", "EUR/USD", 0, &distance);
  EXPECT_EQ(distance, 12);

  platform::com::Guid clsid;
  ASSERT_EQ(platform::com::clsidFromString("Dravel.MsgItemsList", &clsid), S_OK);
  ComPtr<IMsgItemsList> list;
  ASSERT_EQ(platform::com::createInstance(clsid, &list), S_OK);
  list->put_AddMode(1);
  // The days go in neither ascending nor descending, so both sorts have to move items.
  for (double day : {46003.0, 46001.0, 46002.0})
    list->AddMessage(0, Date{day}, 5, -1, Variant("sent"), "");
  void* library = platform::com::loadLibrary(DRAVEL_LIBRARY);
  ASSERT_TRUE(library);
  auto ascending = reinterpret_cast<MsgItemCompare>(::dlsym(library, "mlSORTask"));
  auto descending = reinterpret_cast<MsgItemCompare>(::dlsym(library, "mlSORTdesk"));
  ASSERT_TRUE(ascending && descending);
  // Reads the dates back by index through the interface, so it sees the order a host would see
  // after each Sort.
  auto days = [&] {
    std::vector<double> out;
    for (std::int32_t i = 0; i < 3; ++i) {
      ComPtr<IMsgItem> item;
      Date d;
      list->get_List(i, &item);
      item->get_Date(&d);
      out.push_back(d.days);
    }
    return out;
  };
  list->Sort(ascending);
  EXPECT_EQ(days(), (std::vector<double>{46001, 46002, 46003}));
  list->Sort(descending);
  EXPECT_EQ(days(), (std::vector<double>{46003, 46002, 46001}));

  // The two string literals are joined at compile time, which requires DRAVEL_LIBRARY to be a
  // literal too.
  ASSERT_EQ(RegSvr("-u " DRAVEL_LIBRARY), 0);
  EXPECT_FALSE(platform::com::Registry::find(CLSID_Setting));
  EXPECT_FALSE(platform::com::Registry::find(kDravelTypeLibrary));
}

}  // namespace
}  // namespace dravel
