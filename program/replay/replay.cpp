// Replay of recorded tick lists through a feed item (file layout in replay.h).
#include "app/commons.h"
#include "program/replay/replay.h"

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <mutex>
#include <ostream>
#include <thread>
#include <type_traits>

#include "app/home.h"
#include "platform/file/line_reader.h"
#include "outputs/amibroker/amibroker_client.h"
#include "outputs/com/qvx_com.h"
#include "platform/ini/ini_file.h"

namespace qavix {

using namespace std::chrono_literals;

namespace {

// Splits a line at ';' into at most fields.size() texts, the last holding the rest of the line
// (a text too many: the tick list is refused). Eight characters are searched at a time.
template <std::size_t N>
std::size_t SplitTickList(std::string_view line, std::array<std::string_view, N>& fields) {
  const char* start = line.data();
  const char* p = start;
  const char* const end = start + line.size();
  std::size_t count = 0;
  auto cut = [&](const char* at) {
    fields[count++] = std::string_view(start, static_cast<std::size_t>(at - start));
    start = at + 1;
    return count == N - 1;
  };
  bool full = false;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kSemicolons = 0x3B3B3B3B3B3B3B3BULL, kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; !full && end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      w ^= kSemicolons;  // a ';' is now a zero byte, marked by the high bit of its byte below
      for (std::uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7); zero && !full; zero &= zero - 1)
        full = cut(p + (std::countr_zero(zero) >> 3));
    }
  }
  for (; !full && p < end; ++p)
    if (*p == ';') full = cut(p);
  fields[count++] = std::string_view(start, static_cast<std::size_t>(end - start));
  return count;
}

// A line of a replay file as the reading thread hands it over, split and converted, in one cache
// line: what crosses to the other core per tick is that line and the line's text. Trivial, so
// that the batches' lines are not written before the thread writes them (Empty() starts a line).
struct alignas(64) TReadLine {
  static constexpr std::uint8_t kCount = 7, kTooLong = 8, kPrice = 16, kVolume = 32, kDate = 64,
                                kTime = 128;
  static constexpr std::uint32_t kNoSymbol = ~std::uint32_t{0};
  double price, date, time, stamp;
  std::int32_t volume;
  std::int32_t minuteKey;  // of the stamp, when it fits, else -1
  std::uint32_t symbol;    // the number of the symbol's text (TSymbolNumbers), or kNoSymbol
  std::uint32_t start;     // of the line's text in the batch's text
  std::array<std::uint16_t, 7> ends;  // of each text of the line, from its start
  std::uint8_t bits;  // the count of texts (0: an empty line), kTooLong, and what converted
  // The price's decimals (the low four bits), the side (A 1, B 2, M 3, else 0; bits 4 and 5) and
  // kUsual: a tick that passes every check of the tick path that needs no state.
  static constexpr std::uint8_t kDecimals = 15, kUsual = 128;
  std::uint8_t tick;

  static TReadLine Empty() {
    TReadLine line{};
    line.minuteKey = -1;
    line.symbol = kNoSymbol;
    return line;
  }

