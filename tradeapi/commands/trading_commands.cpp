// The trading commands (see trading_commands.h).
#include "tradeapi/commands/trading_commands.h"

namespace kestrix {
namespace {
// Builds the requests that create, change and remove orders, close positions and attach stops and
// limits. Each constructor turns its arguments into request parameters and a readable description,
// filled in from a template by FillDescription. Replies pass through TTradingCommand, which lets
// the base class handle them and then has the host refresh its trading data. Error details naming
// a missing object lead to NotFound, where a stop/limit command makes the host forget its target.
const char* BS(bool sell) { return sell ? "BID" : "ASK"; }
// Returns a reference into r, so r has to outlive the use of the result.
const std::string& Shown(const TTradeRef& r) { return r.number.empty() ? r.id : r.number; }
}  // namespace

std::string FillDescription(std::string text,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "%" + name + "%";
    // The search resumes behind the inserted value, so a value that contains its own key cannot
    // loop forever. With cur1 = EUR, %cur1%/%cur2% becomes EUR/%cur2% and at moves from 0 to 3.
    // Values without a placeholder change nothing, and placeholders without a value stay in the
    // text.
    for (std::size_t at = 0; (at = text.find(key, at)) != std::string::npos; at += value.size())
      text.replace(at, key.size(), value);
  }
  return text;
}

void TTradingCommand::HandleReply(platform::xml::IXmlNode* reply) {
  TSimpleCommand::HandleReply(reply);
  // The refresh does not depend on the result, so it also follows a refused command.
  host_.RefreshTradingData();
}

void TTradingCommand::Details(const std::string& details) {
  // The Java server names this exception when the order or position addressed no longer exists. It
  // is looked for anywhere in the text, as other words may surround it.
  if (details.find("javax.ejb.ObjectNotFoundException:") != std::string::npos) NotFound();
}

namespace {
std::int32_t CreateIndex(const TCommandHost& host, const TNewOrder& o) {
  const bool stop = o.stopRate > 0, limit = o.limitRate > 0;
  // Without an interface document, the stop-and-limit command serves every new order, even one
  // with neither. With one, an order with a stop of 1.1990 and no limit gets
  // kCreateOrderWithStopCommand. The cast is there to call Server() on a const host; protocolKind
  // is only read.
  if (const_cast<TCommandHost&>(host).Server().protocolKind != kInterfaceDocument)
    return kCreateOrderWithStopLimitCommand;
  if (stop && limit) return kCreateOrderWithStopLimitCommand;
  if (stop) return kCreateOrderWithStopCommand;
  if (limit) return kCreateOrderWithLimitCommand;
  return kCreateOrderCommand;
}

// The name follows the rates given, not the index from CreateIndex, so a plain order sent through
// the stop-and-limit command is still called "Create order command".
std::string CreateName(const TNewOrder& o) {
  const bool stop = o.stopRate > 0, limit = o.limitRate > 0;
  return std::string("Create order ") +
         (stop && limit ? "with stop and limit " : stop ? "with stop " : limit ? "with limit " : "") +
         "command";
}
}  // namespace

