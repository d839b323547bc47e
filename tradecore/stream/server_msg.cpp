// The message element classes (see server_msg.h).
#include "tradecore/stream/server_msg.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/locale/date_time.h"
#include "tradecore/accounts/account_data.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/document_index.h"
#include "tradecore/stream/server_time.h"
#include "tradecore/stream/var_parser.h"
#include "tradecore/stream/stream_interfaces.h"

namespace dravel {

// Turns the elements of a messages document into changes of the in-memory models. CreateServerMsg
// picks the object for an element, and its Apply checks the texts, updates the quote, position,
// order or account it names, and appends an entry to the context's change lists. Number and time
// checks come before the first write to a model, so an element they reject leaves its object as it
// was. The models are changed under the data lock, so confirmations are queued through Later and
// run after its release. Elements also work together: a deleted order can leave the closing price
// that a later trade element reports.
void TChangeLists::Clear() {
  accounts.clear();
  instruments.clear();
  positions.clear();
  orders.clear();
  ratePositions.clear();
  rateAccounts.clear();
}

// The two rate sets need no test here: PositionRateStep adds to them only together with an entry
// in positions or accounts, so they are never filled alone.
bool TChangeLists::Empty() const {
  return accounts.empty() && instruments.empty() && positions.empty() && orders.empty();
}

TServerMsg::TServerMsg(pugi::xml_node element) : element_(element) {
  pugi::xml_attribute id = element.attribute("id");
  // An element without an id keeps the 100 of the member's initializer.
  if (id) id_ = id.as_int(100);
}

std::string TServerMsg::Attr(const char* name, bool* present) const {
  pugi::xml_attribute a = element_.attribute(name);
  if (present) *present = static_cast<bool>(a);
  // pugixml gives an empty text for a missing attribute, so only `present` tells a missing
  // attribute from an empty one.
  return a.value();
}

bool TServerMsg::NumbersSound(std::initializer_list<const char*> names,
                              TApplyContext& context) const {
  for (const char* name : names) {
    pugi::xml_attribute a = element_.attribute(name);
    // An empty value passes just as an absent one does, so true does not promise that ReadNumber
    // gives a value for an empty text.
    if (a && *a.value() && !ReadNumber(a.value())) {
      context.skip(std::string("not a number in ") + name + ": \"" + a.value() + "\"");
      return false;
    }
  }
  return true;
}

void LogConfirmation(TApplyContext& context, std::int32_t sender, const std::string& text) {
  TClientSink* sink = context.sink;
  // The action holds copies of the text, sender and sink pointer, not the context, because it runs
  // after the document's lock is released. The sink object must therefore live until the queue has
  // run. The entry's time is taken when the action runs.
  context.Later([sink, sender, text] {
    TMsgItemsList::Library()->AddMessage(sender, ServerNow(), 7, -1, Variant(text), ComString(""));
    if (sink) sink->Fire(kOnActivityLogNewMessage, {Variant("Recive\t" + text)});
  });
}

bool TAnnounceSrvmsg::Apply(TApplyContext& context) {
  if (!context.sink || !context.sink->Installed()) return false;
  pugi::xml_node content = element_.child("content");
  pugi::xml_node destination = element_.child("destination");
  // The event has ten fixed arguments, with room for two destination parameters; further ones are
  // dropped and missing ones go out as empty texts.
  std::string names[2], values[2];
  int n = 0;
  for (pugi::xml_node p : destination.children("param")) {
    if (n == 2) break;
    names[n] = p.attribute("name").value();
    values[n++] = p.attribute("value").value();
  }
  context.sink->Fire(kOnNewAnnounce,
                     {Variant(element_.child_value("from")), Variant(element_.child_value("source")),
                      Variant(std::string(content.attribute("mime-type").value())),
                      Variant(content.child_value("data")),
                      Variant(element_.child("priority").text().as_int(0)),
                      Variant(destination.attribute("type").as_int(0)), Variant(names[0]),
                      Variant(values[0]), Variant(names[1]), Variant(values[1])});
  return false;
}

bool TPairSrvmsg::Apply(TApplyContext& context) {
  bool present = false;
  std::string idText = Attr("instrument_id", &present);
  std::optional<std::int32_t> id = ReadInt(idText);
  if (!id) {
    context.skip(present ? "not an instrument identifier: \"" + idText + "\"" : "no instrument_id");
    return false;
  }
  const TDocumentIndex::TInstrumentLinks* links = context.index->Instrument(*id);
  if (!links) {
    context.skip("unknown instrument " + idText);
    return false;
  }
  // The quote is used without a test, while instrument, rates and both offers may be null and are
  // tested before each use.
  TCurrencyReferenceRatesModel::TFields& q = links->quote->f;
  // An unsubscribed instrument or an act other than U is passed over without a log line, unlike
  // the skips around it.
  if (!q.Subscribed || Attr("act") != "U") return false;
  if (!NumbersSound({"buy_rate", "sell_rate", "high_buy_rate", "low_buy_rate", "high_sell_rate",
                     "low_sell_rate"},
                    context))
    return false;
  bool hasTime = false, hasBuy = false, hasSell = false;
  std::string datetime = Attr("datetime", &hasTime);
  std::string buyText = Attr("buy_rate", &hasBuy), sellText = Attr("sell_rate", &hasSell);
  std::optional<double> when;
  // The assignment inside the condition is intended: `when` gets the parsed time, and stays empty
  // when the element has no datetime.
  if (hasTime && !(when = ServerTime(datetime))) {
    context.skip("not a time in datetime: \"" + datetime + "\"");
    return false;
  }
  // Kept for PositionRateStep, which finds the positions by this pair and so has to run after
  // Apply has returned true.
  ccy1_ = q.sccy1;
  ccy2_ = q.sccy2;
  const int decimals = links->instrument ? links->instrument->f.AfterPoint : 0;
  // The shifts are set in points and turned into rate units here: 2 points at a point size of
  // 0.0001 add 0.0002, so a received 1.2345 becomes 1.2347.
  const double buyShift = context.index->BuyShiftPoints() * q.point_size;
  const double sellShift = context.index->SellShiftPoints() * q.point_size;
  auto rateText = [&](double value) {
    std::string text;
    FixedText(value, decimals, 12, &text);
    return text;
  };
  TDealingRatesModel* rates = links->rates;
  // Start from the rates in force, so that an element with only one side leaves the other as it
  // was. The stored texts already include the shift, which is why it is added only to received
  // rates.
  double sell = rates ? rates->f.sell : ReadNumber(q.slast_sell_rate).value_or(0);
  double buy = rates ? rates->f.buy : ReadNumber(q.slast_buy_rate).value_or(0);
  // New rates count only with a time. Without one the element can still change the interest and
  // the extremes, and its entry then carries the rates already held.
  if (when && (hasBuy || hasSell)) {
    const platform::TLocaleSettings& locale = DravelLocale();
    q.stime = platform::FormatDateTime("hh:nn:ss.zzzz", *when, locale);
    std::string offerTime = platform::FormatDateTime("yyyymmddhhnnss", *when, locale);
    if (hasSell) sell = *ReadNumber(sellText) + sellShift;
    if (hasBuy) buy = *ReadNumber(buyText) + buyShift;
    std::string sellRate = rateText(sell), buyRate = rateText(buy);
    if (links->sellOffer) links->sellOffer->ApplyRate(sellRate, offerTime, *when);
    if (links->buyOffer) links->buyOffer->ApplyRate(buyRate, offerTime, *when);
    q.slast_buy_rate = q.sext_buy_rate = buyRate;
    q.slast_sell_rate = q.sext_sell_rate = sellRate;
    q.datetime = Date{*when};
    q.sdatetime = datetime;
  }
  if (pugi::xml_attribute a = element_.attribute("left_intr")) q.sleft_intr = a.value();
  if (pugi::xml_attribute a = element_.attribute("right_intr")) q.sright_intr = a.value();
  struct TExtreme {
    const char* name;
    std::string* field;
    double shift;
    std::string* rateField;  // shigh_rate / slow_rate follow the buy side
  } extremes[] = {
      {"high_buy_rate", &q.shigh_buy_rate, buyShift, &q.shigh_rate},
      {"low_buy_rate", &q.slow_buy_rate, buyShift, &q.slow_rate},
      {"high_sell_rate", &q.shigh_sell_rate, sellShift, nullptr},
      {"low_sell_rate", &q.slow_sell_rate, sellShift, nullptr},
  };
  // An absent or empty extreme leaves the stored text alone. The shift of its own side is added,
  // and the buy side's result is also written to the general high or low.
  for (const TExtreme& e : extremes) {
    pugi::xml_attribute a = element_.attribute(e.name);
    if (!a || !*a.value()) continue;
    *e.field = rateText(*ReadNumber(a.value()) + e.shift);
    if (e.rateField) *e.rateField = *e.field;
  }
  // The entry reports the dealing rates as they stand after the offers were applied; without a
  // dealing rates model the values computed above are used.
  if (rates) {
    sell = rates->f.sell;
    buy = rates->f.buy;
  }
  // "<id>/<bid>/<ask>/<datetime>", the rates with the pair's decimals and "." as separator.
  std::string entry = std::to_string(q.InstrumentId);
  // Sell goes first as the bid, buy second as the ask: id 1 with 1.2345 and 1.2347 gives
  // "1/1.2345/1.2347/" and then the datetime, which stays empty when the element has none.
  for (double rate : {sell, buy}) {
    entry += '/';
    std::size_t at = entry.size();
    entry += rateText(rate);
    const char separator = DravelLocale().decimalSeparator;
    // Only the text from `at` on, the rate just added, is searched, so the rest of the entry
    // cannot be altered.
    if (separator != '.') std::replace(entry.begin() + static_cast<std::ptrdiff_t>(at), entry.end(), separator, '.');
  }
  entry += '/';
  entry += datetime;
  context.changes->instruments.push_back(std::move(entry));
  return true;
}

void TPairSrvmsg::PositionRateStep(TApplyContext& context) const {
  TChangeLists& changes = *context.changes;
  // insert() reports whether the id is new to the set, so an account with three positions in the
  // pair, or in several changed pairs, gets a single "/8" entry. The sets know only this step's
  // entries, not those added by trade or account elements.
  for (const TOpenPositionModel* p : context.index->Positions(ccy1_, ccy2_)) {
    if (changes.ratePositions.insert(p->f.strade_id).second)
      changes.positions.push_back(p->f.strade_id + "/" + std::to_string(kUpdatePosition));
    if (changes.rateAccounts.insert(p->f.sacct_id).second)
      changes.accounts.push_back(p->f.sacct_id + "/" + std::to_string(kAccountRateUpdate));
  }
}

namespace {

std::string Amount(double value) {
  std::string text;
  FixedText(value, 0, 14, &text);
  return text;
}

// The identifier of the newest message-list entry whose hash `matches` (the command that caused
// a confirmation), 0 when none.
std::int32_t SenderByHash(const std::function<bool(const std::string&)>& matches) {
  auto list = TMsgItemsList::Library();
  // The highest identifier wins, whatever the list order: of matching entries 4 and 9 the sender
  // is 9. Starting `best` at -1 lets identifier 0 take part.
  std::int32_t count = 0, best = -1, sender = 0;
  list->get_Count(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IMsgItem> item;
    // An index that yields no item is passed over, so one failed read does not end the search.
    if (list->get_List(i, &item) != platform::com::S_OK || !item) continue;
    ComString hash;
    std::int32_t id = 0;
    item->get_Hash(&hash);
    item->get_Id(&id);
    if (id > best && !hash.str().empty() && matches(hash.str())) {
      best = id;
      sender = id;
    }
  }
  return sender;
}

// For commands whose hash is fully known from the object: "CP|" with a trade id, "RO|" or "CO|"
// with an order id.
std::int32_t SenderByWholeHash(const std::string& text) {
  return SenderByHash([&](const std::string& hash) { return hash == text; });
}

// Copies the element's attribute into `field` when present.
bool Copy(pugi::xml_node element, const char* name, std::string* field) {
  pugi::xml_attribute a = element.attribute(name);
  // A present but empty attribute clears the field and still returns true, so callers that convert
  // the text to a number test it for empty first.
  if (a) *field = a.value();
  return static_cast<bool>(a);
}

std::string Entry(const std::string& id, std::int32_t code) {
  return id + "/" + std::to_string(code);
}

}  // namespace

bool TTraidSrvmsg::Apply(TApplyContext& context) {
  const std::string act = Attr("act");
  if (act != "U" && act != "D") return false;
  std::string id = Attr("trade_id");
  if (id.empty()) {
    context.skip("no trade_id");
    return false;
  }
  const TAccountData& accounts = AccountDataLocked();
  ComPtr<TOpenPositionModel> position(accounts.positions->ById(id));
  if (act == "D") {
    // A position can be deleted only once; a second delete finds nothing and is logged as skipped.
    if (!position) {
      context.skip("unknown position " + id);
      return false;
    }
    TOpenPositionModel::TFields& f = position->f;
    TVarParser text;
    text.Add("cur1", f.sccy1);
    text.Add("cur2", f.sccy2);
    // The closing price is not in this element: TOrderSrvmsg::Apply stored it when the closing
    // order was deleted, so that order element has to be applied first for the text to show it.
    text.Add("rate", f.sFinalClose);
    text.Add("traden", f.strade_n);
    text.Add("amount", Amount(f.amount));
    LogConfirmation(context, SenderByWholeHash("CP|" + f.strade_id),
                    text.Parse("Close position %cur1%/%cur2% Price: %rate% id: %traden% Lot: %amount%"));
    context.changes->positions.push_back(Entry(f.strade_n, kClosePosition));
    BumpDataEpoch();
    std::erase(accounts.positions->items, position);
    return true;
  }
  if (!NumbersSound({"amount", "open_rate", "comm", "interest"}, context)) return false;
  bool hasTime = false;
  std::string openTime = Attr("open_time", &hasTime);
  std::optional<double> opened = hasTime ? ServerTime(openTime) : std::nullopt;
  if (hasTime && !opened) {
    context.skip("not a time in open_time: \"" + openTime + "\"");
    return false;
  }
  const bool added = !position;
  // The pair and account are first gathered in locals, starting from the position's own values, so
  // an update that omits them is checked against what it already has and a failed check changes
  // nothing.
  std::string ccy1 = added ? "" : position->f.sccy1, ccy2 = added ? "" : position->f.sccy2;
  Copy(element_, "ccy1", &ccy1);
  Copy(element_, "ccy2", &ccy2);
  if (!MarketDataLocked().instruments->ByCur(ccy1, ccy2)) {
    context.skip("unknown instrument " + ccy1 + "/" + ccy2);
    return false;
  }
  std::string account = added ? "" : position->f.sacct_id;
  Copy(element_, "acct_id", &account);
  if (!accounts.accounts->ById(account)) {
    context.skip("unknown account " + account);
    return false;
  }
  if (added) {
    // The new position joins the list only further down, once all its fields are filled and no
    // check can reject it any more.
    position = platform::com::make<TOpenPositionModel>();
    position->f.strade_id = id;
  }
  TOpenPositionModel::TFields& f = position->f;
  f.IsExists = true;
  f.sccy1 = ccy1;
  f.sccy2 = ccy2;
  f.sacct_id = account;
  Copy(element_, "trade_n", &f.strade_n);
  Copy(element_, "sb", &f.ssb);
  Copy(element_, "owner", &f.sowner);
  if (Copy(element_, "amount", &f.samount) && !f.samount.empty()) {
    // NumbersSound has accepted the text and it is not empty, so the value can be dereferenced. An
    // amount of 100000 gives an amountK of 100.
    f.amount = *ReadNumber(f.samount);
    f.amountK = f.amount / 1000;
  }
  if (Copy(element_, "open_rate", &f.sopen_rate) && !f.sopen_rate.empty()) {
    f.OpenValue = *ReadNumber(f.sopen_rate);
    // The text is rewritten in the pair's format, which needs the currencies set above; when no
    // format is found the received text stays.
    if (auto t = RateTextForPair(f.OpenValue, f.sccy1, f.sccy2)) f.sopen_rate = *t;
  }
  if (opened) {
    f.sopen_time = openTime;
    f.OpenTime = Date{*opened};
  }
  std::string comm;
  if (Copy(element_, "comm", &comm) && !comm.empty()) {
    // Commission is stored with the opposite sign, in number and text alike: "12.5" becomes -12.5
    // and "-12.5", while "-3" becomes 3 and "3".
    f.comm = -*ReadNumber(comm);
    f.scomm = comm.starts_with('-') ? comm.substr(1) : "-" + comm;
  }
  if (Copy(element_, "interest", &f.sInterest) && !f.sInterest.empty())
    f.Interest_ = *ReadNumber(f.sInterest);
  BumpDataEpoch();
  // An update adds only a change entry; the confirmation and the recalculation of the list are for
  // new positions.
  if (!added) {
    context.changes->positions.push_back(Entry(f.strade_n, kUpdatePosition));
    return true;
  }
  accounts.positions->items.push_back(position);
  accounts.positions->Recalculate();
  TVarParser text;
  text.Add("cur1", f.sccy1);
  text.Add("cur2", f.sccy2);
  text.Add("rate", f.sopen_rate);
  text.Add("traden", f.strade_n);
  text.Add("amount", Amount(f.amount));
  // Sender 0 means that no causing command is looked up for a new position.
  LogConfirmation(context, 0,
                  text.Parse("New position %cur1%/%cur2% Price: %rate% id: %traden% Lot: %amount%"));
  context.changes->positions.push_back(Entry(f.strade_n, kNewPosition));
  return true;
}

namespace {

// The confirmation texts and change codes of orders by the first letter of their kind.
struct TOrderText {
  const char* text;
  std::int32_t code;
};

TOrderText CreateText(char kind) {
  switch (kind) {
    case 'C':
    case 'I': return {"Create initial order %cur1%/%cur2% %BS% id: %ordern% Value: %rate%", 12};
    case 'L': return {"Create limit %cur1%/%cur2% %BS% id: %ordern% Value: %rate%", 3};
    case 'S': return {"Create stop %cur1%/%cur2% %BS% id: %ordern% Value: %rate%", 2};
    default: return {"Create order %cur1%/%cur2% %BS% id: %ordern% Value: %rate%", 4};
  }
}

TOrderText UpdateText(char kind) {
  switch (kind) {
    case 'L':
      return {"Update limit %cur1%/%cur2% %BS% id: %ordern% Old value:%oldrate% Value: %rate%", 6};
    case 'S':
      return {"Update stop %cur1%/%cur2% %BS% id: %ordern% Old value:%oldrate% Value: %rate%", 5};
    default:
      return {"Update order %cur1%/%cur2% %BS% id: %ordern% Old value:%oldrate% New Value: %rate% "
              "Lot:%amount% Cond type:%condtype%",
              7};
  }
}

TOrderText RemoveText(char kind) {
  switch (kind) {
    case 'C':
      return {"Remove initial order %cur1%/%cur2% %BS% id: %ordern% rate: %rate% Lot:%amount%", 13};
    case 'I':
      return {"Remove initial order %cur1%/%cur2% %BS% id: %ordern% rate: %rate% Lot:%amount%", 10};
    case 'L': return {"Remove limit %cur1%/%cur2% %BS% id: %ordern% rate: %rate%", 9};
    case 'S': return {"Remove stop %cur1%/%cur2% %BS% id: %ordern% rate: %rate%", 8};
    default: return {"Remove order %cur1%/%cur2% %BS% id: %ordern% rate: %rate% Lot:%amount%", 10};
  }
}

char KindLetter(const std::string& condType) {
  // A blank for an empty kind leads to the default texts, and upper-casing makes "l" and "L"
  // alike. The cast is needed because toupper is undefined for negative char values.
  return condType.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(condType[0])));
}

