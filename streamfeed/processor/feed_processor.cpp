// The feed processor (see feed_processor.h).
#include "streamfeed/processor/feed_processor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/com/marshal.h"
#include "streamfeed/messages/date_time.h"
#include "streamfeed/objects/quote_objects.h"
#include "streamfeed/processor/client_sink_proxy.h"

namespace pavondo {

using namespace platform::com;

namespace {

// Lines never hold a secret; shown only when asked for.
void Log(std::string_view line) {
  // The environment variable is looked up once, at the first line logged; setting it later in the
  // run changes nothing.
  static const bool enabled = std::getenv("PAVONDO_LOG") != nullptr;
  // A string_view need not end in a zero byte, so the length goes along as the precision of %.*s.
  if (enabled) std::fprintf(stderr, "pavondo: %.*s\n", static_cast<int>(line.size()), line.data());
}

int CurrentYear() {
  return LocalDateTime(std::time(nullptr)).yearSince1900 + 1900;
}

// Writes `form` as the whole content of `stream`; false unless every byte was written.
bool WriteStream(IStream* stream, const std::string& form) {
  // SetSize comes first because a pooled stream may still hold a longer form, whose tail would
  // otherwise follow the new one. The Seek is needed because the position is wherever the last
  // user left it. The final comparison catches a Write that succeeds but stores fewer bytes.
  std::uint32_t written = 0;
  return succeeded(stream->SetSize(form.size())) &&
         succeeded(stream->Seek(0, SeekOrigin::kBegin, nullptr)) &&
         succeeded(stream->Write(form.data(), static_cast<std::uint32_t>(form.size()), &written)) &&
         written == form.size();
}

}  // namespace

// Gives a stream nobody else uses. A pooled stream counts as free when the pool's own reference is
// the only one; the copy returned here adds a second, so the stream stays taken until the last
// receiver lets go of it.
ComPtr<IStream> FeedProcessor::StreamPool::take() {
  // At most two streams are looked at, so the cost stays the same however many are pooled and
  // busy.
  for (int tries = 0; tries < 2 && !streams_.empty(); ++tries) {
    const ComPtr<IStream>& s = streams_[next_];
    // The start moves on even past a busy stream: with three streams it goes 0, 1, 2, 0, so the
    // one handed out longest ago tends to be tried first.
    next_ = (next_ + 1) % streams_.size();
    if (onlyReference(s.get())) return s;
  }
  // With kMaxPooled streams already kept, the fresh one is not entered and goes away with its last
  // user. Null when no stream could be made.
  ComPtr<IStream> fresh = createMemoryStream();
  if (fresh && streams_.size() < kMaxPooled) streams_.push_back(fresh);
  return fresh;
}

FeedProcessor::FeedProcessor(StreamLink::Options options, ProcessorSettings settings)
    : currentYear_(CurrentYear()), link_(std::make_unique<StreamLink>(static_cast<LinkOwner&>(*this), options)) {
  store_.setMaxSymbols(settings.maxSymbols);
}

std::uint64_t FeedProcessor::DroppedNewSymbols() const {
  std::lock_guard lock(mutex_);
  return store_.droppedNewSymbols();
}

// The link stops first: its threads call into this object, and the loop below walks clients_
// without the lock.
FeedProcessor::~FeedProcessor() {
  Shutdown();
  // An entry still has a sinkStream only if nothing was ever delivered to that client;
  // SinkOfLocked clears it when it takes the proxy out.
  for (auto& [cookie, entry] : clients_)
    if (entry.sinkStream) releaseMarshalData(entry.sinkStream.get());
}

void FeedProcessor::Shutdown() { link_->stop(); }

// ---- clients --------------------------------------------------------------------------------

HRESULT FeedProcessor::Register(std::uint32_t* cookie, IStream* sink) {
  // Only stores the marshalled sink. The proxy is taken out later, by SinkOfLocked at the first
  // call meant for this client. Exceptions are turned into result codes so that none crosses the
  // interface.
  if (!sink) return E_INVALIDARG;
  if (!cookie) return E_POINTER;
  try {
    std::lock_guard lock(mutex_);
    ClientEntry entry;
    entry.sinkStream = ComPtr<IStream>(sink);
    // The counter moves only after the entry is in the table: if emplace throws, neither the
    // counter nor the caller's cookie has changed.
    clients_.emplace(cookieCounter_ + 1, std::move(entry));
    *cookie = ++cookieCounter_;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT FeedProcessor::Unregister(std::uint32_t cookie) {
  // Declared outside the locked block so that the proxy, the channel and the stream of the entry
  // are released after mutex_ is free.
  ClientEntry gone;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(cookie);
    if (it == clients_.end()) return E_INVALIDARG;
    RemoveSubscriptionsLocked(cookie, it->second);
    // rawClients_ must equal the number of entries whose filter is pvdRaw; processMessage skips
    // the raw pass when it is 0. A cached recipient list may still name the removed cookie, which
    // does no harm because SinkOfLocked gives null for it.
    if (it->second.filter == pvdRaw) --rawClients_;
    gone = std::move(it->second);
    clients_.erase(it);
  }
  // Marshal data never taken out still holds the control's sink: released with it.
  if (gone.sinkStream) releaseMarshalData(gone.sinkStream.get());
  return S_OK;
}

HRESULT FeedProcessor::CanRelease() {
  std::lock_guard lock(mutex_);
  // ReleaseFeedProcessor asks this after unregistering, to learn whether the last client has gone.
  return clients_.empty() ? S_OK : E_ACCESSDENIED;
}

HRESULT FeedProcessor::GetFilter(std::uint32_t cookie, std::int32_t* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(mutex_);
  auto it = clients_.find(cookie);
  if (it == clients_.end()) return E_INVALIDARG;
  *out = it->second.filter;
  return S_OK;
}

HRESULT FeedProcessor::SetFilter(std::uint32_t cookie, std::int32_t filter) {
  // Taken before mutex_, in the same order as in SetList; the opposite order in one place could
  // deadlock the two.
  std::lock_guard apply(applyMutex_);
  std::optional<std::string> list;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(cookie);
    if (filter < pvdFiltered || filter > pvdRaw || it == clients_.end()) return E_INVALIDARG;
    // Filtered to raw gives 1 - 0 = +1, raw to unfiltered 0 - 1 = -1, raw to raw 0. The old filter
    // is read here, so this must come before the assignment.
    rawClients_ += (filter == pvdRaw) - (it->second.filter == pvdRaw);
    it->second.filter = filter;
    if (lastSubscription_) list = lastSubscription_->text;
  }
  // In the two listener modes the link is given the current list again although its text has not
  // changed; `list` is empty when no list exists. The call is made after mutex_ is released.
  std::int32_t mode = link_->connectionMode();
  if (mode == pvdUDPListener || mode == pvdTCPListener) link_->applySubscription(list);
  return S_OK;
}

// ---- symbols and exchanges ------------------------------------------------------------------

HRESULT FeedProcessor::GetSymbols(std::uint32_t cookie, ComString* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(mutex_);
  auto it = clients_.find(cookie);
  if (it == clients_.end()) return E_FAIL;
  *out = ComString(it->second.subscriptions.symbolsText);
  return S_OK;
}

HRESULT FeedProcessor::GetExchanges(std::uint32_t cookie, ComString* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(mutex_);
  auto it = clients_.find(cookie);
  if (it == clients_.end()) return E_FAIL;
  *out = ComString(it->second.subscriptions.exchangesText);
  return S_OK;
}

HRESULT FeedProcessor::SetSymbols(std::uint32_t cookie, const ComString& text) {
  return SetList(cookie, text, false);
}

HRESULT FeedProcessor::SetExchanges(std::uint32_t cookie, const ComString& text) {
  return SetList(cookie, text, true);
}

// Replaces one of a client's two lists. The client leaves the shared tables, its text is parsed,
// it enters them again, and the link hears of it only if the combined list of all clients came out
// different.
HRESULT FeedProcessor::SetList(std::uint32_t cookie, const ComString& text, bool exchanges) {
  // The link is told outside the table lock (it may report back into this object), but under
  // applyMutex_, so that lists reach it in the order they were made.
  std::lock_guard apply(applyMutex_);
  bool changed = false;
  std::optional<std::string> list;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(cookie);
    if (it == clients_.end()) return E_FAIL;
    ClientEntry& entry = it->second;
    // Must run before the new text is parsed: it finds the table entries through the old lists,
    // and afterwards dropped symbols could no longer be traced to this cookie. Symbols, patterns
    // and exchanges all leave, also when only one list changes, and are entered again below.
    RemoveSubscriptionsLocked(cookie, entry);
    bool valid = exchanges ? entry.subscriptions.SetExchanges(text.str())
                           : entry.subscriptions.SetSymbols(text.str());
    // Recipient lists are worked out from these tables, so the cached ones no longer hold once the
    // client was removed, whether or not the new text is valid.
    recipientCache_.clear();
    if (!valid) return E_INVALIDARG;
    EnterSubscriptionsLocked(cookie, entry);
    changed = RebuildListLocked();
    if (lastSubscription_) list = lastSubscription_->text;
  }
  if (changed) {
    // A change of exchanges resets the link before the new list is applied; a change of symbols
    // just applies the list.
    if (exchanges) link_->resetLink();
    link_->applySubscription(list);
  }
  return S_OK;
}

