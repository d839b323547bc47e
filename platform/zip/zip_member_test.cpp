// One member out of archives made by minizip's writer, and the ways an archive can be bad.
#include "platform/zip/zip_member.h"

#include <gtest/gtest.h>

#include "platform/testing/zipfile/zip_file.h"

namespace platform::zip {
namespace {

using testing_zipfile::MakeZip;

// Packs small archives with MakeZip and reads a member back with ReadZipMember, first for content
// that must survive both storage methods, then for archives that must be refused with an exact
// text. A refused member must also leave its data empty.
TEST(ZipMember, ReadsTheNamedMemberDeflatedOrStored) {
  std::string xml = "<?xml version=\"1.0\"?><rates>" + std::string(5000, 'x') + "</rates>";
  for (bool deflate : {true, false}) {
    std::string zip = MakeZip({{"other.txt", "no"}, {"abs.xx", xml}}, deflate);
    ASSERT_EQ(zip.substr(0, 2), "PK");
    ZipMember m = ReadZipMember(zip, "abs.xx");
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.data, xml);
  }
  // A member of zero bytes is a success, told apart from a failure by ok alone.
  ZipMember empty = ReadZipMember(MakeZip({{"abs.xx", ""}}), "abs.xx");
  EXPECT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.data, "");
}

TEST(ZipMember, BadArchivesAreRefusedWithAReason) {
  std::string content(3000, 'a');
  content += "tail";
  // Stored rather than deflated, so the content's bytes stand unchanged in the archive and one can
  // be altered without disturbing its structure. The name abs.xx holds no run of four a's, so the
  // search below lands in the content.
  std::string good = MakeZip({{"abs.xx", content}}, false);
  std::string flipped = good;
  flipped[good.find("aaaa")] = 'b';  // stored data no longer matches its CRC
  struct Case {
    const char* what;
    std::string archive;
    std::size_t max;
    const char* error;
  } cases[] = {
      {"not a zip", "PK but nothing else", 1 << 20, "Not a ZIP archive"},
      {"empty", "", 1 << 20, "Not a ZIP archive"},
      {"truncated", good.substr(0, good.size() / 2), 1 << 20, "Not a ZIP archive"},
      {"other member", MakeZip({{"x.xml", "1"}}), 1 << 20, "ZIP archive has no member abs.xx"},
      {"crc", flipped, 1 << 20, "ZIP member abs.xx fails its CRC check"},
      {"too large", MakeZip({{"abs.xx", content}}), 1000,
       "ZIP member abs.xx is larger than 1000 bytes"},
  };
  for (const auto& c : cases) {
    ZipMember m = ReadZipMember(c.archive, "abs.xx", c.max);
    EXPECT_FALSE(m.ok) << c.what;
    EXPECT_EQ(m.error, c.error) << c.what;
    EXPECT_TRUE(m.data.empty()) << c.what;
  }
}

}  // namespace
}  // namespace platform::zip
