// The quote object classes (see quote_objects.h).
#include "streamfeed/objects/quote_objects.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <span>
#include <ctime>
#include <vector>

#include "platform/com/enum_variant.h"
#include "streamfeed/messages/prices.h"
#include "streamfeed/messages/quote_records.h"
#include "streamfeed/messages/symbol_class.h"

namespace pavondo {

using namespace platform::com;

namespace {

// Read limits of the forms.
constexpr std::uint32_t kQuoteReadLimit = 1024;
// Volume tables carry a run of 8-byte pairs and get a larger buffer than quotes and books, which
// share kQuoteReadLimit.
constexpr std::uint32_t kVolumeReadLimit = 4096;

// A member of an object class: one static table per class, so that making an object (one per
// quote event) costs no table. `call` gets a null result for a property put.
template <class T>
struct Member {
  // Invoke finds a row by this id, so ids must be unique within one table.
  DispId id;
  const char* name;
  bool property;
  // Property rows pass -1 and methods the number of arguments they take. Handlers index their
  // arguments without looking at the size, so they depend on the check Invoke makes with this
  // value.
  int argCount;
  // A plain function pointer: the handlers are lambdas without captures, which lets one static
  // table serve all objects of a class.
  HRESULT (*call)(T& self, Args args, Variant* result);
};

// An object whose members are reached through IDispatch by T::Members().
template <class T, class I, class... More>
class Dispatched : public Object<I, More...> {
 public:
  // Names match without regard to ASCII case. The comma expression stores the id and then returns
  // S_OK; for an unknown name the caller's id is not written.
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    if (!id) return E_POINTER;
    for (const auto& m : T::Members()) {
      if (::strcasecmp(m.name, name.c_str()) == 0) return *id = m.id, S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  // Finds the row, checks the call, then runs the handler on the derived object. The cast holds
  // because each class passes itself as T.
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    for (const auto& m : T::Members()) {
      if (m.id != id) continue;
      // The kind is passed by address and read again below, so the test for a put has to stay
      // after this call.
      if (HRESULT hr = checkCall(m.property, m.argCount, &kind, args.size()); failed(hr)) return hr;
      // Stands in when the caller of a get or a method passes no result, so that handlers can
      // write through the pointer and a null result means a put and nothing else.
      Variant ignored;
      bool put = m.property && kind == InvokeKind::kPropertyPut;
      return m.call(static_cast<T&>(*this), args, put ? nullptr : result ? result : &ignored);
    }
    return DISP_E_MEMBERNOTFOUND;
  }
};

// The result of a read-only property (a put is refused).
HRESULT Ret(Variant* r, Variant v) {
  if (!r) return DISP_E_MEMBERNOTFOUND;
  *r = std::move(v);
  return S_OK;
}

// An unset character is 0 and becomes an empty string, not a string holding a zero byte.
Variant Char(char c) {
  return c ? Variant(Latin1ToUtf8(std::string_view(&c, 1))) : Variant(std::string());
}
// Record text is Latin-1 while the strings handed to the host are UTF-8.
Variant Text(std::string_view s) { return Variant(Latin1ToUtf8(s)); }
Variant Stamp(const DateTime& t) { return Variant(Date{ToOleDate(t)}); }
Variant AsObject(const ComPtr<IUnknown>& o) { return Variant(o); }

// Reads up to `limit` bytes of a form (from the start when `rewind`).
HRESULT ReadForm(IStream* stream, std::uint32_t limit, bool rewind, std::string& out) {
  if (!stream) return E_POINTER;
  if (rewind && failed(stream->Seek(0, SeekOrigin::kBegin, nullptr))) return E_FAIL;
  // The string is sized up front to serve as the read buffer, then cut to the bytes that arrived.
  // A short read still succeeds here; telling whether the form is complete is left to the record
  // reader that follows.
  out.resize(limit);
  std::uint32_t read = 0;
  if (failed(stream->Read(out.data(), limit, &read))) return E_FAIL;
  out.resize(read);
  return S_OK;
}

// Replaces the stream's content by `form`; S_OK only when every byte was written.
HRESULT WriteForm(IStream* stream, const std::string& form, bool whole) {
  if (!stream) return E_POINTER;
  // The size is reset as well as the position, otherwise the tail of a longer earlier form would
  // stay behind the new one. With `whole` false the form is written at the current position and
  // nothing is cut.
  if (whole && (failed(stream->Seek(0, SeekOrigin::kBegin, nullptr)) ||
                failed(stream->SetSize(form.size()))))
    return E_FAIL;
  std::uint32_t written = 0;
  HRESULT hr = stream->Write(form.data(), static_cast<std::uint32_t>(form.size()), &written);
  // A stream may report success after taking only part of the bytes, so the count is compared too.
  return succeeded(hr) && written == form.size() ? S_OK : E_FAIL;
}

// The first argument is the price and the second the format. The unit code comes from the object
// asked, so the same number can print differently for two quotes.
HRESULT Format(Args a, char unitCode, Variant* r) {
  double value = 0;
  std::int32_t format = 0;
  if (HRESULT hr = a[0].toDouble(&value); failed(hr)) return hr;
  if (HRESULT hr = a[1].toInt32(&format); failed(hr)) return hr;
  *r = Variant(SingleToString(static_cast<float>(value), format, unitCode));
  return S_OK;
}

// A 1-based position given as a 16- or 32-bit integer, as an index; -1 for anything else.
std::int64_t Position(const Variant& v, std::size_t count) {
  std::int64_t i = 0;
  if (auto* v16 = v.get<std::int16_t>()) i = *v16;
  else if (auto* v32 = v.get<std::int32_t>()) i = *v32;
  else return -1;
  // With three entries, 1 gives 0 and 3 gives 2, while 0 and 4 give -1. The lower bound is tested
  // first because a negative number cast to size_t would become huge.
  return i >= 1 && static_cast<std::size_t>(i) <= count ? i - 1 : -1;
}

// Builds the row of a read-only property. `expr` is pasted into the lambda and reaches the object
// as `o`; a comma outside parentheses in it would split the macro argument.
#define GETTER(T, id, name, expr) \
  Member<T>{id, name, true, -1, [](T& o, Args, Variant* r) { return Ret(r, expr); }}

// A list of variants used in two ways: hosts fill and read it through the member table, while
// BookQuote fills its four lists directly with append and clear.
class Values final : public Dispatched<Values, IValues> {
 public:
  static std::span<const Member<Values>> Members() {
    static const Member<Values> members[] = {
        {1, "Add", false, 1, [](Values& o, Args a, Variant*) {
           o.items_.push_back(a[0]);
           return S_OK;
         }},
        GETTER(Values, 2, "Count", Variant(static_cast<std::int32_t>(o.items_.size()))),
        {3, "Clear", false, 0, [](Values& o, Args, Variant*) {
           o.items_.clear();
           return S_OK;
         }},
        {4, "Remove", false, 1, [](Values&, Args, Variant*) { return E_NOTIMPL; }},
        {0, "Item", false, 1, [](Values& o, Args a, Variant* r) {
           // Positions count from 1 on the host's side; a wrong type and a position out of range
           // both give E_INVALIDARG.
           std::int64_t i = Position(a[0], o.items_.size());
           if (i < 0) return E_INVALIDARG;
           *r = o.items_[i];
           return S_OK;
         }},
        {kDispIdNewEnum, "_NewEnum", false, 0, [](Values& o, Args, Variant* r) {
           *r = AsObject(ComPtr<IUnknown>(makeVariantEnum(o.items_).get()));
           return S_OK;
         }},
    };
    return members;
  }
  void append(Variant v) { items_.push_back(std::move(v)); }
  void clear() { items_.clear(); }

