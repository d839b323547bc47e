// dravel-session-report BASEURL [PAIR=BUY/SELL ...]: logs on to a trading server through
// libdravel.so, loads the session's get-data reply into Dravel's containers, prints the figures
// of every open position and account, then applies each rate change (the pair's buy and sell
// rate, e.g. EUR/USD=1.2082/1.2080), recalculates and prints them again:
//   loaded
//   position 1001 A-101 EUR/USD B pl 50.0 gross 500.00 net 500.00 USD
//   account A-101 USD equity 11500.00 usable 10500.00 mc EUR/USD 1.1000
//   rates EUR/USD=1.2082/1.2080
//   ...
// Every object comes from the component registry by ProgID, as in any host program.
// Options: --login L --password P (default trader / secret). Exits 0 when every step worked.
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/registry.h"
#include "platform/xml/xml_node.h"
#include "tradecore/accounts/account_interfaces.h"
#include "tradecore/core/core_interfaces.h"
#include "tradecore/receiver/dravel_interfaces.h"
#include "tradecore/settings/settings_interfaces.h"

namespace {
using namespace dravel;
using platform::com::S_OK;

// The program runs as one sequence in main, where each step needs the result of the one before:
// the logon reply yields the session id, the id fetches one document, and the children of that
// document fill the containers. Get turns the receiver's background requests into blocking calls,
// which keeps this order. Print only reads the models, so a recalculation comes before each
// printout. A failed creation is reported here and returned as null, which callers must check.
template <class I>
ComPtr<I> Create(const std::string& progId) {
  ComPtr<I> object;
  platform::com::Guid clsid;
  if (platform::com::clsidFromString(progId, &clsid) != S_OK ||
      platform::com::createInstance(clsid, &object) != S_OK)
    std::cerr << "cannot create " << progId << " (is libdravel.so registered?)\n";
  return object;
}

// The interface of the core's container `id`.
template <class I>
ComPtr<I> Container(ICore* core, std::int32_t id) {
  // The core hands out a plain IUnknown, which is then queried for the wanted interface. Null
  // means that there is no such container or that it lacks the interface; main checks all six
  // results.
  ComPtr<IUnknown> c;
  core->GetContainer(id, &c);
  return c ? c.query<I>() : ComPtr<I>();
}

std::string Text(const ComString& s) {
  return s.str();
}

// GET `url` through the data receiver and wait for its end; the reply's document element.
ComPtr<platform::xml::IXmlNode> Get(IDataReceiverContainer* receiver, const std::string& url,
                                    std::string* text) {
  auto reply = Create<IStringContainer>("Dravel.StringContainer");
  // On this early return the caller's text stays as it was. For the logon it is still empty, so
  // main finds no session in it and stops.
  if (!reply || receiver->DoGet(ComString(url), reply.get(), true, false) != S_OK) return nullptr;
  // Starting at 1 makes the loop ask for the count at least once. It waits for the receiver's
  // whole thread count to reach zero, not for one particular request, so requests must be made one
  // at a time.
  for (std::int32_t running = 1; running > 0;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    receiver->Clear();
    receiver->get_ThreadCount(&running);
  }
  ComString body;
  reply->get_Str(&body);
  *text = body.str();
  // The text is handed over even when there is no document node, so the logon can be read from the
  // text alone.
  ComPtr<IUnknown> node;
  reply->get_XMLNode(&node);
  return node ? node.query<platform::xml::IXmlNode>() : nullptr;
}

// main fills this by position, so the fields and the list there must keep the same order.
struct TContainers {
  ComPtr<IInstrumentContainer> instruments;
  ComPtr<IDealingRatesContainer> dealing;
  ComPtr<ICurrencyReferenceRatesContainer> quotes;
  ComPtr<IAccountContainer> accounts;
  ComPtr<IOpenPositionContainer> positions;
  ComPtr<IOrderListContainer> orders;
};

// Nothing is calculated here: the figures are the texts the models hold at this moment, so
// ReCalculate must have run on the containers first.
void Print(const TContainers& c) {
  std::int32_t n = 0;
  c.positions->get_OpenPositionCount(&n);
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<IOpenPositionModel> p;
    c.positions->get_OpenPositions(i, &p);
    ComString id, acct, c1, c2, sb, pl, gross, net, cur;
    p->get_strade_n(&id);
    p->get_sAcctN(&acct);
    p->get_sccy1(&c1);
    p->get_sccy2(&c2);
    p->get_ssb(&sb);
    p->get_sPL(&pl);
    p->get_sGrossPL(&gross);
    p->get_sNetPL(&net);
    p->get_sAcctCur(&cur);
    std::cout << "position " << Text(id) << " " << Text(acct) << " " << Text(c1) << "/" << Text(c2)
              << " " << Text(sb) << " pl " << Text(pl) << " gross " << Text(gross) << " net "
              << Text(net) << " " << Text(cur) << "\n";
  }
  c.accounts->get_AcountCount(&n);
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<IAccountModel> a;
    c.accounts->get_Accounts(i, &a);
    ComString number, cur, equity, usable;
    a->get_sacct_n(&number);
    a->get_Currency(&cur);
    a->get_sEquity(&equity);
    a->get_sUsblMr(&usable);
    std::cout << "account " << Text(number) << " " << Text(cur) << " equity " << Text(equity)
              << " usable " << Text(usable);
    // The margin-call rate of every instrument the account holds.
    std::int32_t instruments = 0;
    c.instruments->get_InstrumentCount(&instruments);
    // The account is asked about each known instrument by id. Since held starts as false, an
    // instrument is left out unless the account confirms it.
    for (std::int32_t k = 0; k < instruments; ++k) {
      ComPtr<IInstrumentModel> instrument;
      c.instruments->get_Instruments(k, &instrument);
      std::int32_t id = 0;
      bool held = false;
      instrument->get_Id(&id);
      a->MCRateAvailible(id, &held);
      if (!held) continue;
      ComString name, rate;
      instrument->get_Name(&name);
      a->GetMCRate(id, &rate);
      std::cout << " mc " << Text(name) << " " << Text(rate);
    }
    std::cout << "\n";
  }
  // The lines end in a plain newline, which does not flush, so this lets a reader on a pipe see
  // each block before the next step starts.
  std::cout.flush();
}