  std::size_t Count() const { return bits & kCount; }
  void Keep(std::size_t at, std::span<const std::string_view> fields,
            const TFeedItem::TTickValues* values, std::uint32_t symbolNumber) {
    start = static_cast<std::uint32_t>(at);
    const char* const line = fields[0].data();
    for (std::size_t i = 0; i < fields.size(); ++i)
      ends[i] = static_cast<std::uint16_t>(fields[i].data() + fields[i].size() - line);
    bits = static_cast<std::uint8_t>(fields.size());
    if (!values) return;
    // A volume beyond 32 bits is refused as one that does not convert: kept as not converted.
    if (values->price) bits |= kPrice, price = *values->price;
    if (values->volume && *values->volume >= INT32_MIN && *values->volume <= INT32_MAX)
      bits |= kVolume, volume = static_cast<std::int32_t>(*values->volume);
    if (values->when.date) bits |= kDate, date = *values->when.date;
    if (values->when.time) bits |= kTime, time = *values->when.time;
    stamp = values->when.stamp;
    if (values->when.minuteKey >= 0 && values->when.minuteKey <= INT32_MAX)
      minuteKey = static_cast<std::int32_t>(values->when.minuteKey);
    tick = static_cast<std::uint8_t>(values->priceDecimals);  // 8 at most
    symbol = symbolNumber;
    const std::string_view side = fields[1];
    const int kind = side == "A" ? 1 : side == "B" ? 2 : side == "M" ? 3 : 0;
    tick |= static_cast<std::uint8_t>(kind << 4);
    if (kind && (bits & (kPrice | kVolume | kDate | kTime)) == (kPrice | kVolume | kDate | kTime) &&
        IsSanePrice(price) && IsSaneDateTime(stamp))
      tick |= kUsual;
  }
  std::uint8_t Kind() const {
    static constexpr std::uint8_t kKinds[] = {0, kAskTick, kBidTick, kMidTick};
    return kKinds[(tick >> 4) & 3];
  }
  std::span<const std::string_view> Fields(const char* text,
                                           std::array<std::string_view, 7>& out) const {
    const char* const line = text + start;
    std::size_t from = 0;
    for (std::size_t i = 0; i < Count(); ++i) {
      out[i] = std::string_view(line + from, ends[i] - from);
      from = ends[i] + 1u;
    }
    return {out.data(), Count()};
  }
  // `symbolPosition`: the symbol's position in its feed, or TTickValues::kLookUp.
  void Values(int symbolPosition, TFeedItem::TTickValues& out) const {
    out.price = bits & kPrice ? std::optional<double>(price) : std::nullopt;
    out.volume = bits & kVolume ? std::optional<long long>(volume) : std::nullopt;
    out.when.date = bits & kDate ? std::optional<TDateTime>(date) : std::nullopt;
    out.when.time = bits & kTime ? std::optional<TDateTime>(time) : std::nullopt;
    out.when.stamp = stamp;
    out.when.minuteKey = minuteKey;  // -1 when it did not fit: the tick path works it out
    out.priceDecimals = tick & kDecimals;
    out.symbolPosition = symbolPosition;
  }
};
static_assert(sizeof(TReadLine) == 64 && std::is_trivial_v<TReadLine>);

// Numbers for the distinct symbol texts of a file, in the order they first come (at most kMax of
// them, so that memory stays flat whatever a file holds; later ones get none): the session looks
// a symbol up once per number instead of once per tick.
class TSymbolNumbers {
 public:
  static constexpr std::uint32_t kMax = 1 << 12;
  TSymbolNumbers() : slots_(2 * kMax, kFree) {}
  std::uint32_t Of(std::string_view text) {
    const std::size_t hash = TFeedItem::TTextHash{}(text);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const std::uint32_t number = slots_[i];
      if (number == kFree) break;
      if (texts_[number].hash == hash && texts_[number].text == text) return number;
    }
    if (texts_.size() >= kMax) return TReadLine::kNoSymbol;
    const auto number = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back({hash, std::string(text)});
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == kFree) {
        slots_[i] = number;
        break;
      }
    return number;
  }

 private:
  static constexpr std::uint32_t kFree = ~std::uint32_t{0};
  struct TText {
    std::size_t hash;
    std::string text;
  };
  std::vector<TText> texts_;
  std::vector<std::uint32_t> slots_;  // open addressing, at most half full
};