 private:
  std::vector<Variant> items_;
};

// Wraps one session record. It is filled either by Quote::Load through set or from its own form by
// Load.
class Session final : public Dispatched<Session, ISession, ISerializable> {
 public:
  static std::span<const Member<Session>> Members() {
    static const Member<Session> members[] = {
        GETTER(Session, 1, "Open1", Variant(o.s_.open1)),
        GETTER(Session, 2, "Open2", Variant(o.s_.open2)),
        GETTER(Session, 3, "High", Variant(o.s_.high)),
        GETTER(Session, 4, "Low", Variant(o.s_.low)),
        GETTER(Session, 5, "Close1", Variant(o.s_.close1)),
        GETTER(Session, 6, "Close2", Variant(o.s_.close2)),
        GETTER(Session, 7, "Last", Variant(o.s_.last)),
        GETTER(Session, 8, "LastSize", Variant(static_cast<std::int32_t>(o.s_.lastSize))),
        GETTER(Session, 9, "Volume", Variant(static_cast<std::int32_t>(o.s_.volume))),
        GETTER(Session, 10, "OpenInterest", Variant(static_cast<std::int32_t>(o.s_.openInterest))),
        GETTER(Session, 11, "Timestamp", Stamp(o.s_.timestamp)),
        GETTER(Session, 12, "Day", Char(o.s_.day)),
        GETTER(Session, 13, "Session", Char(o.s_.session)),
        GETTER(Session, 14, "TickTrend", o.trend()),
        {15, "Flags", false, 1, [](Session& o, Args a, Variant* r) {
           // The flag constants run one above the array index, so the range check has to come
           // before the subtraction. An argument that does not convert gives the same error as one
           // out of range.
           std::int32_t flag = 0;
           if (failed(a[0].toInt32(&flag)) || flag < pvdFlagOpen || flag > pvdFlagLast)
             return E_INVALIDARG;
           *r = Char(o.s_.flags[flag - 1]);
           return S_OK;
         }},
    };
    return members;
  }
  void set(const SessionRecord& s) { s_ = s; }

