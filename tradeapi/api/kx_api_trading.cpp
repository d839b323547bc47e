// KX_API's trading members: the variant arguments resolved to Dravel's accounts, instruments,
// orders and positions, the client-side checks, and the trading commands run asynchronously
// (their number in `result`, or the code of the failed check).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tradeapi/api/dispatch_args.h"
#include "tradeapi/api/kx_api.h"
#include "tradeapi/commands/order_checks.h"
#include "tradeapi/commands/trading_commands.h"
#include "tradeapi/errors/error_messages.h"
#include "tradeapi/history/history.h"

namespace kestrix {

using platform::com::Args;
using platform::com::S_OK;

namespace {

// Calls a COM getter and returns its value directly. The HRESULT is dropped, so a null object, or
// a getter that fails without writing, gives the fallback; with none stated that is 0, false or
// empty text.
template <class I, class T>
T Read(I* object, HRESULT (I::*get)(T*), T fallback = T{}) {
  T value = fallback;
  if (object) (object->*get)(&value);
  return value;
}
// The same for text getters, copied into a std::string so that the result doesn't depend on the
// COM string.
template <class I>
std::string Text(I* object, HRESULT (I::*get)(ComString*)) {
  return Read(object, get).str();
}

// An index (a number), else the text of the variant.
bool IndexOf(const Variant& v, std::int32_t* index, std::string* text) {
  // Only the three integer types are an index. A double 2.0 or a text "2" takes the other path and
  // is treated as an identifier.
  if (v.get<std::int32_t>() || v.get<std::int16_t>() || v.get<std::int64_t>()) {
    v.toInt32(index);
    return true;
  }
  // On this path index is left as the caller set it, so callers must go by the returned flag.
  ComString s;
  v.toString(&s);
  *text = s.str();
  return false;
}
bool IsNumber(const std::string& text) {
  // Without this test an empty text would pass, because strtol would stop at once on the
  // terminating zero.
  if (text.empty()) return false;
  char* end = nullptr;
  std::strtol(text.c_str(), &end, 10);
  // The whole text must be used up: "12" and "-5" pass, "12a" stops at the letter and does not.
  return end && *end == '\0';
}

}  // namespace

// POSIX leaves this declaration to the program. The C linkage makes it name the C library's
// variable even though it stands inside a namespace.
extern "C" char** environ;

// Turns a script's argument into an account by trying an object, then an index, then an
// identifier. The result may be empty, and the callers test it before they go on.
dravel::ComPtr<dravel::IAccountModel> TKX_API::ResolveAccount(const Variant& v) {
  dravel::ComPtr<dravel::IAccountModel> a;
  // A non-null object settles the matter: if it doesn't offer the account interface it is not
  // tried as an index or as text.
  if (auto* object = v.get<ComPtr<IUnknown>>(); object && *object) return object->query<dravel::IAccountModel>();
  std::int32_t index = 0;
  std::string id;
  // The integer type alone decides between position in the list and identifier, so scripts must
  // pass identifiers made of digits as text.
  if (IndexOf(v, &index, &id))
    core_.accounts->get_Accounts(index, &a);
  else
    core_.accounts->GetAccountByID(ComString(id), &a);
  return a;
}

// Takes the same forms as ResolveAccount, and for text also a numeric identifier or a currency
// pair.
dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> TKX_API::ResolveInstrument(const Variant& v) {
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> r;
  if (auto* object = v.get<ComPtr<IUnknown>>(); object && *object)
    return object->query<dravel::ICurrencyReferenceRatesModel>();
  std::int32_t index = 0;
  std::string text;
  if (IndexOf(v, &index, &text)) {
    // This is the place in the container's list, not an instrument identifier; the integer 3 and
    // the text "3" can mean different instruments.
    core_.rates->get_CurrencyReferenceRatess(index, &r);
  } else if (IsNumber(text)) {
    core_.rates->GetCurrencyReferenceRatesByStr(ComString(text), &r);
    // The text form of the identifier has priority; the numeric lookup is tried only when the
    // first one found nothing.
    if (!r) core_.rates->GetCurrencyReferenceRatesById(std::atoi(text.c_str()), &r);
  } else if (text.size() >= 6) {
    // A currency pair: its first three and its last three characters.
    core_.rates->GetCurrencyReferenceRatesByCCY(ComString(text.substr(0, 3)),
                                                ComString(text.substr(text.size() - 3)), &r);
  }
  // "EURUSD" and "EUR/USD" both give EUR and USD, as the middle is ignored. Text that is shorter
  // than six characters and not a number leaves the pointer empty.
  return r;
}

dravel::ComPtr<dravel::IOrderListModel> TKX_API::ResolveOrder(const Variant& v) {
  dravel::ComPtr<dravel::IOrderListModel> o;
  // The order is returned from the object itself, so an order that a script already holds needs no
  // search in the container.
  if (auto* object = v.get<ComPtr<IUnknown>>(); object && *object) return object->query<dravel::IOrderListModel>();
  std::int32_t index = 0;
  std::string id;
  if (IndexOf(v, &index, &id))
    core_.orders->get_Orders(index, &o);
  else
    core_.orders->GetOrderById(ComString(id), &o);
  return o;
}

dravel::ComPtr<dravel::IOpenPositionModel> TKX_API::ResolvePosition(const Variant& v) {
  dravel::ComPtr<dravel::IOpenPositionModel> p;
  // An object variant with a null pointer fails this test and falls through to the lookup by text.
  if (auto* object = v.get<ComPtr<IUnknown>>(); object && *object)
    return object->query<dravel::IOpenPositionModel>();
  std::int32_t index = 0;
  std::string id;
  if (IndexOf(v, &index, &id))
    core_.positions->get_OpenPositions(index, &p);
  else
    core_.positions->GetOpenPositionByID(ComString(id), &p);
  return p;
}

// Gathers the prices and distances that the order checks need into one plain value. With a null
// instrument the three values read from it are 0.
TMarketState TKX_API::MarketOf(dravel::ICurrencyReferenceRatesModel* instrument) {
  TMarketState m;
  m.bid = Read(instrument, &dravel::ICurrencyReferenceRatesModel::get_BID);
  m.ask = Read(instrument, &dravel::ICurrencyReferenceRatesModel::get_ASK);
  m.pointSize = Read(instrument, &dravel::ICurrencyReferenceRatesModel::get_point_size);
  // The two distances come from the settings, so they are the same for all instruments; only the
  // prices and the point size differ.
  m.stopPoints = GetSetting(STOP_RATE_FROM_MARKET);
  m.limitPoints = GetSetting(LIMIT_RATE_FROM_MARKET);
  return m;
}

namespace {
// Copies what a command needs out of the live order. The command runs later on a pool, and with
// its own values it doesn't depend on the order object still being there or unchanged.
TTradeRef RefOfOrder(dravel::IOrderListModel* o) {
  using I = dravel::IOrderListModel;
  TTradeRef r;
  r.id = Text(o, &I::get_Id);
  r.accountId = Text(o, &I::get_AccountId);
  r.ccy1 = Text(o, &I::get_sccy1);
  r.ccy2 = Text(o, &I::get_sccy2);
  r.number = Text(o, &I::get_sorder_n);
  r.sell = Read(o, &I::get_BuySell);  // true: sell (bs_Sell)
  r.rate = Read(o, &I::get_Rate);
  r.type = Text(o, &I::get_OrderType);
  return r;
}
// The position's counterpart of RefOfOrder. It takes the number from strade_n and the rate from
// OpenRate, and leaves type at its default.
TTradeRef RefOfPosition(dravel::IOpenPositionModel* p) {
  using I = dravel::IOpenPositionModel;
  TTradeRef r;
  r.id = Text(p, &I::get_Id);
  r.accountId = Text(p, &I::get_AccountId);
  r.ccy1 = Text(p, &I::get_sccy1);
  r.ccy2 = Text(p, &I::get_sccy2);
  r.number = Text(p, &I::get_strade_n);
  r.sell = Read(p, &I::get_BuySell);  // true: sell (bs_Sell)
  r.rate = Read(p, &I::get_OpenRate);
  return r;
}
}  // namespace

// Converts lots to an amount: 2 lots of size 10000 with a ratio of 0.5 give 2 * 10000 * 0.5 =
// 10000.
double TKX_API::ContractAmount(dravel::IAccountModel* account,
                               dravel::ICurrencyReferenceRatesModel* instrument, double lots) {
  double ratio = Read(account, &dravel::IAccountModel::get_ContractSizeRatio);
  std::int32_t lotSize = Read(instrument, &dravel::ICurrencyReferenceRatesModel::get_lot_size);
  // A lot size or ratio that is missing, zero or negative counts as 1, so it neither wipes out the
  // amount nor turns its sign.
  return lots * (lotSize > 0 ? lotSize : 1) * (ratio > 0 ? ratio : 1);
}

// The one way by which the Send... methods start a command. They run their own checks first, so a
// caller who is not logged in can still get an argument error instead of NOT_LOGGED_ERROR.
std::int32_t TKX_API::Run(std::shared_ptr<TSCommand> command) {
  if (!LoggedIn()) return NOT_LOGGED_ERROR;
  // Returns without waiting for the server; the outcome of the trade is not part of this value.
  return pool_->RunAsync(std::move(command));
}

// Checks the arguments on the client before anything is sent and returns at the first failure. The
// places of the arguments are fixed: 0 to 8 for a plain order, 9 to 11 added for the stop and
// limit.
std::int32_t TKX_API::SendCreateOrder(Args a, bool withStopLimit) {
  auto account = ResolveAccount(ArgAt(a, 0));
  if (!account) return INVALID_ACCOUNT;
  auto instrument = ResolveInstrument(ArgAt(a, 1));
  if (!instrument) return INVALID_INSTRUMENT;
  TNewOrder o;
  o.accountId = Text(account.get(), &dravel::IAccountModel::get_sacct_id);
  o.ccy1 = Text(instrument.get(), &dravel::ICurrencyReferenceRatesModel::get_sccy1);
  o.ccy2 = Text(instrument.get(), &dravel::ICurrencyReferenceRatesModel::get_sccy2);
  o.dayOrder = BoolAt(a, 2);
  o.traderRange = IntAt(a, 3);
  o.sell = BoolAt(a, 4);
  o.rate = DoubleAt(a, 5);
  o.lots = DoubleAt(a, 6);
  o.hedge = BoolAt(a, 7);
  o.initial = BoolAt(a, 8);
  // Without this flag the three fields keep the defaults of TNewOrder, and they still pass through
  // CheckStopLimit below.
  if (withStopLimit) {
    o.limitRate = DoubleAt(a, 9);
    o.stopRate = DoubleAt(a, 10);
    o.stopRange = IntAt(a, 11);
    // An initial order can't carry a stop, a limit or a stop range. Zero counts as not given, so a
    // script may call the long form with three zeros.
    if (o.initial && (o.limitRate != 0 || o.stopRate != 0 || o.stopRange != 0))
      return NOT_IMPLEMENTED;
  }
  if (ERRORS e = CheckAmount(o.lots); e != NO_ERROR) return e;
  // The account is asked only when a hedge is wanted, so accounts without hedging can still place
  // ordinary orders.
  if (o.hedge && !Read(account.get(), &dravel::IAccountModel::get_AccountHedgingEnable))
    return HEDGING_DISABLED;
  TMarketState market = MarketOf(instrument.get());
  // An initial order trades at the market, and its check gets the address of the rate and can
  // adjust it; an entry order's rate is passed by value and stays as the caller gave it.
  ERRORS e = o.initial ? CheckMarketRate(o.sell, &o.rate, market)
                       : CheckEntryRate(o.sell, o.rate, market);
  if (e != NO_ERROR) return e;
  // The reference is the order's own rate for an entry order and 0 for an initial one, which means
  // measuring from the market.
  e = CheckStopLimit(o.sell, o.initial ? 0 : o.rate, o.stopRate, o.limitRate, o.stopRange, market);
  if (e != NO_ERROR) return e;
  // Worked out after all the checks, from lots that have passed CheckAmount.
  o.amount = ContractAmount(account.get(), instrument.get(), o.lots);
  return Run(std::make_shared<TCreateOrderCommand>(*this, o));
}

// Opens an order against an existing position: same currencies, opposite side. It is sent as an
// ordinary TCreateOrderCommand with the hedge and initial flags set.
std::int32_t TKX_API::SendCreateHedge(Args a) {
  auto account = ResolveAccount(ArgAt(a, 0));
  if (!account) return INVALID_ACCOUNT;
  auto position = ResolvePosition(ArgAt(a, 1));
  if (!position) return INVALID_POSITION;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> instrument;
  // The instrument comes from the position, so the caller can't name one that doesn't match.
  position->get_Instrument(&instrument);
  if (!instrument) return INVALID_INSTRUMENT;
  TTradeRef ref = RefOfPosition(position.get());
  TNewOrder o;
  o.accountId = Text(account.get(), &dravel::IAccountModel::get_sacct_id);
  o.ccy1 = ref.ccy1;
  o.ccy2 = ref.ccy2;
  // A bought position is hedged by a sale and a sold one by a purchase.
  o.sell = !ref.sell;
  o.lots = DoubleAt(a, 2);
  o.hedge = true;
  o.initial = true;
  if (ERRORS e = CheckAmount(o.lots); e != NO_ERROR) return e;
  // Tested without a condition, unlike in SendCreateOrder, because this order is a hedge in every
  // case.
  if (!Read(account.get(), &dravel::IAccountModel::get_AccountHedgingEnable))
    return HEDGING_DISABLED;
  TMarketState market = MarketOf(instrument.get());
  // The caller passes no rate, so the order goes out with what o.rate holds after this check. The
  // side tested is the hedge's, not the position's.
  if (ERRORS e = CheckMarketRate(o.sell, &o.rate, market); e != NO_ERROR) return e;
  o.amount = ContractAmount(account.get(), instrument.get(), o.lots);
  return Run(std::make_shared<TCreateOrderCommand>(*this, o));
}

// Closes all or part of a position, according to the lots in argument 1.
std::int32_t TKX_API::SendClosePosition(Args a) {
  auto position = ResolvePosition(ArgAt(a, 0));
  if (!position) return INVALID_POSITION;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> instrument;
  position->get_Instrument(&instrument);
  dravel::ComPtr<dravel::IAccountModel> account;
  position->get_Account(&account);
  TTradeRef ref = RefOfPosition(position.get());
  // The rate is not constant because the market check below gets its address; the command must be
  // built after that check.
  double lots = DoubleAt(a, 1), rate = DoubleAt(a, 2);
  // Whatever CheckAmount finds is reported as INVALID_AMOUNT, and a failed rate check likewise
  // becomes INVALID_CLOSE_RATE.
  if (CheckAmount(lots) != NO_ERROR) return INVALID_AMOUNT;
  // A position is closed at the other side's price: a buy at the bid, a sell at the ask.
  if (CheckMarketRate(!ref.sell, &rate, MarketOf(instrument.get())) != NO_ERROR)
    return INVALID_CLOSE_RATE;
  double amount = ContractAmount(account.get(), instrument.get(), lots);
  // The command gets both the lots and the converted amount, together with the rate as the check
  // left it.
  return Run(std::make_shared<TClosePositionCommand>(*this, ref, lots, amount, rate, IntAt(a, 3),
                                                     BoolAt(a, 4)));
}

// Changes or removes an order, or the stop or limit attached to it. The first argument names the
// main order in all cases, even when the attached one is the target.
std::int32_t TKX_API::SendOrderChange(Args a, TOrderPart part, bool remove) {
  auto order = ResolveOrder(ArgAt(a, 0));
  if (!order) return INVALID_ORDER;
  // Two orders are kept apart from here on: target is what the command acts on, while order
  // supplies the side, rate and instrument for the checks.
  dravel::ComPtr<dravel::IOrderListModel> target = order;
  if (part != kOrderItself) {
    dravel::ComPtr<dravel::IOrderListModel> attached;
    if (part == kOrderStop)
      order->get_StopOrder(&attached);
    else
      order->get_LimitOrder(&attached);
    // An order without the wanted stop or limit is refused here; SendSetStopLimit is the method
    // that adds one.
    if (!attached) return part == kOrderStop ? INVALID_STOPORDER_RATE : INVALID_LIMITORDER_RATE;
    target = attached;
  }
  TTradeRef ref = RefOfOrder(target.get());
  // Removal ends here, before argument 1 is read, because the removing members are registered with
  // a single argument.
  if (remove) return Run(std::make_shared<TRemoveOrderCommand>(*this, ref));
  double rate = DoubleAt(a, 1);
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> instrument;
  order->get_Instument(&instrument);
  TMarketState market = MarketOf(instrument.get());
  TTradeRef owner = RefOfOrder(order.get());
  if (part == kOrderItself) {
    if (ERRORS e = CheckEntryRate(owner.sell, rate, market); e != NO_ERROR) return e;
    // Moving the order also moves the reference for its existing stop and limit, so both are
    // checked again against the new rate before the change is sent.
    double stop = Read(order.get(), &dravel::IOrderListModel::get_Stop);
    double limit = Read(order.get(), &dravel::IOrderListModel::get_Limit);
    if (ERRORS e = CheckStopLimit(owner.sell, rate, stop, limit, 0, market); e != NO_ERROR) return e;
  } else {
    // Only the part being changed is passed; the other goes in as 0. The reference is the main
    // order's present rate, which this change leaves alone.
    if (ERRORS e = CheckStopLimit(owner.sell, owner.rate, part == kOrderStop ? rate : 0,
                                  part == kOrderLimit ? rate : 0, 0, market);
        e != NO_ERROR)
      return e;
  }
  // The reference here is the target's, so a new stop rate reaches the stop order and not the
  // order it belongs to.
  return Run(std::make_shared<TChangeOrderRateCommand>(*this, ref, rate));
}

// The same pattern for a position's stop or limit, which are orders themselves; that is why the
// commands for orders serve here too.
std::int32_t TKX_API::SendPositionChange(Args a, bool stop, bool remove) {
  auto position = ResolvePosition(ArgAt(a, 0));
  if (!position) return INVALID_POSITION;
  dravel::ComPtr<dravel::IOrderListModel> attached;
  if (stop)
    position->get_StopOrder(&attached);
  else
    position->get_LimitOrder(&attached);
  // There must be an attached order to act on, for removal as well as for change.
  if (!attached) return stop ? INVALID_STOPORDER_RATE : INVALID_LIMITORDER_RATE;
  TTradeRef ref = RefOfOrder(attached.get());
  if (remove) return Run(std::make_shared<TRemoveOrderCommand>(*this, ref));
  double rate = DoubleAt(a, 1);
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> instrument;
  position->get_Instrument(&instrument);
  // The side comes from the position, since it decides on which side of the market a stop or a
  // limit must lie.
  TTradeRef owner = RefOfPosition(position.get());
  // An open position's stop and limit are measured from the market, not from its open rate.
  if (ERRORS e = CheckStopLimit(owner.sell, 0, stop ? rate : 0, stop ? 0 : rate, 0,
                                MarketOf(instrument.get()));
      e != NO_ERROR)
    return e;
  return Run(std::make_shared<TChangeOrderRateCommand>(*this, ref, rate));
}

// Adds a stop or limit to an order or a position. It doesn't look for one that is attached
// already.
std::int32_t TKX_API::SendSetStopLimit(Args a, bool onPosition, bool stop) {
  // Both branches fill these two variables, so that the check and the command below are the same
  // for either kind of owner.
  TTradeRef owner;
  dravel::ComPtr<dravel::ICurrencyReferenceRatesModel> instrument;
  if (onPosition) {
    auto position = ResolvePosition(ArgAt(a, 0));
    if (!position) return INVALID_POSITION;
    owner = RefOfPosition(position.get());
    position->get_Instrument(&instrument);
  } else {
    auto order = ResolveOrder(ArgAt(a, 0));
    if (!order) return INVALID_ORDER;
    owner = RefOfOrder(order.get());
    order->get_Instument(&instrument);
  }
  double rate = DoubleAt(a, 1);
  const double reference = onPosition ? 0 : owner.rate;  // a position's: the market's
  if (ERRORS e = CheckStopLimit(owner.sell, reference, stop ? rate : 0, stop ? 0 : rate, 0,
                                MarketOf(instrument.get()));
      e != NO_ERROR)
    return e;
  // The command gets the owner's reference, not that of an attached order, and the two flags tell
  // it what kind of owner and which part are meant.
  return Run(std::make_shared<TStopLimitCommand>(*this, owner, onPosition, stop, rate));
}

// Waits for the server and returns its reply as text. Failures come back as text too, in the form
// that HistoryError builds, so the caller has one kind of result to read.
std::string TKX_API::ClosedPositions(Args a) {
  const auto failure = [](ERRORS code) { return HistoryError(code, TErrorMessages::Instance().Text(code)); };
  std::string accountId;
  // The account is optional. With none given the identifier stays empty, but one that is given and
  // not found is an error rather than a request without an account.
  if (!ArgAt(a, 2).isEmpty()) {
    auto account = ResolveAccount(ArgAt(a, 2));
    if (!account) return failure(INVALID_ACCOUNT);
    accountId = Text(account.get(), &dravel::IAccountModel::get_sacct_id);
  }
  // The login is tested here because this command goes to the pool directly and so bypasses the
  // test in Run.
  if (!LoggedIn()) return failure(NOT_LOGGED_ERROR);
  // Asked before sending, so that a server without this command gives a clear code and not a
  // failed request.
  if (!urls_.HasCommand(kGetClosedPositionsCommand)) return failure(COMMAND_UNSUPPORTED);
  auto command = std::make_shared<TGetClosedPositionsCommand>(*this, DoubleAt(a, 0), DoubleAt(a, 1), accountId);
  // Blocks the calling thread until the command is done; its reply is read only after that.
  const ERRORS result = pool_->RunSync(command);
  return result == NO_ERROR ? command->ReplyText() : failure(result);
}

// Returns the report's address, or empty text with the reason in result. The pointer must be
// valid, as it is written on every path.
std::string TKX_API::ReportUrl(const Variant& account, ERRORS* result) {
  std::string accountId;
  if (!account.isEmpty()) {
    auto a = ResolveAccount(account);
    if (!a) {
      *result = INVALID_ACCOUNT;
      return "";
    }
    accountId = Text(a.get(), &dravel::IAccountModel::get_sacct_id);
  }
  // Comes before the command is made, since the command takes the login and password of the
  // current session.
  if (!LoggedIn()) {
    *result = NOT_LOGGED_ERROR;
    return "";
  }
  auto command = std::make_shared<TReportCommand>(*this, session_.login, session_.password,
                                                  accountId);
  *result = pool_->RunSync(command);
  return *result == NO_ERROR ? command->ReportURL() : "";
}

// Opens `url` in the user's browser; the URL is one argument, never a shell's text.
static bool OpenInBrowser(const std::string& url) {
  pid_t pid = 0;
  // The argument list must end with a null pointer, and its first entry is by convention the
  // program's own name. The URL's characters belong to the caller's string, which outlives the
  // call.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  // The program is searched for in PATH. A failure is reported by the return value, so errno is
  // not consulted.
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv),
                     environ) != 0)
    return false;
  int status = 0;
  // Waiting collects the child, which would otherwise remain as a zombie, and gives its exit
  // status. Success means a normal exit with status 0; an end by signal counts as failure.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Takes the order out of the core's own container; no command is run for it.
