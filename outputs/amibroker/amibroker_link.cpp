// The AmiBroker client (see amibroker_link.h).
#include "outputs/amibroker/amibroker_link.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "feeds/model/feed_registry.h"
#include "outputs/mt4/mt4_export.h"
#include "platform/locale/float_text.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {

namespace {

// The ':'-separated fields of a request text.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  // The fields are views into the text, so the text must outlive them. Empty fields are kept and
  // the result is never empty: "a::b" gives "a", "" and "b", and an empty text gives one empty
  // field.
  for (std::size_t pos = 0;;) {
    const std::size_t end = text.find(':', pos);
    fields.push_back(text.substr(pos, end == std::string_view::npos ? end : end - pos));
    if (end == std::string_view::npos) return fields;
    pos = end + 1;
  }
}

// Rounds down on both sides of zero, where plain division would round negative values up: 59 gives
// 0, -1 gives -(60 / 60) = -1, -60 still gives -1, and -61 gives -2.
std::int64_t MinuteKeyOfUnixSeconds(std::int64_t seconds) {
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

}  // namespace

TAmiBrokerLink::TAmiBrokerLink(IFeedHost& host, TFeedRegistry& registry, TQuoteDatabase& db,
                               TInterAppReceiver& receiver, TInterAppSender& sender)
    : host_(host),
      registry_(registry),
      db_(db),
      receiver_(receiver),
      sender_(sender),
      formatter_(host.Locale()),
      prices_([](double value, const platform::TLocaleSettings& locale, std::string& out) {
        AppendFloat(out, value, locale);
      }) {
  line_.reserve(TInterApp::kMaxText + 1);
}

TAmiBrokerLink::TAnswering::TAnswering(TAmiBrokerLink& link) : link_(link) {
  link_.answering_ = std::make_shared<TPendingReply>();
  link_.answering_->reply = link_.receiver_.DeferReply();
}

TAmiBrokerLink::TAnswering::~TAnswering() {
  auto pending = std::move(link_.answering_);
  pending->Done();  // the handler's own share: the reply goes now if every answer is in
}

bool TAmiBrokerLink::Send(const std::string& text) {
  if (plugin_ < 0) return false;  // no plug-in announced: the answer reaches nobody
  // The plug-in waits in its own send meanwhile and takes the answers as they come. Where its
  // reply can be held back, the answers are posted and the reply follows the last of them.
  if (answering_ && answering_->reply) return Post(text, answering_);
  if (sender_.SendString(Handle(plugin_), text, TInterApp::kAnswerTimeout)) {
    Answered();
    return true;
  }
  Missed();
  return false;
}

bool TAmiBrokerLink::Post(const std::string& text, std::shared_ptr<TPendingReply> pending,
                          bool live) {
  if (plugin_ < 0) return false;
  // Not awaited: a plug-in that does not answer never holds the tick path.
  const std::uint64_t session = session_;
  std::weak_ptr<bool> alive = alive_;
  if (pending) ++pending->open;
  if (live) ++inFlight_;
  const bool sent = sender_.PostString(
      Handle(plugin_), text, TInterApp::kAnswerTimeout,
      [this, alive, session, pending, live](bool answered) {
        if (!alive.expired() && session == session_) {
          if (live) --inFlight_;
          answered ? Answered() : Missed();
          if (live && session == session_) SendWaitingLines();  // unless it was dropped
        }
        if (pending) pending->Done();  // an answer for an earlier plug-in still counts here
      });
  if (!sent) {
    if (pending) pending->Done();
    Drop("is gone");
  }
  return sent;
}

void TAmiBrokerLink::SendWaitingLines() {
  if (waiting_.empty() || inFlight_ >= kMaxLinesInFlight) return;
  std::size_t sent = 0;
  const std::uint64_t session = session_;
  while (sent < waiting_.size() && inFlight_ < kMaxLinesInFlight && session == session_)
    Post(waiting_[sent++].line, nullptr, true);  // a drop on the way clears waiting_
  if (session == session_) waiting_.erase(waiting_.begin(), waiting_.begin() + sent);
}

