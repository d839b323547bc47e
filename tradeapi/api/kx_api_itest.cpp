// KX_API against the test trading server, with Dravel's classes offered in this process: the
// logon sequence and its failures, the local copy as fallback, the session's guards, time-outs,
// events on the creating thread, and no secret in any message-list text.
#include "tradeapi/api/kx_api.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/locale/date_time.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/testing/support/temp_dir.h"
#include "tradecore/testing/tradeserver/trade_server.h"
#include "tradecore/core/core.h"
#include "tradecore/receiver/data_receiver_container.h"
#include "tradecore/receiver/registries.h"
#include "tradecore/receiver/session_state.h"
#include "tradecore/receiver/string_container.h"
#include "tradecore/settings/settings_container.h"

namespace kestrix {
namespace {

using testing_support::TTradeReply;

class KXApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    using platform::com::makeClassFactory;
    platform::com::registerClassObject(dravel::CLSID_DataReceiverContainer,
                                       makeClassFactory<dravel::TDataReceiverContainer>());
    platform::com::registerClassObject(dravel::CLSID_StringContainer,
                                       makeClassFactory<dravel::TStringContainer>());
    platform::com::registerClassObject(dravel::CLSID_Core, makeClassFactory<dravel::TCore>());
    platform::com::registerClassObject(dravel::CLSID_SettingsContainer,
                                       makeClassFactory<dravel::TSettingsContainer>());
  }
  void SetUp() override {
    ASSERT_TRUE(server_.Ok()) << server_.Error();
    ::setenv("DRAVEL_LIBRARY_DIR", dir_.path().c_str(), 1);
    NewProcess();
    WriteServers("");
    std::string error;
    api_ = TKX_API::Create(&error);
    ASSERT_TRUE(api_) << error;
  }
  void TearDown() override {
    if (api_) api_->Finalize();
    api_.reset();
    ::unsetenv("DRAVEL_LIBRARY_DIR");
    ::unsetenv("DRAVEL_REGISTRY_SUFFIX");
    dravel::TRegistries::Instance().Reset();
  }
  // Dravel's state as in a fresh process: its own shared registries (no cached documents, no
  // shared sessions) and no session.
  void NewProcess() {
    static int counter = 0;
    std::string suffix = "kxapi" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    ::setenv("DRAVEL_REGISTRY_SUFFIX", suffix.c_str(), 1);
    dravel::TRegistries::Instance().Reset();
    dravel::TSessionState::Instance().Reset();
  }
  void WriteServers(const std::string& extra) {
    testing_support::WriteFile(dir_ / "servers.api.ini",
                               "[SRV1]\nAddress=127.0.0.1\nPort=" + std::to_string(server_.Port()) +
                                   "\nAlias=Test\nInterfaceEntryPoint=/interface\n"
                                   "VersionEntryPoint=/version\n" +
                                   extra);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    std::int32_t count = 0;
    api_->Containers().messages->get_Count(&count);
    for (std::int32_t i = 0; i < count; ++i) {
      dravel::ComPtr<dravel::IMsgItem> item;
      api_->Containers().messages->get_List(i, &item);
      platform::com::ComString text;
      item->get_EventDetail(0, &text);
      out.push_back(text.str());
    }
    return out;
  }
  bool Logged(const std::string& text) {
    for (const auto& m : Messages())
      if (m == text) return true;
    return false;
  }

  testing_support::TempDir dir_{"kxapi"};
  testing_support::TTradeServer server_;
  platform::ManualClock clock_;
  platform::EpollEventLoop loop_{clock_};
  platform::com::ComPtr<TKX_API> api_;
};

