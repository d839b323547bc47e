// dravel-stream-client BASEURL [--tick MS] [--manual] [--login L --password P]: a trading client
// of the test suite that watches a live session through libdravel.so. It logs on, activates the
// mailbox (both answered from the shared registries when another process already holds them),
// loads the get-data reply into the models and prints
//   ready lid=<n> lidbrc=<n>
// then, for every message document that changed something:
//   changes
//   instrument <id/bid/ask/time>
//   position <trade/code> pl=<gross P/L> net=<net P/L> equity <account>=<equity>   (or "closed")
//   account <id/code> balance=<balance> equity=<equity>
//   order <id/code>
//   complete
// and "log <text>", "announce <from>|<source>|<type>|<data>", "lost <reason>" as they come.
// Polls run once per tick (EverySecond, refresh rate 1); with --manual only when a line "poll"
// arrives on standard input (repeated until the poll thread takes it). It ends at the end of its input or on a line "quit".
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "platform/com/activation.h"
#include "platform/com/event_sink.h"
#include "platform/loop/epoll_event_loop.h"
#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/core/core_interfaces.h"
#include "tradecore/market/market_interfaces.h"
#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/settings/settings_interfaces.h"
#include "tradecore/stream/stream_interfaces.h"

namespace {

using namespace dravel;
using platform::com::Args;
using platform::com::DispId;
using platform::com::EventSink;
using platform::com::make;

template <class I>
ComPtr<I> Create(const char* progId) {
  ComPtr<I> object;
  Guid clsid;
  if (platform::com::clsidFromString(progId, &clsid) != platform::com::S_OK ||
      platform::com::createInstance(clsid, &object) != platform::com::S_OK)
    std::cerr << "cannot create " << progId << " (is libdravel.so registered?)\n";
  return object;
}

template <class I>
ComPtr<I> Container(ICore* core, std::int32_t id) {
  ComPtr<IUnknown> unknown;
  core->GetContainer(id, &unknown);
  return unknown ? unknown.query<I>() : ComPtr<I>();
}

std::string Text(const Variant& v) {
  ComString s;
  v.toString(&s);
  return s.str();
}

std::string Money(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

std::string Attribute(const std::string& xml, const std::string& name) {
  std::size_t at = xml.find(name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return xml.substr(at, xml.find('"', at) - at);
}

class TClient {
 public:
  bool Start(const std::string& base, const std::string& login, const std::string& password);
  void Watch(bool manual, int tickMs);
  void Poll();
  void Stop();

 private:
  // GET through the data receiver; the reply text and its parsed document element.
  bool Get(const std::string& url, bool authorization, std::string* text,
           ComPtr<platform::xml::IXmlNode>* root);
  void Load(const ComPtr<platform::xml::IXmlNode>& all);
  void Install();
  void OnPosition(const std::string& entry);
  void OnAccount(const std::string& entry);

  platform::EpollEventLoop loop_;
  ComPtr<IDataReceiverContainer> receiver_;
  ComPtr<ISettingsContainer> settings_;
  ComPtr<ICore> core_;
  ComPtr<IServerMsgContainer> stream_;
  ComPtr<IInstrumentContainer> instruments_;
  ComPtr<IDealingRatesContainer> dealingRates_;
  ComPtr<ICurrencyReferenceRatesContainer> quotes_;
  ComPtr<IAccountContainer> accounts_;
  ComPtr<IOpenPositionContainer> positions_;
  ComPtr<IOrderListContainer> orders_;
  std::vector<ComPtr<EventSink>> sinks_;
};

bool TClient::Get(const std::string& url, bool authorization, std::string* text,
                  ComPtr<platform::xml::IXmlNode>* root) {
  auto s = Create<IStringContainer>("Dravel.StringContainer");
  if (!s) return false;
  receiver_->DoGet(ComString(url), s.get(), true, authorization);
  for (std::int32_t n = 1; n > 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polls the receiver count
    receiver_->Clear();
    receiver_->get_ThreadCount(&n);
  }
  ComString reply;
  s->get_Str(&reply);
  *text = reply.str();
  if (root) {
    ComPtr<IUnknown> node;
    s->get_XMLNode(&node);
    *root = node ? node.query<platform::xml::IXmlNode>() : ComPtr<platform::xml::IXmlNode>();
    if (!*root) return false;
  }
  return !text->empty();
}

bool TClient::Start(const std::string& base, const std::string& login,
                    const std::string& password) {
  receiver_ = Create<IDataReceiverContainer>("Dravel.DataReceiverContainer");
  settings_ = Create<ISettingsContainer>("Dravel.SettingsContainer");
  core_ = Create<ICore>("Dravel.Core");
  if (!receiver_ || !settings_ || !core_) return false;
  stream_ = Container<IServerMsgContainer>(core_.get(), kServerMsgContainerId);
  instruments_ = Container<IInstrumentContainer>(core_.get(), kInstrumentContainerId);
  dealingRates_ = Container<IDealingRatesContainer>(core_.get(), kDealingRatesContainerId);
  quotes_ = Container<ICurrencyReferenceRatesContainer>(core_.get(),
                                                         kCurrencyReferenceRatesContainerId);
  accounts_ = Container<IAccountContainer>(core_.get(), kAccountContainerId);
  positions_ = Container<IOpenPositionContainer>(core_.get(), kOpenPositionContainerId);
  orders_ = Container<IOrderListContainer>(core_.get(), kOrderListContainerId);
  if (!stream_ || !instruments_ || !dealingRates_ || !quotes_ || !accounts_ || !positions_ ||
      !orders_) {
    std::cerr << "the core object lacks a container\n";
    return false;
  }
  std::string text;
  if (!Get(base + "/logon?login=" + login + "&password=" + password, false, &text, nullptr) ||
      Attribute(text, "session").empty()) {
    std::cerr << "logon failed: " << text << "\n";
    return false;
  }
  std::string ssi = Attribute(text, "session");
  if (!Get(base + "/activateMailbox", true, &text, nullptr) || Attribute(text, "bmssi").empty()) {
    std::cerr << "mailbox activation failed: " << text << "\n";
    return false;
  }
  std::string bmssi = Attribute(text, "bmssi");
  ComPtr<platform::xml::IXmlNode> all;
  if (!Get(base + "/getData?ssi=" + ssi, false, &text, &all)) {
    std::cerr << "no data: " << text << "\n";
    return false;
  }
  Load(all);
  pugi::xml_node root = all->Node();
  std::int64_t lid = root.attribute("idseq").as_llong(0);
  std::int64_t lidbrc = root.attribute("idbrc").as_llong(-1);
  core_->put_MessagingSession(ComString(bmssi));
  stream_->put_GetMessagesURL(ComString(base + "/getMessages"));
  stream_->put_CookieSession(ComString("bmssi=" + bmssi));
  stream_->SetMsgRefreshRate(1);
  stream_->SetLastMsgId(lid, lidbrc, ComString(""));
  stream_->AfterLogin();
  Install();
  std::cout << "ready lid=" << lid << " lidbrc=" << lidbrc << std::endl;
  return true;
}

void TClient::Load(const ComPtr<platform::xml::IXmlNode>& all) {
  pugi::xml_node root = all->Node();
  auto node = [&](const char* name) { return all->At(root.child(name)); };
  if (root.child("settings")) settings_->OpenFromXML(node("settings").get());
  if (root.child("pairs")) {
    auto pairs = node("pairs");
    instruments_->LoadFromPair(pairs.get());
    dealingRates_->OpenFromPairXML(pairs.get());
    quotes_->OpenFromXML(pairs.get());
  }
  if (root.child("accounts")) accounts_->OpenFromXML(node("accounts").get());
  if (root.child("trades")) positions_->OpenFromXML(node("trades").get());
  if (root.child("orders")) orders_->OpenFromXML(node("orders").get());
  orders_->ReCalculate();
  positions_->ReCalculate();
  accounts_->ReCalculate();
}

void TClient::OnPosition(const std::string& entry) {
  std::string id = entry.substr(0, entry.find('/'));
  ComPtr<IOpenPositionModel> p;
  positions_->GetOpenPositionByN(ComString(id), &p);
  if (!p) positions_->GetOpenPositionByID(ComString(id), &p);
  std::string line = "position " + entry;
  if (!p) {
    std::cout << line << " closed" << std::endl;
    return;
  }
  double gross = 0, net = 0, equity = 0;
  p->get_GrossPL(&gross);
  p->get_NetPL(&net);
  ComPtr<IAccountModel> account;
  p->get_Account(&account);
  ComString acct;
  if (account) {
    account->get_Equity(&equity);
    account->get_sacct_n(&acct);
  }
  std::cout << line << " pl=" << Money(gross) << " net=" << Money(net) << " equity " << acct.str()
            << "=" << Money(equity) << std::endl;
}

void TClient::OnAccount(const std::string& entry) {
  ComPtr<IAccountModel> account;
  accounts_->GetAccountByID(ComString(entry.substr(0, entry.find('/'))), &account);
  double balance = 0, equity = 0;
  if (account) {
    account->get_Balance(&balance);
    account->get_Equity(&equity);
  }
  std::cout << "account " << entry << " balance=" << Money(balance) << " equity=" << Money(equity)
            << std::endl;
}

void TClient::Install() {
  auto sink = [this](auto handler) {
    sinks_.push_back(make<EventSink>(handler));
    return sinks_.back().get();
  };
  stream_->put_Events(sink([](DispId id, Args a) {
    switch (id) {
      case kOnChangesStart: std::cout << "changes" << std::endl; break;
      case kOnChangesComplete: std::cout << "complete" << std::endl; break;
      case kOnActivityLogNewMessage: std::cout << "log " << Text(a[0]) << std::endl; break;
      case kOnConnectionLostSmc: std::cout << "lost " << Text(a[0]) << std::endl; break;
      case kOnNewAnnounce:
        std::cout << "announce " << Text(a[0]) << "|" << Text(a[1]) << "|" << Text(a[2]) << "|"
                  << Text(a[3]) << std::endl;
        break;
    }
  }));
  quotes_->put_Events(sink([](DispId id, Args a) {
    if (id == kOnInstrumentUpdate) std::cout << "instrument " << Text(a[0]) << std::endl;
  }));
  positions_->put_Events(sink([this](DispId id, Args a) {
    if (id == kOnPositionChange) OnPosition(Text(a[0]));
  }));
  accounts_->put_Events(sink([this](DispId id, Args a) {
    if (id == kOnAccountChange) OnAccount(Text(a[0]));
  }));
  orders_->put_Events(sink([](DispId id, Args a) {
    if (id == kOnOrderChange) std::cout << "order " << Text(a[0]) << std::endl;
  }));
}

void TClient::Watch(bool manual, int tickMs) {
  if (!manual)
    loop_.startTimer(std::chrono::milliseconds(tickMs), true, [this] { stream_->EverySecond(); });
  std::string input;
  loop_.watchFd(0, platform::EventLoop::kReadable, [&](unsigned) {
    char buf[256];
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) {
      loop_.quit();
      return;
    }
    input.append(buf, static_cast<std::size_t>(n));
    for (std::size_t eol; (eol = input.find('\n')) != std::string::npos;) {
      std::string line = input.substr(0, eol);
      input.erase(0, eol + 1);
      if (line == "quit") loop_.quit();
      if (line == "poll") Poll();
    }
  });
  loop_.run();
}

void TClient::Poll() {
  // The poll thread may still be finishing the last poll (its events came first): try again.
  if (stream_->Refresh() == platform::com::S_FALSE)
    loop_.startTimer(std::chrono::milliseconds(1), false, [this] { Poll(); });
}

void TClient::Stop() {
  if (stream_) {
    stream_->put_Events(nullptr);
    stream_->StopT();
  }
  if (quotes_) quotes_->put_Events(nullptr);
  if (positions_) positions_->put_Events(nullptr);
  if (accounts_) accounts_->put_Events(nullptr);
  if (orders_) orders_->put_Events(nullptr);
  if (receiver_) receiver_->Finalize();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: dravel-stream-client BASEURL [--tick MS] [--manual] [--login L "
                 "--password P]\n";
    return 2;
  }
  bool manual = false;
  int tick = 1000;
  std::string login = "trader", password = "secret";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--manual") manual = true;
    else if (a == "--tick" && i + 1 < argc) tick = std::max(1, std::atoi(argv[++i]));
    else if (a == "--login" && i + 1 < argc) login = argv[++i];
    else if (a == "--password" && i + 1 < argc) password = argv[++i];
    else {
      std::cerr << "unknown argument " << a << "\n";
      return 2;
    }
  }
  TClient client;
  if (!client.Start(argv[1], login, password)) {
    client.Stop();
    return 1;
  }
  client.Watch(manual, tick);
  client.Stop();
  return 0;
}