// The lines of a file read, split at ';' and their numbers, dates and times converted on a thread
// of their own, handed to the session in batches in the order of the file: the tick path runs
// meanwhile on the calling thread. Nothing the reading thread does touches the session.
class TLinePipeline {
 public:
  TLinePipeline(std::istream& in, const platform::TLocaleSettings& locale)
      : reader_(in), locale_(locale) {
    for (auto& b : batches_) {
      b.text = std::make_unique_for_overwrite<char[]>(kBatchText);  // no page touched ahead
      b.lines = std::make_unique_for_overwrite<TReadLine[]>(kBatchLines);
    }
    thread_ = std::thread([this] { Read(); });
  }
  ~TLinePipeline() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  std::size_t MaxLength() const { return reader_.MaxLength(); }
  static constexpr long long kProgressLines = 4096;  // the progress is shown at every so many
  // Each on cache lines of its own: the thread fills one while the session reads another.
  struct alignas(64) TBatch {
    std::unique_ptr<char[]> text;  // the lines' texts, each from a multiple of 16
    std::size_t textUsed = 0;
    std::unique_ptr<TReadLine[]> lines;
    std::size_t used = 0;
    long long first = 0;  // the number of the first line
    long long progressLine = 0;    // a line whose number is a multiple of kProgressLines, or 0
    std::int64_t progressBytes = 0;  // of the file, up to the end of that line
  };
  // The next lines in file order (none at the end), valid until the next call.
  const TBatch* Next() {
    std::unique_lock lock(mutex_);
    if (holding_) {
      ++taken_;
      holding_ = false;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return made_ > taken_ || done_; });
    if (made_ == taken_) return nullptr;
    holding_ = true;
    return &batches_[taken_ % kBatches];
  }

 private:
  static constexpr std::size_t kBatches = 32, kBatchLines = 1024, kBatchText = 1 << 17;
  static_assert(kBatchLines <= kProgressLines);  // one progress line at most in a batch
  static_assert(kBatchText > platform::LineReader::kDefaultMaxLength + 16);

  void Read() {
    std::string_view line;
    bool tooLong = false;
    long long number = 0;
    bool more = true;
    while (more) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return made_ - taken_ < kBatches || stop_; });
        if (stop_) return;
      }
      TBatch& b = batches_[made_ % kBatches];  // the session holds none of the free ones
      b.textUsed = 0;
      b.used = 0;
      b.first = number + 1;
      b.progressLine = 0;
      std::array<std::string_view, 7> fields;
      while (b.used < kBatchLines && b.textUsed + reader_.MaxLength() + 16 <= kBatchText) {
        if (!(more = reader_.Next(line, &tooLong))) break;
        TReadLine r = TReadLine::Empty();
        ++number;
        if (number % kProgressLines == 0) b.progressLine = number, b.progressBytes = reader_.BytesRead();
        r.bits = tooLong ? TReadLine::kTooLong : 0;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!tooLong && !line.empty()) {
          // Split and converted where the reader holds it; only the copy goes to the session.
          const std::size_t count = SplitAndHand(line, b.text.get() + b.textUsed, fields);
          const std::span<const std::string_view> list(fields.data(), count);
          if (count == 6) values_.Convert(list, stamp_, locale_);
          r.Keep(b.textUsed, list, count == 6 ? &values_ : nullptr,
                 count == 6 ? symbols_.Of(list[0]) : TReadLine::kNoSymbol);
          b.textUsed += (line.size() + 15) & ~std::size_t{15};
        }
        Hand(b.lines[b.used++], r);
      }
#if defined(__SSE2__)
      _mm_sfence();  // the streamed lines are seen before the batch is
#endif
      {
        std::lock_guard lock(mutex_);
        if (b.used > 0) ++made_;
        done_ = !more;
      }
      changed_.notify_all();
    }
  }

  // Writes the line past this core's cache where it can: the session reads it on the other core,
  // and a store into a line that core holds would first have to take it back.
  static void Hand(TReadLine& to, const TReadLine& from) {
#if defined(__SSE2__)
    const auto* in = reinterpret_cast<const __m128i*>(&from);
    auto* out = reinterpret_cast<__m128i*>(&to);
    for (int i = 0; i < 4; ++i) _mm_stream_si128(out + i, _mm_load_si128(in + i));
#else
    to = from;
#endif
  }
  // The same for the text of a line, at `to` (a multiple of 16 into the batch's text), split on
  // the way as SplitTickList splits it: one pass over the text, sixteen characters at a time.
  template <std::size_t N>
  static std::size_t SplitAndHand(std::string_view text, char* to, std::array<std::string_view, N>& fields) {
#if defined(__SSE2__)
    const char* start = text.data();
    const std::size_t size = text.size();
    const __m128i semicolons = _mm_set1_epi8(';');
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; i += 16) {
      __m128i chunk;
      if (i + 16 <= size) {
        chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      } else {  // the rest, padded with zeros (never a ';')
        alignas(16) char rest[16] = {};
        std::memcpy(rest, text.data() + i, size - i);
        chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(rest));
      }
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), chunk);
      for (auto at = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolons)));
           at && count < N - 1; at &= at - 1) {
        const char* const cut = text.data() + i + std::countr_zero(at);
        fields[count++] = std::string_view(start, static_cast<std::size_t>(cut - start));
        start = cut + 1;
      }
    }
    fields[count++] = std::string_view(start, static_cast<std::size_t>(text.data() + size - start));
    return count;
