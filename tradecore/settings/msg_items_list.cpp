// The message list and its items (see msg_items_list.h).
#include "tradecore/settings/msg_items_list.h"

#include "tradecore/settings/guarded.h"

#include <algorithm>
#include <atomic>
#include <strings.h>

namespace dravel {

using platform::com::E_INVALIDARG;
using platform::com::E_POINTER;
using platform::com::S_OK;

namespace {
// Stores messages as items in a deque, numbers them and tells listeners about each addition.
// AddMessage turns the detail into texts before it locks, then numbers, trims and inserts under
// the list's mutex, and calls the event sink and this callback once the mutex is free. Items guard
// their changeable fields with a mutex of their own, so a comparison can read them while a sort
// holds the list's. That mutex is not recursive: code running under it must not call the list's
// locking members.
std::atomic<MsgEventProc> eventProc{nullptr};  // process-wide, shared by every list

// Each break character becomes one space, so the length stays the same: "a\r\nb" gives "a", two
// spaces, "b".
std::string WithoutLineBreaks(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// The details of an AddMessage: the elements of an array, or the one value, as texts.
HRESULT DetailsOf(const Variant& detail, std::vector<std::string>* out) {
  // Holds a lone value so that the loop below serves both cases; it must live as long as values
  // points to it. An empty array gives no details.
  std::vector<Variant> single;
  const std::vector<Variant>* values = detail.array();
  if (!values) {
    single.push_back(detail);
    values = &single;
  }
  for (const Variant& v : *values) {
    ComString text;
    // The first value that fails ends the conversion, with the texts before it already in out;
    // AddMessage then drops its local vector.
    if (HRESULT hr = v.toString(&text); hr != S_OK)
      return platform::com::fail(hr, "MsgItemsList", "A message detail is not a text.");
    out->push_back(text.str());
  }
  return S_OK;
}
}  // namespace

// Levels without a case, such as 3, 4 and 8, get the default text.
std::string LevelName(std::int32_t level) {
  switch (level) {
    case 0: return "Error";
    case 1: return "Exception";
    case 2: return "Parsing error";
    case 5: return "Information";
    case 6: return "Request";
    case 7: return "Confirm";
    case 9: return "Request(Trading System)";
    case 10: return "Alert(Trading System)";
    default: return "message";
  }
}

std::string MsgTypeName(std::int32_t msgType) {
  static const char* const kNames[] = {
      "New position", "Close position", "Create stop",  "Create limit",        "Create order",
      "Update stop",  "Update limit",   "Update order", "Remove stop",         "Remove limit",
      "Remove order", "Error",          "Create initial order", "Remove initial order"};
  // The bound 14 is the length of kNames and has to change with it; the test comes before the
  // indexing, so -1 and 14 give an empty text.
  return msgType >= 0 && msgType < 14 ? kNames[msgType] : "";
}

// A null item or a date that can't be read counts as equal. Days 46001 against 46003 give -1, the
// earlier first.
std::int32_t CompareByDate(IMsgItem* a, IMsgItem* b) {
  Date da, db;
  if (!a || !b || a->get_Date(&da) != S_OK || b->get_Date(&db) != S_OK) return 0;
  if (da.days == db.days) return 0;
  return db.days > da.days ? -1 : 1;
}

// Negation can't overflow, as CompareByDate answers only -1, 0 or 1.
std::int32_t CompareByDateDescending(IMsgItem* a, IMsgItem* b) {
  return -CompareByDate(a, b);
}

// Keeps at most eight texts but counts all that were given: ten details leave eight in details_
// and 10 in detailCnt_. The vector is copied from, not moved, so its size is still right when
// detailCnt_ is set last.
TMsgItem::TMsgItem(std::int32_t id, std::int32_t sender, Date date, std::int32_t level,
                   std::int32_t msgType, std::vector<std::string> details, std::string hash)
    : id_(id),
      sender_(sender),
      details_(details.begin(), details.begin() + std::min(details.size(), kMaxDetails)),
      hash_(std::move(hash)),
      date_(date),
      level_(level),
      msgType_(msgType),
      detailCnt_(static_cast<std::int32_t>(details.size())) {}

HRESULT TMsgItem::get_Date(Date* value) { return ReadGuarded(mutex_, date_, value); }
HRESULT TMsgItem::put_Date(Date value) { return WriteGuarded(mutex_, date_, value); }
HRESULT TMsgItem::get_Level(std::int32_t* value) { return ReadGuarded(mutex_, level_, value); }
HRESULT TMsgItem::put_Level(std::int32_t value) { return WriteGuarded(mutex_, level_, value); }
HRESULT TMsgItem::get_MsgType(std::int32_t* value) { return ReadGuarded(mutex_, msgType_, value); }
HRESULT TMsgItem::put_MsgType(std::int32_t value) { return WriteGuarded(mutex_, msgType_, value); }
HRESULT TMsgItem::get_DetailCnt(std::int32_t* value) {
  return ReadGuarded(mutex_, detailCnt_, value);
}

std::int32_t TMsgItem::Level() const {
  std::lock_guard lk(mutex_);
  return level_;
}

// The count may exceed the texts held, since Detail checks both limits. Lowering it hides texts
// without deleting them, and raising it again shows them.
HRESULT TMsgItem::put_DetailCnt(std::int32_t value) {
  if (value < 0) return E_INVALIDARG;
  return WriteGuarded(mutex_, detailCnt_, value);
}

// Details beyond the eight kept, and beyond DetailCnt, read as empty texts.
std::string TMsgItem::Detail(std::int32_t index) const {
  std::lock_guard lk(mutex_);
  // The sign is tested first, so the cast to an unsigned type never sees a negative index.
  if (index < 0 || index >= detailCnt_ || static_cast<std::size_t>(index) >= details_.size())
    return "";
  return details_[static_cast<std::size_t>(index)];
}

// Hands out the text with its line breaks, unlike get_EventDetail. Detail takes the item's lock
// itself, so none is held here.
HRESULT TMsgItem::get_SourceDetail(std::int32_t index, ComString* value) {
  if (!value) return E_POINTER;
  *value = ComString(Detail(index));
  return S_OK;
}

HRESULT TMsgItem::get_EventDetail(std::int32_t index, ComString* value) {
  if (!value) return E_POINTER;
  *value = ComString(WithoutLineBreaks(Detail(index)));
  return S_OK;
}

HRESULT TMsgItem::get_sLevel(ComString* value) {
  if (!value) return E_POINTER;
  *value = ComString(LevelName(Level()));
  return S_OK;
}

HRESULT TMsgItem::get_sMsgType(ComString* value) {
  if (!value) return E_POINTER;
  std::int32_t type;
  get_MsgType(&type);
  *value = ComString(MsgTypeName(type));
  return S_OK;
}

std::string TMsgItem::EventDetails() const {
  // The count is read in a scope of its own because Detail locks the same mutex. If the count is
  // lowered during the loop, the details now hidden add only their space.
  std::int32_t count;
  {
    std::lock_guard lk(mutex_);
    count = std::min<std::int32_t>(detailCnt_, static_cast<std::int32_t>(details_.size()));
  }
  std::string text;
  // The space goes before each detail, the first included: "a" and "b" give " a b".
  for (std::int32_t i = 0; i < count; ++i) text += " " + WithoutLineBreaks(Detail(i));
  return text;
}

HRESULT TMsgItem::get_sEventDetail(ComString* value) {
  if (!value) return E_POINTER;
  *value = ComString(EventDetails());
  return S_OK;
}

// Reads without the lock, as sender_ is const; the same goes for id_ and hash_.
HRESULT TMsgItem::get_Sender(std::int32_t* value) {
  if (!value) return E_POINTER;
  *value = sender_;
  return S_OK;
}

HRESULT TMsgItem::get_Id(std::int32_t* value) {
  if (!value) return E_POINTER;
  *value = id_;
  return S_OK;
}

HRESULT TMsgItem::get_Hash(ComString* value) {
  if (!value) return E_POINTER;
  *value = ComString(hash_);
  return S_OK;
}

// The static is built once, on the first call, even if several threads call together.
ComPtr<TMsgItemsList> TMsgItemsList::Library() {
  static ComPtr<TMsgItemsList> list = platform::com::make<TMsgItemsList>();
  return list;
}

HRESULT TMsgItemsList::get_AddMode(std::int32_t* value) {
  return ReadGuarded(mutex_, addMode_, value);
}

// Items already held stay in their order; later additions and trims follow the new mode. Any value
// other than 1 puts the newest first.
HRESULT TMsgItemsList::put_AddMode(std::int32_t value) {
  return WriteGuarded(mutex_, addMode_, value);
}

HRESULT TMsgItemsList::get_Count(std::int32_t* value) {
  if (!value) return E_POINTER;
  std::lock_guard lk(mutex_);
  *value = static_cast<std::int32_t>(items_.size());
  return S_OK;
}

HRESULT TMsgItemsList::get_List(std::int32_t index, ComPtr<IMsgItem>* value) {
  if (!value) return E_POINTER;
  std::lock_guard lk(mutex_);
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
    return platform::com::fail(E_INVALIDARG, "MsgItemsList", "List index out of bounds.");
  *value = items_[static_cast<std::size_t>(index)];
  return S_OK;
}

// Resetting lastId_ makes the next item number 0 again. Items that callers still hold live on
// through their references.
HRESULT TMsgItemsList::Clear() {
  std::lock_guard lk(mutex_);
  items_.clear();
  lastId_ = -1;
  return S_OK;
}

// Goes by position and the current add mode, not by identifier or date.
void TMsgItemsList::TrimOldest(std::size_t keep) {
  while (items_.size() > keep) {
    if (addMode_ == 1) items_.pop_front();  // newest last
    else items_.pop_back();                 // newest first
  }
}

HRESULT TMsgItemsList::AddMessage(std::int32_t senderId, Date date, std::int32_t level,
                                  std::int32_t msgType, const Variant& detail,
                                  const ComString& hash) {
  std::vector<std::string> details;
  if (HRESULT hr = DetailsOf(detail, &details); hr != S_OK) return hr;  // nothing changed yet
  std::int32_t id;
  ComPtr<IDispatch> sink;
  {
    std::lock_guard lk(mutex_);
    // After INT32_MAX the numbering goes on at 0, which avoids a signed overflow; from -1 the
    // first item gets 0.
    id = lastId_ = lastId_ == INT32_MAX ? 0 : lastId_ + 1;
    auto item = platform::com::make<TMsgItem>(id, senderId, date, level, msgType,
                                             std::move(details), hash.str());
    bool append = addMode_ == 1 || items_.empty();
    // Leaves room for the new item: capacity 3 keeps two old ones. Capacity 0 or -5 keeps none, so
    // the new item stands alone.
    std::size_t keep = capacity_ >= 1 ? static_cast<std::size_t>(capacity_ - 1) : 0;
    if (append) {
      while (items_.size() > keep) items_.pop_front();
      items_.push_back(item);
    } else {
      while (items_.size() > keep) items_.pop_back();
      items_.push_front(item);
    }
    sink = events_;
  }
  if (sink) {
    Variant args[] = {Variant(id)};
    sink->Invoke(kOnAddMessage, platform::com::InvokeKind::kMethod, args, nullptr);
  }
  // Loaded once, so the test and the call use the same pointer even if SetEventProc changes it in
  // between.
  if (MsgEventProc proc = eventProc.load()) proc();
  return S_OK;
}

// Quicksort that stays inside the list whatever the comparison answers (a caller's function may
// be inconsistent); recursion only into the smaller part.
template <class Compare>
void TMsgItemsList::QuickSort(Compare compare) {
  // Bounds are inclusive. The lambda gets itself as an argument because it has no name to recurse
  // by.
  auto sort = [&](auto& self, std::ptrdiff_t l, std::ptrdiff_t r) -> void {
    while (l < r) {
      std::ptrdiff_t i = l, j = r;
      // A reference of its own, since the swaps may move another item into the middle slot.
      ComPtr<TMsgItem> pivot = items_[static_cast<std::size_t>((l + r) / 2)];
      while (i <= j) {
        while (i < r && compare(items_[i].get(), pivot.get()) < 0) ++i;
        while (j > l && compare(items_[j].get(), pivot.get()) > 0) --j;
        // Swapping also on equality moves both indexes, so each pass makes progress. Equal items
        // can therefore change their order.
        if (i <= j) std::swap(items_[i++], items_[j--]);
      }
      // Recursing into the smaller part and looping on the other keeps the depth logarithmic, even
      // for badly split lists.
      if (j - l < r - i) {
        self(self, l, j);
        l = i;
      } else {
        self(self, i, r);
        r = j;
      }
    }
  };
  // An empty list gives r = -1 and the loop never starts; the cast before the subtraction makes
  // that possible.
  sort(sort, 0, static_cast<std::ptrdiff_t>(items_.size()) - 1);
}

// The comparison runs under the list's lock, so it may read the two items but must not call back
// into this list.
HRESULT TMsgItemsList::Sort(MsgItemCompare compare) {
  if (!compare) return E_POINTER;
  std::lock_guard lk(mutex_);
  QuickSort([&](TMsgItem* a, TMsgItem* b) { return compare(a, b); });
  return S_OK;
}

HRESULT TMsgItemsList::SortBy(std::int32_t index, bool descending, std::int32_t* result) {
  auto three = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
  int sign = descending ? -1 : 1;
  std::lock_guard lk(mutex_);
  switch (index) {
    case 0:
      QuickSort([&](TMsgItem* a, TMsgItem* b) { return sign * three(a->Id(), b->Id()); });
      break;
    case 1:
      QuickSort([&](TMsgItem* a, TMsgItem* b) { return sign * three(a->Level(), b->Level()); });
      break;
    case 2:
      QuickSort([&](TMsgItem* a, TMsgItem* b) {
        // Comparing the strcasecmp result with 0 reduces it to -1, 0 or 1 before the sign is
        // applied.
        return sign * three(strcasecmp(a->EventDetails().c_str(), b->EventDetails().c_str()), 0);
      });
      break;
    case 3:
      QuickSort([&](TMsgItem* a, TMsgItem* b) { return sign * three(a->Sender(), b->Sender()); });
      break;
    default:
      // An unknown index leaves the order untouched; result is optional and may be null.
      if (result) *result = -1;
      return platform::com::fail(E_INVALIDARG, "MsgItemsList", "Unknown property index.");
  }
  if (result) *result = 0;
  return S_OK;
}

HRESULT TMsgItemsList::get_Events(ComPtr<IDispatch>* value) {
  return ReadGuarded(mutex_, events_, value);
}

HRESULT TMsgItemsList::put_Events(IDispatch* sink) {
  return WriteGuarded(mutex_, events_, ComPtr<IDispatch>(sink));
}

// Affects every list in the process. A new callback is called at once, before any message; null
// switches it off.
HRESULT TMsgItemsList::SetEventProc(MsgEventProc proc) {
  eventProc.store(proc);
  if (proc) proc();
  return S_OK;
}

HRESULT TMsgItemsList::get_Capacity(std::int32_t* value) {
  return ReadGuarded(mutex_, capacity_, value);
}

HRESULT TMsgItemsList::put_Capacity(std::int32_t value) {
  std::lock_guard lk(mutex_);
  capacity_ = value;
  // Zero or less empties the list now, though the next addition will still be kept.
  TrimOldest(value > 0 ? static_cast<std::size_t>(value) : 0);
  return S_OK;
}

// An identifier that isn't found is no error: the answer is S_OK with a null item.
HRESULT TMsgItemsList::get_ItemByID(std::int32_t id, ComPtr<IMsgItem>* value) {
  if (!value) return E_POINTER;
  std::lock_guard lk(mutex_);
  *value = nullptr;
  for (const auto& item : items_)
    if (item->Id() == id) {
      *value = item;
      break;
    }
  return S_OK;
}

// Gives -1 before the first addition and after Clear; the item with this identifier may already
// have been dropped.
HRESULT TMsgItemsList::get_CurrentItemID(std::int32_t* value) {
  return ReadGuarded(mutex_, lastId_, value);
}

}  // namespace dravel