TEST_F(KXApiTest, LogonOutcomes) {
  struct Case {
    const char* name;
    std::function<void(testing_support::TTradeServer&)> script;
    std::string password;
    std::int32_t server;
    ERRORS result;
    TProtocolKind kind;
  } cases[] = {
      {"logged on through the interface document", nullptr, "secret", 0, NO_ERROR,
       kInterfaceDocument},
      {"server index beyond the list", nullptr, "secret", 1, INVALID_SERVER_INDEX, kNoDocument},
      {"negative server index", nullptr, "secret", -1, INVALID_SERVER_INDEX, kNoDocument},
      {"wrong password (code -1)", nullptr, "wrong", 0, WRONG_PASSWORD, kInterfaceDocument},
      {"error code 200",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<error code='200' message='x'/>")); },
       "secret", 0, WRONG_PASSWORD, kInterfaceDocument},
      {"another error code",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<error code='7' message='x'/>")); },
       "secret", 0, UNKNOWN_ERROR, kInterfaceDocument},
      {"status 403 on the logon",
       [](auto& s) { s.Script("/logon", TTradeReply::Status(403)); }, "secret", 0,
       WRONG_PASSWORD, kInterfaceDocument},
      {"no interface document: the version document",
       [](auto& s) { s.Script("/interface", TTradeReply::Status(404)); }, "secret", 0, NO_ERROR,
       kVersionDocument},
      {"interface fails, no local copy",
       [](auto& s) { s.Script("/interface", TTradeReply::Status(500)); }, "secret", 0,
       HTTP_ERROR, kNoDocument},
      {"unexpected logon reply",
       [](auto& s) { s.Script("/logon", TTradeReply::Xml("<hello/>")); }, "secret", 0,
       XML_CONTENT_ERROR, kInterfaceDocument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "servers");
    NewProcess();
    api_->Server().protocolKind = kNoDocument;
    std::size_t requests = server_.Requests().size();
    if (c.script) c.script(server_);
    EXPECT_EQ(api_->Login("trader", c.password, c.server), c.result);
    EXPECT_EQ(api_->LoggedIn(), c.result == NO_ERROR);
    EXPECT_FALSE(api_->LoginInProgress());
    EXPECT_EQ(api_->Server().protocolKind, c.kind);
    if (c.result == INVALID_SERVER_INDEX) EXPECT_EQ(server_.Requests().size(), requests);
    if (c.result == NO_ERROR) {
      EXPECT_EQ(api_->Login("trader", "secret", 0), ALREADY_LOGGED_ERROR);
      EXPECT_EQ(api_->Logout(), NO_ERROR);
    }
    EXPECT_EQ(api_->Logout(), NOT_LOGGED_ERROR);
    EXPECT_TRUE(server_.Trading().LogonSessions().empty());
    EXPECT_TRUE(server_.Trading().MailboxSessions().empty());
  }
}

TEST_F(KXApiTest, UnreachableDocumentsFallBackToTheUsersLocalCopy) {
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "servers/127.0.0.1/interface-trader.xml"));
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(Logged("Interface data loaded from local copy."));
  EXPECT_EQ(api_->URLList().Source(), "interface");
  ASSERT_EQ(api_->Logout(), NO_ERROR);

  // A torn copy is refused, and the logon fails as the server's error says.
  testing_support::WriteFile(dir_ / "servers/127.0.0.1/interface-trader.xml",
                             "<?xml version=\"1.0\" ?><trading-system-interface><appl");
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  EXPECT_FALSE(Logged("Interface data loaded from local copy."));

  // The version document's copy, when the interface is missing and the version unreachable.
  NewProcess();
  server_.Script("/interface", TTradeReply::Status(404));
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  NewProcess();
  server_.Script("/interface", TTradeReply::Status(404));
  server_.Script("/version", TTradeReply::Status(500));
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(Logged("Version data loaded from local copy."));
  EXPECT_EQ(api_->Server().protocolKind, kVersionDocument);
}

TEST_F(KXApiTest, ASecondLoginWhileOneRunsIsRefused) {
  server_.Script("/getData", TTradeReply{.body = "<all idseq='0' idbrc='-1'/>", .delayMs = 300});
  ERRORS second = NO_ERROR;
  bool inProgress = false;
  loop_.post([&] {
    inProgress = api_->LoginInProgress();
    second = api_->Login("trader", "secret", 0);
  });
  EXPECT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  EXPECT_TRUE(inProgress);
  EXPECT_EQ(second, LOGIN_IN_PROGRESS);
  EXPECT_TRUE(api_->LoggedIn());
}

TEST_F(KXApiTest, ATradingStateThatNeverComesEndsTheLogonByItsTimeOut) {
  WriteServers("CommandTimeout=5\n");
  server_.Script("/getData", TTradeReply{.body = "<all/>", .delayMs = 20000});
  std::thread mover([this] {
    // Once the request is at the server, the client's clock moves past the time-out.
    for (int i = 0; i < 500 && server_.Requests("/getData").empty(); ++i)
      server_.WaitForRequests(server_.Requests().size() + 1, std::chrono::milliseconds(20));
    clock_.advance(std::chrono::seconds(6));
    loop_.post([] {});
  });
  EXPECT_EQ(api_->Login("trader", "secret", 0), TIMEOUT_ERROR);
  mover.join();
  EXPECT_TRUE(Logged("Command Timeout (5000 ms) expired."));
  EXPECT_FALSE(api_->LoggedIn());
  EXPECT_EQ(api_->Pool().Unfinished(), 0u);
  EXPECT_EQ(server_.Requests("/logoff").size(), 1u) << "the half-made session is ended";
}