#else
    std::memcpy(to, text.data(), text.size());
    return SplitTickList(text, fields);
#endif
  }

  platform::LineReader reader_;
  const platform::TLocaleSettings& locale_;
  TTickStamp stamp_;
  TFeedItem::TTickValues values_;
  TSymbolNumbers symbols_;
  std::array<TBatch, kBatches> batches_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t made_ = 0, taken_ = 0;  // batches filled by the thread, given back by the session
  bool holding_ = false;              // the session reads batch taken_
  bool done_ = false, stop_ = false;
  std::thread thread_;
};

}  // namespace

std::string TReplaySummary::Text() const {
  std::string t = "ticks accepted: " + std::to_string(accepted) + "\n";
  t += "ticks ignored: " + std::to_string(ignored) + "\n";
  t += "ticks rejected: " + std::to_string(rejectedCount) + "\n";
  for (const auto& [line, reason] : rejected)
    t += "  line " + std::to_string(line) + ": " + reason + "\n";
  if (rejectedCount > static_cast<long long>(rejected.size()))
    t += "  (" + std::to_string(rejectedCount - static_cast<long long>(rejected.size())) +
         " more not listed)\n";
  t += "bars stored: " + std::to_string(barsStored) + "\n";
  if (barsNotStored > 0)
    t += "bars not stored: " + std::to_string(barsNotStored) +
         " (the database could not be written; see the errors above)\n";
  return t;
}

TReplaySession::TReplaySession(Options options) : options_(std::move(options)) {}

TReplaySession::~TReplaySession() {
  // The store's thread writes into the tables, which are destroyed before the store.
  if (store_) store_->StoreBehind(false);
  if (commitTimerFd_ >= 0) ::close(commitTimerFd_);
}

void TReplaySession::LogFailure(std::string_view sender, std::string_view operation, int step,
                                std::string_view text) {
  std::lock_guard lock(logMutex_);
  if (options_.log)
    *options_.log << sender << "." << operation << " (" << step << "): " << text << "\n";
}

void TReplaySession::Trace(std::string_view line) {
  std::lock_guard lock(logMutex_);
  if (options_.log) *options_.log << line << "\n";
}

void TReplaySession::ShowError(std::string_view section, int number, std::string_view insert) {
  std::lock_guard lock(logMutex_);
  if (options_.log) *options_.log << "error " << section << "/" << number << ": " << insert << "\n";
}

bool TReplaySession::Open(std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (options_.code.empty() || options_.code.find_first_of("/\\") != std::string::npos ||
      options_.code == "." || options_.code == "..")
    return fail("feed code '" + options_.code + "' is not valid");
  std::string dbError;
  db_ = TQuoteDatabase::Open(options_.home, options_.locale, &dbError);
  if (!db_) return fail("cannot open the quote database: " + dbError);
  db_->SetErrorSink([this](std::string_view op, std::string_view extra, int step) {
    LogFailure("TQuoteDatabase", op, step, extra);
  });
  // The loop runs on the ticks' times; commits follow real time, so a killed replay loses at most
  // its last real second.
  store_ = std::make_unique<TDatabaseBarStore>(*db_, [this] { return now_; }, nullptr,
                                               &commitClock());
  if (options_.storeBehind) store_->StoreBehind(true);
  if (!platform::IniFile(registry_.FeedsFolder() + "/" + options_.code + "/GUI.ini").exists())
    return fail("feed " + options_.code + " has no settings (feeds/" + options_.code + "/GUI.ini)");
  if (options_.mt4) {
    std::string folder = options_.mt4Folder;
    if (folder.empty())
      folder = platform::IniFile(options_.home + "/init/global.ini")
                   .readString("FrmClient_MT4", "HSTPATH", "");
    if (folder.empty()) return fail("no MT4 history folder (HSTPATH of FrmClient_MT4)");
    mt4_.SetHistoryFolder(folder);
    targets_.MT4 = &mt4_;
  }
  if (options_.orv) {
    orv_ = std::make_unique<TOrvTarget>(*this, options_.locale);
    orv_->SetLibraryPath(!options_.orvLibrary.empty()
                             ? options_.orvLibrary
                             : platform::IniFile(options_.home + "/init/global.ini")
                                   .readString("Orv", "DLL", ""));
    std::string orvError;
    if (!orv_->Switch(&orvError)) return fail(orvError);
    if (!orv_->On()) return fail("the bridge did not connect to the trading platform");
    targets_.OrvDLL = orv_.get();
  }
  now_ = platform::LocalNow();
  return true;
}

