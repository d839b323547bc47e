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

// Reads the shipped ini files straight from the source tree through platform::IniFile and writes
// nothing. TextFiles() holds a path pattern for each kind of text file with the section and key
// pairs to look up, and PathFor turns a pattern and a language code into a path. The first test
// walks that table for English and German. The later ones use the same paths to hold the FeedGrid
// captions against the grid layouts in the feeds folders and against fixed English wording. The
// table is kept by hand, so a key that a screen starts to use is covered only once it is listed
// there.
const std::string kShare = QAVIX_SOURCE_DIR "/share/qavix";

// Both members point to string literals, so an entry owns nothing. Keys are text because numbers
// stand beside names such as "3a", "C0" and "range".
struct TTextKey {
  const char* section;
  const char* key;
};

// One kind of text file. The list need not cover the whole file: an unlisted key passes as long as
// both languages have it.
struct TTextFile {
  const char* pattern;  // the path below share/qavix, with <code> for the language
  std::vector<TTextKey> used;
};

// Builds the full path for one language: "ressources/Err-<code>.ini" with "de" ends in
// "/ressources/Err-de.ini" below kShare.
std::string PathFor(const char* pattern, const std::string& code) {
  std::string p = pattern;
  // The 6 is the length of "<code>". Only the first placeholder is replaced, and a pattern without
  // one makes replace throw std::out_of_range, since find then returns npos.
  p.replace(p.find("<code>"), 6, code);
  return kShare + "/" + p;
}