TEST_F(KXApiTest, AServerWhoseCertificateIsNotTrustedIsRefused) {
  // The interface document names an HTTPS trading server whose certificate comes from a CA
  // nobody trusts: the logon must fail, never go through unchecked.
  testing_support::TTradeServer secure({.tls = true});
  ASSERT_TRUE(secure.Ok()) << secure.Error();
  server_.Script("/interface",
                 TTradeReply::Xml("<trading-system-interface><application><name>FOREX-Trading"
                                  "</name><compose ref='t'/></application><service-instance>"
                                  "<name>t</name><type>x</type><binding><url>" +
                                  secure.BaseUrl() +
                                  "</url><secure type='ssl'/></binding></service-instance>"
                                  "<service-definition><type>x</type>"
                                  "<end-point id='doBeginTradeSession' href='logon'/>"
                                  "</service-definition></trading-system-interface>"));
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  EXPECT_FALSE(api_->LoggedIn());
  EXPECT_EQ(api_->URLList().URL(kLoginCommand), secure.BaseUrl() + "/logon");
  EXPECT_TRUE(secure.Requests("/logon").empty()) << "no request got past the handshake";
}

TEST_F(KXApiTest, ServerTimeFromTheTradingState) {
  // sysdate -> the server time right after the logon (minute 59: the next full hour, minute 29:
  // the half hour, seconds 0 then)
  const std::pair<const char*, const char*> cases[] = {
      {"2026-01-05 10:15:07", "2026-01-05 10:15:0"},
      {"2026-01-05 10:59:40", "2026-01-05 11:00:0"},
      {"2026-01-05 10:29:10", "2026-01-05 10:30:0"},
      {"2026-01-05 23:59:50", "2026-01-06 00:00:0"},
  };
  platform::com::DispId id = 0;
  ASSERT_EQ(api_->GetIDsOfNames("GetServerTime", &id), platform::com::S_OK);
  for (auto [sysdate, shown] : cases) {
    SCOPED_TRACE(sysdate);
    server_.Trading().SetDataDocument(std::string("<all idseq='0' idbrc='-1' sysdate='") +
                                      sysdate + "'/>");
    ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
    Variant time;
    ASSERT_EQ(api_->Invoke(id, platform::com::InvokeKind::kMethod, {}, &time), platform::com::S_OK);
    platform::com::ComString text;
    time.toString(&text);
    EXPECT_EQ(text.str().substr(0, 18), shown) << text.str();
    ASSERT_EQ(api_->Logout(), NO_ERROR);
  }
}

TEST_F(KXApiTest, NoSecretInAnyMessageText) {
  server_.Script("/getData", TTradeReply::Status(500));
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  NewProcess();
  server_.Script("/interface", TTradeReply{.hangUp = true});
  std::filesystem::remove_all(dir_ / "servers");
  EXPECT_EQ(api_->Login("trader", "secret", 0), HTTP_ERROR);
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  std::string session = dravel::TSessionState::Instance().Session(dravel::kLogonSession);
  ASSERT_FALSE(session.empty());
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("secret"), std::string::npos) << m;
    EXPECT_EQ(m.find(session), std::string::npos) << m;
  }
}