void TAmiBrokerLink::Answered() {
  missed_ = 0;
  ++linesSent_;
  Changed();
}

void TAmiBrokerLink::Missed() {
  if (!platform::interapp::endpointExists(Handle(plugin_))) {
    Drop("is gone");
  } else if (++missed_ >= kMaxMissedAnswers) {
    Drop("did not answer " + std::to_string(kMaxMissedAnswers) + " times in a row");
  }
}

// Overwrites the flag on every table in the registry; no earlier per-table setting is kept or
// restored.
void TAmiBrokerLink::SwitchTables(bool on) {
  for (const auto& table : registry_.Tables()) table->Output.SendToAmiBroker = on;
}

void TAmiBrokerLink::Drop(const std::string& why) {
  host_.LogFailure(kSender, "Send", 1,
                   "the AmiBroker plug-in (handle " + std::to_string(plugin_) + ") " + why +
                       "; real-time lines stop until it announces itself again");
  plugin_ = -1;
  missed_ = 0;
  ++session_;  // the answers still to come for it count no more
  inFlight_ = 0;
  waiting_.clear();
  SwitchTables(false);
  if (OnClient) OnClient(kClientEntry, false);
  Changed();
}

void TAmiBrokerLink::ReceiveNumber(int handle) {
  TAnswering answering(*this);
  ++requests_;
  lastRequest_ = std::to_string(handle);
  if (OnClient) OnClient(kClientEntry, true);
  plugin_ = handle;
  missed_ = 0;
  ++session_;
  inFlight_ = 0;
  waiting_.clear();
  Send("BACK:" + std::to_string(receiver_.GetHandle()));
  if (host_.TraceEnabled()) host_.Trace("HWND: " + std::to_string(handle));
  if (plugin_ >= 0) SwitchTables(true);  // unless the announced endpoint is not there at all
  Changed();
}

void TAmiBrokerLink::SendSymbolList() {
  TAnswering answering(*this);
  ++requests_;
  lastRequest_ = "GetSymbId";
  if (host_.TraceEnabled()) host_.Trace("AmiBroker.GetSymbIds");
  for (const auto& table : registry_.Tables())
    Send("SYID:" + table->Name + ";" + std::to_string(table->Index));
  Send("SYID:END");
  Changed();
}

void TAmiBrokerLink::RequestHistory(const std::string& text) {
  TAnswering answering(*this);
  ++requests_;
  lastRequest_ = text;
  auto fail = [&](int step, const std::string& why) {
    host_.LogFailure(kSender, "GetHistByPeriod", step, why + ": " + text);
  };
  const auto fields = SplitFields(text);
  std::optional<long long> first, last;
  if (fields.size() >= 4) {
    first = platform::TryStrToInt64(fields[2]);
    last = platform::TryStrToInt64(fields[3]);
  }
  if (!first || !last) {
    fail(1, "a history request needs a symbol and two whole numbers of seconds");
  } else {
    work_ = TCompressedQuote{};
    work_.Symbol = std::string(fields[1]);
    if (!ExportHistory(db_, work_.Symbol, MinuteKeyOfUnixSeconds(*first),
                       MinuteKeyOfUnixSeconds(*last), 1,
                       [this](std::string_view line) { HistoryLine(line); }))
      fail(2, "no table " + work_.Symbol + " to read history from");
  }
  Send("<HT>END</HT>");  // always, so the plug-in never waits for an end that does not come
  Changed();
}

// Called by ExportHistory for each line; the START and END marks are skipped here because
// RequestHistory sends its own end mark.
void TAmiBrokerLink::HistoryLine(std::string_view line) {
  if (line.find("START") != std::string_view::npos || line.find("END") != std::string_view::npos)
    return;
  if (!ReadBarLine(line, host_.Locale(), work_)) return;
  work_.Compression = 1;
  formatter_.Format(work_, "NUOHLCV", fields_);
  line_.assign("<HT>").append(fields_).append("</HT>");
  Send(line_);
}

