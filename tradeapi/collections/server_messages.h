// The server messages collection of the trading API (IServerMessages) over the shared message
// list, and its one item object (IServerMessage) that every Items and ItemByID call points at the
// entry asked for and returns (a client that keeps two results holds the same object, showing
// the entry asked for last).
//
// IServerMessage: Index 1, Details(Index) 2, Sender 3, Time 4, Level 5, Kind 6, DetailsCount 7,
// Text 8, ID 9.
// IServerMessages: Items 1, Capacity 2 (get and put), Count 3, ItemByID 4, SortBy 5, Clear 6,
// CurrentItemID 7, GetRefreshRate 8, SetRefreshRate 9 (3 to 10 seconds between mailbox polls,
// else INVALID_REFRESH_RATE 14).
#pragma once

#include "platform/com/dispatch.h"
#include "tradecore/settings/settings_interfaces.h"
#include "tradecore/stream/stream_interfaces.h"

namespace kestrix {

class TServerMessage;

class TServerMessages final : public platform::com::Object<platform::com::IDispatch> {
 public:
  TServerMessages(dravel::ComPtr<dravel::IMsgItemsList> list, dravel::ComPtr<dravel::IServerMsgContainer> mailbox);
  ~TServerMessages() override;

  platform::com::HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                                platform::com::Variant* result) override;

  std::int32_t Count();
  // The one item object pointed at entry `index` (or the entry of `id`); null when there is none.
  platform::com::ComPtr<platform::com::IDispatch> Item(std::int32_t index);
  platform::com::ComPtr<platform::com::IDispatch> ItemByID(std::int32_t id);
  std::int32_t SetRefreshRate(std::int32_t rate);

 private:
  dravel::ComPtr<dravel::IMsgItemsList> list_;
  dravel::ComPtr<dravel::IServerMsgContainer> mailbox_;
  platform::com::ComPtr<TServerMessage> item_;
  platform::com::DispatchTable table_;
};

}  // namespace kestrix
