// The trading commands: create an order (market or entry, with stop and limit), remove an order,
// change an order's rate, close a position, set a stop or limit on an order or a position. They
// take what they need of Dravel's models as plain values, so they are built and tested without
// the models. All expect "ok"; an "ObjectNotFoundException" in the reply's details makes Dravel
// forget the order or position; every one refreshes Dravel's trading data when it finished.
#pragma once

#include <string>

#include "tradeapi/commands/command.h"

namespace kestrix {

// An order or a position as the commands see it.
struct TTradeRef {
  std::string id;         // order or trade identifier
  std::string number;     // the order or trade number the user sees (descriptions)
  std::string accountId;
  std::string ccy1, ccy2;
  bool sell = false;
  double rate = 0;        // the order's rate or the position's open rate
  std::string type;       // an order's type: "S", "L", "E", "ES", "EL", ...
};

struct TNewOrder {
  std::string accountId, ccy1, ccy2;
  double lots = 0;      // as the client gave it
  double amount = 0;    // lots times lot size times the account's contract size ratio
  bool dayOrder = true;  // duration
  std::int32_t traderRange = 0;
  bool sell = false;
  double rate = 0;
  bool hedge = false;
  bool initial = true;  // a market order; else an entry order
  double stopRate = 0, limitRate = 0;  // 0: none
  std::int32_t stopRange = 0;
};

// Fills "%name%" placeholders of a description.
std::string FillDescription(std::string text,
                            const std::vector<std::pair<std::string, std::string>>& values);

class TTradingCommand : public TSimpleCommand {
 public:
  using TSimpleCommand::TSimpleCommand;

 protected:
  void HandleReply(platform::xml::IXmlNode* reply) override;
  // The server no longer knows what the command was about.
  virtual void NotFound() {}
  void Details(const std::string& details) override;
};

class TCreateOrderCommand final : public TTradingCommand {
 public:
  TCreateOrderCommand(TCommandHost& host, const TNewOrder& order);

 protected:
  void Accepted(pugi::xml_node root) override;

 private:
  TNewOrder order_;
  std::string condType_;
};

class TRemoveOrderCommand final : public TTradingCommand {
 public:
  TRemoveOrderCommand(TCommandHost& host, const TTradeRef& order);

 protected:
  std::string ComputeHash() override { return "RO|" + order_.id; }
  void NotFound() override { host_.ForgetOrder(order_.id); }

 private:
  TTradeRef order_;
};

class TChangeOrderRateCommand final : public TTradingCommand {
 public:
  TChangeOrderRateCommand(TCommandHost& host, const TTradeRef& order, double newRate);

 protected:
  std::string ComputeHash() override { return "CO|" + order_.id; }
  void NotFound() override { host_.ForgetOrder(order_.id); }

 private:
  TTradeRef order_;
};

class TClosePositionCommand final : public TTradingCommand {
 public:
  TClosePositionCommand(TCommandHost& host, const TTradeRef& position, double lots,
                        double amount, double rate, std::int32_t traderRange, bool hedge);

 protected:
  std::string ComputeHash() override { return "CP|" + position_.id; }
  void NotFound() override { host_.ForgetPosition(position_.id); }

 private:
  TTradeRef position_;
};

// A stop ("S") or limit ("L") on an order (order stop/limit) or on a position (trade stop/limit).
class TStopLimitCommand final : public TTradingCommand {
 public:
  TStopLimitCommand(TCommandHost& host, const TTradeRef& target, bool onPosition, bool stop,
                    double rate);

 protected:
  std::string ComputeHash() override;
  void NotFound() override;

 private:
  TTradeRef target_;
  bool onPosition_;
  std::string type_;
  double rate_;
};

}  // namespace kestrix
