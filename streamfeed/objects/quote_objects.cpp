// The quote object classes (see quote_objects.h).
#include "streamfeed/objects/quote_objects.h"

#include <array>
#include <ctime>
#include <functional>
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
constexpr std::uint32_t kVolumeReadLimit = 4096;

// An object whose members are reached through IDispatch by a table filled in its constructor.
template <class I, class... More>
class Dispatched : public Object<I, More...> {
 public:
  HRESULT GetIDsOfNames(const std::string& name, DispId* id) override {
    return table_.find(name, id);
  }
  HRESULT Invoke(DispId id, InvokeKind kind, Args args, Variant* result) override {
    return table_.invoke(id, kind, args, result);
  }

 protected:
  // A read-only property.
  void get(DispId id, const char* name, std::function<Variant()> value) {
    table_.add({id, name,
                [value = std::move(value)](Args, Variant* r) {
                  if (!r) return DISP_E_MEMBERNOTFOUND;
                  *r = value();
                  return S_OK;
                },
                -1, true});
  }
  void method(DispId id, const char* name, int argCount, DispatchTable::Handler h) {
    table_.add({id, name, std::move(h), argCount, false});
  }
  DispatchTable table_;
};

Variant Char(char c) {
  return c ? Variant(Latin1ToUtf8(std::string_view(&c, 1))) : Variant(std::string());
}
Variant Text(std::string_view s) { return Variant(Latin1ToUtf8(s)); }
Variant Stamp(const DateTime& t) { return Variant(Date{ToOleDate(t)}); }
Variant AsObject(const ComPtr<IUnknown>& o) { return Variant(o); }

// Reads up to `limit` bytes of a form (from the start when `rewind`).
HRESULT ReadForm(IStream* stream, std::uint32_t limit, bool rewind, std::string& out) {
  if (!stream) return E_POINTER;
  if (rewind && failed(stream->Seek(0, SeekOrigin::kBegin, nullptr))) return E_FAIL;
  out.resize(limit);
  std::uint32_t read = 0;
  if (failed(stream->Read(out.data(), limit, &read))) return E_FAIL;
  out.resize(read);
  return S_OK;
}

// Replaces the stream's content by `form`; S_OK only when every byte was written.
HRESULT WriteForm(IStream* stream, const std::string& form, bool whole) {
  if (!stream) return E_POINTER;
  if (whole && (failed(stream->Seek(0, SeekOrigin::kBegin, nullptr)) ||
                failed(stream->SetSize(form.size()))))
    return E_FAIL;
  std::uint32_t written = 0;
  HRESULT hr = stream->Write(form.data(), static_cast<std::uint32_t>(form.size()), &written);
  return succeeded(hr) && written == form.size() ? S_OK : E_FAIL;
}

HRESULT Format(Args a, char unitCode, Variant* r) {
  double value = 0;
  std::int32_t format = 0;
  if (HRESULT hr = a[0].toDouble(&value); failed(hr)) return hr;
  if (HRESULT hr = a[1].toInt32(&format); failed(hr)) return hr;
  *r = Variant(SingleToString(static_cast<float>(value), format, unitCode));
  return S_OK;
}

class Values final : public Dispatched<IValues> {
 public:
  Values() {
    method(1, "Add", 1, [this](Args a, Variant*) {
      items_.push_back(a[0]);
      return S_OK;
    });
    get(2, "Count", [this] { return Variant(static_cast<std::int32_t>(items_.size())); });
    method(3, "Clear", 0, [this](Args, Variant*) {
      items_.clear();
      return S_OK;
    });
    method(4, "Remove", 1, [](Args, Variant*) { return E_NOTIMPL; });
    method(0, "Item", 1, [this](Args a, Variant* r) {
      std::int32_t i = 0;
      if (auto* v16 = a[0].get<std::int16_t>()) i = *v16;
      else if (auto* v32 = a[0].get<std::int32_t>()) i = *v32;
      else return E_INVALIDARG;
      if (i < 1 || static_cast<std::size_t>(i) > items_.size()) return E_INVALIDARG;
      *r = items_[i - 1];
      return S_OK;
    });
    method(kDispIdNewEnum, "_NewEnum", 0, [this](Args, Variant* r) {
      *r = AsObject(ComPtr<IUnknown>(makeVariantEnum(items_).get()));
      return S_OK;
    });
  }
  void append(Variant v) { items_.push_back(std::move(v)); }

