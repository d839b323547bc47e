// The message element classes (see server_msg.h).
#include "tradecore/stream/server_msg.h"

#include <cstring>

#include "platform/locale/date_time.h"
#include "tradecore/market/market_data.h"
#include "tradecore/market/market_text.h"
#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
#include "tradecore/stream/document_index.h"
#include "tradecore/stream/server_time.h"
#include "tradecore/stream/stream_interfaces.h"

namespace dravel {

void TChangeLists::Clear() {
  accounts.clear();
  instruments.clear();
  positions.clear();
  orders.clear();
  ratePositions.clear();
  rateAccounts.clear();
}

bool TChangeLists::Empty() const {
  return accounts.empty() && instruments.empty() && positions.empty() && orders.empty();
}

TServerMsg::TServerMsg(pugi::xml_node element) : element_(element) {
  pugi::xml_attribute id = element.attribute("id");
  if (id) id_ = id.as_int(100);
}

std::string TServerMsg::Attr(const char* name, bool* present) const {
  pugi::xml_attribute a = element_.attribute(name);
  if (present) *present = static_cast<bool>(a);
  return a.value();
}

bool TServerMsg::NumbersSound(std::initializer_list<const char*> names,
                              TApplyContext& context) const {
  for (const char* name : names) {
    pugi::xml_attribute a = element_.attribute(name);
    if (a && *a.value() && !ReadNumber(a.value())) {
      context.skip(std::string("not a number in ") + name + ": \"" + a.value() + "\"");
      return false;
    }
  }
  return true;
}

void LogConfirmation(TApplyContext& context, std::int32_t sender, const std::string& text) {
  TClientSink* sink = context.sink;
  context.Later([sink, sender, text] {
    TMsgItemsList::Library()->AddMessage(sender, ServerNow(), 7, -1, Variant(text), ComString(""));
    if (sink) sink->Fire(kOnActivityLogNewMessage, {Variant("Recive\t" + text)});
  });
}

bool TAnnounceSrvmsg::Apply(TApplyContext& context) {
  if (!context.sink || !context.sink->Installed()) return false;
  pugi::xml_node content = element_.child("content");
  pugi::xml_node destination = element_.child("destination");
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
  TCurrencyReferenceRatesModel::TFields& q = links->quote->f;
  if (!q.Subscribed || Attr("act") != "U") return false;
  if (!NumbersSound({"buy_rate", "sell_rate", "high_buy_rate", "low_buy_rate", "high_sell_rate",
                     "low_sell_rate"},
                    context))
    return false;
  bool hasTime = false, hasBuy = false, hasSell = false;
  std::string datetime = Attr("datetime", &hasTime);
  std::string buyText = Attr("buy_rate", &hasBuy), sellText = Attr("sell_rate", &hasSell);
  std::optional<double> when;
  if (hasTime && !(when = ServerTime(datetime))) {
    context.skip("not a time in datetime: \"" + datetime + "\"");
    return false;
  }
  ccy1_ = q.sccy1;
  ccy2_ = q.sccy2;
  const int decimals = links->instrument ? links->instrument->f.AfterPoint : 0;
  const double buyShift = BuyShiftPoints() * q.point_size;
  const double sellShift = SellShiftPoints() * q.point_size;
  auto rateText = [&](double value) {
    std::string text;
    FixedText(value, decimals, 12, &text);
    return text;
  };
  TDealingRatesModel* rates = links->rates;
  double sell = rates ? rates->f.sell : ReadNumber(q.slast_sell_rate).value_or(0);
  double buy = rates ? rates->f.buy : ReadNumber(q.slast_buy_rate).value_or(0);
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
  for (const TExtreme& e : extremes) {
    pugi::xml_attribute a = element_.attribute(e.name);
    if (!a || !*a.value()) continue;
    *e.field = rateText(*ReadNumber(a.value()) + e.shift);
    if (e.rateField) *e.rateField = *e.field;
  }
  if (rates) {
    sell = rates->f.sell;
    buy = rates->f.buy;
  }
  context.changes->instruments.push_back(std::to_string(q.InstrumentId) + '/' + WireNumber(sell) +
                                         '/' + WireNumber(buy) + '/' + datetime);
  return true;
}

void TPairSrvmsg::PositionRateStep(TApplyContext& context) const {
  // POSITION RATE STEP
  (void)context;
}

bool TTraidSrvmsg::Apply(TApplyContext& context) {
  context.skip("unknown position " + Attr("trade_id"));
  return false;
}

bool TOrderSrvmsg::Apply(TApplyContext& context) {
  context.skip("unknown order " + Attr("order_id"));
  return false;
}

bool TAccountSrvmsg::Apply(TApplyContext& context) {
  context.skip("unknown account " + Attr("acct_id"));
  return false;
}

std::unique_ptr<TServerMsg> CreateServerMsg(pugi::xml_node element, bool* known) {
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