// What the code asks for (GetCaption / ApplyCaptions tags; ShowError; ShowHint and AskWarning).
const std::vector<TTextFile>& TextFiles() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. Each pair is looked up on its own, which is why the order is free and a section such as
  // FrmDataBase or GLOBAL may turn up in several places.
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
        {"FrmClient_MT4", "7"},     {"FrmClient_MT4", "8"},
        {"FrmRTFeeds", "1000"},
        {"FrmRTFeeds", "1"},
        {"FrmRTFeeds", "2"},
        {"FrmRTFeeds", "3"},
        {"FrmRTFeeds", "3a"},
        {"FrmRTFeeds", "4"},
        {"FrmRTFeeds", "4a"},
        {"FrmRTFeeds", "6"},
        {"FrmRTFeeds", "11"},
        {"FrmRTFeeds", "12"},
        {"FrmRTFeeds", "13"},
        {"FrmRTFeeds", "14"},
        {"FrmRTFeeds", "15"},
        {"FrmRTFeeds", "16"},
        {"FrmEoDFeeds", "1000"},
        {"FrmEoDFeeds", "1"},
        {"FrmEoDFeeds", "2"},
        {"FrmEoDFeeds", "3"},
        {"FrmEoDFeeds", "3a"},
        {"FrmEoDFeeds", "4"},
        {"FrmEoDFeeds", "4a"},
        {"FrmEoDFeeds", "6"},
        {"FrmEoDFeeds", "11"},
        {"FrmEoDFeeds", "12"},
        {"FrmEoDFeeds", "13"},
        {"FrmEoDFeeds", "14"},
        {"FrmEoDFeeds", "15"},
        {"FrmEoDFeeds", "16"},
        {"FrmMatrix", "1000"},
        {"FrmMatrix", "1"},
        {"FrmMatrix", "2"},
        {"FrmMatrix", "4"},
        {"FrmMatrix", "5"},
        {"FrmMatrix", "6"},
        {"FrmMatrix", "7"},
        {"FrmMatrix", "8"},
        {"FrmMatrix", "9"},
        {"FrmMatrix", "10"},
        {"FrmMatrix", "11"},
        {"FrmMatrix", "12"},
        {"FrmMatrix", "13"},
        {"FrmFeedSetup", "1000"},
        {"FrmFeedSetup", "1"},
        {"FrmFeedSetup", "2"},
        {"FrmFeedSetup", "3"},
        {"FrmFeedSetup", "5"},
        {"FrmSpread", "1000"},
        {"FrmSpread", "1"},
        {"FrmSpread", "2"},
        {"FrmSpread", "3"},
        {"FrmSpread", "4"},
        {"FrmSpread", "5"},
        {"FrmSpread", "6"},
        {"FeedGrid", "S"},
        {"FeedGrid", "G"},
        {"FeedGrid", "L"},
        {"FeedGrid", "V"},
        {"FeedGrid", "O"},
        {"FrmDataBase", "chart"},
        {"FrmDataBase", "volume"},
        {"FrmClient_Orv", "1"},     {"FrmClient_Orv", "2"},    {"FrmClient_Orv", "3"},
        {"FrmClient_Orv", "4"},     {"FrmClient_Orv", "5"},    {"FrmClient_Orv", "6"},
        {"FrmClient_Orv", "7"},     {"FrmClient_Orv", "8"},
        {"FrmClient_W59", "1"},     {"FrmClient_W59", "2"},    {"FrmClient_W59", "3"},
        {"FrmClient_W59", "4"},     {"FrmClient_W59", "5"},    {"FrmClient_W59", "6"},
        {"FrmClient_W59", "7"},     {"FrmClient_W59", "8"},    {"FrmClient_W59", "9"},
        {"FrmClient_W59", "10"},    {"FrmClient_W59", "11"},   {"FrmClient_W59", "12"},
        {"FrmClient_W59", "13"},    {"FrmClient_W59", "14"},   {"FrmClient_W59", "15"}}},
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
        {"GLOBAL", "3"},
        {"GLOBAL", "6"},
        {"GLOBAL", "7"},
        {"GLOBAL", "8"},
        {"GLOBAL", "9"},
        {"GLOBAL", "12"},
        {"FrmMatrix", "101"},
        {"FrmMatrix", "102"},
        {"FrmMatrix", "103"},
        {"FrmMatrix", "104"},
        {"FrmMatrix", "105"},
        {"FrmMatrix", "106"},
        {"FrmMatrix", "107"},
        {"FrmMatrix", "108"},
        {"FrmFeedSetup", "101"},
        {"FrmFeedSetup", "102"},
        {"FrmFeedSetup", "103"},
        {"FrmFeedSetup", "104"},
        {"FrmSpread", "101"},
        {"FrmSpread", "102"},
        {"FrmSpread", "103"},
        {"FrmClient_Orv", "101"},
        {"FrmClient_Orv", "102"},
        {"FrmClient_Orv", "103"},
        {"FrmClient_Orv", "104"},
        {"FrmClient_W59", "101"},
        {"FrmClient_W59", "102"},
        {"FrmClient_W59", "103"},
        {"FrmClient_W59", "104"},
        {"FrmClient_W59", "105"},
        {"FrmClient_W59", "106"},
        {"FrmDF_TP", "101"},
        {"FrmDF_TP", "102"},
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
        {"FrmOutput", "101"},
        {"FrmMatrix", "101"},
        {"FrmFeedSetup", "101"},
        {"FrmSpread", "101"},
        {"FrmSpread", "102"},
        {"FrmSpread", "103"},
        {"FrmSpread", "104"},
        {"FrmDF_TP", "102"},
        {"FrmDF_TP", "103"},
        {"FrmDF_TP", "104"},
        {"FrmDF_TP", "105"},
        {"FrmDF_DF", "101"},
        {"FrmClient_W59", "101"}}},
  };
  return files;
}

// Looks the used keys up in English only. The comparison of sections and keys that follows carries
// the result over to German, so both halves are needed to cover the two languages.
TEST(ShippedTexts, EveryUsedKeyIsThereAndBothLanguagesHaveTheSameKeys) {
  for (const TTextFile& f : TextFiles()) {
    const platform::IniFile en(PathFor(f.pattern, "en")), de(PathFor(f.pattern, "de"));
    // A missing file ends the whole test here, with the remaining patterns unchecked, because
    // there would be nothing to compare.
    ASSERT_TRUE(en.exists()) << en.path();
    ASSERT_TRUE(de.exists()) << de.path();
    for (const TTextKey& k : f.used) {
      // Asks only whether the key is present, not what the text says. The failure message names
      // file, section and key, and the loop goes on, so one run reports all the gaps of a file.
      EXPECT_TRUE(en.readString(k.section, k.key).has_value())
          << en.path() << " [" << k.section << "] " << k.key;
    }
    // The loop below walks the English sections, so a section found only in German would go
    // unnoticed there. This comparison is what catches it.
    EXPECT_EQ(en.sectionNames(), de.sectionNames()) << f.pattern;
    for (const std::string& section : en.sectionNames()) {
      // Works in both directions: a key that only German has fails just like one that German
      // lacks.
      EXPECT_EQ(en.sectionKeys(section), de.sectionKeys(section))
          << f.pattern << " [" << section << "]";
    }
  }
}

