// Tests of the private-profile INI files on real files in a temporary folder.
#include "platform/ini/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::IniFile;

namespace {
// Checks IniFile against real bytes on disk. Each test writes its input with file(), hands the
// returned path to an IniFile, and compares either the values read or, through slurp(), the whole
// file afterwards, so line endings and untouched lines count too. googletest builds a new fixture
// for every test, which gives each one its own temporary folder.
class IniTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& content) {
    return testing_support::WriteFile(tmp_ / name, content);
  }
  static std::string slurp(const std::string& p) { return testing_support::ReadFile(p); }
  testing_support::TempDir tmp_{"ini"};
  // Must stay below tmp_: members are initialised in declaration order, and this one is bound from
  // tmp_.path().
  const fs::path& dir_ = tmp_.path();
};
}  // namespace

TEST_F(IniTest, ReadsLikeAPrivateProfile) {
  // One input mixes a byte order mark, CRLF and LF endings, a key before any section, a
  // commented-out key, a repeated key and a repeated section.
  IniFile ini(file("a.ini",
                   "\xEF\xBB\xBF; top comment\r\n"
                   "orphan=1\r\n"
                   "[Language]\r\n"
                   "  APPLANG = 1  \r\n"
                   "Quoted=\" spaced \"\r\n"
                   ";APPLANG=7\r\n"
                   "bare line\r\n"
                   "APPLANG=2\r\n"
                   "[ language ]\r\n"
                   "Other=x\r\n"
                   "[RTFEEDS]\n"
                   "IB=TWS\n"
                   "GC=Rates = server\n"
                   "XY\n"));
  EXPECT_EQ(ini.readString("LANGUAGE", "applang"), "1");  // first key of the first section wins
  // The quotes go but the spaces inside them stay, unlike the unquoted spaces around APPLANG's 1.
  EXPECT_EQ(ini.readString("Language", "Quoted"), " spaced ");
  // A line without '=' is a key with an empty value, which differs from the missing value expected
  // below.
  EXPECT_EQ(ini.readString("Language", "bare line"), "");
  EXPECT_FALSE(ini.readString("Language", "Other"));  // the second [language] is not read
  EXPECT_FALSE(ini.readString("Language", "orphan"));
  EXPECT_FALSE(ini.readString("Missing", "APPLANG"));
  EXPECT_EQ(ini.readString("Missing", "x", "0"), "0");
  EXPECT_EQ(ini.readInteger("Language", "APPLANG", 0), 1);
  EXPECT_EQ(ini.readInteger("RTFEEDS", "IB", -1), -1);  // not an integer
  EXPECT_TRUE(ini.readBool("Language", "APPLANG", false));
  // "[ language ]" matches "Language" once trimmed and compared without case, so it adds no second
  // name.
  EXPECT_EQ(ini.sectionNames(), (std::vector<std::string>{"Language", "RTFEEDS"}));
  EXPECT_EQ(ini.sectionLines("rtfeeds"),
            (std::vector<std::string>{"IB=TWS", "GC=Rates = server", "XY"}));
  EXPECT_EQ(ini.sectionKeys("RTFEEDS"), (std::vector<std::string>{"IB", "GC", "XY"}));
  // Only the first '=' splits the line; the later one belongs to the value.
  EXPECT_EQ(ini.sectionValues("RTFEEDS")[1].second, "Rates = server");
  EXPECT_TRUE(ini.sectionExists("language"));

  IniFile missing((dir_ / "none.ini").string());
  EXPECT_FALSE(missing.exists());
  EXPECT_FALSE(missing.readString("Language", "APPLANG"));
  EXPECT_TRUE(missing.sectionNames().empty());
}

TEST_F(IniTest, FloatsFollowTheLocale) {
  IniFile ini(file("f.ini", "[S]\nde=1,5\nen=1.5\n"));
  const auto de = platform::TLocaleSettings::germanLike();
  const auto en = platform::TLocaleSettings::englishLike();
  EXPECT_EQ(ini.readFloat("S", "de", 0, de), 1.5);
  // A separator of the other locale makes the whole number invalid, so the default 0 comes back
  // rather than 1 or 15.
  EXPECT_EQ(ini.readFloat("S", "en", 0, de), 0);
  EXPECT_EQ(ini.readFloat("S", "en", 0, en), 1.5);
  EXPECT_EQ(ini.readFloat("S", "de", 0, en), 0);
}