 private:
  std::vector<Variant> items_;
};

class Session final : public Dispatched<ISession, ISerializable> {
 public:
  Session() {
    const std::array<std::pair<const char*, float SessionRecord::*>, 7> prices{{
        {"Open1", &SessionRecord::open1}, {"Open2", &SessionRecord::open2},
        {"High", &SessionRecord::high}, {"Low", &SessionRecord::low},
        {"Close1", &SessionRecord::close1}, {"Close2", &SessionRecord::close2},
        {"Last", &SessionRecord::last}}};
    for (int i = 0; i < 7; ++i) {
      auto field = prices[i].second;
      get(i + 1, prices[i].first, [this, field] { return Variant(s_.*field); });
    }
    get(8, "LastSize", [this] { return Variant(static_cast<std::int32_t>(s_.lastSize)); });
    get(9, "Volume", [this] { return Variant(static_cast<std::int32_t>(s_.volume)); });
    get(10, "OpenInterest",
        [this] { return Variant(static_cast<std::int32_t>(s_.openInterest)); });
    get(11, "Timestamp", [this] { return Stamp(s_.timestamp); });
    get(12, "Day", [this] { return Char(s_.day); });
    get(13, "Session", [this] { return Char(s_.session); });
    get(14, "TickTrend", [this] {
      std::string trend;
      for (char c : s_.tickTrend)
        if (c) trend += c;
      return Text(trend);
    });
    method(15, "Flags", 1, [this](Args a, Variant* r) {
      std::int32_t flag = 0;
      if (failed(a[0].toInt32(&flag)) || flag < pvdFlagOpen || flag > pvdFlagLast)
        return E_INVALIDARG;
      *r = Char(s_.flags[flag - 1]);
      return S_OK;
    });
  }
  void set(const SessionRecord& s) { s_ = s; }

  HRESULT Load(IStream* stream) override {
    std::string form;
    if (HRESULT hr = ReadForm(stream, kSessionFormSize, false, form); failed(hr)) return hr;
    SessionRecord s;
    if (!ReadSession(form, s)) return E_FAIL;
    s_ = s;
    return S_OK;
  }
  HRESULT Save(IStream* stream) override {
    std::string form;
    WriteSession(s_, form);
    return WriteForm(stream, form, false);
  }

 private:
  SessionRecord s_;
};

class Quote final : public Dispatched<IQuote, ISerializable> {
 public:
  Quote() {
    get(1, "Symbol", [this] { return Text(SymbolText(q_.symbol)); });
    get(2, "Record", [this] { return Char(q_.record); });
    get(3, "Subrecord", [this] { return Char(q_.subrecord); });
    get(4, "Element", [this] { return Char(q_.element); });
    get(5, "Modifier", [this] { return Char(q_.modifier); });
    get(6, "Bid", [this] { return Variant(q_.bid); });
    get(7, "BidSize", [this] { return Variant(static_cast<std::int32_t>(q_.bidSize)); });
    get(8, "Ask", [this] { return Variant(q_.ask); });
    get(9, "AskSize", [this] { return Variant(static_cast<std::int32_t>(q_.askSize)); });
    get(10, "Source", [this] { return Text(q_.source); });
    get(11, "Timestamp", [this] { return Stamp(q_.timestamp); });
    get(12, "Change", [this] {
      auto c = q_.sessions.find(pvdCombined), p = q_.sessions.find(pvdPrevious);
      if (c == q_.sessions.end() || p == q_.sessions.end()) return Variant(0.0f);
      return Variant(c->second.last - p->second.last);
    });
    method(13, "Session", 1, [this](Args a, Variant* r) {
      std::int32_t type = 0;
      if (failed(a[0].toInt32(&type)) || type < pvdCombined || type > pvdElectronic)
        return E_INVALIDARG;
      *r = AsObject(sessions_[type - 1] ? ComPtr<IUnknown>(sessions_[type - 1]->unknown())
                                       : ComPtr<IUnknown>());
      return S_OK;
    });
    get(14, "Unitcode", [this] { return Char(q_.unitCode); });
    get(15, "Exchange", [this] { return Char(q_.exchange); });
    get(16, "Permission", [this] {
      std::int32_t p = q_.permission;
      return Variant(p >= pvdRealTime && p <= pvdDelayed ? p : std::int32_t{pvdUnknown});
    });
    method(19, "SingleToString", 2,
           [this](Args a, Variant* r) { return Format(a, q_.unitCode, r); });
  }

