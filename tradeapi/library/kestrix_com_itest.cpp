// A script's view of the library through qavix-com: the result-code texts in both languages and
// the message window opened and hidden from a console host (offscreen).
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/support/child_process.h"
#include "testing/support/temp_dir.h"

namespace {

TEST(KestrixCom, ErrorTextsAndTheMessageWindowFromAScript) {
  testing_support::TempDir dir("kestrixcom");
  ::setenv("QAVIX_COM_REGISTRY", (dir / "components.ini").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* library : {DRAVEL_LIBRARY, KESTRIX_LIBRARY}) {
    testing_support::ChildProcess reg({QAVIX_REGSVR, library});
    ASSERT_EQ(reg.wait(), 0);
  }
  testing_support::ChildProcess com(
      {QAVIX_COM, "--inproc", "--wait", "300", "Kestrix.KX_API", "ShowMessageWindow", "i:0", "b:true",
       "--", "GetErrorMessage", "i:12", "--", "SetErrorMessageLanguage", "s:deu", "--",
       "GetErrorMessage", "i:12", "--", "SetErrorMessageLanguage", "s:xx", "--", "GetErrorMessage",
       "i:5", "--", "HideMessageWindow"});
  EXPECT_EQ(com.wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(com.output(),
            "ShowMessageWindow = 0\n"
            "GetErrorMessage = \"Wrong user name or password (WRONG_PASSWORD)\"\n"
            "SetErrorMessageLanguage = 0\n"
            "GetErrorMessage = \"Falscher Benutzername oder falsches Kennwort (WRONG_PASSWORD)\"\n"
            "SetErrorMessageLanguage = 5\n"
            "GetErrorMessage = \"Unable to load dictionary (DICTIONARY_ERROR)\"\n"
            "HideMessageWindow = 0\n");
}

}  // namespace