  // Takes exactly one form's length from the current position, without rewinding, so a session can
  // sit anywhere in a stream. Decoding goes to a local record first, which keeps the old values
  // when the form is bad.
  HRESULT Load(IStream* stream) override {
    std::string form;
    if (HRESULT hr = ReadForm(stream, kSessionFormSize, false, form); failed(hr)) return hr;
    SessionRecord s;
    if (!ReadSession(form, s)) return E_FAIL;
    s_ = s;
    return S_OK;
  }
  // Writes at the current position and leaves the rest of the stream alone, matching Load.
  HRESULT Save(IStream* stream) override {
    std::string form;
    WriteSession(s_, form);
    return WriteForm(stream, form, false);
  }

 private:
  // Empty slots are zero and are left out: the marks '-', '.', '+' and three zeros give "-.+",
  // newest first.
  Variant trend() const {
    std::string t;
    for (char c : s_.tickTrend)
      if (c) t += c;
    return Text(t);
  }
  SessionRecord s_;
};

// Holds a quote twice over: q_ is the record that most getters and Save use, and sessions_ holds
// the objects handed to hosts. Load must bring both in step.
class Quote final : public Dispatched<Quote, IQuote, ISerializable> {
 public:
  static std::span<const Member<Quote>> Members() {
    static const Member<Quote> members[] = {
        GETTER(Quote, 1, "Symbol", Text(SymbolText(o.q_.symbol))),
        GETTER(Quote, 2, "Record", Char(o.q_.record)),
        GETTER(Quote, 3, "Subrecord", Char(o.q_.subrecord)),
        GETTER(Quote, 4, "Element", Char(o.q_.element)),
        GETTER(Quote, 5, "Modifier", Char(o.q_.modifier)),
        GETTER(Quote, 6, "Bid", Variant(o.q_.bid)),
        GETTER(Quote, 7, "BidSize", Variant(static_cast<std::int32_t>(o.q_.bidSize))),
        GETTER(Quote, 8, "Ask", Variant(o.q_.ask)),
        GETTER(Quote, 9, "AskSize", Variant(static_cast<std::int32_t>(o.q_.askSize))),
        GETTER(Quote, 10, "Source", Text(o.q_.source)),
        GETTER(Quote, 11, "Timestamp", Stamp(o.q_.timestamp)),
        GETTER(Quote, 12, "Change", o.change()),
        {13, "Session", false, 1, [](Quote& o, Args a, Variant* r) {
           // A valid type the quote has no session for is no error: the call succeeds and returns
           // an empty object reference.
           std::int32_t type = 0;
           if (failed(a[0].toInt32(&type)) || type < pvdCombined || type > pvdElectronic)
             return E_INVALIDARG;
           const auto& session = o.sessions_[type - 1];
           *r = AsObject(session ? ComPtr<IUnknown>(session->unknown()) : ComPtr<IUnknown>());
           return S_OK;
         }},
        GETTER(Quote, 14, "Unitcode", Char(o.q_.unitCode)),
        GETTER(Quote, 15, "Exchange", Char(o.q_.exchange)),
        GETTER(Quote, 16, "Permission", o.permission()),
        {19, "SingleToString", false, 2,
         [](Quote& o, Args a, Variant* r) { return Format(a, o.q_.unitCode, r); }},
    };
    return members;
  }