void FeedProcessor::RemoveSubscriptionsLocked(std::uint32_t cookie, ClientEntry& entry) {
  const ClientSubscriptions& s = entry.subscriptions;
  // The symbol keeps its store entry, with its quote and book, even when no client is left;
  // RebuildListLocked passes over such entries.
  for (const auto& [symbol, flags] : s.plainSymbols)
    if (SymbolEntry* e = store_.find(symbol)) e->clients.erase(cookie);
  // Patterns and exchanges are different from symbols: RebuildListLocked requests every key it
  // finds in these tables, so a key has to go with its last cookie. The comma expression erases
  // the cookie first and then tests for an empty set.
  for (const auto& pattern : s.wildcardPatterns) {
    auto it = wildcards_.find(pattern);
    if (it != wildcards_.end() && (it->second.erase(cookie), it->second.empty()))
      wildcards_.erase(it);
  }
  for (char code : s.exchangeCodes) {
    auto it = exchanges_.find(code);
    if (it != exchanges_.end() && (it->second.erase(cookie), it->second.empty()))
      exchanges_.erase(it);
  }
}

void FeedProcessor::EnterSubscriptionsLocked(std::uint32_t cookie, const ClientEntry& entry) {
  const ClientSubscriptions& s = entry.subscriptions;
  // The entry is created before any data for the symbol has come, so an entry may exist without a
  // quote, a book or a volume table.
  for (const auto& [symbol, flags] : s.plainSymbols)
    store_.findOrCreate(symbol).clients[cookie] = flags;
  for (const auto& pattern : s.wildcardPatterns) wildcards_[pattern].insert(cookie);
  for (char code : s.exchangeCodes) exchanges_[code].insert(cookie);
}