// The shipped feeds: each has its settings folder with the right connection type and a symbol
// grid (the feed screen shows connect and start only with one), every column has a caption in
// both languages, and the letters that make up the feed-side symbol are columns the user fills.
TEST(ShippedTexts, FeedFoldersAndTheirGridCaptions) {
  const platform::IniFile en(PathFor("language/<code>.ini", "en"));
  const platform::IniFile de(PathFor("language/<code>.ini", "de"));
  // Each row pairs a folder name below feeds/ with the number its GUI.ini must hold as CT:
  // feeds/IB/GUI.ini needs 2, feeds/GC/GUI.ini needs 3. A new feed is checked only after it gets a
  // row here.
  const struct {
    const char* code;
    long long type;
  } feeds[] = {{"IB", 2}, {"GC", 3}, {"DF", 4}, {"TP", 6}, {"WE", 7},
               {"GG", 8},  {"YH", 9}, {"MS", 10}, {"IN", 11}};
  for (const auto& f : feeds) {
    const platform::IniFile gui(kShare + "/feeds/" + f.code + "/GUI.ini");
    // Everything below reads this file, so the first feed without it ends the test and the feeds
    // after it are not looked at.
    ASSERT_TRUE(gui.exists()) << f.code;
    // Only the presence of symbols.ini is checked; its content is not read.
    EXPECT_TRUE(platform::IniFile(kShare + "/feeds/" + f.code + "/symbols.ini").exists()) << f.code;
    // The fallback 0 is none of the expected types, so a missing CT entry fails instead of passing
    // unnoticed.
    EXPECT_EQ(gui.readInteger("DEFAULT", "CT", 0), f.type) << f.code;
    // Collects the column codes of this feed for the SYMB check below. It starts anew for each
    // feed, so a column of one feed cannot satisfy a letter of another.
    std::string columns;
    EXPECT_TRUE(gui.sectionExists("HEAD")) << f.code << ": without a grid no connect button";
    // The value of each HEAD entry is the column code and serves as the key in [FeedGrid]; the
    // entry's own name, n, is not used.
    for (const auto& [n, code] : gui.sectionValues("HEAD")) {
      columns += code;
      // The optional itself is tested, so this asks for a caption to exist and leaves its wording
      // open.
      EXPECT_TRUE(en.readString("FeedGrid", code)) << f.code << " column " << code;
      EXPECT_TRUE(de.readString("FeedGrid", code)) << f.code << " column " << code;
    }
    // SYMB is taken letter by letter, and each must occur in the joined codes. With columns B, C
    // and D, a SYMB of "BC" passes while "BX" fails on X.
    for (char letter : gui.readString("DEFAULT", "SYMB", ""))
      EXPECT_NE(columns.find(letter), std::string::npos) << f.code << " SYMB letter " << letter;
  }
}

// IB's columns are the fields of a TWS contract.
TEST(ShippedTexts, IbColumnsNameTheContractFields) {
  // Only the English wording is pinned here; no German text is compared.
  const platform::IniFile en(PathFor("language/<code>.ini", "en"));
  // Each pair is a column code and its exact English caption, so rewording one in the language
  // file means changing it here too.
  const std::pair<const char*, const char*> captions[] = {
      {"B", "Symbol"},        {"C", "Local symbol"},     {"D", "Security type"},
      {"E", "Expiry"},        {"F", "Strike"},           {"G", "Right (Call/Put)"},
      {"H", "Multiplier"},    {"I", "Exchange"},         {"J", "Primary exchange"},
      {"K", "Currency"}};
  // readString gives a string object, so the comparison is by text and not by pointer.
  for (const auto& [code, caption] : captions)
    EXPECT_EQ(en.readString("FeedGrid", code, ""), caption) << code;
}

}  // namespace
}  // namespace qavix
