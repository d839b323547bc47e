// KX_API's web-services view: the session's identifiers and documents for the program that holds
// the access code kept in the library folder.
#include <pugixml.hpp>

#include <sstream>

#include "tradeapi/api/kx_api.h"
#include "tradeapi/collections/dispatch_results.h"

namespace kestrix {

namespace {
// The candle intervals of the open-candles document (every interval but ticks).
constexpr std::int32_t kCandleIntervals[] = {T_1_MIN,   T_5_MIN,   T_10_MIN,  T_15_MIN, T_30_MIN, T_1_HOUR,
                                             T_2_HOURS, T_4_HOURS, T_1_DAY,   T_1_WEEK, T_1_MONTH};
}  // namespace

std::string TKX_API::OpenCandlesDocument() {
  std::string out = "<?xml version=\"1.0\"?> <Candles sysdate=\"" + ServerTimeText() +
                    "\" interval=\"all\" symbol=\"all\">";
  // From the cache only: a list without a candle is left out, the server is not asked.
  const THistory::TFetch cacheOnly = [](int, int, int) { return std::optional<std::string>(); };
  std::int32_t count = 0;
  if (core_.rates) core_.rates->get_CurrencyReferenceRatesCount(&count);
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t interval : kCandleIntervals) {
      pugi::xml_document doc;
      if (!doc.load_string(history_.GetHistory(i, interval, false, 1, cacheOnly, SpreadOf(i)).c_str())) continue;
      pugi::xml_node candle = doc.child("Candles").child("Candle");
      if (!candle) continue;
      candle.append_attribute("inter") = interval;
      candle.append_attribute("instr") = i;
      std::ostringstream line;
      candle.print(line, "", pugi::format_raw);
      out += "\r\n" + line.str();
    }
  }
  return out + "\r\n</Candles>";
}

void TKX_API::AddWebServicesMember() {
  table_.add({kDispWebServices, "WebServices", [this](platform::com::Args, Variant* r) {
                if (!webServices_) {
                  TWebServices::TLinks links;
                  links.accessCode = [this] {
                    if (accessCode_.empty()) {
                      std::string error;
                      accessCode_ = WebServicesAccessCode(LibraryFolder(), &error);
                      if (accessCode_.empty()) Log(0, ML_ERROR, error);
                    }
                    return accessCode_;
                  };
                  links.login = [this] { return session_.login; };
                  links.password = [this] { return session_.password; };
                  links.sessionId = [this] { return session_.ssi; };
                  links.messages = [this](std::int32_t id, std::int32_t brc) {
                    ComString text;
                    if (core_.core) core_.core->getMessages(id, brc, &text);
                    return text.str();
                  };
                  links.openCandles = [this] { return OpenCandlesDocument(); };
                  links.history = [this](std::int32_t instrument, std::int32_t interval, std::int32_t depth) {
                    return "<?xml version=\"1.0\"?>" + InstrumentHistory(instrument, interval, false, depth + 1);
                  };
                  links.initialData = [this] { return dataText_; };
                  links.version = [this] { return versionText_; };
                  webServices_ = platform::com::make<TWebServices>(std::move(links));
                }
                return Answer(r, ObjectResult(platform::com::ComPtr<platform::com::IDispatch>(
                                     static_cast<platform::com::IDispatch*>(webServices_.get()))));
              }, 0, true});
}

}  // namespace kestrix