// Combines the wishes of all clients into one list for the link. True when it differs from the
// last one, which it then replaces.
bool FeedProcessor::RebuildListLocked() {
  // Sorted containers make the result independent of the order in which clients subscribed, so
  // equal wishes compare equal and cause no new request.
  std::set<char> codes;
  for (const auto& [code, cookies] : exchanges_) codes.insert(code);
  std::set<std::string, std::less<>> patterns;
  for (const auto& [pattern, cookies] : wildcards_) patterns.insert(pattern);
  std::map<std::string, std::uint32_t, std::less<>> symbols;
  for (const auto& [symbol, entry] : store_.entries()) {
    if (entry.clients.empty()) continue;
    std::uint32_t flags = 0;
    // A symbol is requested once with the flags of all its clients together: flags 1 and 2 give 3.
    for (const auto& [cookie, f] : entry.clients) flags |= f;
    symbols.emplace(symbol, flags);
  }
  auto list = BuildSubscriptionList(codes, patterns, symbols);
  if (list == lastSubscription_) return false;
  lastSubscription_ = std::move(list);
  return true;
}

std::optional<std::string> FeedProcessor::SubscriptionText() const {
  std::lock_guard lock(mutex_);
  if (!lastSubscription_) return std::nullopt;
  return lastSubscription_->text;
}

