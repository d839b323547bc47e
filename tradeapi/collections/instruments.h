// The instruments collection of the trading API (IInstruments) and its items (IInstrument): each
// item wraps the quote record of one instrument (Dravel's reference rates container), read
// afresh at every property read. The list of items follows the container: it is made again when
// the container's count or its records change, or when Refresh is called (at logon).
//
// IInstrument (dispatch ids): Index 1, ID 2 (the record's SInstrumentId), points 3 (2 for a JPY
// second currency, else 4), GetHistory 4, getSubscribed 5, pointSize 6, LotSize 7,
// getThrowsEvent 8, setThrowsEvent 9, setSubscribed 10, pipValue 11, setHistorySubscription 12,
// getHistorySubscription 13, currency1 34, currency2 35, Time 37, Bid 38, Ask 39, Max 40, Min 41,
// BuyInterest 42, SellInterest 43.
// IInstruments: Items 1, CommitSubscription 2, Count 3, setSubscriptionForAll 4,
// getThrowsGroupEvent 5, ItemByID 6, ItemByCurrency 7, setThrowsGroupEvent 8,
// getThrowsItemsEvent 9, setThrowsItemsEvent 10.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"
#include "tradecore/market/market_interfaces.h"

namespace kestrix {

// What the items need of the API object: history and the subscription command.
class IInstrumentsHost {
 public:
  virtual ~IInstrumentsHost() = default;
  virtual std::string InstrumentHistory(std::int32_t index, std::int32_t interval, bool ask,
                                        std::int32_t count) = 0;
  virtual void SetHistorySubscription(std::int32_t index, std::int32_t interval, bool on) = 0;
  virtual bool HistorySubscription(std::int32_t index, std::int32_t interval) = 0;
  virtual std::int32_t CommitSubscription() = 0;  // an ERRORS value
};

// pipValue: LotSize x pointSize, in USD: divided by the USD/<currency2> midpoint, or multiplied
// by the <currency2>/USD one, rounded to cents (halves to even).
double PipValue(dravel::ICurrencyReferenceRatesModel* record,
                dravel::ICurrencyReferenceRatesContainer* records);

class TInstrument;

class TInstruments final : public platform::com::Object<platform::com::IDispatch> {
 public:
  TInstruments(dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer> records, IInstrumentsHost* host);
  ~TInstruments() override;

  platform::com::HRESULT GetIDsOfNames(const std::string& name, platform::com::DispId* id) override;
  platform::com::HRESULT Invoke(platform::com::DispId id, platform::com::InvokeKind kind, platform::com::Args args,
                 platform::com::Variant* result) override;

  // Makes one item per record of the container, in its order.
  void Refresh();
  void Clear();
  std::int32_t Count();
  // Null when the index lies outside the list.
  platform::com::ComPtr<platform::com::IDispatch> Item(std::int32_t index);
  platform::com::ComPtr<platform::com::IDispatch> ItemByID(const std::string& id);
  platform::com::ComPtr<platform::com::IDispatch> ItemByCurrency(const std::string& c1, const std::string& c2);
  bool ThrowsGroupEvent() const { return groupEvents_; }
  bool ThrowsItemsEvent() const { return itemEvents_; }
  void SetThrowsGroupEvent(bool on) { groupEvents_ = on; }
  void SetThrowsItemsEvent(bool on) { itemEvents_ = on; }

 private:
  void Sync();

  dravel::ComPtr<dravel::ICurrencyReferenceRatesContainer> records_;
  IInstrumentsHost* host_;
  std::vector<platform::com::ComPtr<TInstrument>> items_;
  std::atomic<bool> groupEvents_{true}, itemEvents_{true};
  platform::com::DispatchTable table_;
};

}  // namespace kestrix