void TAmiBrokerLink::RequestYearInfo(const std::string& text) {
  TAnswering answering(*this);
  ++requests_;
  lastRequest_ = text;
  const auto fields = SplitFields(text);
  const TTableItem* table = fields.size() >= 2 ? registry_.Table(fields[1]) : nullptr;
  if (table) {
    const auto& locale = host_.Locale();
    const TQuoteStatistics& s = table->Statistics;
    Send("<52I>" + table->Name + ";" + platform::FloatToStr(s.YearHigh.Price, locale) + ";" +
         platform::FloatToStr(s.YearLow.Price, locale) + ";" + std::to_string(s.YearHigh.Date) +
         ";" + std::to_string(s.YearLow.Date) + "</52I>");
  }
  Changed();
}

std::string_view TAmiBrokerLink::TKeptNumber::Of(std::int64_t v) {
  if (v != value || size == 0) {
    value = v;
    size = static_cast<std::uint8_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
  }
  return {text, size};
}

// The "OHLCV" bar line of the formatter, written in place: the keys and seconds, which change once
// a minute or a second, and the open, high and low, which repeat, from kept texts.
const std::string& TAmiBrokerLink::RealTimeLine(const TCompressedQuote& bar) {
  const auto& locale = host_.Locale();
  char buf[96];
  char* p = buf;
  auto put = [&p](std::string_view text, char after) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = after;
  };
  put(periodSecond_.Of(std::int64_t(bar.PeriodStart) * 60 - 2), ';');
  put(tickSecond_.Of(UnixSecondsOf(bar.LastTick)), ';');
  line_.assign("<SI>").append(bar.Symbol) += ';';
  line_.append(buf, static_cast<std::size_t>(p - buf));
  const std::size_t fields = line_.size();
  for (double price : {bar.Open, bar.High, bar.Low, bar.Close}) {
    prices_.Append(price, locale, line_);
    line_ += ';';
  }
  p = std::to_chars(buf, buf + sizeof buf, bar.Volume).ptr;
  *p++ = ';';
  put(periodStart_.Of(bar.PeriodStart), ';');
  const std::string_view end = periodEnd_.Of(bar.PeriodEnd);
  std::memcpy(p, end.data(), end.size());
  p += end.size();
  line_.append(buf, static_cast<std::size_t>(p - buf));
  if (line_.find('"', fields) != std::string::npos)  // as the formatter removes them
    line_.erase(std::remove(line_.begin() + std::ptrdiff_t(fields), line_.end(), '"'), line_.end());
  line_.append("</SI>");
  return line_;
}

bool TAmiBrokerLink::SendBar(TOutput& output, std::string* error) {
  const std::string& line = RealTimeLine(output.Bar);
  if (host_.TraceEnabled()) host_.Trace(line);
  if (plugin_ < 0) return true;
  if (inFlight_ >= kMaxLinesInFlight || !waiting_.empty()) {
    // The plug-in is that far behind: the table's newest line waits, after the others waiting.
    // It takes the place of a waiting line of the same bar only; the last line of an earlier bar
    // is that bar's final state and goes too, unless that many lines wait already.
    const auto it = std::find_if(waiting_.rbegin(), waiting_.rend(), [&](const TWaitingLine& w) {
      return w.table == output.Bar.Symbol;
    });
    if (it != waiting_.rend() &&
        (it->period == output.Bar.PeriodStart || waiting_.size() >= kMaxLinesWaiting))
      waiting_.erase(std::next(it).base());
    waiting_.push_back({output.Bar.Symbol, output.Bar.PeriodStart, line});
    return true;
  }
  Post(line, nullptr, true);  // a plug-in that is gone or does not answer is dropped there, logged
  return true;
}

}  // namespace qavix
