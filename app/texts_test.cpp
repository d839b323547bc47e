// The shipped text files (share/qavix/language/<code>.ini, ressources/Err-<code>.ini and
// ressources/Hint-<code>.ini): German and English carry the same sections and keys, and every
// caption, error, hint and warning the screens and models ask for is there, so no screen falls
// back to "no caption" or "no ... message available".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini/ini_file.h"

namespace qavix {
namespace {

const std::string kShare = QAVIX_SOURCE_DIR "/share/qavix";

struct TTextKey {
  const char* section;
  const char* key;
};

struct TTextFile {
  const char* pattern;  // the path below share/qavix, with <code> for the language
  std::vector<TTextKey> used;
};

std::string PathFor(const char* pattern, const std::string& code) {
  std::string p = pattern;
  p.replace(p.find("<code>"), 6, code);
  return kShare + "/" + p;
}

// What the code asks for (GetCaption / ApplyCaptions tags; ShowError; ShowHint and AskWarning).
const std::vector<TTextFile>& TextFiles() {
  static const std::vector<TTextFile> files = {
      {"language/<code>.ini",
       {{"FrmCore", "1"},           {"FrmCore", "2"},          {"FrmCore", "3"},
        {"FrmUTCDateTime", "1000"}, {"FrmUTCDateTime", "100"}, {"FrmUTCDateTime", "1"},
        {"FrmUTCDateTime", "2"},    {"FrmUTCDateTime", "3"},   {"FrmUTCDateTime", "4"},
        {"FrmUTCDateTime", "5"},    {"FrmUTCDateTime", "6"},   {"FrmUTCDateTime", "7"},
        {"FrmUTCDateTime", "8"},    {"FrmNews", "1000"},       {"FrmNews", "100"},
        {"FrmNews", "1"},           {"FrmAbout", "1000"},      {"FrmAbout", "1"},
        {"FrmAbout", "2"},          {"FrmAbout", "3"},         {"FrmDataBase", "1000"},
        {"FrmDataBase", "C0"},      {"FrmDataBase", "C1"},     {"FrmDataBase", "C2"},
        {"FrmDataBase", "C3"},      {"FrmDataBase", "C4"},     {"FrmDataBase", "C5"},
        {"FrmDataBase", "range"},   {"FrmDataBase", "101"},    {"FrmDataBase", "102"},
        {"FrmDataBase", "103"},     {"FrmDataBase", "104"},    {"FrmDataBase", "105"},
        {"FrmDataBase", "11"},      {"FrmDataBase", "12"},     {"FrmImport", "10"},
        {"FrmOutput", "5"},         {"FrmOutput", "7"},        {"FrmOutput", "101"},
        {"FrmOutput", "102"},       {"FrmOutput", "103"},      {"FrmOutput", "104"},
        {"FrmOutput", "105"},       {"FrmClient_MT4", "2"},    {"FrmClient_MT4", "3"},
        {"FrmClient_MT4", "4"},     {"FrmClient_MT4", "5"},    {"FrmClient_MT4", "6"},
        {"FrmClient_MT4", "7"},     {"FrmClient_MT4", "8"}}},
      {"ressources/Err-<code>.ini",
       {{"GLOBAL", "1"},
        {"GLOBAL", "2"},
        {"GLOBAL", "4"},
        {"FrmCore", "1"},
        {"FrmUTCDateTime", "9"},
        {"FrmNews", "1"},
        {"FrmRTFeeds", "101"},
        {"TFeedItem", "101"},
        {"FrmDataBase", "101"},
        {"FrmDataBase", "104"},
        {"FrmDataBase", "105"},
        {"FrmImport", "1"},
        {"FrmImport", "2"},
        {"FrmImport", "103"},
        {"FrmClient_MT4", "101"},
        {"FrmClient_MT4", "102"},
        {"FrmClient_MT4", "103"},
        {"FrmDF_IB", "101"},
        {"FrmDF_IB", "102"},
        {"FrmDF_IB", "103"},
        {"FrmDF_IB", "104"},
        {"FrmDF_IB", "105"},
        {"FrmDF_IB", "106"},
        {"FrmDF_GC", "101"},
        {"FrmDF_GC", "102"},
        {"FrmDF_GC", "103"},
        {"FrmDF_GC", "104"},
        {"FrmDF_GC", "105"},
        {"FrmDF_GC", "106"},
        {"FrmDF_GC", "107"},
        {"FrmDF_GC", "108"},
        {"FrmDF_GC", "109"}}},
      {"ressources/Hint-<code>.ini",
       {{"FrmDataBase", "101"},
        {"FrmDataBase", "102"},
        {"FrmDataBase", "103"},
        {"FrmDataBase", "104"},
        {"FrmDataBase", "203"},
        {"FrmDataBase", "204"},
        {"FrmDataBase", "205"},
        {"FrmImport", "103"},
        {"FrmOutput", "101"}}},
  };
  return files;
}

TEST(ShippedTexts, EveryUsedKeyIsThereAndBothLanguagesHaveTheSameKeys) {
  for (const TTextFile& f : TextFiles()) {
    const platform::IniFile en(PathFor(f.pattern, "en")), de(PathFor(f.pattern, "de"));
    ASSERT_TRUE(en.exists()) << en.path();
    ASSERT_TRUE(de.exists()) << de.path();
    for (const TTextKey& k : f.used) {
      EXPECT_TRUE(en.readString(k.section, k.key).has_value())
          << en.path() << " [" << k.section << "] " << k.key;
    }
    EXPECT_EQ(en.sectionNames(), de.sectionNames()) << f.pattern;
    for (const std::string& section : en.sectionNames()) {
      EXPECT_EQ(en.sectionKeys(section), de.sectionKeys(section))
          << f.pattern << " [" << section << "]";
    }
  }
}

}  // namespace
}  // namespace qavix
