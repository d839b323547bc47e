// The candle cache of a session (see history.h).
#include "tradeapi/history/history.h"

namespace kestrix {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string HistoryError(int code, std::string_view message) {
  std::string out = "<error code=\"" + std::to_string(code) + "\" message=\"";
  AppendEscaped(out, message);
  return out + "\" />";
}

THistory::THistory(int instruments, std::int32_t capacity) : lists_(std::max(instruments, 0)) {
  for (auto& slots : lists_)
    for (int s = 0; s < kSlotCount; ++s) slots[s] = std::make_unique<TCandles>(kIntervals[s], capacity);
}

TCandles* THistory::Candles(int instrument, int interval) {
  const int slot = IntervalSlot(interval);
  if (instrument < 0 || instrument >= InstrumentCount() || slot < 0) return nullptr;
  return lists_[instrument][slot].get();
}

void THistory::Update(int instrument, TDateTime t, float bid, float ask) {
  if (instrument < 0 || instrument >= InstrumentCount()) return;
  // Events go out after the fold, so that a handler may read the lists.
  std::array<std::pair<int, bool>, kSlotCount> due;
  int count = 0;
  {
    std::lock_guard g(lock_);
    for (auto& candles : lists_[instrument]) {
      bool isNew = false;
      if (candles->Fold(t, bid, ask, &isNew)) due[count++] = {candles->Interval(), isNew};
    }
  }
  if (event_)
    for (int i = 0; i < count; ++i) event_(instrument, due[i].first, due[i].second);
}

bool THistory::LoadOpenCandles(std::string_view xml, const std::function<double(int)>& spread,
                               std::string* error) {
  loaded_ = false;
  pugi::xml_document doc;
  doc.load_buffer(xml.data(), xml.size());
  const pugi::xml_node root = doc.document_element();
  if (std::string_view(root.name()) != "Candles") return *error = std::string("No data: root=") + root.name(), false;
  for (pugi::xml_node e : root.children()) {
    if (e.type() != pugi::node_element) continue;
    const pugi::xml_attribute instr = e.attribute("instr"), inter = e.attribute("inter");
    if (!instr || !inter) continue;
    auto wrong = [&] { return *error = std::string("Wrong data: instr=") + instr.value() + ", inter=" + inter.value(), false; };
    const auto i = ParseServerNumber(instr.value()), n = ParseServerNumber(inter.value());
    TCandles* list = i && n ? Candles(static_cast<int>(*i), static_cast<int>(*n)) : nullptr;
    if (!list || list->Interval() == 0)
      return wrong();
    if (!e.attribute("vol")) {
      // The old form: one price set, the ask being the bid plus today's spread.
      const double s = spread ? spread(static_cast<int>(*i)) : 0;
      const char* names[][2] = {{"open", "openbid"}, {"max", "highbid"}, {"min", "lowbid"}, {"last", "closebid"}};
      const char* askNames[] = {"openask", "highask", "lowask", "closeask"};
      for (int k = 0; k < 4; ++k) {
        const auto v = ParseServerNumber(e.attribute(names[k][0]).value());
        if (!v) return wrong();
        e.append_attribute(names[k][1]) = *v;
        e.append_attribute(askNames[k]) = *v + s;
        e.remove_attribute(names[k][0]);
      }
      e.append_attribute("vol") = 1;
    }
    const auto candle = CandleFromElement(e);
    if (!candle) return wrong();
    list->SetOpenCandle(*candle);
  }
  loaded_ = true;
  return true;
}

std::string THistory::GetHistory(int instrument, int interval, bool ask, std::int32_t count,
                                 const platform::TLocaleSettings& locale, const TFetch& fetch,
                                 double spread) {
  if (IntervalSlot(interval) < 0) return HistoryError(kInvalidInterval, "Invalid interval");
  if (count < 0 || count > kMaxHistoryDepth) return HistoryError(kInvalidHistoryDepth, "Invalid history depth");
  TCandles* list = Candles(instrument, interval);
  if (!list) return HistoryError(17, "Invalid instrument");
  const bool ticks = interval == 0;
  std::string out = ticks ? "<TicksList" : "<Candles";
  out += " instrument=\"" + std::to_string(instrument) + "\"";
  if (!ticks) out += " interval=\"" + std::to_string(interval) + "\"";
  out += ">\r\n";
  std::string error;
  TCandles::TFetch one;
  if (fetch) one = [&](int iv, int n) { return fetch(instrument, iv, n); };
  if (!list->HistoryText(count, ask, locale, one, spread, &out, &error)) return HistoryError(1, error);
  out += ticks ? "</TicksList>" : "</Candles>";
  return out;
}

void THistory::SetSubscription(int instrument, int interval, bool on) {
  if (TCandles* list = Candles(instrument, interval)) list->SetSubscribed(on);
}

bool THistory::Subscription(int instrument, int interval) {
  TCandles* list = Candles(instrument, interval);
  return list && list->Subscribed();
}

void THistory::Stop() {
  std::lock_guard g(lock_);
  for (auto& slots : lists_)
    for (auto& list : slots) list->Clear();
}

}  // namespace kestrix