TEST_F(KXApiTest, EventsReachTheOneSinkOnTheCreatingThread) {
  std::vector<std::pair<platform::com::DispId, std::thread::id>> seen;
  auto sink = platform::com::make<platform::com::EventSink>(
      [&](platform::com::DispId id, platform::com::Args) {
        seen.emplace_back(id, std::this_thread::get_id());
      });
  EXPECT_EQ(api_->UnSetMsgRefresh(), INTERFACE_NOT_SET_ERROR);
  EXPECT_EQ(api_->SetMsgRefresh(sink->unknown()), NO_ERROR);
  EXPECT_EQ(api_->SetMsgRefresh(sink->unknown()), INTERFACE_ALREADY_SET_ERROR);
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  // Every message-list line of the logon became one OnNewServerMessage, in order, here.
  ASSERT_FALSE(seen.empty());
  for (auto& [id, thread] : seen) {
    EXPECT_EQ(id, kOnNewServerMessage);
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
  EXPECT_EQ(seen.size(), Messages().size());
  EXPECT_EQ(api_->UnSetMsgRefresh(), NO_ERROR);
  EXPECT_EQ(api_->UnSetMsgRefresh(), INTERFACE_NOT_SET_ERROR);
}

// A session with one account, EUR/USD (bid 1.2000, ask 1.2003, point 0.0001, stop and limit
// distances 10 and 5 points), a bought position 601 and an entry order 701.
const char* kTradingState =
    "<all idseq='0' idbrc='-1' sysdate='2026-01-05 10:15:00'><settings>"
    "<setting name='STOP_RATE_FROM_MARKET' type='1' system_id='' value='10'/>"
    "<setting name='LIMIT_RATE_FROM_MARKET' type='1' system_id='' value='5'/>"
    "<setting name='ACCOUNT_HEDGING' type='1' system_id='' value='0'/></settings>"
    "<pairs><pair instrument_id='1' sort_order='1' ccy1='EUR' ccy2='USD' point_size='0.0001' "
    "buy_rate='1.2003' sell_rate='1.2000' last_buy_rate='1.2003' last_sell_rate='1.2000' "
    "high_buy_rate='1.2003' high_sell_rate='1.2000' low_buy_rate='1.2003' low_sell_rate='1.2000' "
    "lot_size='100000' ccy_contract='EUR' left_intr='0' right_intr='0' "
    "datetime='1767607200000'/></pairs>"
    "<accounts><account acct_id='100' acct_n='A100' balance='10000' owner_name='O' "
    "trader_name='trader' used_mrgn='0' base_currency='USD'/></accounts>"
    "<trades><trade trade_id='601' trade_n='9601' acct_id='100' ccy1='EUR' ccy2='USD' "
    "amount='100000' sb='B' open_rate='1.1900' open_time='1767607200000' comm='0' "
    "interest='0'/></trades>"
    "<orders><order order_id='701' order_n='8701' acct_id='100' ccy1='EUR' ccy2='USD' sb='B' "
    "rate='1.2100' time='1767607200000' amount='100000' cond_type='E' trade_id='' "
    "duration='0' if_executed_order_id='' oco_order_id=''/></orders>"
    "<users><user user_id='7'/></users></all>";

class KXApiTradingTest : public KXApiTest {
 protected:
  void SetUp() override {
    KXApiTest::SetUp();
    server_.Trading().SetDataDocument(kTradingState);
    ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  }
  std::int32_t Call(const char* member, std::vector<Variant> args) {
    platform::com::DispId id = 0;
    EXPECT_EQ(api_->GetIDsOfNames(member, &id), platform::com::S_OK) << member;
    Variant result;
    EXPECT_EQ(api_->Invoke(id, platform::com::InvokeKind::kMethod,
                           platform::com::Args(args.data(), args.size()), &result),
              platform::com::S_OK);
    std::int32_t value = 0;
    result.toInt32(&value);
    return value;
  }
  // The result of a member of the API object (a null `object`) or of an item.
  Variant Result(platform::com::IDispatch* object, platform::com::DispId id, std::vector<Variant> args = {}) {
    Variant result;
    platform::com::IDispatch* target = object ? object : static_cast<platform::com::IDispatch*>(api_.get());
    EXPECT_EQ(target->Invoke(id, platform::com::InvokeKind::kMethod, platform::com::Args(args.data(), args.size()),
                             &result),
              platform::com::S_OK)
        << id;
    return result;
  }
  platform::com::ComPtr<platform::com::IDispatch> Object(platform::com::DispId id, std::vector<Variant> args = {}) {
    platform::com::ComPtr<platform::com::IDispatch> object;
    EXPECT_EQ(Result(nullptr, id, std::move(args)).toObject(&object), platform::com::S_OK) << id;
    return object;
  }
  std::string Text(platform::com::IDispatch* object, platform::com::DispId id, std::vector<Variant> args) {
    platform::com::ComString text;
    Result(object, id, std::move(args)).toString(&text);
    return text.str();
  }
  // Account, instrument, duration, range, sell, rate, lots, hedge, initial.
  std::vector<Variant> Order(Variant instrument, bool sell, double rate, double lots,
                             bool initial, bool hedge = false) {
    return {Variant(std::int32_t(0)), instrument, Variant(true), Variant(std::int32_t(0)),
            Variant(sell), Variant(rate), Variant(lots), Variant(hedge), Variant(initial)};
  }
  // Runs the loop until the command numbered `number` finished.
  void Finish(std::int32_t number) {
    ASSERT_LT(number, 0) << "not a command number";
    loop_.pumpUntil([&] { return api_->Pool().Unfinished() == 0; }, std::chrono::seconds(10));
  }
};

TEST_F(KXApiTradingTest, ChecksBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::vector<Variant> args;
    bool sent;
    ERRORS result;
  } cases[] = {
      {"one lot at market", Order(Variant("EUR/USD"), false, 0, 1, true), true, NO_ERROR},
      {"half a lot", Order(Variant("EURUSD"), false, 0, 0.5, true), true, NO_ERROR},
      {"a quarter lot", Order(Variant("EURUSD"), false, 0, 0.25, true), false, INVALID_AMOUNT},
      {"market order off the price", Order(Variant("1"), false, 1.2004, 1, true), false,
       INVALID_ORDER_RATE},
      {"buy entry at ask + stop distance", Order(Variant(std::int32_t(0)), false, 1.2013, 1, false),
       true, NO_ERROR},
      {"buy entry a point nearer", Order(Variant(std::int32_t(0)), false, 1.2012, 1, false), false,
       INVALID_ORDER_RATE},
      {"hedge without hedging", Order(Variant("EUR/USD"), false, 0, 1, true, true), false,
       HEDGING_DISABLED},
      {"unknown pair", Order(Variant("GBPCHF"), false, 0, 1, true), false, INVALID_INSTRUMENT},
      {"unknown instrument number", Order(Variant("123"), false, 0, 1, true), false,
       INVALID_INSTRUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t before = server_.Requests().size();
    std::int32_t result = Call("SendCreateOrder", c.args);
    if (c.sent) {
      Finish(result);
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(server_.Requests().size(), before) << "nothing is sent";
    }
  }
  auto orders = server_.Requests("/createOrder");
  ASSERT_EQ(orders.size(), 3u);
  EXPECT_EQ(orders[0].ParamNames(),
            (std::vector<std::string>{"account", "ccy1", "ccy2", "amount", "duration",
                                      "trader_range", "execution", "unit", "sb", "rate", "neg",
                                      "sep", "cond_type"}))
      << "and ssi as the cookie";
  EXPECT_EQ(orders[0].Param("amount"), "100000");
  EXPECT_EQ(orders[0].Param("rate"), "1.2003");
  EXPECT_EQ(orders[1].Param("amount"), "50000");
  EXPECT_EQ(orders[2].Param("cond_type"), "E");
  EXPECT_EQ(orders[2].Param("rate"), "1.2013");
  EXPECT_FALSE(orders[0].Cookie("ssi").empty());

  auto withSL = Order(Variant("EUR/USD"), false, 0, 1, true);
  for (double v : {0.0, 1.1900, 0.0}) withSL.push_back(Variant(v));
  EXPECT_EQ(Call("SendCreateOrderWithSL", withSL), NOT_IMPLEMENTED);
}

TEST_F(KXApiTradingTest, RepliesOfTheServerAndWhatTheyDo) {
  struct Case {
    const char* name;
    const char* path;
    TTradeReply reply;
    const char* member;
    std::vector<Variant> args;
    std::string logged;
  } cases[] = {
      {"refused", "/closeTrade",
       TTradeReply::Xml("<error code='1' details='Market is closed' />"), "SendClosePosition",
       {Variant("601"), Variant(1.0), Variant(0.0), Variant(std::int32_t(0)), Variant(false)},
       "Command received error (Market is closed)."},
      {"forbidden", "/changeOrderRate", TTradeReply::Status(403), "SendChangeOrder",
       {Variant("701"), Variant(1.2200)}, "Command HTTP error (403 Forbidden). "},
      {"accepted", "/createTradeCondOrder", TTradeReply::Xml("<ok/>"),
       "SendSetStopForOpenPosition", {Variant("601"), Variant(1.1980)},
       "Command received \"OK\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Script(c.path, c.reply);
    Finish(Call(c.member, c.args));
    EXPECT_TRUE(Logged(c.logged));
  }
  EXPECT_EQ(server_.Requests("/createTradeCondOrder").at(0).Param("cond_type"), "S");
  EXPECT_EQ(server_.Requests("/closeTrade").at(0).Param("trade"), "601");

  // The server no longer knows the order: Dravel forgets it.
  EXPECT_EQ(Call("GetOrderCount", {}), 1);
  server_.Script("/deleteOrder",
                 TTradeReply::Xml("<error details='javax.ejb.ObjectNotFoundException: 701' />"));
  Finish(Call("SendRemoveOrder", {Variant("701")}));
  EXPECT_EQ(Call("GetOrderCount", {}), 0);
  EXPECT_EQ(Call("SendRemoveOrder", {Variant("701")}), INVALID_ORDER);
}

TEST_F(KXApiTradingTest, ACommandWithoutAReplyEndsByItsTimeOut) {
  server_.Script("/closeTrade", TTradeReply{.body = "<ok/>", .delayMs = 20000});
  std::int32_t number = Call("SendClosePosition", {Variant(std::int32_t(0)), Variant(1.0),
                                                   Variant(0.0), Variant(std::int32_t(0)),
                                                   Variant(false)});
  ASSERT_LT(number, 0);
  ASSERT_TRUE(server_.WaitForRequests(server_.Requests().size(), std::chrono::seconds(1)));
  for (int i = 0; i < 500 && server_.Requests("/closeTrade").empty(); ++i)
    server_.WaitForRequests(server_.Requests().size() + 1, std::chrono::milliseconds(20));
  EXPECT_EQ(api_->Pool().Unfinished(), 1u);
  clock_.advance(std::chrono::seconds(61));
  loop_.pumpUntil([&] { return api_->Pool().Unfinished() == 0; }, std::chrono::seconds(5));
  EXPECT_EQ(api_->Pool().Unfinished(), 0u) << "the slot is free";
  EXPECT_TRUE(Logged("Command Timeout (60000 ms) expired."));
}

TEST_F(KXApiTradingTest, TheReportUrlOfAnAccount) {
  platform::com::DispId id = 0;
  ASSERT_EQ(api_->GetIDsOfNames("GetReportUrl", &id), platform::com::S_OK);
  Variant account(std::int32_t(0)), result;
  ASSERT_EQ(api_->Invoke(id, platform::com::InvokeKind::kMethod, platform::com::Args(&account, 1),
                         &result),
            platform::com::S_OK);
  platform::com::ComString url;
  result.toString(&url);
  const std::string prefix = server_.BaseUrl() + "/report?ssi=";
  ASSERT_EQ(url.str().rfind(prefix, 0), 0u) << url.str();
  EXPECT_NE(url.str().find("&AccountID=100&StartDate="), std::string::npos) << url.str();
  EXPECT_NE(url.str().find("&action=displayForm&language=en&country="), std::string::npos);
  auto logons = server_.Requests("/reportLogin");
  ASSERT_EQ(logons.size(), 1u);
  EXPECT_EQ(logons[0].Param("login"), "trader");
  EXPECT_FALSE(Logged("secret"));
}

TEST_F(KXApiTradingTest, ClosedPositionsOfOneAccountOrOfAll) {
  const double from = *platform::TryEncodeDate(2026, 1, 5);
  const Variant dateFrom(platform::com::Date{from}), dateTo(platform::com::Date{from + 1});
  const std::string document = "<closedTrades><trade>9500</trade></closedTrades>";
  server_.Script("/getClosedPositions", TTradeReply::Xml(document), 3);
  // The API object with account index 0, the account's own member, the positions without account.
  EXPECT_EQ(Text(nullptr, kDispGetClosedPositions, {dateFrom, dateTo, Variant(std::int32_t(0))}), document);
  auto account = Object(kDispGetAccountByIndex, {Variant(std::int32_t(0))});
  EXPECT_EQ(Text(account.get(), 4, {dateFrom, dateTo}), document);
  auto positions = Object(kDispPositions);
  EXPECT_EQ(Text(positions.get(), 2, {dateFrom, dateTo, Variant()}), document);
  auto asked = server_.Requests("/getClosedPositions");
  ASSERT_EQ(asked.size(), 3u);
  const char* accounts[] = {"100", "100", ""};
  for (std::size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].Param("date1"), "01/05/2026");
    EXPECT_EQ(asked[i].Param("date2"), "01/06/2026");
    EXPECT_EQ(asked[i].Param("accId"), accounts[i]);
    EXPECT_EQ(asked[i].Param("traderId"), "7");
  }
  // A refusal of the server, an unknown account and a closed session come back as error elements.
  server_.Script("/getClosedPositions", TTradeReply::Xml("<error code='1' message='No history' />"));
  EXPECT_EQ(Text(nullptr, kDispGetClosedPositions, {dateFrom, dateTo}).rfind("<error code=\"1\" ", 0), 0u);
  EXPECT_TRUE(Logged("Closed positions received error (No history)."));
  EXPECT_EQ(Text(nullptr, kDispGetClosedPositions, {dateFrom, dateTo, Variant("999")}).rfind("<error code=\"31\" ", 0),
            0u);
  api_->Logout();
  EXPECT_EQ(Text(account.get(), 4, {dateFrom, dateTo}).rfind("<error code=\"31\" ", 0), 0u) << "its account is gone";
  EXPECT_EQ(Text(nullptr, kDispGetClosedPositions, {dateFrom, dateTo}).rfind("<error code=\"7\" ", 0), 0u);
  EXPECT_EQ(server_.Requests("/getClosedPositions").size(), 4u) << "only the refused one went out";
}