  HRESULT Load(IStream* stream) override {
    // The buffer stays with the thread, so repeated loads reuse its storage.
    thread_local std::string form;
    if (HRESULT hr = ReadForm(stream, kQuoteReadLimit, true, form); failed(hr)) return hr;
    if (!ReadQuote(form, q_)) return E_FAIL;  // in place; a bad form leaves q_ as it was
    std::array<ComPtr<Session>, 4> previous;
    // The old objects move aside and leave sessions_ empty, so a type missing from the new form
    // ends up null. Any not taken back below are released at return.
    previous.swap(sessions_);
    for (const auto& [type, s] : q_.sessions) {
      if (type < pvdCombined || type > pvdElectronic) continue;
      // A quote filled anew (the control reuses one nobody holds) reuses its free sessions.
      auto& session = previous[type - 1];
      // Only an object nobody else refers to may be overwritten. If a host kept the combined
      // session of one quote, the next load makes a new object and the host's copy goes on showing
      // the earlier values.
      if (!session || !onlyReference(session->unknown())) session = make<Session>();
      session->set(s);
      sessions_[type - 1] = std::move(session);
    }
    return S_OK;
  }
  // Saves from q_ alone; the session objects are not consulted.
  HRESULT Save(IStream* stream) override {
    std::string form;
    if (!WriteQuote(q_, form)) return E_FAIL;
    return WriteForm(stream, form, true);
  }

 private:
  // The change is the combined last minus the previous last, so 99.0 after 98.5 gives 0.5. When
  // either session is absent the result is 0, which looks the same as an unchanged price.
  Variant change() const {
    auto c = q_.sessions.find(pvdCombined), p = q_.sessions.find(pvdPrevious);
    if (c == q_.sessions.end() || p == q_.sessions.end()) return Variant(0.0f);
    return Variant(c->second.last - p->second.last);
  }
  // A stored value outside the known range is shown as pvdUnknown, but q_ keeps the number, so
  // Save writes it as it was read.
  Variant permission() const {
    std::int32_t p = q_.permission;
    return Variant(p >= pvdRealTime && p <= pvdDelayed ? p : std::int32_t{pvdUnknown});
  }
  QuoteRecord q_;
  std::array<ComPtr<Session>, 4> sessions_;
};

// Keeps the book record and four parallel collections: 0 ask prices, 1 ask sizes, 2 bid prices, 3
// bid sizes. The getters use these numbers, so the order is fixed.
class BookQuote final : public Dispatched<BookQuote, IBookQuote, ISerializable> {
 public:
  // All four collections exist from the start, so Load and list can use them without a null check,
  // and a book that was never loaded returns empty lists.
  BookQuote() {
    for (auto& list : lists_) list = make<Values>();
  }
  static std::span<const Member<BookQuote>> Members() {
    static const Member<BookQuote> members[] = {
        GETTER(BookQuote, 1, "Symbol", Text(SymbolText(o.b_.symbol))),
        GETTER(BookQuote, 10, "Source", Text(o.b_.source)),
        GETTER(BookQuote, 14, "Unitcode", Char(o.b_.unitCode)),
        {19, "SingleToString", false, 2,
         [](BookQuote& o, Args a, Variant* r) { return Format(a, o.b_.unitCode, r); }},
        GETTER(BookQuote, 21, "AskPrices", o.list(0)),
        GETTER(BookQuote, 22, "AskSizes", o.list(1)),
        GETTER(BookQuote, 23, "BidPrices", o.list(2)),
        GETTER(BookQuote, 24, "BidSizes", o.list(3)),
    };
    return members;
  }

  HRESULT Load(IStream* stream) override {
    thread_local std::string form;
    if (HRESULT hr = ReadForm(stream, kQuoteReadLimit, true, form); failed(hr)) return hr;
    // Decoded into a local record, so a refused form leaves both the book and its collections
    // untouched.
    BookRecord b;
    if (!ReadBook(form, b)) return E_FAIL;
    b_ = std::move(b);
    for (auto& list : lists_) {  // a book filled anew keeps no collection a host still holds
      if (onlyReference(list->unknown())) list->clear();
      else list = make<Values>();
    }
    // Only announced levels are copied, so the zero filler of unused slots never reaches a host.
    // ReadBook refuses counts beyond the array size, which keeps the index in range. Price and
    // size are appended together, so equal positions in both lists belong to one level.
    for (int i = 0; i < b_.askCount; ++i) {
      lists_[0]->append(Variant(b_.askPrices[i]));
      lists_[1]->append(Variant(static_cast<std::int32_t>(b_.askSizes[i])));
    }
    for (int i = 0; i < b_.bidCount; ++i) {
      lists_[2]->append(Variant(b_.bidPrices[i]));
      lists_[3]->append(Variant(static_cast<std::int32_t>(b_.bidSizes[i])));
    }
    return S_OK;
  }
  HRESULT Save(IStream* stream) override {
    std::string form;
    if (!WriteBook(b_, form)) return E_FAIL;
    return WriteForm(stream, form, true);
  }

