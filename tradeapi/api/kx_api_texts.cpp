// The API object's members for result-code texts, the message window and the collections.
#include "tradeapi/api/kx_api.h"

#include <map>
#include <vector>

#include "tradeapi/activity/activity_log.h"
#include "tradeapi/collections/dispatch_results.h"
#include "tradeapi/errors/error_messages.h"
#include "tradeapi/history/history.h"
#include "tradeapi/messages/message_window_hooks.h"

namespace kestrix {

using platform::com::Args;

namespace {
// Adds a member unless the table has one of that id already.
void AddMissing(platform::com::DispatchTable& table, platform::com::DispatchTable::Member m) {
  // The id is the key here: an empty name means the table has no such member, so members
  // registered earlier win and a later registration is dropped without notice. The id is read
  // before the move, which may leave m hollow.
  if (table.nameOf(m.id).empty()) table.add(std::move(m));
}
}  // namespace
using platform::com::Variant;

namespace {

// An optional argument's variant, empty when not passed.
Variant Optional(Args args, std::size_t i) { return i < args.size() ? args[i] : Variant(); }

}  // namespace

// The log is a process-wide instance, so lines from several API objects end up together.
void TKX_API::ActivityLog(const std::string& text) { TActivityLog::Instance().Add(text); }

// Registers the members for result texts and the message window. They report failures of the
// operation in the result value, while a badly typed argument fails the call itself with
// DISP_E_TYPEMISMATCH.
void TKX_API::AddTextAndWindowMembers() {
  AddMissing(table_, {kDispSetErrorMessageLanguage, "SetErrorMessageLanguage", [](Args a, Variant* r) {
                platform::com::ComString language;
                // The emptiness test has to come first, because a[0] is read straight from the
                // caller's arguments.
                if (a.empty() || platform::com::failed(a[0].toString(&language))) return platform::com::DISP_E_TYPEMISMATCH;
                // Silent unless the variant holds a boolean that says otherwise.
                const Variant silent = Optional(a, 1);
                // The pointer refers into the local variant, which must therefore live until Load
                // has returned. A number 0 is not a boolean, so it gives null here and Load still
                // gets true.
                const bool* flag = silent.get<bool>();
                const bool ok = TErrorMessages::Instance().Load(language.str(), flag ? *flag : true);
                // A dictionary that can't be loaded is still a successful call; the script sees
                // DICTIONARY_ERROR as the returned number.
                return Answer(r, Variant(std::int32_t(ok ? NO_ERROR : DICTIONARY_ERROR)));
              }});
  AddMissing(table_, {kDispGetErrorMessage, "GetErrorMessage", [](Args a, Variant* r) {
                std::int32_t code = 0;
                // Exactly one argument is accepted, and it may be of any type that toInt32 can
                // convert.
                if (a.size() != 1 || platform::com::failed(a[0].toInt32(&code))) return platform::com::DISP_E_TYPEMISMATCH;
                return Answer(r, Variant(TErrorMessages::Instance().Text(code)));
              }});
  AddMissing(table_, {kDispShowMessageWindow, "ShowMessageWindow", [this](Args a, Variant* r) {
                bool onTop = false;
                // Only the second argument is read, and it may be left out; onTop starts as false
                // for that case.
                Optional(a, 1).toBool(&onTop);
                const auto& hooks = MessageWindowHooks();
                // The order of the tests matters: the hook is called only when one is installed
                // and the core has a message container to show. Otherwise the script gets
                // UNKNOWN_ERROR.
                const bool shown = hooks.show && core_.messages && hooks.show(core_.messages, onTop);
                return Answer(r, Variant(std::int32_t(shown ? NO_ERROR : UNKNOWN_ERROR)));
              }});
  AddMissing(table_, {kDispHideMessageWindow, "HideMessageWindow", [](Args, Variant* r) {
                // With no hide hook there is nothing to close, and the answer is NO_ERROR all the
                // same, so hiding twice or before any showing is harmless to a script.
                if (const auto& hooks = MessageWindowHooks(); hooks.hide) hooks.hide();
                return Answer(r, Variant(std::int32_t(NO_ERROR)));
              }, 0});
}

// What the instruments collection needs of the API object.
class TInstrumentsLink final : public IInstrumentsHost {
 public:
  // Keeps a plain reference and owns nothing. The API object holds this link in instrumentsLink_,
  // so the link does not outlast the object it refers to.
  explicit TInstrumentsLink(TKX_API& api) : api_(api) {}
  std::string InstrumentHistory(std::int32_t index, std::int32_t interval, bool ask, std::int32_t count) override {
    // Goes through the API object rather than straight to its history, because that is where the
    // server fetch and the current spread are supplied.
    return api_.InstrumentHistory(index, interval, ask, count);
  }
  void SetHistorySubscription(std::int32_t index, std::int32_t interval, bool on) override {
    // This changes the history subscription alone; the subscribed flags that CommitSubscription
    // reads belong to the rate records.
    api_.History().SetSubscription(index, interval, on);
  }
  bool HistorySubscription(std::int32_t index, std::int32_t interval) override {
    return api_.History().Subscription(index, interval);
  }
  std::int32_t CommitSubscription() override { return api_.CommitSubscription(); }