TEST_F(IniTest, WritingKeepsEveryOtherLine) {
  const std::string before =
      "; settings\r\n[Language]\r\nAPPLANG=0 \r\n\r\n[SNTP]\r\n; chosen server\r\nTimeServer=a\r\n";
  IniFile ini(file("g.ini", before));
  // The key keeps the spelling it has in the file; the space after the old value goes, and the
  // CRLF stays.
  ASSERT_TRUE(ini.writeString("language", "applang", "1"));
  EXPECT_EQ(
      slurp(ini.path()),
      "; settings\r\n[Language]\r\nAPPLANG=1\r\n\r\n[SNTP]\r\n; chosen server\r\nTimeServer=a\r\n");
  ASSERT_TRUE(ini.writeInteger("Language", "New", 5));  // after the last line of the section
  // A section not yet present is appended after a blank line, with the CRLF endings the file
  // already uses.
  ASSERT_TRUE(ini.writeString("Orv", "DLL", "/opt/x.so"));
  EXPECT_EQ(slurp(ini.path()),
            "; settings\r\n[Language]\r\nAPPLANG=1\r\nNew=5\r\n\r\n[SNTP]\r\n; chosen server\r\n"
            "TimeServer=a\r\n\r\n[Orv]\r\nDLL=/opt/x.so\r\n");
  // Takes the header, the comment inside the section and one of the blank lines around it, so a
  // single blank line still separates the neighbours.
  ASSERT_TRUE(ini.eraseSection("sntp"));
  ASSERT_TRUE(ini.deleteKey("Language", "new"));
  EXPECT_EQ(slurp(ini.path()),
            "; settings\r\n[Language]\r\nAPPLANG=1\r\n\r\n[Orv]\r\nDLL=/opt/x.so\r\n");

  // A file without a final line break, and a new file.
  IniFile tail(file("t.ini", "[A]\nx=1"));
  // The missing line break after x=1 has to be added first, or the result would be "x=1y=2".
  ASSERT_TRUE(tail.writeString("A", "y", "2"));
  EXPECT_EQ(slurp(tail.path()), "[A]\nx=1\ny=2\n");
  IniFile fresh((dir_ / "new.ini").string());
  ASSERT_TRUE(fresh.writeString("Language", "APPLANG", "1"));
  EXPECT_EQ(slurp(fresh.path()), "[Language]\nAPPLANG=1\n");
  EXPECT_EQ(fs::status(fresh.path()).permissions() & fs::perms::owner_read, fs::perms::owner_read);
}

TEST_F(IniTest, WritesAreAtomicAndRefuseWhatWouldBreakTheLayout) {
  // A mode narrower than the usual default, so the permission check after the successful write
  // shows that the mode is kept.
  IniFile ini(file("w.ini", "[S]\nk=v\n"));
  ::chmod(ini.path().c_str(), 0600);
  std::string error;
  // Each of these would read back as something else: "a\nb" would become two lines, "k=x" would
  // split at its '=', and ";k" would turn into a comment.
  for (auto [section, key, value] :
       {std::tuple{"S", "k", "a\nb"}, std::tuple{"S", "k=x", "v"}, std::tuple{"S]", "k", "v"},
        std::tuple{"S", "[k", "v"}, std::tuple{"S", ";k", "v"}, std::tuple{"", "k", "v"},
        std::tuple{"S", " ", "v"}}) {
    EXPECT_FALSE(ini.writeString(section, key, value, &error)) << key;
    EXPECT_NE(error.find("cannot write to"), std::string::npos);
  }
  EXPECT_EQ(slurp(ini.path()), "[S]\nk=v\n");
  ASSERT_TRUE(ini.writeString("S", "k", "w"));
  EXPECT_EQ(fs::status(ini.path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // No temporary file is left behind, and a folder that does not exist is reported.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // The folder "no" is never created, so the write has to fail with the system's own error text.
  IniFile nowhere((dir_ / "no" / "x.ini").string());
  EXPECT_FALSE(nowhere.writeString("S", "k", "v", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}
