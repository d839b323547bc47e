// The TaiPan feed (see taipan_feed.h).
#include "adapters/taipan/taipan_feed.h"

#include <charconv>

#include <cmath>
#include <cstdio>

#include "feeds/model/feed_item.h"
#include "feeds/model/feed_registry.h"
#include "platform/com/activation.h"
#include "platform/com/registry.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "quotes/db/safe_number.h"

namespace qavix {

using namespace platform::com;

// The event sink: forwards the four events the feed uses, ignores the others.
class TTaiPanRTLibIDataStreamEvents final : public Object<taipan::IDataStreamEvents> {
 public:
  // The owner is a plain pointer, as the feed itself owns the sink. Others may hold a reference to
  // the sink for longer, so DisconnectSink calls Detach and later events end at the owner test in
  // Invoke.
  explicit TTaiPanRTLibIDataStreamEvents(TFrmDF_TP* owner) : owner_(owner) {}
  void Detach() { owner_ = nullptr; }

  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    if (!owner_) return S_OK;
    // Status is handled before the ticks because it carries one argument, where a tick needs four.
    if (id == taipan::kStatus) {
      std::int32_t status = 0;
      if (args.size() < 1 || failed(args[0].toInt32(&status))) return DISP_E_BADPARAMCOUNT;
      owner_->OnStatus(status);
      return S_OK;
    }
    const char* kind = id == taipan::kBezahlt ? "M" : id == taipan::kBrief ? "A" : id == taipan::kGeld ? "B" : nullptr;
    if (!kind) return S_OK;
    if (args.size() < 4) return DISP_E_BADPARAMCOUNT;
    std::int32_t number = 0;
    double price = 0, volume = 0, time = 0;
    if (failed(args[0].toInt32(&number)) || failed(args[1].toDouble(&price)) ||
        failed(args[2].toDouble(&volume)))
      return DISP_E_TYPEMISMATCH;
    // Either form ends as a day count with the time of day as its fraction, so a plain number
    // works like a Date.
    if (const auto* date = args[3].get<Date>()) {
      time = date->days;
    } else if (failed(args[3].toDouble(&time))) {
      return DISP_E_TYPEMISMATCH;
    }
    owner_->OnTick(kind, number, static_cast<float>(price), static_cast<float>(volume), time);
    return S_OK;
  }

 private:
  TFrmDF_TP* owner_;
};

namespace {
constexpr const char* kSection = "FrmDF_TP";
}  // namespace

TFrmDF_TP::TFrmDF_TP(TFeedRegistry& registry, std::function<void(int)> showStatus)
    : registry_(registry), showStatus_(std::move(showStatus)) {}

// Without this, a sink still held by the stream would call into a destroyed feed.
TFrmDF_TP::~TFrmDF_TP() { DisconnectSink(); }

// Server and stream are created once and kept, so a later Connect only renews the sink. Connected
// is cleared first, so each early return leaves the item unconnected. No symbol is registered
// here; StartAdvise does that.
void TFrmDF_TP::Connect(TFeedItem& item) {
  item_ = &item;
  IFeedHost& host = registry_.Host();
  item.Connected = false;
  if (!stream_) {
    // The server survives a failed DataStream call, so the next attempt asks it again instead of
    // creating another.
    if (!server_) {
      const std::string id =
          platform::IniFile(item.GUIFile).readString("TAIPAN", "CLSID", "");
      if (id.find_first_not_of(" \t") == std::string::npos) {
        // No server class ships by default: say which setting the user must fill in.
        host.ShowError(kSection, 103, item.GUIFile);
        return;
      }
      Guid clsid;
      HRESULT hr = clsidFromString(id, &clsid);
      if (succeeded(hr)) hr = createInstance(clsid, &server_);
      if (failed(hr) || !server_) {
        server_ = nullptr;
        host.ShowError(kSection, 101, id + " (" + resultName(hr) + ")");
        return;
      }
    }
    HRESULT hr = server_->DataStream(stream_.put());
    if (failed(hr) || !stream_) {
      stream_ = nullptr;
      host.ShowError(kSection, 101, "DataStream (" + resultName(hr) + ")");
      return;
    }
  }
  std::string error;
  if (!ConnectSink(&error)) {
    host.ShowError(kSection, 102, error);
    return;
  }
  item.Connected = true;
}

