// TAmiBrokerLink: the AmiBroker client. The plug-in inside AmiBroker announces the handle of its
// endpoint with a text of digits and then asks for the symbol list, history and yearly extremes;
// every answer, and once it has announced itself the current bar of every table on each quote, is
// a kind 1 text (at most 255 bytes) sent synchronously to that handle:
//   announcement   "<digits>"                                   -> "BACK:<receiver handle>"
//   symbol list    "GetSymbId"                                  -> "SYID:<table>;<index>"..., "SYID:END"
//   history        "...GetHistByPeriod:<symbol>:<first>:<last>" (Unix seconds)
//                  -> "<HT><symbol>;<end second>;O;H;L;C;V;<start key>;<end key></HT>"..., "<HT>END</HT>"
//   yearly extremes "...GetYearInfo:<symbol>"
//                  -> "<52I><symbol>;<high>;<low>;<high date>;<low date></52I>" (dates Unix seconds)
//   real time      "<SI><symbol>;<period start second - 2>;<last tick second>;O;H;L;C;V;<start key>;<end key></SI>"
// Prices in the locale's general float format. Answers go to the announced handle, never to the
// sender of a request. A history request always ends with "<HT>END</HT>", also when it cannot be
// served (logged). Live lines are sent without waiting for their answers, so a plug-in that does
// not answer never holds the tick path. At most kMaxLinesInFlight live lines await their
// answers: beyond that, each table's newest line waits (an older one of the same bar that still
// waits is dropped, as the newer includes it; the last one of an earlier bar stays, up to
// kMaxLinesWaiting lines) and goes when answers come, so what the plug-in gets keeps the order
// in which the lines were made. Answers to its requests are awaited
// (it waits in its own request meanwhile). When the plug-in's endpoint is gone, or it missed
// kMaxMissedAnswers answers in a row, the link drops it (logged): the AmiBroker target of every
// table goes off until the next announcement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/string_commands.h"
#include "feeds/model/feed_host.h"
#include "feeds/output/output.h"
#include "outputs/interapp/inter_app.h"
#include "platform/locale/append_text.h"
#include "quotes/db/compression.h"

namespace qavix {

class TFeedRegistry;
class TQuoteDatabase;

class TAmiBrokerLink final : public IStringCommandTarget, public TOutputTarget {
 public:
  static constexpr const char* kClientEntry = "AmiBroker [COM]";
  static constexpr const char* kSender = "FrmClient_AmiBroker";
  // Answers missed in a row (each awaited for the answer time-out) before the plug-in is let go.
  static constexpr int kMaxMissedAnswers = 3;
  // Live lines sent and not yet answered or missed, at most.
  static constexpr int kMaxLinesInFlight = 256;
  // Waiting lines beyond which a table's newest line replaces its waiting one of an earlier bar.
  static constexpr std::size_t kMaxLinesWaiting = 4096;

  TAmiBrokerLink(IFeedHost& host, TFeedRegistry& registry, TQuoteDatabase& db,
                 TInterAppReceiver& receiver, TInterAppSender& sender);

  // IStringCommandTarget (the main window's received texts)
  void ReceiveNumber(int handle) override;  // the plug-in's announcement
  void SendSymbolList() override;
  void RequestHistory(const std::string& text) override;
  void RequestYearInfo(const std::string& text) override;

  // The real-time line of the table's bar (output target, RT mode only).
  bool SendBar(TOutput& output, std::string* error) override;
  const std::string& RealTimeLine(const TCompressedQuote& bar);

  // -1 while no plug-in is announced.
  std::int64_t PluginHandle() const { return plugin_; }
  long long Requests() const { return requests_; }
  long long LinesSent() const { return linesSent_; }
  int LinesInFlight() const { return inFlight_; }
  // Live lines that wait for answers to the ones in flight (one per bar).
  std::size_t LinesWaiting() const { return waiting_.size(); }
  const std::string& LastRequest() const { return lastRequest_; }

  // The Output screen's list of connected clients (added on announcement, removed when gone),
  // and a change of the link's state for its screen.
  std::function<void(const std::string& entry, bool added)> OnClient;
  std::function<void()> OnChanged;

 private:
  // The answers to one request of the plug-in: posted, and the reply to its request held back
  // until the last of them is answered or missed, so it has them all when its request returns and
  // a plug-in that does not answer holds nothing up. Made at the start of a request handler.
  struct TPendingReply {
    std::function<void()> reply;  // empty: the request came from this thread; answers are awaited
    int open = 1;                 // posted answers not yet answered or missed, plus the handler
    void Done() {
      if (--open == 0 && reply) reply();
    }
  };
  class TAnswering {
   public:
    explicit TAnswering(TAmiBrokerLink& link);
    ~TAnswering();

   private:
    TAmiBrokerLink& link_;
  };
  // The newest live line of a table's bar, waiting until fewer are in flight.
  struct TWaitingLine {
    std::string table;
    std::int32_t period = 0;  // the start of the line's bar
    std::string line;
  };
  bool Send(const std::string& text);  // an answer to the request being handled
  // Not awaited: `pending` (if any) learns when it is answered or missed; a live line counts
  // toward the lines in flight.
  bool Post(const std::string& text, std::shared_ptr<TPendingReply> pending = nullptr,
            bool live = false);
  void SendWaitingLines();  // as many as may be in flight
  void Answered();
  void Missed();  // drops a plug-in that is gone or missed kMaxMissedAnswers in a row
  void SwitchTables(bool on);
  void Drop(const std::string& why);
  void HistoryLine(std::string_view line);
  void Changed() {
    if (OnChanged) OnChanged();
  }

  IFeedHost& host_;
  TFeedRegistry& registry_;
  TQuoteDatabase& db_;
  TInterAppReceiver& receiver_;
  TInterAppSender& sender_;
  std::int64_t plugin_ = -1;
  TCompressedQuote work_;  // the bar of the history request being answered
  TBarLineFormatter formatter_;
  std::string fields_, line_;  // reused for every line
  platform::FloatTexts prices_;  // the live lines' price texts: open, high and low repeat
  // A number's text, written again only when the number changes.
  struct TKeptNumber {
    std::int64_t value = 0;
    std::uint8_t size = 0;  // 0: nothing kept yet
    char text[20];
    std::string_view Of(std::int64_t v);
  };
  TKeptNumber periodSecond_, tickSecond_, periodStart_, periodEnd_;  // of the live lines
  long long requests_ = 0;
  long long linesSent_ = 0;  // answered
  int missed_ = 0;           // answers missed in a row
  int inFlight_ = 0;         // live lines to this plug-in not yet answered or missed
  std::uint64_t session_ = 0;  // a new one for each announcement and drop
  std::vector<TWaitingLine> waiting_;  // oldest first, one per bar of a table
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for answers after our end
  std::shared_ptr<TPendingReply> answering_;  // the request being handled
  std::string lastRequest_;
};

}  // namespace qavix
