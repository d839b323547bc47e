// The result-code texts: both shipped languages, the fixed text of code 5, broken and missing
// dictionaries, run-time texts and their identifiers.
#include "tradeapi/errors/error_messages.h"

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

namespace kestrix {
namespace {

using testing_support::WriteFile;

// Runs a TErrorMessages of its own, not the process-wide instance, against a temporary folder that
// starts without dictionaries. Ship copies the real English and German files in, so a test that
// skips it sees a missing dictionary. Errors the object would show the user are collected in
// dialogs, which lets the tests count them and check their wording. Since Text loads English by
// itself when nothing is loaded, the order of Load and Text calls within a test matters.
struct ErrorTexts : ::testing::Test {
  testing_support::TempDir dir{"kxerr"};
  std::vector<std::string> dialogs;
  TErrorMessages messages{[this] { return dir.path().string(); }};
  void SetUp() override {
    messages.SetDialog([this](const std::string& text) { dialogs.push_back(text); });
  }
  void Ship() {
    for (const char* lang : {"enu", "deu"}) {
      const std::string name = std::string("kestrixmessages.") + lang + ".xml";
      std::filesystem::copy_file(std::filesystem::path(KESTRIX_DICTIONARIES) / name, dir / name);
    }
  }
};

TEST_F(ErrorTexts, TheShippedDictionariesGiveEveryCodeInBothLanguages) {
  Ship();
  struct Case {
    const char* language;
    std::int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"enu", 12, "Wrong user name or password (WRONG_PASSWORD)"},
      {"enu", 23, "Invalid interval (INVALID_INTERVAL)"},
      {"deu", 12, "Falscher Benutzername oder falsches Kennwort (WRONG_PASSWORD)"},
      {"deu", 16, "Die Historientiefe muss zwischen 0 und 5000 liegen (INVALID_HISTORY_DEPTH)"},
      {"deu", 5, "Unable to load dictionary (DICTIONARY_ERROR)"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(messages.Load(c.language, false));
    EXPECT_EQ(messages.Text(c.code), c.text);
  }
  for (const char* language : {"enu", "deu"}) {
    messages.Load(language, true);
    // A failure text starts with "Unable", and so does the fixed text of code 5. The search must
    // therefore give position 0 for code 5 and nothing for the other codes from 0 to 34.
    for (std::int32_t code = 0; code <= 34; ++code)
      EXPECT_EQ(messages.Text(code).find("Unable"), code == 5 ? 0u : std::string::npos) << language << code;
  }
  EXPECT_EQ(messages.Text(99), "Unable to get Error message ID=99. FailureMessage: Not found.");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ErrorTexts, WithoutADictionaryCodeFiveStillHasItsText) {
  // Code 5 is answered before any load is tried, so the missing file raises no dialog here.
  EXPECT_EQ(messages.Text(5), "Unable to load dictionary (DICTIONARY_ERROR)");
  EXPECT_TRUE(dialogs.empty());
  // Any other code tries English first, and says so.
  EXPECT_EQ(messages.Text(12), "Unable to get Error message ID=12. FailureMessage: Unable to load messages.");
  ASSERT_EQ(dialogs.size(), 1u);
  // rfind with position 0 tests for a prefix; the reason after "Exception: " is left open.
  EXPECT_EQ(dialogs[0].rfind("Error loading messages dictionary: \r\nFile: " + (dir / "kestrixmessages.enu.xml") +
                                 "\r\nException: ", 0), 0u) << dialogs[0];
}

TEST_F(ErrorTexts, BrokenDictionariesFailAndKeepTheRunTimeTexts) {
  Ship();  // a text is read after English is loaded again
  // An empty list gives the first run-time identifier, 65535. The explicit 70000 then moves the
  // automatic numbering on to 70001.
  EXPECT_EQ(messages.Add("first"), 65535);
  EXPECT_EQ(messages.Add("second"), 65536);
  EXPECT_EQ(messages.Add("fixed", 70000), 70000);
  EXPECT_EQ(messages.Add("next"), 70001);
  struct Case {
    const char* content;  // null: no file
    std::string failure;
  };
  // The truncated document has an empty failure because its wording comes from pugixml; for it
  // only the "Exception: " label is checked.
  const Case cases[] = {
      {"<Other><Message id=\"1\" text=\"x\"/></Other>", "Incorrect dictionary file format!"},
      {"<ErrorMessages></ErrorMessages>", "Incorrect dictionary file format: empty dictionary!"},
      {"<ErrorMessages><Message", ""},
      {nullptr, "File not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // Removes the file of the previous case, so that the null case really finds none.
    std::filesystem::remove(dir / "kestrixmessages.xx.xml");
    if (c.content) WriteFile(dir / "kestrixmessages.xx.xml", c.content);
    dialogs.clear();
    EXPECT_FALSE(messages.Load("xx", false));
    EXPECT_FALSE(messages.Loaded());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0].find("Exception: " + c.failure), std::string::npos) << dialogs[0];
    EXPECT_FALSE(messages.Load("xx", true));
    EXPECT_EQ(dialogs.size(), 1u);  // silent
    // The failed load left nothing loaded, so this call first loads the shipped English file. The
    // run-time text must outlive both the failure and that reload.
    EXPECT_EQ(messages.Text(65536), "second");
    EXPECT_TRUE(messages.Loaded());  // English again
  }
  // A language is a name, never a path.
  WriteFile(dir / "sub/kestrixmessages.x.xml", "<ErrorMessages><Message id=\"1\" text=\"x\"/></ErrorMessages>");
  // The "/" alone makes both codes unacceptable, so they fail before a file is opened.
  EXPECT_FALSE(messages.Load("../sub/x", true));
  EXPECT_FALSE(messages.Load("sub/x", true));
}

}  // namespace
}  // namespace kestrix
