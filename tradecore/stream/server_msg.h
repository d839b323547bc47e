// The elements of a mailbox messages document as objects: TServerMsg reads an element's
// attributes as texts (an absent one stays empty and is not applied) and applies it; Apply tells
// whether anything changed. One class per kind of element: pair (rates of an instrument), trade
// (an open position), order, account, announcement. A setting element goes straight to the
// settings container and an offer is ignored. An element that cannot be applied (a bad number,
// an unknown object) is skipped through the context's Skip, which logs why.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tradecore/stream/client_sink.h"

namespace dravel {

// Change codes of the change lists (entry "<object id>/<code>").
enum TChangeCode : std::int32_t {
  kNewPosition = 0,
  kClosePosition = 1,
  kNewAccount = 7,
  kAccountRateUpdate = 8,
  kUpdatePosition = 15,
};

// The objects a document changed, as "<id>/<code>" entries in order; the position-rate step adds
// each position and account only once per document.
struct TChangeLists {
  std::vector<std::string> accounts, instruments, positions, orders;
  std::set<std::string> ratePositions, rateAccounts;
  void Clear();
  bool Empty() const;
};

class TDocumentIndex;

// What the elements of one document are applied to. The document runs under the data lock;
// anything that leaves the models (message-list entries, events) goes to Later() and runs once
// the lock is released, in order.
struct TApplyContext {
  TClientSink* sink = nullptr;  // the server message container's events
  TChangeLists* changes = nullptr;
  TDocumentIndex* index = nullptr;
  std::vector<std::function<void()>>* deferred = nullptr;
  // Logs an element that is skipped and why.
  std::function<void(const std::string& why)> skip;
  void Later(std::function<void()> action) { deferred->push_back(std::move(action)); }
};

class TServerMsg {
 public:
  explicit TServerMsg(pugi::xml_node element);
  virtual ~TServerMsg() = default;
  std::int32_t Id() const { return id_; }
  virtual bool Apply(TApplyContext& context) = 0;

 protected:
  // The attribute's text; `present` tells whether the element has it.
  std::string Attr(const char* name, bool* present = nullptr) const;
  // True when each listed attribute is absent or a number; else skips the element with a line.
  bool NumbersSound(std::initializer_list<const char*> names, TApplyContext& context) const;
  pugi::xml_node element_;

 private:
  std::int32_t id_ = 100;
};

class TPairSrvmsg final : public TServerMsg {
 public:
  using TServerMsg::TServerMsg;
  bool Apply(TApplyContext& context) override;
  // After a changed pair: every open position of the pair and its account are noted as changed
  // (once per document).
  void PositionRateStep(TApplyContext& context) const;

 private:
  std::string ccy1_, ccy2_;
};

class TTraidSrvmsg final : public TServerMsg {
 public:
  using TServerMsg::TServerMsg;
  bool Apply(TApplyContext& context) override;
};

class TOrderSrvmsg final : public TServerMsg {
 public:
  using TServerMsg::TServerMsg;
  bool Apply(TApplyContext& context) override;
};

class TAccountSrvmsg final : public TServerMsg {
 public:
  using TServerMsg::TServerMsg;
  bool Apply(TApplyContext& context) override;
};

class TAnnounceSrvmsg final : public TServerMsg {
 public:
  using TServerMsg::TServerMsg;
  bool Apply(TApplyContext& context) override;  // never a change
};

// The message object of an element by its name; null for setting, offer and unknown kinds
// (*known tells which).
std::unique_ptr<TServerMsg> CreateServerMsg(pugi::xml_node element, bool* known);

// Adds a confirmation to the message list (level 7, type -1) and raises
// OnActivityLogNewMessage("Recive\t" + text) on the container's sink.
void LogConfirmation(TApplyContext& context, std::int32_t sender, const std::string& text);

}  // namespace dravel