// "EUR/USD=1.2082/1.2080": the buy and the sell offer of the pair get the new rates.
bool ApplyRate(const TContainers& c, const std::string& change) {
  // In "EUR/USD=1.2082/1.2080" slash is 3, eq is 7 and rates, searched from eq on, is 14.
  std::size_t eq = change.find('='), slash = change.find('/'), rates = change.find('/', eq);
  // With no slash before the equals sign, as in "EURUSD=1.2/1.1", the first slash found lies after
  // eq and the change is refused.
  if (eq == std::string::npos || slash > eq || rates == std::string::npos) return false;
  std::string c1 = change.substr(0, slash), c2 = change.substr(slash + 1, eq - slash - 1);
  // With eq at 7 and rates at 14, buy takes the 6 characters from position 8, and sell takes the
  // rest from 15.
  std::string buy = change.substr(eq + 1, rates - eq - 1), sell = change.substr(rates + 1);
  for (auto [side, rate] : {std::pair{"B", buy}, std::pair{"S", sell}}) {
    ComPtr<IOfferModel> offer;
    c.dealing->GetOffer(ComString(c1), ComString(c2), ComString(side), &offer);
    if (!offer) return false;
    // The time is a constant, given as text and as a day number, so the output does not depend on
    // when the program runs.
    offer->SetRate(ComString(rate), ComString("20260105101600000"), Date{46027.4277});
  }
  // New offer rates are followed by the same three recalculations, in the same order, as after
  // loading.
  c.orders->ReCalculate();
  c.positions->ReCalculate();
  c.accounts->ReCalculate();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string login = "trader", password = "secret", base;
  std::vector<std::string> changes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // The bound check keeps argv[++i] inside the array. Options may stand anywhere; the first
    // other argument is the base URL and later ones are rate changes.
    if ((a == "--login" || a == "--password") && i + 1 < argc)
      (a == "--login" ? login : password) = argv[++i];
    else if (base.empty())
      base = a;
    else
      changes.push_back(a);
  }
  if (base.empty()) {
    std::cerr
        << "usage: dravel-session-report [--login L] [--password P] BASEURL [PAIR=BUY/SELL ...]\n";
    return 2;
  }
  auto receiver = Create<IDataReceiverContainer>("Dravel.DataReceiverContainer");
  auto core = Create<ICore>("Dravel.Core");
  auto settings = Create<ISettingsContainer>("Dravel.SettingsContainer");
  // The check comes after all three creations, so each one that failed has already printed its own
  // message.
  if (!receiver || !core || !settings) return 1;
  std::string text;
  Get(receiver.get(), base + "/logon?login=" + login + "&password=" + password, &text);
  std::size_t at = text.find("session=\"");
  if (at == std::string::npos) {
    std::cerr << "logon failed: " << text << "\n";
    return 1;
  }
  // The 9 is the length of session=" with its quote. For session="ab12" starting at 0, the closing
  // quote is at 13 and 13 - 0 - 9 gives the 4 characters ab12.
  std::string session = text.substr(at + 9, text.find('"', at + 9) - at - 9);
  ComPtr<platform::xml::IXmlNode> all =
      Get(receiver.get(), base + "/getData?ssi=" + session, &text);
  // The null test must come first, because a reply without a document node has no name to ask for.
  if (!all || std::string(all->Node().name()) != "all") {
    std::cerr << "no data received\n";
    return 1;
  }
  TContainers c{
      Container<IInstrumentContainer>(core.get(), kInstrumentContainerId),
      Container<IDealingRatesContainer>(core.get(), kDealingRatesContainerId),
      Container<ICurrencyReferenceRatesContainer>(core.get(), kCurrencyReferenceRatesContainerId),
      Container<IAccountContainer>(core.get(), kAccountContainerId),
      Container<IOpenPositionContainer>(core.get(), kOpenPositionContainerId),
      Container<IOrderListContainer>(core.get(), kOrderListContainerId)};
  if (!c.instruments || !c.dealing || !c.quotes || !c.accounts || !c.positions || !c.orders) {
    std::cerr << "the core has no containers\n";
    return 1;
  }
  // The returned pointer is a temporary that lives to the end of the calling statement, so the raw
  // pointer passed to a load call is valid only during that call.
  auto child = [&](const char* name) {
    return ComPtr<IUnknown>(all->At(all->Node().child(name)).get());
  };
  // The order of a logon: settings (the shifts and rules), market data, accounts, trades, orders.
  settings->OpenFromXML(child("settings").get());
  // The pairs element is read three times: for the instruments, their dealing rates and the
  // reference rates.
  c.instruments->LoadFromPair(child("pairs").get());
  c.dealing->OpenFromPairXML(child("pairs").get());
  c.quotes->OpenFromXML(child("pairs").get());
  c.accounts->OpenFromXML(child("accounts").get());
  c.positions->OpenFromXML(child("trades").get());
  c.orders->OpenFromXML(child("orders").get());
  c.orders->ReCalculate();
  c.positions->ReCalculate();
  c.accounts->ReCalculate();
  std::cout << "loaded\n";
  Print(c);
  // Changes add up: each one is applied on top of the rates left by those before it. The first
  // that cannot be applied ends the run with exit code 1.
  for (const std::string& change : changes) {
    if (!ApplyRate(c, change)) {
      std::cerr << "cannot apply " << change << "\n";
      return 1;
    }
    std::cout << "rates " << change << "\n";
    Print(c);
  }
  Get(receiver.get(), base + "/logoff?ssi=" + session, &text);
  // The logoff above still needs the receiver, so it is finalized only after that request has
  // ended.
  receiver->Finalize();
  return 0;
}