TCreateOrderCommand::TCreateOrderCommand(TCommandHost& host, const TNewOrder& o)
    : TTradingCommand(host, CreateIndex(host, o), CreateName(o)), order_(o) {
  // Kept as a member because Accepted() needs the same letter for the hash.
  condType_ = o.initial ? "I" : "E";
  const std::string amount = NumberText(o.amount);
  AddParam("account", o.accountId);
  AddParam("ccy1", o.ccy1);
  AddParam("ccy2", o.ccy2);
  AddParam("amount", amount);
  AddParam("duration", o.dayOrder ? "1" : "0");
  AddParam("trader_range", std::to_string(o.traderRange));
  AddParam("execution", o.hedge ? "1" : "0");
  AddParam("unit", "CURRENCY");
  AddParam("sb", o.sell ? "S" : "B");
  AddParam("rate", NumberText(o.rate));
  AddParam("neg", "Y");
  AddParam("sep", "Y");
  AddParam("cond_type", condType_);
  AddParam("ssi", host.Session().ssi);
  if (o.stopRate > 0) {
    AddParam("Stop", "true");
    AddParam("rateS", NumberText(o.stopRate));
    // The stop, like the limit below, repeats the order's own amount text and so covers the whole
    // order.
    AddParam("amountS", amount);
    AddParam("durationS", "0");
    AddParam("executionS", "0");
    if (o.stopRange > 0) AddParam("stop_rangeS", std::to_string(o.stopRange));
  }
  if (o.limitRate > 0) {
    AddParam("Limit", "true");
    AddParam("rateL", NumberText(o.limitRate));
    AddParam("amountL", amount);
    AddParam("durationL", "0");
    AddParam("executionL", "0");
  }
  std::string text = o.initial ? "Sent Create initial order %cur1%/%cur2% %BS% Price: %rate% Lot:%amount%"
                               : "Sent Create entry order %cur1%/%cur2% %BS% Price: %rate% Lot:%amount%";
  // An initial order's description leaves out its stop and limit, although their parameters are
  // sent.
  if (!o.initial && o.stopRate > 0 && o.limitRate > 0)
    text += " with Stop at Price: %stoprate% and Limit at Price: %limitrate%";
  else if (!o.initial && o.stopRate > 0)
    text += " with Stop at Price: %stoprate%";
  else if (!o.initial && o.limitRate > 0)
    text += " with Limit at Price: %limitrate%";
  // The percent signs belong to the key, so the value for rate does not touch %stoprate%. The
  // amount shown is in lots, while the amount parameter carries o.amount.
  SetDescription(FillDescription(text, {{"cur1", o.ccy1},
                                        {"cur2", o.ccy2},
                                        {"BS", BS(o.sell)},
                                        {"rate", NumberText(o.rate)},
                                        {"amount", NumberText(o.lots)},
                                        {"stoprate", NumberText(o.stopRate)},
                                        {"limitrate", NumberText(o.limitRate)}}));
}

void TCreateOrderCommand::Accepted(pugi::xml_node root) {
  // The hash can be put together only now, since order_id comes from the reply. Order 77 on
  // account 12 might give 77|12|E|2.5|1.2013|EUR|USD.
  hash_ = std::string(root.attribute("order_id").value()) + "|" + order_.accountId + "|" +
          condType_ + "|" + FixedText(order_.amount, 1) + "|" + NumberText(order_.rate) + "|" +
          order_.ccy1 + "|" + order_.ccy2;
}

namespace {
const char* KindOf(const std::string& type) {
  // Any type other than S or L, an empty one included, is described as an order.
  return type == "S" ? "stop" : type == "L" ? "limit" : "order";
}
}  // namespace

TRemoveOrderCommand::TRemoveOrderCommand(TCommandHost& host, const TTradeRef& order)
    : TTradingCommand(host, kRemoveOrderCommand, "Remove order command"), order_(order) {
  AddParam("order", order.id);
  AddParam("ssi", host.Session().ssi);
  // Uses the same wording as a rate change, with 0 as the new price to stand for the removal.
  SetDescription(FillDescription(
      std::string("Sent Remove ") + KindOf(order.type) +
          " %cur1%/%cur2% %BS% OrderN:%ordern% old price:%rate% new price:%newrate%",
      {{"cur1", order.ccy1}, {"cur2", order.ccy2}, {"BS", BS(order.sell)}, {"ordern", Shown(order)},
       {"rate", NumberText(order.rate)}, {"newrate", NumberText(0)}}));
}