 private:
  // The object's own collection (one more reference), not a copy.
  Variant list(int i) const { return AsObject(ComPtr<IUnknown>(lists_[i]->unknown())); }
  BookRecord b_;
  std::array<ComPtr<Values>, 4> lists_;
};

// A price with its volume, both of which a host may change. CumulativeVolume makes a new pair with
// copied values on each request, so a change here does not reach the table.
class VolumePair final : public Dispatched<VolumePair, IVolumePair> {
 public:
  VolumePair(std::int32_t volume, float price) : volume_(volume), price_(price) {}
  static std::span<const Member<VolumePair>> Members() {
    static const Member<VolumePair> members[] = {
        {0, "Volume", true, -1, [](VolumePair& o, Args a, Variant* r) {
           // A null result marks a put: the argument is converted straight into the field, and the
           // status of the conversion is the answer.
           if (!r) return a[0].toInt32(&o.volume_);
           *r = Variant(o.volume_);
           return S_OK;
         }},
        {1, "Price", true, -1, [](VolumePair& o, Args a, Variant* r) {
           if (r) {
             *r = Variant(o.price_);
             return S_OK;
           }
           // The value goes through a local double, so a failed conversion leaves the price as it
           // was.
           double v = 0;
           HRESULT hr = a[0].toDouble(&v);
           if (succeeded(hr)) o.price_ = static_cast<float>(v);
           return hr;
         }},
    };
    return members;
  }

 private:
  std::int32_t volume_;
  float price_;
};

// Serves one volume table, whose entries can be fetched by position or by price. The pairs are
// made from v_ on demand and not kept.
class CumulativeVolume final
    : public Dispatched<CumulativeVolume, ICumulativeVolume, ISerializable> {
 public:
  static std::span<const Member<CumulativeVolume>> Members() {
    using C = CumulativeVolume;
    static const Member<C> members[] = {
        {0, "Item", false, 1, [](C& o, Args a, Variant* r) {
           const auto& volumes = o.v_.volumes;
           std::int64_t at = Position(a[0], volumes.size());
           // A float argument is a price, an integer a position. In a table of 98.0 and 98.5, the
           // integer 2 and the float 98.5 find the same entry. The comparison is exact, so a price
           // must equal the stored float.
           if (auto* price = a[0].get<float>()) {
             auto it = std::find_if(volumes.begin(), volumes.end(),
                                    [&](const auto& e) { return e.first == *price; });
             at = it == volumes.end() ? -1 : it - volumes.begin();
           }
           if (at < 0) return E_INVALIDARG;
           *r = o.pair(static_cast<std::size_t>(at));
           return S_OK;
         }},
        {kDispIdNewEnum, "_NewEnum", false, 0, [](C& o, Args, Variant* r) {
           // All pairs are built before the enumerator is returned, so a later Load does not alter
           // what a running loop sees.
           std::vector<Variant> items;
           for (std::size_t i = 0; i < o.v_.volumes.size(); ++i) items.push_back(o.pair(i));
           *r = AsObject(ComPtr<IUnknown>(makeVariantEnum(std::move(items)).get()));
           return S_OK;
         }},
        GETTER(C, 1, "Symbol", Text(SymbolText(o.v_.symbol))),
        GETTER(C, 2, "Count", Variant(static_cast<std::int32_t>(o.v_.volumes.size()))),
        GETTER(C, 7, "Last", Variant(o.v_.lastPrice)),
        GETTER(C, 8, "LastSize", Variant(static_cast<std::int32_t>(o.v_.lastSize))),
        GETTER(C, 9, "LastVolume", Variant(static_cast<std::int32_t>(o.v_.lastVolume))),
        GETTER(C, 10, "Source", Text(o.v_.source)),
        GETTER(C, 12, "Increment", Variant(static_cast<std::int16_t>(o.v_.tickIncrement))),
        GETTER(C, 13, "Date", Stamp(o.v_.date)),
        GETTER(C, 14, "Unitcode", Char(o.v_.unitCode)),
        {19, "SingleToString", false, 2,
         [](C& o, Args a, Variant* r) { return Format(a, o.v_.unitCode, r); }},
    };
    return members;
  }

  HRESULT Load(IStream* stream) override {
    std::string form;
    if (HRESULT hr = ReadForm(stream, kVolumeReadLimit, true, form); failed(hr)) return hr;
    // A local record keeps the present table in place when the form is refused.
    VolumeTableRecord v;
    if (!ReadVolumeTable(form, v)) return E_FAIL;
    v_ = std::move(v);
    return S_OK;
  }
  HRESULT Save(IStream* stream) override {
    std::string form;
    if (!WriteVolumeTable(v_, form)) return E_FAIL;
    return WriteForm(stream, form, true);
  }

 private:
  Variant pair(std::size_t i) const {
    auto p = CreateVolumePair(static_cast<std::int32_t>(v_.volumes[i].second), v_.volumes[i].first);
    return AsObject(ComPtr<IUnknown>(p.get()));
  }
  VolumeTableRecord v_;
};

// A getter of Symbol that fails before the first put.
#define KEPT(id, name, expr) \
  Member<Symbol>{id, name, true, -1, [](Symbol& o, Args, Variant* r) { \
    return o.set_ ? Ret(r, expr) : r ? E_FAIL : DISP_E_MEMBERNOTFOUND; }}

// Putting the symbol text does all the work: it is upper-cased and classified once, and the other
// getters then read the stored parts.
class Symbol final : public Dispatched<Symbol, ISymbol> {
 public:
  static std::span<const Member<Symbol>> Members() {
    static const Member<Symbol> members[] = {
        {1, "Symbol", true, -1, [](Symbol& o, Args a, Variant* r) {
           if (r) return Ret(r, Variant(o.text_));
           ComString s;
           // A value that does not convert leaves the earlier symbol and its parts in place.
           if (HRESULT hr = a[0].toString(&s); failed(hr)) return hr;
           // Upper-casing has to come before classification, which compares letters by code. In
           // "spz1400c" the final 'c' lies above 'P' and would make a put; as "SPZ1400C" it is a
           // call.
           o.text_ = UpperAscii(s.str());
           // The current year matters for options only, whose last letter is an offset from it: in
           // 2007 a final 'C' or 'P' means 2007, and 'D' or 'Q' means 2008.
           o.class_ = ClassifySymbol(o.text_, LocalDateTime(std::time(nullptr)).yearSince1900 + 1900);
           // Set even when the text fits no class. The getters then succeed, with pvdInvalidSymbol
           // as the type.
           o.set_ = true;
           return S_OK;
         }},
        KEPT(2, "SymbolType", Variant(static_cast<std::int32_t>(o.class_.type))),
        KEPT(3, "RootSymbol", o.root()),
        KEPT(4, "Month", Char(o.class_.month)),
        KEPT(5, "Year", Variant(std::to_string(o.class_.year))),
        KEPT(6, "Strike", Variant(std::to_string(o.class_.strike))),
        KEPT(7, "IsCall", Variant(o.class_.isCall)),
        KEPT(8, "IsPut", Variant(o.class_.isPut)),
    };
    return members;
  }

