// The web-services view: the access code guards every member, and the code file is made once,
// for the user only, and replaced when damaged.
#include "tradeapi/collections/web_services.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/testing/support/temp_dir.h"

namespace kestrix {
namespace {

using namespace platform::com;

TEST(WebServices, EveryMemberWantsTheAccessCode) {
  TWebServices::TLinks links;
  links.accessCode = [] { return std::string("Ab3dE6gH9j"); };
  links.login = [] { return std::string("trader"); };
  links.password = [] { return std::string("secret"); };
  links.sessionId = [] { return std::string("S1"); };
  links.messages = [](std::int32_t id, std::int32_t brc) { return std::to_string(id) + "/" + std::to_string(brc); };
  links.history = [](std::int32_t i, std::int32_t iv, std::int32_t d) {
    return std::to_string(i) + " " + std::to_string(iv) + " " + std::to_string(d);
  };
  links.openCandles = [] { return std::string("<Candles />"); };
  links.initialData = [] { return std::string("<all />"); };
  links.version = [] { return std::string("<version />"); };
  auto web = make<TWebServices>(links);
  struct Case {
    DispId id;
    std::vector<Variant> rest;
    const char* expected;
  } cases[] = {
      {1, {}, "trader"}, {2, {}, "secret"}, {3, {}, "S1"},
      {4, {Variant(std::int32_t(5)), Variant(std::int32_t(-1))}, "5/-1"},
      {5, {}, "<Candles />"},
      {6, {Variant(std::int32_t(0)), Variant(std::int32_t(60)), Variant(std::int32_t(10))}, "0 60 10"},
      {7, {}, "<all />"}, {8, {}, "<version />"},
  };
  for (const Case& c : cases) {
    for (const char* code : {"Ab3dE6gH9j", "ab3dE6gH9j", "Ab3dE6gH9", ""}) {
      std::vector<Variant> args{Variant(code)};
      args.insert(args.end(), c.rest.begin(), c.rest.end());
      Variant result;
      clearErrorInfo();
      const HRESULT hr = web->Invoke(c.id, InvokeKind::kMethod, Args(args.data(), args.size()), &result);
      if (std::string(code) == "Ab3dE6gH9j") {
        ComString text;
        ASSERT_EQ(hr, S_OK) << c.id;
        result.toString(&text);
        EXPECT_EQ(text.str(), c.expected) << c.id;
      } else {
        EXPECT_EQ(hr, E_ACCESSDENIED) << c.id << " " << code;
        EXPECT_TRUE(result.isEmpty());
        auto info = takeErrorInfo();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->description, "Unauthorized");
      }
    }
  }
  // Without a code of its own nobody is let in, not even with an empty one.
  links.accessCode = [] { return std::string(); };
  auto closed = make<TWebServices>(links);
  Variant empty("");
  EXPECT_EQ(closed->Invoke(1, InvokeKind::kMethod, Args(&empty, 1), nullptr), E_ACCESSDENIED);
}

TEST(WebServices, TheAccessCodeIsMadeOnceForTheUserOnly) {
  testing_support::TempDir dir("webcode");
  std::string error;
  const std::string code = WebServicesAccessCode(dir.path().string(), &error);
  ASSERT_EQ(code.size(), kAccessCodeLength) << error;
  struct stat st {};
  ASSERT_EQ(::stat((dir.path().string() + "/webservices.code").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(WebServicesAccessCode(dir.path().string(), &error), code) << "read back, not made again";
  std::ofstream(dir.path().string() + "/webservices.code") << "short\n";
  const std::string made = WebServicesAccessCode(dir.path().string(), &error);
  EXPECT_EQ(made.size(), kAccessCodeLength);
  EXPECT_EQ(WebServicesAccessCode(dir.path().string(), &error), made);
  EXPECT_TRUE(WebServicesAccessCode(dir.path().string() + "/missing", &error).empty());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kestrix
