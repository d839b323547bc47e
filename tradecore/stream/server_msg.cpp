// The message element classes (see server_msg.h).
#include "tradecore/stream/server_msg.h"

#include <cstring>

#include "tradecore/settings/msg_items_list.h"
#include "tradecore/settings/settings_container.h"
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

void LogConfirmation(TApplyContext& context, std::int32_t sender, const std::string& text) {
  TMsgItemsList::Library()->AddMessage(sender, ServerNow(), 7, -1, Variant(text), ComString(""));
  if (context.sink) context.sink->Fire(kOnActivityLogNewMessage, {Variant("Recive\t" + text)});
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
  context.skip("unknown instrument " + Attr("instrument_id"));
  return false;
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
