// The server messages collection (see server_messages.h).
#include "tradeapi/collections/server_messages.h"
#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

using namespace platform::com;
using dravel::IMsgItem;

namespace {

// Handed to the client as the call's result value, with a successful HRESULT.
constexpr std::int32_t kInvalidRefreshRate = 14;  // ERRORS INVALID_REFRESH_RATE

}  // namespace

// The one item: the entry it points at now and its position.
class TServerMessage final : public Object<IDispatch> {
 public:
  // The handlers capture this, so the table serves this one object only. Until PointAt is first
  // called there is no entry, and the members that read one fail, while Index answers -1.
  TServerMessage() {
    // Makes the handler for an integer property from the getter that reads it. The inner lambda
    // copies get, because the parameter is gone by the time the handler runs; a failing getter
    // passes its HRESULT on and leaves the result unset.
    auto number = [this](HRESULT (IMsgItem::*get)(std::int32_t*)) {
      return [this, get](Args, Variant* r) {
        std::int32_t v = 0;
        if (!entry_) return E_POINTER;
        const HRESULT hr = (entry_.get()->*get)(&v);
        return failed(hr) ? hr : Answer(r, Variant(v));
      };
    };
    table_ = DispatchTable{
        {1, "Index", [this](Args, Variant* r) { return Answer(r, Variant(index_)); }, 0, true},
        {2, "Details", [this](Args a, Variant* r) {
           std::int32_t i = 0;
           ComString s;
           // The argument count is tested before a[0] is read. A missing entry gives the same type
           // mismatch here, not the E_POINTER of the properties.
           if (!entry_ || a.size() != 1 || failed(a[0].toInt32(&i))) return DISP_E_TYPEMISMATCH;
           const HRESULT hr = entry_->get_SourceDetail(i, &s);
           return failed(hr) ? hr : Answer(r, Variant(s));
         }, 1},
        {3, "Sender", number(&IMsgItem::get_Sender), 0, true},
        {4, "Time", [this](Args, Variant* r) {
           Date d;
           if (!entry_) return E_POINTER;
           const HRESULT hr = entry_->get_Date(&d);
           return failed(hr) ? hr : Answer(r, Variant(d));
         }, 0, true},
        {5, "Level", number(&IMsgItem::get_Level), 0, true},
        {6, "Kind", number(&IMsgItem::get_MsgType), 0, true},
        {7, "DetailsCount", number(&IMsgItem::get_DetailCnt), 0, true},
        {8, "Text", [this](Args, Variant* r) {
           ComString s;
           if (!entry_) return E_POINTER;
           const HRESULT hr = entry_->get_sEventDetail(&s);
           return failed(hr) ? hr : Answer(r, Variant(s));
         }, 0, true},
        {9, "ID", number(&IMsgItem::get_Id), 0, true},
    };
  }
  // Entry and position change together, so Index fits the entry shown. Every client holding the
  // object sees the change at once.
  void PointAt(ComPtr<IMsgItem> entry, std::int32_t index) {
    entry_ = std::move(entry);
    index_ = index;
  }
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override { return table_.find(name, id); }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }

 private:
  ComPtr<IMsgItem> entry_;
  // Written only by PointAt: sorting or clearing the list leaves it as it was at the last lookup.
  std::int32_t index_ = -1;
  DispatchTable table_;
};