  HRESULT Load(IStream* stream) override {
    thread_local std::string form;
    if (HRESULT hr = ReadForm(stream, kQuoteReadLimit, true, form); failed(hr)) return hr;
    QuoteRecord q;
    if (!ReadQuote(form, q)) return E_FAIL;
    q_ = std::move(q);
    for (const auto& [type, s] : q_.sessions) {
      if (type < pvdCombined || type > pvdElectronic) continue;
      auto session = make<Session>();
      session->set(s);
      sessions_[type - 1] = session;
    }
    return S_OK;
  }
  HRESULT Save(IStream* stream) override {
    std::string form;
    if (!WriteQuote(q_, form)) return E_FAIL;
    return WriteForm(stream, form, true);
  }

 private:
  QuoteRecord q_;
  std::array<ComPtr<Session>, 4> sessions_;
};

class BookQuote final : public Dispatched<IBookQuote, ISerializable> {
 public:
  BookQuote() {
    get(1, "Symbol", [this] { return Text(SymbolText(b_.symbol)); });
    get(10, "Source", [this] { return Text(b_.source); });
    get(14, "Unitcode", [this] { return Char(b_.unitCode); });
    method(19, "SingleToString", 2,
           [this](Args a, Variant* r) { return Format(a, b_.unitCode, r); });
    const char* names[4] = {"AskPrices", "AskSizes", "BidPrices", "BidSizes"};
    for (int i = 0; i < 4; ++i) {
      lists_[i] = make<Values>();
      get(21 + i, names[i], [this, i] { return AsObject(ComPtr<IUnknown>(lists_[i]->unknown())); });
    }
  }

  HRESULT Load(IStream* stream) override {
    thread_local std::string form;
    if (HRESULT hr = ReadForm(stream, kQuoteReadLimit, true, form); failed(hr)) return hr;
    BookRecord b;
    if (!ReadBook(form, b)) return E_FAIL;
    b_ = std::move(b);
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
  BookRecord b_;
  std::array<ComPtr<Values>, 4> lists_;
};

class VolumePair final : public Dispatched<IVolumePair> {
 public:
  VolumePair(std::int32_t volume, float price) : volume_(volume), price_(price) {
    table_.add({0, "Volume", [this](Args a, Variant* r) {
                  if (r) *r = Variant(volume_);
                  return r ? S_OK : a[0].toInt32(&volume_);
                }, -1, true});
    table_.add({1, "Price", [this](Args a, Variant* r) {
                  if (r) {
                    *r = Variant(price_);
                    return S_OK;
                  }
                  double v = 0;
                  HRESULT hr = a[0].toDouble(&v);
                  if (succeeded(hr)) price_ = static_cast<float>(v);
                  return hr;
                }, -1, true});
  }

