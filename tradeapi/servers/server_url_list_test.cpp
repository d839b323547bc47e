// The table of command URLs from version and interface documents, and the server list file.
#include "tradeapi/servers/server_url_list.h"

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"
#include "tradeapi/servers/server_list.h"

namespace kestrix {
namespace {

pugi::xml_node Parse(pugi::xml_document& doc, const char* text) {
  EXPECT_TRUE(doc.load_string(text));
  return doc.document_element();
}

TserverDescriptor Server() {
  TserverDescriptor s;
  s.address = s.tradingHost = s.chartingHost = "old.example";
  s.port = s.tradingPort = s.chartingPort = "80";
  return s;
}

TEST(ServerURLListTest, VersionDocumentBuildsUrlsFromTheHostKnownAtEachCommand) {
  pugi::xml_document doc;
  auto root = Parse(doc,
                    "<version MINVER='1' CURVER='2'>"
                    "<Trading><Logon value='/logon'/><IP value='new.example'/>"
                    "<port value='8080'/><GetData value='/getData'/><Odd value='/odd'/></Trading>"
                    "<Charting><IP value='chart.example'/><port value='81'/>"
                    "<SSL use='yes' port='443'/><getHistory value='/hist'/></Charting>"
                    "</version>");
  TserverDescriptor s = Server();
  TServerURLList urls;
  ASSERT_TRUE(urls.LoadVersionDocument(root, &s));
  EXPECT_EQ(s.protocolKind, kVersionDocument);
  EXPECT_EQ(urls.Source(), "version");
  EXPECT_EQ(urls.URL(kLoginCommand), "http://old.example:80/logon");
  EXPECT_EQ(urls.URL(kGetDataCommand), "http://new.example:8080/getData");
  EXPECT_EQ(urls.URL(kGetHistoryCommand), "https://chart.example:443/hist");
  EXPECT_FALSE(urls.HasCommand(kLogoutCommand));
  EXPECT_EQ(urls.URL(kLogoutCommand, "fallback"), "fallback");
  EXPECT_NE(urls.Xml().find("<UNUSED_Odd URL=\"http://new.example:8080/odd\""), std::string::npos);
}

TEST(ServerURLListTest, ForceDisabledSslKeepsThePlainPortInAVersionDocument) {
  pugi::xml_document doc;
  auto root = Parse(doc, "<version><Trading><IP value='h'/><port value='80'/>"
                         "<SSL use='yes' port='443'/><Logon value='/l'/></Trading></version>");
  TserverDescriptor s = Server();
  TServerURLList urls;
  urls.SetForceDisableSSL(true);
  ASSERT_TRUE(urls.LoadVersionDocument(root, &s));
  EXPECT_EQ(urls.URL(kLoginCommand), "http://h:80/l");
  EXPECT_FALSE(s.tradingSsl);
  EXPECT_EQ(s.tradingSslPort, "");
}

const char* kInterface =
    "<trading-system-interface>"
    "<application><name>FOREX-Trading</name><compose ref='ts'/></application>"
    "<service-instance><name>ts</name><type>trading</type>%s</service-instance>"
    "<service-definition><type>trading</type><end-point id='doBeginTradeSession' href='logon'/>"
    "<end-point id='doKeepAlive' href='alive'/><end-point id='doSomethingNew' href='new'/>"
    "</service-definition></trading-system-interface>";

std::string Interface(const std::string& bindings) {
  std::string text = kInterface;
  return text.replace(text.find("%s"), 2, bindings);
}

TEST(ServerURLListTest, InterfaceDocumentChoosesABindingAndMapsEndPoints) {
  struct Case {
    const char* name;
    std::string bindings;
    bool forceDisable;
    std::size_t pick;
    std::string loginUrl;  // empty: the document is refused
    std::string error;
  } cases[] = {
      {"two plain bindings, the second chosen",
       "<binding><url>http://a:1</url></binding><binding><url>http://b:2</url></binding>", false,
       1, "http://b:2/logon", ""},
      {"secure preferred",
       "<binding><url>http://a:1</url></binding>"
       "<binding><url>https://s:443</url><secure type='ssl'/></binding>",
       false, 0, "https://s:443/logon", ""},
      {"secure only, SSL force-disabled",
       "<binding><url>https://s:443</url><secure type='ssl'/></binding>", true, 0, "",
       "Cannot use KXS Application FOREX-Trading. No corresponding binding found in service ts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document doc;
    std::string text = Interface(c.bindings);
    auto root = Parse(doc, text.c_str());
    TserverDescriptor s = Server();
    TServerURLList urls;
    urls.SetForceDisableSSL(c.forceDisable);
    urls.SetChooser([&](std::size_t count) {
      EXPECT_EQ(count, 2u);
      return c.pick;
    });
    std::string error;
    bool ok = urls.LoadInterfaceDocument(root, &s, &error);
    EXPECT_EQ(ok, !c.loginUrl.empty());
    EXPECT_EQ(error, c.error);
    if (!ok) {
      EXPECT_EQ(urls.Source(), "none") << "a refused document leaves the table as it was";
      continue;
    }
    EXPECT_EQ(s.protocolKind, kInterfaceDocument);
    EXPECT_EQ(urls.URL(kLoginCommand), c.loginUrl);
    EXPECT_TRUE(urls.HasCommand(kKeepAliveCommand));
    EXPECT_NE(urls.Xml().find("<UNUSED_doSomethingNew "), std::string::npos);
  }
}

TEST(ServerURLListTest, DocumentsOfTheWrongKindOrWithoutTheApplicationAreRefused) {
  TserverDescriptor s = Server();
  TServerURLList urls;
  pugi::xml_document a, b, c;
  ASSERT_TRUE(urls.LoadVersionDocument(Parse(a, "<version><Trading><Logon value='/l'/>"
                                                "</Trading></version>"),
                                       &s));
  std::string error;
  EXPECT_FALSE(urls.LoadInterfaceDocument(Parse(b, "<version/>"), &s, &error));
  EXPECT_FALSE(urls.LoadVersionDocument(Parse(c, "<trading-system-interface/>"), &s));
  pugi::xml_document d;
  EXPECT_FALSE(urls.LoadInterfaceDocument(
      Parse(d, "<trading-system-interface><application><name>Other</name></application>"
               "</trading-system-interface>"),
      &s, &error));
  EXPECT_EQ(error,
            "Cannot use KXS Application FOREX-Trading. No corresponding application definition "
            "found.");
  EXPECT_EQ(urls.Source(), "version");
  EXPECT_EQ(urls.URL(kLoginCommand), "http://old.example:80/l");
  urls.Reset(&s);
  EXPECT_EQ(urls.Source(), "none");
  EXPECT_EQ(s.protocolKind, kNoDocument);
  EXPECT_FALSE(urls.HasCommand(kLoginCommand));
}

TEST(ServerListTest, SectionsNamedSrvInFileOrderWithDefaults) {
  testing_support::TempDir dir("serverlist");
  std::string path = testing_support::WriteFile(
      dir / "servers.api.ini",
      "[General]\nAddress=not.a.server\n[SRV_B]\nAddress=b.example\nPort=81\nAlias=B & \"Co\"\n"
      "Timeout=45\n[MySRV]\nAddress=a.example\nCommandTimeout=5\n");
  auto servers = ReadServerList(path);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].address, "b.example");
  EXPECT_EQ(servers[0].timeout, 45);
  EXPECT_EQ(servers[0].commandTimeoutS, 60);
  EXPECT_EQ(servers[1].timeout, 30);
  EXPECT_EQ(servers[1].commandTimeoutS, 5);
  EXPECT_EQ(ServerListXml(servers),
            "<?xml version=\"1.0\"?>\r\n<servers>\r\n"
            "   <server id=\"0\" alias=\"B &amp; &quot;Co&quot;\"/>\r\n"
            "   <server id=\"1\" alias=\"\"/>\r\n</servers>");
  EXPECT_TRUE(ReadServerList(dir / "missing.ini").empty());
}

}  // namespace
}  // namespace kestrix