// ---- settings -------------------------------------------------------------------------------

HRESULT FeedProcessor::GetConnectionMode(std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = link_->connectionMode();
  return S_OK;
}
// The settings from here to SetPort take no cookie: they belong to the one link and so apply to
// every client of the process.
HRESULT FeedProcessor::SetConnectionMode(std::int32_t mode) {
  link_->setConnectionMode(mode);
  return S_OK;
}
HRESULT FeedProcessor::GetUsername(ComString* out) {
  if (!out) return E_POINTER;
  *out = ComString(link_->username());
  return S_OK;
}
HRESULT FeedProcessor::SetUsername(const ComString& text) {
  link_->setUsername(text.str());
  return S_OK;
}
HRESULT FeedProcessor::GetPassword(ComString* out) {
  if (!out) return E_POINTER;
  *out = ComString(link_->password());
  return S_OK;
}
HRESULT FeedProcessor::SetPassword(const ComString& text) {
  link_->setPassword(text.str());
  return S_OK;
}
HRESULT FeedProcessor::GetServer(ComString* out) {
  if (!out) return E_POINTER;
  *out = ComString(link_->server());
  return S_OK;
}
HRESULT FeedProcessor::SetServer(const ComString& text) {
  link_->setServer(text.str());
  return S_OK;
}
HRESULT FeedProcessor::GetPort(std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = link_->port();
  return S_OK;
}
HRESULT FeedProcessor::SetPort(std::int32_t port) {
  // The link decides which ports are acceptable.
  return link_->setPort(port) ? S_OK : E_INVALIDARG;
}

// ---- snapshots ------------------------------------------------------------------------------

HRESULT FeedProcessor::GetQuote(const ComString& symbol, IStream* stream) {
  return Snapshot(symbol, stream, 0);
}
HRESULT FeedProcessor::GetBookQuote(const ComString& symbol, IStream* stream) {
  return Snapshot(symbol, stream, 1);
}
HRESULT FeedProcessor::GetCumulativeVolume(const ComString& symbol, IStream* stream) {
  return Snapshot(symbol, stream, 2);
}

// Builds the binary form under the lock and writes it to the caller's stream after unlocking, so a
// slow stream does not hold up the feed. `which` is 0 for the quote, 1 for the book, 2 for the
// volume table.
HRESULT FeedProcessor::Snapshot(const ComString& symbol, IStream* stream, int which) {
  if (!stream) return E_POINTER;
  std::string form;
  {
    std::lock_guard lock(mutex_);
    const SymbolEntry* e = store_.find(symbol.str());
    bool written = false;
    // An unknown symbol and a known one without the wanted data both end in E_INVALIDARG; E_FAIL
    // means the data was there but could not be written.
    if (which == 0 && e && e->quote) written = WriteQuote(*e->quote, form);
    else if (which == 1 && e && e->book) written = WriteBook(*e->book, form);
    else if (which == 2 && e && e->volumeTable) written = WriteVolumeTable(*e->volumeTable, form);
    else return E_INVALIDARG;
    if (!written) return E_FAIL;
  }
  return WriteStream(stream, form) ? S_OK : E_FAIL;
}