 private:
  // "ESH7" gives "ES", while anything but a future or an option gives its whole text. Text that
  // could not be classified has an empty root in class_, so text_ is returned for it as well.
  Variant root() const {
    bool derived = class_.type == pvdFuture || class_.type == pvdFutureOption;
    return Variant(derived ? class_.root : text_);
  }
  std::string text_;
  SymbolClass class_;
  bool set_ = false;  // the getters other than Symbol fail before the first put
};

#undef GETTER
#undef KEPT

}  // namespace

// The classes are local to this source file, so code elsewhere makes them through these functions
// and sees just the interfaces.
ComPtr<IQuote> CreateQuote() { return make<Quote>(); }
ComPtr<IBookQuote> CreateBookQuote() { return make<BookQuote>(); }
ComPtr<ICumulativeVolume> CreateCumulativeVolume() { return make<CumulativeVolume>(); }
ComPtr<ISession> CreateSession() { return make<Session>(); }
ComPtr<IVolumePair> CreateVolumePair(std::int32_t volume, float price) {
  return make<VolumePair>(volume, price);
}
ComPtr<IValues> CreateValues() { return make<Values>(); }
ComPtr<ISymbol> CreateSymbol() { return make<Symbol>(); }

// Latin-1 codes equal the first 256 Unicode code points, so each byte from 0x80 up becomes two:
// 0xE9 gives 0xC3 0xA9. The loop reads unsigned char because a negative value would pass the test
// for ASCII. The reserved size is a minimum; the result can be twice as long.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Changes only a to z and does not depend on the locale, so the bytes of multi-byte UTF-8
// characters pass through unaltered.
std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace pavondo