void TKX_API::ForgetOrder(const std::string& id) { core_.orders->RemoveOrder(ComString(id)); }

void TKX_API::ForgetPosition(const std::string& id) {
  core_.positions->RemoveOpenPosition(ComString(id));
}

// Registers the trading members and binds each to one of the shared methods above with fixed
// flags.
void TKX_API::AddTradingMembers() {
  auto code = [](Variant* r, std::int32_t v) {
    // The caller may pass no place for the result, for instance when a script ignores it. The call
    // succeeds even if a check failed, because the code is the result.
    if (r) *r = Variant(v);
    return S_OK;
  };
  auto member = [&](platform::com::DispId id, const char* name, int count,
                    std::function<std::int32_t(Args)> run) {
    // The handler copies both functions, since it is called long after this method and its locals
    // are gone.
    table_.add({id, name, [code, run](Args a, Variant* r) { return code(r, run(a)); }, count});
  };
  // The registered counts match the places read by the methods: 9 arguments are places 0 to 8, and
  // the 12 of the next member are places 0 to 11.
  member(kDispSendCreateOrder, "SendCreateOrder", 9, [this](Args a) { return SendCreateOrder(a, false); });
  member(kDispSendCreateOrderWithSL, "SendCreateOrderWithSL", 12,
         [this](Args a) { return SendCreateOrder(a, true); });
  member(kDispSendCreateHedge, "SendCreateHedge", 3, [this](Args a) { return SendCreateHedge(a); });
  member(kDispSendClosePosition, "SendClosePosition", 5,
         [this](Args a) { return SendClosePosition(a); });
  // The last flag chooses removal, and the part chooses the order itself, its stop or its limit.
  // Six members share this one method.
  member(kDispSendChangeOrder, "SendChangeOrder", 2,
         [this](Args a) { return SendOrderChange(a, kOrderItself, false); });
  member(kDispSendRemoveOrder, "SendRemoveOrder", 1,
         [this](Args a) { return SendOrderChange(a, kOrderItself, true); });
  member(kDispSendChangeStopForOrder, "SendChangeStopForOrder", 2,
         [this](Args a) { return SendOrderChange(a, kOrderStop, false); });
  member(kDispSendChangeLimitForOrder, "SendChangeLimitForOrder", 2,
         [this](Args a) { return SendOrderChange(a, kOrderLimit, false); });
  member(kDispSendRemoveStopForOrder, "SendRemoveStopForOrder", 1,
         [this](Args a) { return SendOrderChange(a, kOrderStop, true); });
  member(kDispSendRemoveLimitForOrder, "SendRemoveLimitForOrder", 1,
         [this](Args a) { return SendOrderChange(a, kOrderLimit, true); });
  // The flags are onPosition and stop, in that order; swapping them would compile and quietly
  // address the wrong owner.
  member(kDispSendSetStopForOrder, "SendSetStopForOrder", 2,
         [this](Args a) { return SendSetStopLimit(a, false, true); });
  member(kDispSendSetLimitForOrder, "SendSetLimitForOrder", 2,
         [this](Args a) { return SendSetStopLimit(a, false, false); });
  member(kDispSendSetStopForOpenPosition, "SendSetStopForOpenPosition", 2,
         [this](Args a) { return SendSetStopLimit(a, true, true); });
  member(kDispSendSetLimitForOpenPosition, "SendSetLimitForOpenPosition", 2,
         [this](Args a) { return SendSetStopLimit(a, true, false); });
  // Here the flags are stop and remove, a different meaning from the two flags of SendSetStopLimit
  // just above.
  member(kDispSendChangeStopForOpenPosition, "SendChangeStopForOpenPosition", 2,
         [this](Args a) { return SendPositionChange(a, true, false); });
  member(kDispSendChangeLimitForOpenPosition, "SendChangeLimitForOpenPosition", 2,
         [this](Args a) { return SendPositionChange(a, false, false); });
  member(kDispSendRemoveStopForOpenPosiotion, "SendRemoveStopForOpenPosiotion", 1,
         [this](Args a) { return SendPositionChange(a, true, true); });
  member(kDispSendRemoveLimitForOpenPosition, "SendRemoveLimitForOpenPosition", 1,
         [this](Args a) { return SendPositionChange(a, false, true); });
  table_.add({kDispGetClosedPositions, "GetClosedPositions", [this](Args a, Variant* r) {
                 // Two dates are required and the account may follow, so the number is tested here
                 // instead of being registered as a fixed count.
                 if (a.size() < 2) return platform::com::DISP_E_BADPARAMCOUNT;
                 if (r) *r = Variant(ClosedPositions(a));
                 return S_OK;
               }});
  table_.add({kDispGetReportUrl, "GetReportUrl", [this](Args a, Variant* r) {
                 ERRORS result = NO_ERROR;
                 // The code is not passed on: a script sees a failure as empty text. ShowReport
                 // returns the code itself.
                 std::string url = ReportUrl(ArgAt(a, 0), &result);
                 if (r) *r = Variant(url);
                 return S_OK;
               }});
  // The count is -1 and not a fixed number because the account may be left out.
  member(kDispShowReport, "ShowReport", -1, [this](Args a) -> std::int32_t {
    ERRORS result = NO_ERROR;
    std::string url = ReportUrl(ArgAt(a, 0), &result);
    if (result != NO_ERROR) return result;
    // Once there is an address, the answer depends on the browser starting, and the script waits
    // for that.
    return OpenInBrowser(url) ? NO_ERROR : UNKNOWN_ERROR;
  });
  // Counts and the current bid and ask of an instrument, for scripts (the collections and item
  // objects are the richer way).
  member(kDispGetInstrumentCount, "GetInstrumentCount", 0, [this](Args) {
    // Read gives 0 when the container is missing, so a script can ask for counts before there is
    // any data.
    return Read(core_.rates.get(), &dravel::ICurrencyReferenceRatesContainer::get_CurrencyReferenceRatesCount);
  });
  member(kDispGetOpenPositionCount, "GetOpenPositionCount", 0, [this](Args) {
    return Read(core_.positions.get(), &dravel::IOpenPositionContainer::get_OpenPositionCount);
  });
  member(kDispGetOrderCount, "GetOrderCount", 0, [this](Args) {
    return Read(core_.orders.get(), &dravel::IOrderListContainer::get_Count);
  });
  member(kDispGetAccountCount, "GetAccountCount", 0, [this](Args) {
    return Read(core_.accounts.get(), &dravel::IAccountContainer::get_AcountCount);
  });
}

}  // namespace kestrix