// ---- delivery -------------------------------------------------------------------------------

ComPtr<IClientSink> FeedProcessor::SinkOfLocked(std::uint32_t cookie, bool forRaw) {
  auto it = clients_.find(cookie);
  // Null also when the client's filter no longer suits the caller: a client that turned raw after
  // the recipients were chosen gets no quote from Deliver.
  if (it == clients_.end() || (it->second.filter == pvdRaw) != forRaw) return nullptr;
  ClientEntry& e = it->second;
  if (!e.sink && e.sinkStream) {
    // Marshal data can be taken out once only, so the stream is dropped right after, whatever the
    // outcome. The channel is kept beside the proxy for processingRoom().
    e.sink = UnmarshalClientSink(e.sinkStream.get(), &e.channel);
    e.sinkStream = nullptr;
  }
  return e.sink;
}

template <class Fn>
void FeedProcessor::ForEachClient(bool raw, bool others, Fn call) {
  // The sinks are collected under the lock and called without it. A call may wait for room until
  // the control's thread runs its queue, and that thread may itself be waiting for mutex_ in one
  // of the methods above.
  std::vector<ComPtr<IClientSink>> sinks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [cookie, entry] : clients_) {
      bool isRaw = entry.filter == pvdRaw;
      // (true, false) picks the raw clients, (false, true) the filtered and unfiltered ones,
      // (true, true) everyone.
      if (!(isRaw ? raw : others)) continue;
      if (auto sink = SinkOfLocked(cookie, isRaw)) sinks.push_back(std::move(sink));
    }
  }
  for (const auto& sink : sinks) call(*sink);
}

// Clients that want this symbol's quote: by its name, its exchange or a wildcard pattern, plus the
// unfiltered ones. The first three are cached per symbol until SetList clears the cache.
void FeedProcessor::QuoteRecipientsLocked(const SymbolEntry& entry, Recipients& out) {
  auto cached = recipientCache_.find(entry.symbol);
  if (cached != recipientCache_.end()) {
    out = cached->second;
  } else {
    std::set<std::uint32_t> found;
    for (const auto& [cookie, flags] : entry.clients) found.insert(cookie);
    // 0 stands for no known exchange and matches no subscription.
    char exchange = entry.quote ? entry.quote->exchange : 0;
    if (auto it = exchanges_.find(exchange); exchange && it != exchanges_.end())
      found.insert(it->second.begin(), it->second.end());
    auto addPattern = [&](const std::string& pattern) {
      if (auto it = wildcards_.find(pattern); it != wildcards_.end())
        found.insert(it->second.begin(), it->second.end());
    };
    // A future with root AB looks up AB^F. A future option looks up AB^O, AB^OA and, with month H
    // and a year value of 2030, AB^H2030^OM. Other types have no patterns.
    SymbolClass cls = ClassifySymbol(entry.symbol, currentYear_);
    if (cls.type == pvdFuture) {
      addPattern(cls.root + "^F");
    } else if (cls.type == pvdFutureOption) {
      addPattern(cls.root + "^O");
      addPattern(cls.root + "^OA");
      addPattern(cls.root + "^" + cls.month + std::to_string(cls.year) + "^OM");
    }
    // The set has already sorted the cookies and merged a client that matched in several ways.
    out.assign(found.begin(), found.end());
    recipientCache_.emplace(std::string(entry.symbol), out);
  }
  // Added after caching, so that SetFilter need not clear the cache when a client becomes
  // unfiltered or stops being so.
  AddUnfilteredLocked(out);
}

// Only clients that named the symbol itself with the book flag count here; exchanges and patterns
// bring quotes, not books.
void FeedProcessor::BookRecipientsLocked(const SymbolEntry& entry, Recipients& out) {
  out.clear();
  for (const auto& [cookie, flags] : entry.clients)
    if (flags & kFlagBook) out.push_back(cookie);
  AddUnfilteredLocked(out);
}