TEST_F(KXApiTradingTest, APositionHedgesItselfThroughItsAccount) {
  // Every account's hedging is off (ACCOUNT_HEDGING 0 without account): refused, nothing sent.
  auto position = Object(kDispGetOpenPositionByIndex, {Variant(std::int32_t(0))});
  std::int32_t result = 0;
  Result(position.get(), 6, {Variant(1.0)}).toInt32(&result);
  EXPECT_EQ(result, HEDGING_DISABLED);
  EXPECT_TRUE(server_.Requests("/createOrder").empty());
  // The settings view reads only the account's own setting, which account A100 does not have.
  auto settings = Object(kDispSettings);
  bool enabled = false;
  Result(settings.get(), 5, {Variant(std::int32_t(0))}).toBool(&enabled);
  EXPECT_TRUE(enabled);
  std::int32_t stop = 0, limit = 0;
  Result(settings.get(), 1).toInt32(&limit);
  Result(settings.get(), 2).toInt32(&stop);
  EXPECT_EQ(limit, 5);
  EXPECT_EQ(stop, 10);

  // Hedging allowed: the hedge of the bought position sells one lot at the bid.
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  std::string state = kTradingState;
  const std::string off = "name='ACCOUNT_HEDGING' type='1' system_id='' value='0'";
  state.replace(state.find(off), off.size(), "name='ACCOUNT_HEDGING' type='1' system_id='' value='1'");
  server_.Trading().SetDataDocument(state);
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  position = Object(kDispGetOpenPositionByIndex, {Variant(std::int32_t(0))});
  Result(position.get(), 6, {Variant(1.0)}).toInt32(&result);
  Finish(result);
  auto orders = server_.Requests("/createOrder");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].Param("account"), "100");
  EXPECT_EQ(orders[0].Param("sb"), "S");
  EXPECT_EQ(orders[0].Param("execution"), "1");
  EXPECT_EQ(orders[0].Param("amount"), "100000");
  EXPECT_EQ(orders[0].Param("rate"), "1.2");
  EXPECT_EQ(orders[0].Param("cond_type"), "I");
}