void TReplaySession::MoveClockTo(TDateTime t) {
  if (--commitPoll_ <= 0) {
    commitPoll_ = kCommitPollCalls;
    store_->CommitIfDue();
  }
  if (!(t > now_)) return;
  const double seconds = (t - now_) * platform::kSecondsPerDay;
  const long long whole = static_cast<long long>(std::floor(seconds));
  constexpr long long kWalkLimit = 86400;  // a day at most, whatever the timers still want
  for (long long i = 0; i < whole;) {
    if (i >= kWalkLimit || registry_.TimersSettled()) {
      // Nothing is due before the tick: the rest of the gap in one step.
      clock_.advance(std::chrono::seconds(whole - i));
      now_ += static_cast<double>(whole - i) / platform::kSecondsPerDay;
      loop_.pump(0ms);
      break;
    }
    // The seconds in which no timer is due pass without a pump: nothing could run in them, so
    // what fires, and when, is the same as with a pump at each of them.
    const long long limit = std::min(whole, kWalkLimit) - i;
    long long steps = limit;
    if (const auto quiet = loop_.quietUntil(); quiet != platform::TimePoint::max())
      steps = std::clamp<long long>((quiet - clock_.now() + 1s - 1ns) / 1s, 1, limit);
    clock_.advance(std::chrono::seconds(steps));
    i += steps;
    // now_ still adds its seconds one by one, to the same value (and rounding) as ever.
    while (steps-- > 0) now_ += 1.0 / platform::kSecondsPerDay;
    loop_.pump(0ms);
  }
  clock_.advance(std::chrono::milliseconds(
      static_cast<long long>(std::llround((seconds - std::floor(seconds)) * 1000))));
  now_ = t;
  loop_.pump(0ms);
}

TFeedItem& TReplaySession::SetUpFeed(const std::string& code) {
  if (TFeedItem* existing = registry_.FeedItem(code)) return *existing;
  store_->Drain();  // the tables are set up with nothing written meanwhile
  if (registry_.Tables().empty()) registry_.SetTables(db_->TableNames());
  const bool eod = platform::IniFile(registry_.FeedsFolder() + "/feeds.ini")
                       .readString("EODFEEDS", code)
                       .has_value();
  TFeedItem& feed = registry_.CreateFeedItem(code, eod);
  feed.SetupSymbols();
  // The replay is the source: connected and delivering from the start.
  feed.Connected = feed.Advising = true;
  timers_.SetEnabled(feed.TimerIndex, true);
  registry_.RebuildQuoteGrid();
  ++feedsSetUp_;
  if (options_.mt4)
    for (const auto& t : registry_.Tables()) t->Output.SendToMT4 = true;
  if (options_.orv)
    for (const auto& t : registry_.Tables()) t->Output.SendToOrvDLL = true;
  return feed;
}

TFeedItem& TReplaySession::SetUpFeedOf(std::string_view code) {
  if (!feed_) feed_ = &SetUpFeed(options_.code);
  return code.empty() || code == options_.code ? *feed_ : SetUpFeed(std::string(code));
}

void TReplaySession::ReplayLine(std::string_view line, long long lineNumber,
                                std::string_view code) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return;
  const std::size_t count = SplitTickList(line, fields_);
  ReplayTick(std::span<const std::string_view>(fields_.data(), count), nullptr, lineNumber, code);
}