void OrderVariables(const TOrderListModel::TFields& f, TVarParser* text) {
  text->Add("cur1", f.sccy1);
  text->Add("cur2", f.sccy2);
  text->Add("BS", f.ssb == "B" ? "BID" : f.ssb == "S" ? "ASK" : "");
  text->Add("ordern", f.sorder_n);
  text->Add("rate", f.SRate);
  text->Add("amount", f.samount);
  text->Add("condtype", f.scond_type);
}

}  // namespace

bool TOrderSrvmsg::Apply(TApplyContext& context) {
  const std::string act = Attr("act");
  if (act != "U" && act != "D") return false;
  if (!NumbersSound({"rate", "amount"}, context)) return false;
  std::string id = Attr("order_id");
  const TAccountData& accounts = AccountDataLocked();
  if (act == "D") {
    bool hasRate = false;
    std::string rate = Attr("rate", &hasRate);
    std::string status = Attr("status");
    bool applied = false;
    // The order closed a position: its rate is kept there as the final price, for the text of the
    // trade element that deletes the position.
    if (status == "C" && !Attr("trade_id").empty())
      if (TOpenPositionModel* p = accounts.positions->ById(Attr("trade_id"))) {
        p->f.sFinalClose = rate;
        applied = true;
      }
    // Status M only queues a message built from the element's own attributes; no order is looked
    // up, and false reports no change.
    if (status == "M") {
      TVarParser text;
      text.Add("ccy1", Attr("ccy1"));
      text.Add("ccy2", Attr("ccy2"));
      text.Add("amount", Attr("amount"));
      text.Add("rate", rate);
      LogConfirmation(context, 0,
                      text.Parse("Due to margin call your open  \"%ccy1%/%ccy2%\" position(s) in "
                                 "amount of \"%amount%\" were closed at \"%rate%"));
      return false;
    }
    TOrderListModel* order = accounts.orders->ById(id);
    if (!order) {
      // A closing order that is not in the list is no error if it has just handed its rate to a
      // position, so the skip line is left out; the result is still false.
      if (!applied) context.skip("unknown order " + id);
      return false;
    }
    TOrderText t = RemoveText(KindLetter(order->f.scond_type));
    TVarParser text;
    OrderVariables(order->f, &text);
    if (hasRate) text.Add("rate", rate);
    LogConfirmation(context, SenderByWholeHash("RO|" + order->f.sorder_id), text.Parse(t.text));
    context.changes->orders.push_back(Entry(order->f.sorder_id, t.code));
    // Removal comes last because `order` is a plain pointer into the list, and the text and the
    // entry above are read from it.
    accounts.orders->Remove(id);
    return true;
  }
  // Tested only for updates, since a delete may do its work through trade_id or status without a
  // known order.
  if (id.empty()) {
    context.skip("no order_id");
    return false;
  }
  bool hasTime = false;
  std::string time = Attr("time", &hasTime);
  std::optional<double> when = hasTime ? ServerTime(time) : std::nullopt;
  if (hasTime && !when) {
    context.skip("not a time in time: \"" + time + "\"");
    return false;
  }
  ComPtr<TOrderListModel> order(accounts.orders->ById(id));
  const bool added = !order;
  if (added) {
    order = platform::com::make<TOrderListModel>();
    order->f.sorder_id = id;
  }
  TOrderListModel::TFields& f = order->f;
  // Copied before the loop below overwrites SRate; the confirmation needs the previous rate as
  // %oldrate%.
  const std::string oldRate = f.SRate;
  f.IsExists = true;
  static constexpr std::pair<const char*, std::string TOrderListModel::TFields::*> kTexts[] = {
      {"order_n", &TOrderListModel::TFields::sorder_n},
      {"acct_id", &TOrderListModel::TFields::sacct_id},
      {"ccy1", &TOrderListModel::TFields::sccy1},
      {"ccy2", &TOrderListModel::TFields::sccy2},
      {"amount", &TOrderListModel::TFields::samount},
      {"sb", &TOrderListModel::TFields::ssb},
      {"rate", &TOrderListModel::TFields::SRate},
      {"neg", &TOrderListModel::TFields::sneg},
      {"cond_type", &TOrderListModel::TFields::scond_type},
      {"trade_id", &TOrderListModel::TFields::strade_id},
      {"cond_meet_flg", &TOrderListModel::TFields::scond_meet_flg},
      {"owner", &TOrderListModel::TFields::sowner},
      {"duration", &TOrderListModel::TFields::sduration},
      {"if_executed_order_id", &TOrderListModel::TFields::sif_executed_order_id},
      {"oco_order_id", &TOrderListModel::TFields::soco_order_id},
      {"execution", &TOrderListModel::TFields::sexecution},
  };
  // Absent attributes leave their fields untouched, so an update may carry just what changed. A
  // new text attribute needs only a row in the table.
  for (const auto& [name, field] : kTexts) Copy(element_, name, &(f.*field));
  if (when) {
    f.sJavaMSec = time;
    f.OpenTime = Date{*when};
  }
  f.OpenValue = ReadNumber(f.SRate).value_or(0);
  // The test for an empty text keeps an order without a rate blank; otherwise the fallback value 0
  // would be formatted as its rate.
  if (auto t = RateTextForPair(f.OpenValue, f.sccy1, f.sccy2); t && !f.SRate.empty()) f.SRate = *t;
  if (auto amount = ReadNumber(f.samount)) f.amount = *amount;
  f.MarketDirection = oldRate.empty() ? 0 : oldRate < f.SRate ? 1 : oldRate > f.SRate ? -1 : 0;
  BumpDataEpoch();
  if (added) accounts.orders->items.push_back(order);
  order->MakeLabel();
  const char kind = KindLetter(f.scond_type);
  TOrderText t = added ? CreateText(kind) : UpdateText(kind);
  TVarParser text;
  OrderVariables(f, &text);
  text.Add("oldrate", oldRate);
  // A creating command is found by the order number before the first "|" of its hash, so "1234|x"
  // matches order_n 1234; a hash without "|" is compared whole. An update matches the complete
  // "CO|" hash instead.
  std::int32_t sender =
      added ? SenderByHash([&](const std::string& hash) {
                return hash.substr(0, hash.find('|')) == f.sorder_n;
              })
            : SenderByWholeHash("CO|" + f.sorder_id);
  LogConfirmation(context, sender, text.Parse(t.text));
  context.changes->orders.push_back(Entry(f.sorder_id, t.code));
  return true;
}