 private:
  TKX_API& api_;
};

// Collects the identifiers of the rate records marked as subscribed and sends them as one feed
// command. If records 0 and 2 of three are marked, the command carries those two identifiers in
// that order.
std::int32_t TKX_API::CommitSubscription() {
  std::vector<std::string> ids;
  // Stays 0 when there is no rates container, so the loop is skipped and the container is not
  // dereferenced.
  std::int32_t n = 0;
  if (core_.rates) core_.rates->get_CurrencyReferenceRatesCount(&n);
  for (std::int32_t i = 0; i < n; ++i) {
    // Declared inside the loop so that each pass starts with an empty record, a false flag and an
    // empty identifier, and nothing carries over from the record before.
    dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> record;
    bool subscribed = false;
    platform::com::ComString id;
    // The record is tested before it is used, and a record with any failing read is left out
    // without stopping the others.
    if (platform::com::succeeded(core_.rates->get_CurrencyReferenceRatess(i, &record)) && record &&
        platform::com::succeeded(record->get_Subscribed(&subscribed)) && subscribed &&
        platform::com::succeeded(record->get_SInstrumentId(&id)))
      ids.push_back(id.str());
  }
  // Tested before Run, so a caller who is not logged in and has nothing subscribed gets this code
  // rather than NOT_LOGGED_ERROR.
  if (ids.empty()) return NO_INSTRUMENTS_SUBSCRIBED;
  return Run(std::make_shared<TCustomizeFeedCommand>(*this, ids));
}

// Gives ask minus bid in price units, not in points: a bid of 1.1000 and an ask of 1.1002 give
// 0.0002. An unknown index or a missing container gives 0.
double TKX_API::SpreadOf(std::int32_t index) {
  double spread = 0;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> record;
  if (core_.rates && platform::com::succeeded(core_.rates->get_CurrencyReferenceRatess(index, &record)) && record) {
    double bid = 0, askRate = 0;
    // Both prices must be read before they are subtracted; with one of them missing the difference
    // would be a whole price instead of a spread.
    if (platform::com::succeeded(record->get_BID(&bid)) && platform::com::succeeded(record->get_ASK(&askRate)))
      spread = askRate - bid;
  }
  return spread;
}

// Answers from the stored history and lets it call back for candles it lacks. The call can block,
// since the callback waits for the server's reply.
std::string TKX_API::InstrumentHistory(std::int32_t index, std::int32_t interval, bool ask, std::int32_t count) {
  // The server fills a list that holds fewer candles than asked for.
  const THistory::TFetch fetch = [this](int instrument, int iv, int n) -> std::optional<std::string> {
    // The command is shared with the pool that runs it, and this copy keeps it alive so that its
    // reply can be read afterwards.
    auto command = std::make_shared<TGetHistoryCommand>(*this, instrument, iv, n);
    // History requests have a pool of their own, apart from the one that Run uses for trading
    // commands. An empty optional tells the history that the fetch failed, as distinct from an
    // empty reply.
    if (historyPool_->RunSync(command) != NO_ERROR) return std::nullopt;
    return command->ReplyText();
  };
  // The spread is taken before GetHistory starts, so it does not follow prices that move while a
  // fetch is waiting.
  return history_.GetHistory(index, interval, ask, count, fetch, SpreadOf(index));
}

void TKX_API::AddInstrumentMembers() {
  // Every member below copies this getter, but the objects it makes are kept in the API object, so
  // all the copies share one collection.
  auto instruments = [this]() -> TInstruments& {
    // The link must exist before the collection, which is given its raw pointer on the next line.
    if (!instrumentsLink_) instrumentsLink_ = std::make_unique<TInstrumentsLink>(*this);
    // The rates container is taken at the first use, so core_.rates has to be in place before a
    // script first asks for an instrument.
    if (!instruments_) instruments_ = platform::com::make<TInstruments>(core_.rates, instrumentsLink_.get());
    return *instruments_;
  };
  AddMissing(table_, {kDispInstruments, "Instruments", [instruments](Args, Variant* r) {
                TInstruments& list = instruments();
                // The inner cast picks the IDispatch base first, so that the path to IUnknown
                // stays unambiguous even if the class reaches it through several interfaces.
                return Answer(r, Variant(platform::com::ComPtr<IUnknown>(static_cast<IUnknown*>(
                                     static_cast<platform::com::IDispatch*>(&list)))));
              }, 0, true});
  AddMissing(table_, {kDispGetInstrumentCount, "GetInstrumentCount",
              [instruments](Args, Variant* r) { return Answer(r, Variant(instruments().Count())); }, 0});
  AddMissing(table_, {kDispGetInstrumentByIndex, "GetInstrumentByIndex", [instruments](Args a, Variant* r) {
                std::int32_t index = 0;
                if (a.size() != 1 || platform::com::failed(a[0].toInt32(&index))) return platform::com::DISP_E_TYPEMISMATCH;
                auto item = instruments().Item(index);
                // A missing index is a failed call with an error text, unlike the lookups by
                // identifier and currency below, which pass on what they found without a test.
                if (!item) return platform::com::fail(platform::com::E_INVALIDARG, kKX_APIProgId, "Index out of range");
                return Answer(r, ObjectResult(item));
              }, 1});
  AddMissing(table_, {kDispGetInstrumentByID, "GetInstrumentByID", [instruments](Args a, Variant* r) {
                platform::com::ComString id;
                if (a.size() != 1 || platform::com::failed(a[0].toString(&id))) return platform::com::DISP_E_TYPEMISMATCH;
                return Answer(r, ObjectResult(instruments().ItemByID(id.str())));
              }, 1});
  AddMissing(table_, {kDispGetInstrumentByCurrency, "GetInstrumentByCurrency", [instruments](Args a, Variant* r) {
                platform::com::ComString c1, c2;
                // The order of the two currencies is kept: the first argument is handed on as the
                // first currency, with no second try the other way round.
                if (a.size() != 2 || platform::com::failed(a[0].toString(&c1)) || platform::com::failed(a[1].toString(&c2)))
                  return platform::com::DISP_E_TYPEMISMATCH;
                return Answer(r, ObjectResult(instruments().ItemByCurrency(c1.str(), c2.str())));
              }, 2});
  AddMissing(table_, {kDispGetHistory, "GetHistory", [this, instruments](Args a, Variant* r) {
                // The instrument: an index, an identifier or an instrument object.
                std::int32_t index = -1, interval = 0, count = 500;
                // The bid side is the starting value, though the third argument is required and
                // replaces it.
                bool ask = false;
                // Three arguments are needed: instrument, interval and side. The test guards the
                // direct reads of a[0], a[1] and a[2] below.
                if (a.size() < 3) return platform::com::DISP_E_BADPARAMCOUNT;
                platform::com::ComPtr<platform::com::IDispatch> item;
                // Only true integers count as an index. A text such as "5" is not one of these
                // types and is looked up as an identifier further down.
                if (a[0].get<std::int32_t>() || a[0].get<std::int16_t>() || a[0].get<std::int64_t>()) {
                  a[0].toInt32(&index);
                } else if (platform::com::succeeded(a[0].toObject(&item)) && item) {
                  // An instrument object is asked for its member with dispatch id 1, which is
                  // taken as its index. Reading it through IDispatch avoids any need to know the
                  // object's class.
                  Variant v;
                  if (platform::com::succeeded(item->Invoke(1, platform::com::InvokeKind::kPropertyGet, {}, &v)))
                    v.toInt32(&index);
                } else {
                  platform::com::ComString id;
                  a[0].toString(&id);
                  // Text is resolved by the history's own list and not by the instruments
                  // collection.
                  index = history_.IndexOf(id.str());
                }
                if (platform::com::failed(a[1].toInt32(&interval)) || platform::com::failed(a[2].toBool(&ask)))
                  return platform::com::DISP_E_TYPEMISMATCH;
                // The count is optional: left out or passed as an empty variant it stays 500,
                // while a value that can't be converted fails the call.
                if (a.size() > 3 && !a[3].isEmpty() && platform::com::failed(a[3].toInt32(&count)))
                  return platform::com::DISP_E_TYPEMISMATCH;
                (void)instruments;
                return Answer(r, Variant(InstrumentHistory(index, interval, ask, count)));
              }});
}

void TKX_API::AddCollectionMembers() {
  using platform::com::ComPtr;
  using platform::com::IDispatch;
  // Every collection is made at its first use, over the core's container.
  auto accounts = [this]() -> TModelCollection& {
    // The collection gets the address of links_, not a copy, so the functions assigned to links_
    // below reach it whatever the order in which they are set.
    if (!accounts_) accounts_ = MakeAccounts(core_.accounts, &links_);
    return *accounts_;
  };
  auto positions = [this]() -> TModelCollection& {
    if (!positions_) positions_ = MakePositions(core_.positions, &links_);
    return *positions_;
  };
  auto orders = [this]() -> TModelCollection& {
    if (!orders_) orders_ = MakeOrders(core_.orders, &links_);
    return *orders_;
  };
  // Uses the same getter as the Accounts members, so asking an item for its account may be what
  // first creates the accounts collection.
  links_.account = [accounts](const std::string& id) { return accounts().ItemByID(id); };
  // The items' actions are the API object's Send... members with the item first.
  links_.act = [this](const char* key, const std::string& id, Args args) -> std::int32_t {
    // Maps an action to the member that performs it. The flag says whether the item's identifier
    // goes in front of the caller's arguments; it is false for the two actions of the Orders
    // collection, which have no item.
    static const std::map<std::string, std::pair<platform::com::DispId, bool>> kMembers = {
        {"Order.Remove", {kDispSendRemoveOrder, true}},
        {"Order.Change", {kDispSendChangeOrder, true}},
        {"Order.CreateStopOrder", {kDispSendSetStopForOrder, true}},
        {"Order.CreateLimitOrder", {kDispSendSetLimitForOrder, true}},
        {"Position.Close", {kDispSendClosePosition, true}},
        {"Position.CreateStopOrder", {kDispSendSetStopForOpenPosition, true}},
        {"Position.CreateLimitOrder", {kDispSendSetLimitForOpenPosition, true}},
        {"Position.CreateHedge", {kDispSendCreateHedge, true}},
        {"Orders.CreateOrder", {kDispSendCreateOrder, false}},
        {"Orders.CreateOrderWithSL", {kDispSendCreateOrderWithSL, false}},
    };
    // With id "17" and one argument 1.25, "Order.Change" becomes SendChangeOrder("17", 1.25).
    auto it = kMembers.find(key);
    if (it == kMembers.end()) return NOT_IMPLEMENTED;
    std::vector<Variant> call;
    // The key is a plain character pointer, so one side is made a std::string to compare the text
    // and not the addresses.
    if (key == std::string("Position.CreateHedge")) {
      // SendCreateHedge(Account, Position, Amount): the position's own account.
      auto position = ResolvePosition(Variant(id));
      if (!position) return INVALID_POSITION;
      dravel::ComPtr<dravel::IAccountModel> account;
      position->get_Account(&account);
      if (!account) return INVALID_ACCOUNT;
      // The account is passed as an object, which ResolveAccount accepts directly without a lookup
      // by index or identifier.
      call.push_back(Variant(ComPtr<IUnknown>(static_cast<IUnknown*>(account.get()))));
    }
    // For a hedge this puts the position second, behind the account added above; for the other
    // item actions it is first.
    if (it->second.second) call.push_back(Variant(id));
    call.insert(call.end(), args.begin(), args.end());
    Variant result;
    // This stays the answer when Invoke itself fails, so the item's caller gets a code in every
    // case.
    std::int32_t code = UNKNOWN_ERROR;
    // Calling by dispatch id gives an item's action the same argument handling and checks as a
    // script's direct call. The vector must stay unchanged meanwhile, because Args only views it.
    if (platform::com::succeeded(Invoke(it->second.first, platform::com::InvokeKind::kMethod,
                                        Args(call.data(), call.size()), &result)))
      result.toInt32(&code);
    return code;
  };
  // The closed positions: GetClosedPositions(DateFrom, DateTo[, Account]), a text; an account's
  // own asks with itself (its number `id`).
  links_.query = [this](const char* key, const std::string& id, Args args) -> std::string {
    std::vector<Variant> call(args.begin(), args.end());
    if (key == std::string("Account.GetClosedPositions")) {
      dravel::ComPtr<dravel::IAccountModel> account;
      core_.accounts->GetAccountByN(platform::com::ComString(id), &account);
      if (!account) return HistoryError(INVALID_ACCOUNT, TErrorMessages::Instance().Text(INVALID_ACCOUNT));
      // Fixes the dates at places 0 and 1 so that the account lands at place 2, where
      // ClosedPositions looks for it. Extra arguments are cut off, and missing dates become empty
      // variants.
      call.resize(2);
      call.push_back(Variant(ComPtr<IUnknown>(static_cast<IUnknown*>(account.get()))));
    }
    return ClosedPositions(Args(call.data(), call.size()));
  };
  links_.instrument = [this](const std::string& id) {
    Variant found;
    const Variant arg[] = {Variant(id)};
    ComPtr<IDispatch> item;
    // Goes through the member table because the instruments getter is local to
    // AddInstrumentMembers. That method must have run by the time an item asks; otherwise the
    // result is an empty pointer.
    if (platform::com::succeeded(Invoke(kDispGetInstrumentByID, platform::com::InvokeKind::kMethod, arg, &found)))
      found.toObject(&item);
    return item;
  };
  using Get = std::function<TModelCollection&()>;
  // Registers the four members that the collections have in common. The getter is copied into each
  // handler, since the parameters here are gone by the time a script calls.
  auto add = [this](Get list, platform::com::DispId whole, const char* wholeName, platform::com::DispId count,
                            const char* countName, platform::com::DispId byIndex, const char* byIndexName,
                            platform::com::DispId byId, const char* byIdName) {
    AddMissing(table_, {whole, wholeName, [list](Args, Variant* r) {
                  TModelCollection& c = list();
                  return Answer(r, Variant(ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IDispatch*>(&c)))));
                }, 0, true});
    AddMissing(table_, {count, countName, [list](Args, Variant* r) { return Answer(r, Variant(list().Count())); }, 0});
    AddMissing(table_, {byIndex, byIndexName, [list](Args a, Variant* r) {
                  std::int32_t i = 0;
                  if (a.size() != 1 || platform::com::failed(a[0].toInt32(&i))) return platform::com::DISP_E_TYPEMISMATCH;
                  auto item = list().Item(i);
                  // An absent item at an index is reported as an error, so a script's loop past
                  // the end stops instead of receiving nothing.
                  if (!item) return platform::com::fail(platform::com::E_INVALIDARG, kKX_APIProgId, "Index out of range");
                  return Answer(r, ObjectResult(item));
                }, 1});
    AddMissing(table_, {byId, byIdName, [list](Args a, Variant* r) {
                  platform::com::ComString id;
                  if (a.size() != 1 || platform::com::failed(a[0].toString(&id))) return platform::com::DISP_E_TYPEMISMATCH;
                  return Answer(r, ObjectResult(list().ItemByID(id.str())));
                }, 1});
  };
  // The count members are also registered by AddTradingMembers, reading the containers directly.
  // If that ran earlier, its versions stay and these counts are skipped.
  add(accounts, kDispAccounts, "Accounts", kDispGetAccountCount, "GetAccountCount", kDispGetAccountByIndex,
      "GetAccountByIndex", kDispGetAccountByID, "GetAccountByID");
  add(positions, kDispPositions, "Positions", kDispGetOpenPositionCount, "GetOpenPositionCount",
      kDispGetOpenPositionByIndex, "GetOpenPositionByIndex", kDispGetOpenPositionByID, "GetOpenPositionByID");
  add(orders, kDispOrders, "Orders", kDispGetOrderCount, "GetOrderCount", kDispGetOrderByIndex, "GetOrderByIndex",
      kDispGetOrderByID, "GetOrderByID");

  // The settings view: ISettings of the API object.
  AddMissing(table_, {kDispSettings, "Settings", [this](Args, Variant* r) {
                // Made once and kept, so repeated reads of Settings return the same object.
                if (!settingsView_) {
                  TSettingsView::TLinks links;
                  links.loggedIn = [this] { return LoggedIn(); };
                  links.accountId = [this](const Variant& v) -> std::optional<std::string> {
                    // Accepts an account object, an index or an identifier, and hands the settings
                    // the account's sacct_n text. An empty optional means that no account matched.
                    auto account = ResolveAccount(v);
                    if (!account) return std::nullopt;
                    platform::com::ComString n;
                    account->get_sacct_n(&n);
                    return n.str();
                  };
                  settingsView_ = platform::com::make<TSettingsView>(core_.settings, std::move(links));
                }
                return Answer(r, ObjectResult(ComPtr<IDispatch>(static_cast<IDispatch*>(settingsView_.get()))));
              }, 0, true});

  auto messages = [this]() -> TServerMessages& {
    // Built from two sources, the message container and the core's server messages, both taken at
    // the first use.
    if (!serverMessages_) serverMessages_ = platform::com::make<TServerMessages>(core_.messages, core_.serverMessages);
    return *serverMessages_;
  };
  AddMissing(table_, {kDispServerMessages, "ServerMessages", [messages](Args, Variant* r) {
                TServerMessages& list = messages();
                return Answer(r, Variant(ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<IDispatch*>(&list)))));
              }, 0, true});
  AddMissing(table_, {kDispGetMessageCount, "GetMessageCount",
              [messages](Args, Variant* r) { return Answer(r, Variant(messages().Count())); }, 0});
  AddMissing(table_, {kDispGetMessageByIndex, "GetMessageByIndex", [messages](Args a, Variant* r) {
                std::int32_t i = 0;
                if (a.size() != 1 || platform::com::failed(a[0].toInt32(&i))) return platform::com::DISP_E_TYPEMISMATCH;
                auto item = messages().Item(i);
                if (!item) return platform::com::fail(platform::com::E_INVALIDARG, kKX_APIProgId, "Index out of range");
                return Answer(r, ObjectResult(item));
              }, 1});
  AddMissing(table_, {kDispGetMessageByID, "GetMessageByID", [messages](Args a, Variant* r) {
                std::int32_t id = 0;
                // Message identifiers are numbers, unlike those of accounts, orders and positions,
                // which are looked up as text.
                if (a.size() != 1 || platform::com::failed(a[0].toInt32(&id))) return platform::com::DISP_E_TYPEMISMATCH;
                return Answer(r, ObjectResult(messages().ItemByID(id)));
              }, 1});
}

}  // namespace kestrix