 private:
  std::int32_t volume_;
  float price_;
};

class CumulativeVolume final : public Dispatched<ICumulativeVolume, ISerializable> {
 public:
  CumulativeVolume() {
    method(0, "Item", 1, [this](Args a, Variant* r) {
      std::size_t at = v_.volumes.size();
      if (auto* v16 = a[0].get<std::int16_t>()) at = position(*v16);
      else if (auto* v32 = a[0].get<std::int32_t>()) at = position(*v32);
      else if (auto* price = a[0].get<float>()) {
        for (at = 0; at < v_.volumes.size() && v_.volumes[at].first != *price;) ++at;
      }
      if (at >= v_.volumes.size()) return E_INVALIDARG;
      *r = pair(at);
      return S_OK;
    });
    method(kDispIdNewEnum, "_NewEnum", 0, [this](Args, Variant* r) {
      std::vector<Variant> items;
      for (std::size_t i = 0; i < v_.volumes.size(); ++i) items.push_back(pair(i));
      *r = AsObject(ComPtr<IUnknown>(makeVariantEnum(std::move(items)).get()));
      return S_OK;
    });
    get(1, "Symbol", [this] { return Text(SymbolText(v_.symbol)); });
    get(2, "Count", [this] { return Variant(static_cast<std::int32_t>(v_.volumes.size())); });
    get(7, "Last", [this] { return Variant(v_.lastPrice); });
    get(8, "LastSize", [this] { return Variant(static_cast<std::int32_t>(v_.lastSize)); });
    get(9, "LastVolume", [this] { return Variant(static_cast<std::int32_t>(v_.lastVolume)); });
    get(10, "Source", [this] { return Text(v_.source); });
    get(12, "Increment", [this] { return Variant(static_cast<std::int16_t>(v_.tickIncrement)); });
    get(13, "Date", [this] { return Stamp(v_.date); });
    get(14, "Unitcode", [this] { return Char(v_.unitCode); });
    method(19, "SingleToString", 2,
           [this](Args a, Variant* r) { return Format(a, v_.unitCode, r); });
  }

  HRESULT Load(IStream* stream) override {
    std::string form;
    if (HRESULT hr = ReadForm(stream, kVolumeReadLimit, true, form); failed(hr)) return hr;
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
  // A 1-based position as an index (the end when outside).
  std::size_t position(std::int32_t i) const {
    return i >= 1 && static_cast<std::size_t>(i) <= v_.volumes.size() ? i - 1 : v_.volumes.size();
  }
  Variant pair(std::size_t i) const {
    auto p = CreateVolumePair(static_cast<std::int32_t>(v_.volumes[i].second), v_.volumes[i].first);
    return AsObject(ComPtr<IUnknown>(p.get()));
  }
  VolumeTableRecord v_;
};

class Symbol final : public Dispatched<ISymbol> {
 public:
  Symbol() {
    table_.add({1, "Symbol", [this](Args a, Variant* r) {
                  if (r) {
                    *r = Variant(text_);
                    return S_OK;
                  }
                  ComString s;
                  if (HRESULT hr = a[0].toString(&s); failed(hr)) return hr;
                  text_ = UpperAscii(s.str());
                  std::time_t now = std::time(nullptr);
                  class_ = ClassifySymbol(text_, LocalDateTime(now).yearSince1900 + 1900);
                  set_ = true;
                  return S_OK;
                }, -1, true});
    kept(2, "SymbolType", [this] { return Variant(static_cast<std::int32_t>(class_.type)); });
    kept(3, "RootSymbol", [this] {
      bool derived = class_.type == pvdFuture || class_.type == pvdFutureOption;
      return Variant(derived ? class_.root : text_);
    });
    kept(4, "Month", [this] { return Char(class_.month); });
    kept(5, "Year", [this] { return Variant(std::to_string(class_.year)); });
    kept(6, "Strike", [this] { return Variant(std::to_string(class_.strike)); });
    kept(7, "IsCall", [this] { return Variant(class_.isCall); });
    kept(8, "IsPut", [this] { return Variant(class_.isPut); });
  }

 private:
  // A getter that fails before the first put.
  void kept(DispId id, const char* name, std::function<Variant()> value) {
    table_.add({id, name,
                [this, value = std::move(value)](Args, Variant* r) {
                  if (!r) return DISP_E_MEMBERNOTFOUND;
                  if (!set_) return E_FAIL;
                  *r = value();
                  return S_OK;
                },
                -1, true});
  }
  std::string text_;
  SymbolClass class_;
  bool set_ = false;
};

}  // namespace

ComPtr<IQuote> CreateQuote() { return make<Quote>(); }
ComPtr<IBookQuote> CreateBookQuote() { return make<BookQuote>(); }
ComPtr<ICumulativeVolume> CreateCumulativeVolume() { return make<CumulativeVolume>(); }
ComPtr<ISession> CreateSession() { return make<Session>(); }
ComPtr<IVolumePair> CreateVolumePair(std::int32_t volume, float price) {
  return make<VolumePair>(volume, price);
}
ComPtr<IValues> CreateValues() { return make<Values>(); }
ComPtr<ISymbol> CreateSymbol() { return make<Symbol>(); }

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

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace pavondo