TChangeOrderRateCommand::TChangeOrderRateCommand(TCommandHost& host, const TTradeRef& order,
                                                 double newRate)
    : TTradingCommand(host, kChangeOrderRateCommand, "Change order rate command"), order_(order) {
  AddParam("order", order.id);
  AddParam("rate", NumberText(newRate));
  AddParam("ssi", host.Session().ssi);
  AddParam("spread", "");
  SetDescription(FillDescription(
      std::string("Sent Change ") + KindOf(order.type) +
          " %cur1%/%cur2% %BS% OrderN:%ordern% old price:%rate% new price:%newrate%",
      {{"cur1", order.ccy1}, {"cur2", order.ccy2}, {"BS", BS(order.sell)}, {"ordern", Shown(order)},
       {"rate", NumberText(order.rate)}, {"newrate", NumberText(newRate)}}));
}

TClosePositionCommand::TClosePositionCommand(TCommandHost& host, const TTradeRef& position,
                                             double lots, double amount, double rate,
                                             std::int32_t traderRange, bool hedge)
    : TTradingCommand(host, kClosePositionCommand, "Close position command"), position_(position) {
  AddParam("trade", position.id);
  AddParam("amount", NumberText(amount));
  // A hedge is sent as 2 here but as 1 when an order is created, so the two mappings cannot be
  // shared.
  AddParam("execution", hedge ? "2" : "0");
  AddParam("rate", NumberText(rate));
  AddParam("trader_range", std::to_string(traderRange));
  AddParam("ssi", host.Session().ssi);
  // lots appears only in this text; the server gets amount.
  SetDescription(FillDescription(
      "Sent Close position %cur1%/%cur2% Price:%rate% id:%traden% Lot:%amount%",
      {{"cur1", position.ccy1}, {"cur2", position.ccy2}, {"rate", NumberText(rate)},
       {"traden", Shown(position)}, {"amount", NumberText(lots)}}));
}

TStopLimitCommand::TStopLimitCommand(TCommandHost& host, const TTradeRef& target, bool onPosition,
                                     bool stop, double rate)
    : TTradingCommand(host, onPosition ? kPositionStopLimitCommand : kOrderStopLimitCommand,
                      onPosition ? "Create trade stop/limit command"
                                 : (stop ? "Create stop order command" : "Create limit order command")),
      target_(target),
      onPosition_(onPosition),
      type_(stop ? "S" : "L"),
      rate_(rate) {
  AddParam("account", target.accountId);
  // The target decides the names of two parameters: a stop on position 55 sends trade=55 and
  // cond_type=S, a stop on order 55 sends order_id=55 and order_type=S.
  AddParam(onPosition ? "trade" : "order_id", target.id);
  AddParam("rate", NumberText(rate));
  AddParam(onPosition ? "cond_type" : "order_type", type_);
  AddParam("ssi", host.Session().ssi);
  const std::string what = stop ? "stop" : "limit";
  SetDescription(FillDescription(
      onPosition ? "Sent Create trade " + what + " %cur1%/%cur2% %BS% id:%traden% Price:%rate%"
                 : "Sent Create " + what + " %cur1%/%cur2% %BS% ordern:%ordern% Price:%rate%",
      {{"cur1", target.ccy1}, {"cur2", target.ccy2}, {"BS", BS(target.sell)},
       {"traden", Shown(target)}, {"ordern", Shown(target)}, {"rate", NumberText(rate)}}));
}

std::string TStopLimitCommand::ComputeHash() {
  // Needs nothing from the reply, unlike the hash of a created order: target 55 with a stop at
  // 1.1990 gives SLU|55|S|1.1990.
  return "SLU|" + target_.id + "|" + type_ + "|" + FixedText(rate_, 4);
}

void TStopLimitCommand::NotFound() {
  // Positions and orders are forgotten through separate host calls, so the identifier must go to
  // the one matching the kind of target given at construction.
  if (onPosition_)
    host_.ForgetPosition(target_.id);
  else
    host_.ForgetOrder(target_.id);
}

}  // namespace kestrix