void TReplaySession::ReplayTick(std::span<const std::string_view> fields,
                                const TFeedItem::TTickValues* values, long long lineNumber,
                                std::string_view code) {
  std::optional<TDateTime> stamp;
  if (fields.size() == 6) {
    const TDateTime t =
        values ? values->when.stamp : stamp_.Convert(fields[4], fields[5], options_.locale).stamp;
    if (IsSaneDateTime(t)) stamp = t;  // the tick path refuses the others
  }
  if (stamp && held_) {
    const bool jumped = *stamp >= held_->stamp - held_->maxAhead / platform::kSecondsPerDay;
    ReleaseHeld(jumped);
  }
  if (stamp && feed_) {
    TFeedItem& feed = FeedOf(code);
    if (*stamp > feed.LatestAccepted(now_)) {
      // The six texts again as their line (they partition it), kept beyond the reader's buffers.
      std::string line(fields[0]);
      for (std::string_view f : fields.subspan(1)) (line += ';') += f;
      held_ = THeldTick{std::move(line), std::string(code), lineNumber, *stamp, feed.MaxAheadSeconds};
      return;
    }
  }
  Apply(fields, values, lineNumber, code, stamp ? &*stamp : nullptr);
}

void TReplaySession::ReleaseHeld(bool clockJumped) {
  THeldTick held = std::move(*held_);
  held_.reset();
  std::array<std::string_view, 7> fields;  // not fields_, which may hold the tick that came next
  const std::size_t count = SplitTickList(held.line, fields);
  Apply(std::span<const std::string_view>(fields.data(), count), nullptr, held.lineNumber,
        held.code, clockJumped ? &held.stamp : nullptr);
}

void TReplaySession::Apply(std::span<const std::string_view> fields,
                           const TFeedItem::TTickValues* values, long long lineNumber,
                           std::string_view code, const TDateTime* stamp) {
  // The clock follows the tick's own date and time.
  if (stamp) {
    if (!feed_) now_ = *stamp;  // the first tick sets the clock; tables and bars start from it
    AdvanceTo(*stamp);
  }
  TFeedItem& feed = FeedOf(code);
  const auto result = values ? feed.ReceiveQuote(fields, *values) : feed.ReceiveQuote(fields);
  switch (result) {
    case TFeedItem::TickResult::kAccepted:
      ++summary_.accepted;
      break;
    case TFeedItem::TickResult::kIgnored:
      ++summary_.ignored;
      break;
    case TFeedItem::TickResult::kRejected:
      Reject(lineNumber, feed.LastError());
      break;
  }
}

void TReplaySession::Reject(long long lineNumber, std::string reason) {
  ++summary_.rejectedCount;
  if (summary_.rejected.size() < TReplaySummary::kListedRejections)
    summary_.rejected.emplace_back(lineNumber, std::move(reason));
}