void TFrmDF_TP::StartAdvise(TFeedItem& item) {
  item_ = &item;
  if (!stream_) return;
  // Clearing first drops symbols registered by an earlier start that the item may no longer have.
  stream_->ClearRegistrations();
  for (const auto& s : item.Symbols)
    stream_->Register(static_cast<std::int32_t>(SafeStrToInt(s->FeedSymbol)), 1);
  std::string error;
  item.Advising = ConnectSink(&error);
  if (!item.Advising) registry_.Host().ShowError(kSection, 102, error);
}

// Ends the registrations but connects the sink again, so Status events can still arrive while the
// item stays connected.
void TFrmDF_TP::StopAdvise(TFeedItem& item) {
  item.Advising = false;
  if (!stream_) return;
  stream_->ClearRegistrations();
  std::string error;
  if (!ConnectSink(&error)) registry_.Host().ShowError(kSection, 102, error);
}

// stream_ and server_ are kept for the next Connect.
void TFrmDF_TP::Disconnect(TFeedItem& item) {
  if (stream_) stream_->ClearRegistrations();
  DisconnectSink();
  item.Connected = false;
  item.Advising = false;
}

// Needs stream_ to be set. The old sink goes first, so two are never advised at once and a tick is
// not delivered twice. A new sink is made each time because a detached one never gets its owner
// back.
bool TFrmDF_TP::ConnectSink(std::string* error) {
  DisconnectSink();
  const std::string name = "TaiPanRTLibIDataStreamEvents1";
  HRESULT hr = E_NOINTERFACE;
  auto container = stream_.query<IConnectionPointContainer>(&hr);
  if (container) hr = container->FindConnectionPoint(taipan::IDataStreamEvents::kIid, point_.put());
  if (succeeded(hr) && point_) {
    sink_ = make<TTaiPanRTLibIDataStreamEvents>(this);
    hr = point_->Advise(sink_->unknown(), &cookie_);
  }
  if (failed(hr) || !point_) {
    *error = name + ": " + resultName(hr);
    // The connection point may already be held when Advise fails; this drops it together with the
    // unused sink.
    DisconnectSink();
    return false;
  }
  return true;
}

// Unadvise comes first, while point_ and cookie_ are still valid. A cookie of 0 means nothing is
// advised, so repeated calls do no harm.
void TFrmDF_TP::DisconnectSink() {
  if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
  if (sink_) sink_->Detach();
  cookie_ = 0;
  point_ = nullptr;
  sink_ = nullptr;
}

void TFrmDF_TP::OnTick(const char* kind, std::int32_t symbolNumber, float price, float volume,
                       double time) {
  if (!item_) return;
  const auto& locale = registry_.Host().Locale();
  // The price as the float it is, in the general format: its exact value where that takes at
  // most nine digits (16384.125 and 1234567.25 whole), else its shortest digits that read back
  // as the same float (12.3, not 12.300000190734863).
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(price));
  // 12.3 prints as 12.3000002, which does not read back as the same double, so the shortest float
  // text 12.3 replaces it; 1234567.25 compares equal and stays. to_chars writes no terminator,
  // hence the spare byte and the 0 stored at its end.
  if (std::strtod(digits, nullptr) != static_cast<double>(price))
    *std::to_chars(digits, digits + sizeof digits - 1, price).ptr = 0;
  tickList_[0] = std::to_string(symbolNumber);
  tickList_[1] = kind;
  tickList_[2] = FloatText(std::strtod(digits, nullptr), locale);
  // A volume a tick cannot hold (NaN, infinite, beyond 32 bits) is passed on as its text, which
  // the tick path rejects; converting it to an integer first would be undefined.
  const double v = std::trunc(static_cast<double>(volume));
  // The bounds are compared as doubles, which hold INT32_MAX exactly; as a float it would round up
  // to 2147483648 and let that value through. A volume of 2.9 becomes 2.
  tickList_[3] = v >= INT32_MIN && v <= INT32_MAX ? std::to_string(static_cast<std::int32_t>(v))
                                                  : FloatText(v, locale);
  tickList_[4] = platform::FormatDateTime("ddddd", time, locale);
  tickList_[5] = platform::FormatDateTime("tt", time, locale);
  item_->ReceiveQuote(std::span<const std::string>(tickList_));
}

void TFrmDF_TP::OnStatus(std::int32_t status) {
  if (showStatus_) showStatus_(status + 102);
}

}  // namespace qavix