// The item is made once here and only repointed later, which is why all lookups return the same
// object. The list is used without a null check and must be given; the mailbox may be null.
TServerMessages::TServerMessages(dravel::ComPtr<dravel::IMsgItemsList> list,
                                 dravel::ComPtr<dravel::IServerMsgContainer> mailbox)
    : list_(std::move(list)), mailbox_(std::move(mailbox)), item_(make<TServerMessage>()) {
  table_ = DispatchTable{
      {1, "Items", [this](Args a, Variant* r) {
         std::int32_t i = 0;
         if (a.size() != 1 || failed(a[0].toInt32(&i))) return DISP_E_TYPEMISMATCH;
         auto item = Item(i);
         // A bad index is an error for the client, with the index in its text; ItemByID answers a
         // miss with an empty object instead.
         if (!item) return fail(E_INVALIDARG, "ServerMessages", "Index out of range: " + std::to_string(i));
         return Answer(r, ObjectResult(item));
       }, 1},  // indexed properties: a get with the index
      {2, "Capacity", [this](Args a, Variant* r) {
         // One handler serves get and put and tells them apart by the arguments alone: none reads
         // the capacity, one or more sets it from the first.
         if (a.empty()) {
           std::int32_t c = 0;
           const HRESULT hr = list_->get_Capacity(&c);
           return failed(hr) ? hr : Answer(r, Variant(c));
         }
         std::int32_t c = 0;
         if (failed(a[0].toInt32(&c))) return DISP_E_TYPEMISMATCH;
         return list_->put_Capacity(c);
       }, -1, true},
      {3, "Count", [this](Args, Variant* r) { return Answer(r, Variant(Count())); }, 0, true},
      {4, "ItemByID", [this](Args a, Variant* r) {
         std::int32_t id = 0;
         if (a.size() != 1 || failed(a[0].toInt32(&id))) return DISP_E_TYPEMISMATCH;
         return Answer(r, ObjectResult(ItemByID(id)));
       }, 1},
      {5, "SortBy", [this](Args a, Variant* r) {
         std::int32_t index = 0, result = 0;
         bool descending = false;
         if (a.size() != 2 || failed(a[0].toInt32(&index)) || failed(a[1].toBool(&descending)))
           return DISP_E_TYPEMISMATCH;
         // The client gets what the list writes to result, or 0 if it writes nothing.
         list_->SortBy(index, descending, &result);
         return Answer(r, Variant(result));
       }, 2},
      {6, "Clear", [this](Args, Variant*) { return list_->Clear(); }, 0},
      {7, "CurrentItemID", [this](Args, Variant* r) {
         std::int32_t id = -1;
         const HRESULT hr = list_->get_CurrentItemID(&id);
         return failed(hr) ? hr : Answer(r, Variant(id));
       }, 0, true},
      {8, "GetRefreshRate", [this](Args, Variant* r) {
         std::int32_t rate = 0;
         // Without a mailbox the answer is 0, which lies outside the 3 to 10 that SetRefreshRate
         // accepts and so cannot be mistaken for a rate that was set.
         if (mailbox_) mailbox_->GetMsgRefreshRate(&rate);
         return Answer(r, Variant(rate));
       }, 0},
      {9, "SetRefreshRate", [this](Args a, Variant* r) {
         std::int32_t rate = 0;
         if (a.size() != 1 || failed(a[0].toInt32(&rate))) return DISP_E_TYPEMISMATCH;
         return Answer(r, Variant(SetRefreshRate(rate)));
       }, 1},
  };
}

TServerMessages::~TServerMessages() = default;

HRESULT TServerMessages::GetIDsOfNames(const std::string& name, DispId* id) { return table_.find(name, id); }

HRESULT TServerMessages::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

std::int32_t TServerMessages::Count() {
  std::int32_t n = 0;
  list_->get_Count(&n);
  return n;
}

ComPtr<IDispatch> TServerMessages::Item(std::int32_t index) {
  ComPtr<IMsgItem> entry;
  // A negative index is refused before the list is asked. Since PointAt comes after all the
  // checks, a failed lookup leaves the shared item on its earlier entry.
  if (index < 0 || failed(list_->get_List(index, &entry)) || !entry) return nullptr;
  item_->PointAt(std::move(entry), index);
  return ComPtr<IDispatch>(static_cast<IDispatch*>(item_.get()));
}

ComPtr<IDispatch> TServerMessages::ItemByID(std::int32_t id) {
  // Searched by position, so that the item knows its index.
  const std::int32_t n = Count();
  // The first entry with the id wins, and one that cannot be read is skipped. The id is compared
  // only after get_Id succeeds, so the starting -1 never matches a search for -1.
  for (std::int32_t i = 0; i < n; ++i) {
    ComPtr<IMsgItem> entry;
    std::int32_t entryId = -1;
    if (succeeded(list_->get_List(i, &entry)) && entry && succeeded(entry->get_Id(&entryId)) && entryId == id) {
      item_->PointAt(std::move(entry), i);
      return ComPtr<IDispatch>(static_cast<IDispatch*>(item_.get()));
    }
  }
  return nullptr;
}

std::int32_t TServerMessages::SetRefreshRate(std::int32_t rate) {
  // Both ends are allowed: 3 and 10 pass, while 2 and 11 return 14 before the mailbox is touched,
  // so the rate in force stays.
  if (rate < 3 || rate > 10) return kInvalidRefreshRate;
  // Without a mailbox a rate in range still returns 0, but nothing keeps it.
  if (mailbox_) mailbox_->SetMsgRefreshRate(rate);
  return 0;
}

}  // namespace kestrix