TEST_F(KXApiTradingTest, ChangesAreQueuedOnlyForAConnectedSink) {
  dravel::ComPtr<platform::com::IDispatch> positions;
  api_->Containers().positions->get_Events(&positions);
  ASSERT_TRUE(positions);
  auto fire = [&] {
    Variant change("9601/1");
    positions->Invoke(dravel::kOnPositionChange, platform::com::InvokeKind::kMethod,
                      platform::com::Args(&change, 1), nullptr);
    positions->Invoke(dravel::kOnPositionsChange, platform::com::InvokeKind::kMethod, {},
                      nullptr);
  };
  api_->DeliverEvents();
  fire();
  EXPECT_EQ(api_->QueuedEvents(), 0u);
  std::vector<std::string> seen;
  auto sink = platform::com::make<platform::com::EventSink>(
      [&](platform::com::DispId id, platform::com::Args args) {
        std::string line = std::string(KXEventName(id));
        for (const auto& a : args) line += " " + a.describe();
        seen.push_back(line);
      });
  ASSERT_EQ(api_->SetMsgRefresh(sink->unknown()), NO_ERROR);
  fire();
  EXPECT_EQ(api_->QueuedEvents(), 2u);
  EXPECT_TRUE(seen.empty()) << "raised by the timer, not by Dravel's thread";
  api_->DeliverEvents();
  EXPECT_EQ(seen, (std::vector<std::string>{"OnPositionChange \"9601\" 1", "OnPositionsChange"}));
}