// Appends the unfiltered clients and removes duplicates, so that nobody gets the same quote twice:
// {2, 5} with unfiltered 2 and 7 becomes {2, 5, 2, 7}, then {2, 5, 7}.
void FeedProcessor::AddUnfilteredLocked(Recipients& out) {
  std::size_t before = out.size();
  for (const auto& [cookie, entry] : clients_)
    if (entry.filter == pvdUnfiltered) out.push_back(cookie);
  if (out.size() == before) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void FeedProcessor::Deliver(const Recipients& recipients, Kind kind) {
  // The lock is taken anew for each recipient and is free during the sink call, which may wait for
  // room. form_ and the recipient list are read without it, so processMessage must not run on two
  // threads at once.
  for (std::uint32_t cookie : recipients) {
    ComPtr<IClientSink> sink;
    {
      std::lock_guard lock(mutex_);
      sink = SinkOfLocked(cookie, false);
    }
    if (!sink) continue;
    // One stream per recipient: the calls run one-way on other threads, each reading its own.
    ComPtr<IStream> stream = streams_.take();
    if (!stream || !WriteStream(stream.get(), form_)) return;
    if (kind == Kind::kQuote) sink->NewQuote(stream.get());
    else sink->NewBookQuote(stream.get());
  }
}

// Takes one message from the link through to the clients: raw clients get the text first, even if
// the decoder cannot use it; then it is parsed, applied to the store under the lock, and the
// resulting change is sent to those who want it after unlocking.
void FeedProcessor::processMessage(std::string_view message) {
  bool rawSent = false;
  if (rawClients_ > 0) ForEachClient(true, false, [&](IClientSink& sink) {
    static thread_local ComString text;
    // Converted at the first raw sink and shared by the others.
    if (!rawSent) text = ComString(Latin1ToUtf8(message));
    rawSent = true;
    sink.NewMessage(text);
  });
  // The local time changes once a second: converted once for all the messages of that second.
  static thread_local std::time_t second = -1;
  static thread_local DateTime local;
  // The assignment inside the call remembers the second just converted; the starting value -1
  // makes the first message convert.
  if (const std::time_t now = std::time(nullptr); now != second) local = LocalDateTime(second = now);
  MessageKind kind = decoder_.parse(message, local);
  if (kind == MessageKind::None || kind == MessageKind::Other) return;
  Kind deliver = Kind::kQuote;
  double stamp = 0;
  {
    std::lock_guard lock(mutex_);
    // The store's count of refused symbols is compared before and after: if it grew, this message
    // met the symbol limit, and nothing is delivered for it. DroppedSymbolsLine decides whether
    // this drop is worth a log line.
    const std::uint64_t droppedBefore = store_.droppedNewSymbols();
    ApplyResult r = decoder_.apply(store_);
    if (store_.droppedNewSymbols() != droppedBefore) {
      if (auto line = DroppedSymbolsLine(store_.maxSymbols(), store_.droppedNewSymbols()))
        linkLog(*line);
      return;
    }
    // Must be emptied here, since it still holds the form of an earlier message and its emptiness
    // is tested below.
    form_.clear();
    switch (r.change) {
      case StoreChange::Timestamp:
        stamp = ToOleDate(r.timestamp);
        break;
      case StoreChange::Quote:
        if (!r.entry || !r.entry->quote) return;
        QuoteRecipientsLocked(*r.entry, recipients_);
        // The form is built only when someone will receive it.
        if (recipients_.empty() || !WriteQuote(*r.entry->quote, form_)) return;
        break;
      case StoreChange::Book:
        if (!r.entry || !r.entry->book) return;
        deliver = Kind::kBook;
        BookRecipientsLocked(*r.entry, recipients_);
        if (recipients_.empty() || !WriteBook(*r.entry->book, form_)) return;
        break;
      default:
        return;
    }
  }
  // The quote and book cases leave the switch only after writing their form, so an empty form_
  // means a timestamp, which goes to every client that is not raw.
  if (form_.empty()) {
    ForEachClient(false, true, [&](IClientSink& sink) { sink.Timestamp(stamp); });
    return;
  }
  Deliver(recipients_, deliver);
}

std::size_t FeedProcessor::processingRoom() {
  // A client not reached yet has an empty channel.
  std::size_t room = kMaxQueuedCalls;
  std::lock_guard lock(mutex_);
  for (const auto& [cookie, entry] : clients_)
    if (entry.channel) room = std::min(room, entry.channel->room());
  return room;
}

// The hold is kept per thread, so batchBegins, the messages and batchEnds must all run on the same
// thread.
void FeedProcessor::batchBegins(bool roomChecked) { ClientSinkChannel::HoldWakes(roomChecked); }

void FeedProcessor::batchEnds() { ClientSinkChannel::WakeHeld(); }

void FeedProcessor::linkError(ErrorConstants code) {
  // Takes mutex_, so the link must not be called with that lock held if it could report an error
  // from within the call.
  ForEachClient(true, true, [&](IClientSink& sink) { sink.Error(code); });
}

void FeedProcessor::linkLog(std::string_view line) { Log(line); }

// ---- the process-wide processor -------------------------------------------------------------

namespace {

// The one processor of the process and the options for making it, both guarded by the mutex.
struct ProcessWide {
  std::mutex mutex;
  ComPtr<FeedProcessor> processor;
  StreamLink::Options options;
  // At program end the link's threads stop before anything they use is destroyed.
  ~ProcessWide() {
    std::lock_guard lock(mutex);
    if (processor) processor->Shutdown();
    (void)processor.detach();  // controls may still hold references
  }
};

ProcessWide& Global() {
  // Constructed at first use, which the language makes safe between threads, and destroyed at
  // program end.
  static ProcessWide global;
  return global;
}

}  // namespace

HRESULT AcquireFeedProcessor(IStream* sinkStream, ComPtr<IFeedProcessor>* out,
                             std::uint32_t* cookie) {
  ProcessWide& g = Global();
  // Held through creation and registration, so two controls starting together share one processor,
  // and a release on another thread cannot drop it in between.
  std::lock_guard lock(g.mutex);
  // Made for the first control and again after the last one has gone. If construction throws, the
  // pointer stays null and the next call tries again.
  if (!g.processor) {
    try {
      std::string note;
      ProcessorSettings settings = LoadProcessorSettings(DefaultProcessorSettingsPath(), &note);
      g.processor = make<FeedProcessor>(g.options, settings);
      if (!note.empty()) Log(note);
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT hr = g.processor->Register(cookie, sinkStream);
  // The caller gets a reference of its own beside the one kept here; ReleaseFeedProcessor gives
  // back both in turn.
  if (succeeded(hr)) *out = ComPtr<IFeedProcessor>(g.processor.get());
  return hr;
}

void ReleaseFeedProcessor(ComPtr<IFeedProcessor>& held, std::uint32_t cookie) {
  ProcessWide& g = Global();
  std::lock_guard lock(g.mutex);
  if (!held) return;
  held->Unregister(cookie);
  // Worked out while `held` is still valid. The comparison makes sure that the processor dropped
  // below is the one this control was using.
  bool last = held->CanRelease() == S_OK && g.processor.get() == held.get();
  // The control's reference goes first, so that the reset below can drop the last one.
  held.reset();
  // The last reference stops the link and joins its threads, still under the process-wide lock,
  // so that a control connecting meanwhile never runs a second link beside it. No sink can hold
  // the worker up then: every control cancelled its channel before it unregistered.
  if (last) g.processor.reset();
}

// Read only when a processor is made: one already running keeps its options, and the new ones
// apply to the next.
void SetFeedProcessorOptions(StreamLink::Options options) {
  std::lock_guard lock(Global().mutex);
  Global().options = std::move(options);
}

}  // namespace pavondo