bool TAccountSrvmsg::Apply(TApplyContext& context) {
  if (Attr("act") != "U") return false;
  std::string id = Attr("acct_id");
  if (id.empty()) {
    context.skip("no acct_id");
    return false;
  }
  if (!NumbersSound({"balance", "used_mrgn", "sum_fine"}, context)) return false;
  bool hasStatus = false;
  std::string statusText = Attr("status", &hasStatus);
  std::optional<std::int32_t> status = hasStatus ? ReadInt(statusText) : std::nullopt;
  if (hasStatus && !status) {
    context.skip("not a status: \"" + statusText + "\"");
    return false;
  }
  const TAccountData& accounts = AccountDataLocked();
  TAccountModel* account = accounts.accounts->ById(id);
  if (!account) {
    std::vector<std::string> log;
    // An unknown account is not skipped but built from the element. Errors collected on the way
    // are copied into a deferred action, so they are logged after the lock is released.
    accounts.accounts->MakeFromNode(element_, &log);
    if (!log.empty()) context.Later([log] { LogModelErrors(log); });
    context.changes->accounts.push_back(Entry(id, kNewAccount));
    return true;
  }
  TAccountModel::TFields& f = account->f;
  if (Copy(element_, "balance", &f.sbalance) && !f.sbalance.empty())
    f.Balance_ = *ReadNumber(f.sbalance);
  Copy(element_, "owner", &f.sowner);
  if (Copy(element_, "used_mrgn", &f.sused_mrgn) && !f.sused_mrgn.empty())
    f.used_mrgn = *ReadNumber(f.sused_mrgn);
  if (Copy(element_, "sum_fine", &f.ssum_fine) && !f.ssum_fine.empty())
    f.Sum_fine = *ReadNumber(f.ssum_fine);
  Copy(element_, "mrgncall_flg", &f.smrgncall_flg);
  Copy(element_, "tr", &f.Str);
  Copy(element_, "group", &f.sgroup);
  // Only a changed status is noted, so a server that repeats the same status with each balance
  // does not repeat the message. Status 0, like others without a case, changes silently.
  if (status && statusText != f.sstatus) {
    f.Status = *status;
    f.sstatus = statusText;
    const char* message = nullptr;
    switch (*status) {
      case 1: message = "Margin Call was issued on account %acct_n%"; break;
      case 2: message = "Equity Call was issued on account %acct_n%"; break;
      case 3: message = "Short Margin was issued on account %acct_n%"; break;
      case -1: message = "Margin Call Level 1 was issued on account %acct_n%"; break;
      case -2: message = "Margin Call Level 2 was issued on account %acct_n%"; break;
      case -3: message = "Margin Call Level 3 was issued on account %acct_n%"; break;
    }
    if (message) {
      TVarParser text;
      text.Add("acct_n", f.sacct_n);
      std::string line = text.Parse(message);
      // This goes to the message list alone; unlike LogConfirmation it raises no event on the
      // sink.
      context.Later([line] {
        TMsgItemsList::Library()->AddMessage(0, ServerNow(), 7, -1, Variant(line), ComString(""));
      });
    }
  }
  // Negative levels are mapped above the positive ones: -1, -2 and -3 give 4, 5 and 6, just below
  // kNewAccount, while 0 to 3 stay as they are. The stored status is used, so an element without
  // one reports the current state.
  const std::int32_t code = f.Status >= 0 ? f.Status : 3 - f.Status;
  context.changes->accounts.push_back(Entry(id, code));
  return true;
}

std::unique_ptr<TServerMsg> CreateServerMsg(pugi::xml_node element, bool* known) {
  // Names are compared exactly, case included. `known` is preset to true for the five kinds with a
  // class, and only a name that matches none of them has it worked out again.
  const char* name = element.name();
  *known = true;
  if (!std::strcmp(name, "pair")) return std::make_unique<TPairSrvmsg>(element);
  if (!std::strcmp(name, "trade")) return std::make_unique<TTraidSrvmsg>(element);
  if (!std::strcmp(name, "order")) return std::make_unique<TOrderSrvmsg>(element);
  if (!std::strcmp(name, "account")) return std::make_unique<TAccountSrvmsg>(element);
  if (!std::strcmp(name, "announcement")) return std::make_unique<TAnnounceSrvmsg>(element);
  *known = !std::strcmp(name, "setting") || !std::strcmp(name, "offer");
  return nullptr;
}

}  // namespace dravel