bool TReplaySession::ReplayFile(const std::string& path, std::string* error,
                                platform::ProgressLine* progress) {
  std::error_code kindError;
  if (std::filesystem::is_directory(path, kindError)) {
    if (error) *error = path + " is a folder, not a file of tick lists";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::error_code sizeError;
  const auto size = std::filesystem::file_size(path, sizeError);
  const std::int64_t total = sizeError ? 0 : static_cast<std::int64_t>(size);
  TLinePipeline lines(in, options_.locale);
  std::array<std::string_view, 7> fields;
  TFeedItem::TTickValues values;
  // The positions of the symbols in the session's feed by their numbers, each looked up at its
  // first tick; a feed set up since (the symbol maps built again) has them looked up anew.
  constexpr int kNotLookedUp = TFeedItem::TTickValues::kLookUp;
  std::vector<int> positions;
  int feedsSetUp = feedsSetUp_;
  for (auto* batch = lines.Next(); batch; batch = lines.Next()) {
    const TReadLine* const read = batch->lines.get();
    const char* const text = batch->text.get();
    const std::size_t used = batch->used;
    for (std::size_t i = 0; i < used; ++i) {
      const TReadLine& r = read[i];
      const long long number = batch->first + static_cast<long long>(i);
      if (progress && number == batch->progressLine) progress->Show(batch->progressBytes, total);
      if (r.bits & TReadLine::kTooLong) {
        Reject(number, "longer than " + std::to_string(lines.MaxLength()) + " characters");
      } else if (r.Count() > 0) {
        // A usual tick of a known symbol that the clock accepts goes the short way: what
        // ReplayTick, Apply and ReceiveQuote do with it once its texts passed their checks.
        const int known = feed_ && r.symbol < positions.size() && feedsSetUp == feedsSetUp_
                              ? positions[r.symbol]
                              : kNotLookedUp;
        if ((r.tick & TReadLine::kUsual) && known >= 0 && !held_ &&
            known < static_cast<int>(feed_->Symbols.size()) && r.stamp <= feed_->LatestAccepted(now_)) {
          AdvanceTo(r.stamp);
          tick_.SymbolIndex = known;
          tick_.Symbol = std::string_view(text + r.start, r.ends[0]);
          tick_.Kind = r.Kind();
          tick_.Date = r.date;
          tick_.Time = r.time;
          tick_.Price = r.price;
          tick_.Volume = r.volume;
          tick_.MinuteKey = r.minuteKey;
          feed_->AcceptQuote(tick_, r.tick & TReadLine::kDecimals);
          ++summary_.accepted;
          continue;
        }
        const auto list = r.Fields(text, fields);
        if (r.Count() == 6) {
          int position = kNotLookedUp;
          if (feed_ && r.symbol != TReadLine::kNoSymbol) {
            if (feedsSetUp != feedsSetUp_) positions.clear(), feedsSetUp = feedsSetUp_;
            if (r.symbol >= positions.size()) positions.resize(r.symbol + 1, kNotLookedUp);
            int& p = positions[r.symbol];
            if (p == kNotLookedUp) p = feed_->SymbolPosition(list[0]);
            position = p;
          }
          r.Values(position, values);
        }
        ReplayTick(list, r.Count() == 6 ? &values : nullptr, number);
      }
    }
  }
  return true;
}

void TReplaySession::Prepare() {
  if (!feed_) feed_ = &SetUpFeed(options_.code);
}

void TReplaySession::ArmCommitTimer() {
  itimerspec when{};  // all zero: disarmed
  if (const auto due = store_->CommitDue()) {
    const auto ns = due->time_since_epoch().count();  // the steady clock is CLOCK_MONOTONIC
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  ::timerfd_settime(commitTimerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void TReplaySession::ReplayStream(int fd, std::function<void()> done) {
  store_->StoreBehind(false);  // its commit timer follows the batch in this thread
  // While the stream pauses, a real-time timer still commits the bars stored before the pause (a
  // commit clock of a test that moves only when told needs none).
  if (commitClock().advancesByItself())
    commitTimerFd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (commitTimerFd_ >= 0)
    commitWatch_ = loop_.watchFd(commitTimerFd_, platform::EventLoop::kReadable, [this](unsigned) {
      std::uint64_t expirations;
      [[maybe_unused]] auto n = ::read(commitTimerFd_, &expirations, sizeof expirations);
      store_->CommitIfDue();
      ArmCommitTimer();
    });
  streamWatch_ = loop_.watchFd(fd, platform::EventLoop::kReadable, [this, fd, done](unsigned) {
    // A tick moves the clock by pumping the loop: the next lines wait for this read to finish.
    if (streamBusy_) return;
    streamBusy_ = true;
    struct Done {
      bool& busy;
      ~Done() { busy = false; }
    } release{streamBusy_};
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) {
      pending_.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        ++streamLine_;
        if (skippingLongLine_)
          skippingLongLine_ = false;
        else
          ReplayLine(std::string_view(pending_).substr(start, end - start), streamLine_);
      }
      pending_.erase(0, start);
      if (commitWatch_) ArmCommitTimer();
      // Memory stays flat: a line longer than a file line may be is refused and its rest skipped.
      constexpr std::size_t kMax = platform::LineReader::kDefaultMaxLength;
      if (pending_.size() > kMax) {
        if (!skippingLongLine_)
          Reject(streamLine_ + 1, "longer than " + std::to_string(kMax) + " characters");
        skippingLongLine_ = true;
        pending_.clear();
      }
      return;
    }
    if (!pending_.empty() && !skippingLongLine_) ReplayLine(pending_, ++streamLine_);
    pending_.clear();
    loop_.unwatchFd(streamWatch_);
    if (commitWatch_) loop_.unwatchFd(std::exchange(commitWatch_, 0));
    done();
  });
}

void TReplaySession::Finish() {
  if (finished_) return;
  finished_ = true;
  if (held_) ReleaseHeld(true);  // the last tick after a gap: nothing came to say it strayed
  if (store_) store_->StoreBehind(false);
  if (feed_) registry_.StoreCurrentBars();
  if (store_) store_->Flush();
  summary_.barsStored = store_ ? store_->StoredBars() : 0;
  summary_.barsNotStored = store_ ? store_->UnstoredBars(registry_.Tables()) : 0;
}

int RunReplayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  TReplaySession::Options options;
  std::string home, file;
  const char* usage =
      "usage: qavix replay --feed CODE [--home DIR] [--mt4 [DIR]] [--orv [LIB]] [--serve] [--trace]\n"
      "       FILE|-\n";
  bool serve = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--feed") {
      if (!value(options.code)) return err << usage, 2;
    } else if (a.starts_with("--feed=")) {
      options.code = a.substr(7);
    } else if (a == "--home") {
      if (!value(home)) return err << usage, 2;
    } else if (a.starts_with("--home=")) {
      home = a.substr(7);
    } else if (a == "--mt4") {
      options.mt4 = true;
      if (i + 1 < args.size() && i + 2 < args.size() && !args[i + 1].starts_with("--"))
        options.mt4Folder = args[++i];
    } else if (a == "--orv") {
      options.orv = true;
      if (i + 1 < args.size() && i + 2 < args.size() && !args[i + 1].starts_with("--"))
        options.orvLibrary = args[++i];
    } else if (a == "--trace") {
      options.trace = true;
    } else if (a == "--serve") {
      serve = true;
    } else if (!a.starts_with("--") && file.empty()) {
      file = a;
    } else {
      err << "qavix replay: unknown argument " << a << "\n" << usage;
      return 2;
    }
  }
  if (options.code.empty() || file.empty()) return err << usage, 2;
  options.home = ResolveHome(home, [](const char* n) { return std::getenv(n); });
  if (options.home.empty()) {
    err << "qavix replay: no home folder: give --home DIR or set QAVIX_HOME\n";
    return 2;
  }
  options.log = &err;
  options.storeBehind = !serve && !options.trace;
  TReplaySession session(options);
  std::string error;
  if (!session.Open(&error)) {
    err << "qavix replay: " << error << "\n";
    return 1;
  }
  std::unique_ptr<TQVXComServer> server;
  std::unique_ptr<TAmiBrokerClient> amibroker;  // the AmiBroker plug-in and other programs' texts
  if (serve) {
    session.Prepare();
    server = std::make_unique<TQVXComServer>(session.Registry(), session.Database());
    if (!server->Serve(nullptr, &error)) {
      err << "qavix replay: the automation server cannot start: " << error << "\n";
      return 1;
    }
    session.SetTargets(server->WithTargets(session.Targets()));
    amibroker = std::make_unique<TAmiBrokerClient>(session, session.Registry(), session.Database());
    TOutputTargets targets = session.Targets();
    targets.AmiBroker = &amibroker->Link;
    session.SetTargets(targets);
    amibroker->InterAppReceiver1.Loaded();
  }
  // Standard input, a named pipe or a device is read as a stream: its lines are replayed as they
  // come, and bars stored before a pause are committed during it. Files are read in blocks.
  // Standard input redirected from a file is read as that file: epoll cannot watch a file.
  struct stat st{};
  if (file == "-" && ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) file = "/dev/stdin";
  if (file == "-" || (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
    const int fd = file == "-" ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      err << "qavix replay: cannot read " << file << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    session.ReplayStream(fd, [&session] { session.Loop().quit(); });
    session.Loop().run();
    if (fd != STDIN_FILENO) ::close(fd);
  } else {
    platform::ProgressLine progress(err, "qavix replay:", &err == &std::cerr && ::isatty(2));
    if (!session.ReplayFile(file, &error, &progress)) {
      err << "qavix replay: " << error << "\n";
      return 1;
    }
  }
  amibroker.reset();
  server.reset();
  session.Finish();
  out << session.Summary().Text();
  return session.Summary().Ok() ? 0 : 1;
}

}  // namespace qavix
