// XML node objects: the document lives as long as any node of it, and bad text says why.
#include "platform/xml/xml_node.h"

#include <gtest/gtest.h>

namespace platform::xml {
namespace {

TEST(XmlNode, NodesKeepTheirDocumentAlive) {
  std::string error;
  com::ComPtr<IXmlNode> child;
  {
    std::string text = "<?xml version=\"1.0\" ?>\r\n<logon session=\"S1\"><a x=\"1\"/></logon>";
    com::ComPtr<IXmlNode> root = ParseXml(text, &error);
    ASSERT_TRUE(root) << error;
    EXPECT_STREQ(root->Node().name(), "logon");
    EXPECT_STREQ(root->Node().attribute("session").value(), "S1");
    child = root->At(root->Node().child("a"));
  }  // the text and the root object are gone; the child still reads its document
  EXPECT_EQ(child->Node().attribute("x").as_int(), 1);
  EXPECT_EQ(child->Xml(), "<a x=\"1\"/>");
  EXPECT_TRUE(child.query<com::IUnknown>());
}

TEST(XmlNode, BadTextIsReportedWithItsPlace) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"<a><b></a>", /* at the name in "</a>" */ "EXmlParseError: Start-end tags mismatch at offset 8"},
      {"", "EXmlParseError: No document element found at offset 0"},
      {"<!-- only -->", "EXmlParseError: No document element found at offset 13"},
      {"<a>&bogus;</a>", nullptr},  // pugixml keeps unknown entities as text
  };
  for (const auto& c : cases) {
    std::string error;
    com::ComPtr<IXmlNode> root = ParseXml(c.text, &error);
    if (c.error) {
      EXPECT_FALSE(root) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    } else {
      EXPECT_TRUE(root) << c.text;
    }
  }
}

}  // namespace
}  // namespace platform::xml