TEST_F(KXApiTradingTest, InstrumentEventsFollowTheCollectionsAndTheInstrumentsSwitches) {
  dravel::ComPtr<platform::com::IDispatch> rates;
  api_->Containers().rates->get_Events(&rates);
  ASSERT_TRUE(rates);
  std::vector<std::string> seen;
  auto sink = platform::com::make<platform::com::EventSink>(
      [&](platform::com::DispId id, platform::com::Args) { seen.emplace_back(KXEventName(id)); });
  ASSERT_EQ(api_->SetMsgRefresh(sink->unknown()), NO_ERROR);
  api_->DeliverEvents();
  auto instruments = Object(kDispInstruments);
  auto instrument = Object(kDispGetInstrumentByIndex, {Variant(std::int32_t(0))});
  auto set = [&](platform::com::IDispatch* o, platform::com::DispId id, bool on) { Result(o, id, {Variant(on)}); };
  // One rate of EUR/USD and one "instruments updated", delivered: the events raised.
  auto round = [&] {
    seen.clear();
    Variant rate("1/1.2001/1.2004/1767607200000");
    rates->Invoke(dravel::kOnInstrumentUpdate, platform::com::InvokeKind::kMethod, platform::com::Args(&rate, 1), nullptr);
    rates->Invoke(dravel::kOnInstrumentsUpdated, platform::com::InvokeKind::kMethod, {}, nullptr);
    api_->DeliverEvents();
    return seen;
  };
  using Names = std::vector<std::string>;
  const Names all = {"OnInstrumentChange", "OnInstrumentChangeEx", "OnInstrumentsChange"};
  struct Case {
    bool items, group, own;
    Names expected;
  } cases[] = {
      {true, true, true, all},
      {false, true, true, {"OnInstrumentsChange"}},
      {true, false, true, {"OnInstrumentChange", "OnInstrumentChangeEx"}},
      {true, true, false, {"OnInstrumentsChange"}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    set(instruments.get(), 10, c.items);  // setThrowsItemsEvent
    set(instruments.get(), 8, c.group);   // setThrowsGroupEvent
    set(instrument.get(), 9, c.own);      // setThrowsEvent
    EXPECT_EQ(round(), c.expected) << c.items << c.group << c.own;
  }
}

TEST_F(KXApiTradingTest, WebServicesAnswerOnlyTheHolderOfTheAccessCode) {
  ASSERT_EQ(api_->Logout(), NO_ERROR);
  server_.Trading().SetCandleDocument(
      "<Candles><Candle instr=\"0\" inter=\"5\" openbid=\"1.1\" highbid=\"1.3\" lowbid=\"1.0\" closebid=\"1.2\" "
      "openask=\"1.1003\" highask=\"1.3003\" lowask=\"1.0003\" closeask=\"1.2003\" vol=\"7\" "
      "starttime=\"2026-01-05 10:10:00\" endtime=\"2026-01-05 10:15:00\" /></Candles>");
  ASSERT_EQ(api_->Login("trader", "secret", 0), NO_ERROR);
  auto web = Object(kDispWebServices);
  auto call = [&](platform::com::DispId id, std::string code, std::vector<Variant> rest, std::string* text) {
    std::vector<Variant> args{Variant(code)};
    args.insert(args.end(), rest.begin(), rest.end());
    Variant result;
    const auto hr = web->Invoke(id, platform::com::InvokeKind::kMethod, platform::com::Args(args.data(), args.size()),
                                &result);
    platform::com::ComString s;
    result.toString(&s);
    *text = s.str();
    return hr;
  };
  std::string text;
  // The first call makes the code; a wrong one is refused.
  EXPECT_EQ(call(1, "0123456789", {}, &text), platform::com::E_ACCESSDENIED);
  EXPECT_EQ(platform::com::takeErrorInfo().value_or(platform::com::ErrorInfo{}).description, "Unauthorized");
  std::string code;
  std::ifstream(dir_ / "webservices.code") >> code;
  ASSERT_EQ(code.size(), kAccessCodeLength);
  ASSERT_EQ(call(1, code, {}, &text), platform::com::S_OK);
  EXPECT_EQ(text, "trader");
  call(2, code, {}, &text);
  EXPECT_EQ(text, "secret");
  call(3, code, {}, &text);
  EXPECT_EQ(server_.Trading().LogonSessions().count(text), 1u) << text;
  call(7, code, {}, &text);
  EXPECT_NE(text.find("<accounts>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<trade "), std::string::npos) << "the trades and orders are left out";
  // The open candle of EUR/USD's five minutes, marked with its interval and instrument.
  call(5, code, {}, &text);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?> <Candles sysdate=\"", 0), 0u) << text;
  EXPECT_NE(text.find("<Candle starttime=\"2026-01-05 10:10:00.0\" endtime=\"2026-01-05 10:15:00.0\" open=\"1.1\" "
                      "min=\"1\" max=\"1.3\" last=\"1.2\" vol=\"7\" inter=\"5\" instr=\"0\""),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("inter=\"1\""), std::string::npos) << "lists without a candle are left out";
  // History of depth 0: the one candle, without asking the server.
  const std::size_t asked = server_.Requests("/getHistory").size();
  call(6, code, {Variant(std::int32_t(0)), Variant(std::int32_t(5)), Variant(std::int32_t(0))}, &text);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?><Candles instrument=\"0\" interval=\"5\">", 0), 0u) << text;
  EXPECT_NE(text.find("vol=\"7\""), std::string::npos) << text;
  EXPECT_EQ(server_.Requests("/getHistory").size(), asked);
  EXPECT_EQ(call(8, "", {}, &text), platform::com::E_ACCESSDENIED);
}

}  // namespace
}  // namespace kestrix
