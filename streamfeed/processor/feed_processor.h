// The feed processor: every Client control of a process registers here. It keeps what each
// client wants, builds the subscription list the feed link sends, decodes the link's messages
// into the market data store, and delivers quotes, books, raw messages, timestamps and errors to
// the recipients' sinks, one client after the other in cookie order, each looked up under the
// lock and called outside it. Free-threaded: every member may be called from any thread.
//
// One processor per process: AcquireFeedProcessor / ReleaseFeedProcessor create, register,
// unregister and release under one process-wide lock, so two controls on two threads never make
// two links, and none clears the processor just after another registered.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "streamfeed/link/stream_link.h"
#include "streamfeed/messages/market_store.h"
#include "streamfeed/processor/feed_interfaces.h"
#include "streamfeed/processor/processor_settings.h"
#include "streamfeed/processor/subscriptions.h"

namespace pavondo {

class ClientSinkChannel;

class FeedProcessor final : public platform::com::Object<IFeedProcessor>, private LinkOwner {
 public:
  explicit FeedProcessor(StreamLink::Options options = {}, ProcessorSettings settings = {});
  ~FeedProcessor() override;

  HRESULT Register(std::uint32_t* cookie, IStream* sink) override;
  HRESULT Unregister(std::uint32_t cookie) override;
  HRESULT CanRelease() override;
  HRESULT GetSymbols(std::uint32_t cookie, ComString* out) override;
  HRESULT SetSymbols(std::uint32_t cookie, const ComString& text) override;
  HRESULT GetExchanges(std::uint32_t cookie, ComString* out) override;
  HRESULT SetExchanges(std::uint32_t cookie, const ComString& text) override;
  HRESULT GetConnectionMode(std::int32_t* out) override;
  HRESULT SetConnectionMode(std::int32_t mode) override;
  HRESULT GetUsername(ComString* out) override;
  HRESULT SetUsername(const ComString& text) override;
  HRESULT GetPassword(ComString* out) override;
  HRESULT SetPassword(const ComString& text) override;
  HRESULT GetServer(ComString* out) override;
  HRESULT SetServer(const ComString& text) override;
  HRESULT GetPort(std::int32_t* out) override;
  HRESULT SetPort(std::int32_t port) override;
  HRESULT GetFilter(std::uint32_t cookie, std::int32_t* out) override;
  HRESULT SetFilter(std::uint32_t cookie, std::int32_t filter) override;
  HRESULT GetQuote(const ComString& symbol, IStream* stream) override;
  HRESULT GetBookQuote(const ComString& symbol, IStream* stream) override;
  HRESULT GetCumulativeVolume(const ComString& symbol, IStream* stream) override;

  // Processes one message as if the link had received it (tests and benchmarks; the link's
  // worker or engine thread calls the same). One thread at a time.
  void Feed(std::string_view message) {
    batchBegins(false);
    processMessage(message);
    batchEnds();
  }
  // The subscription list in force (for tests and tools).
  std::optional<std::string> SubscriptionText() const;
  StreamLink& Link() { return *link_; }
  // Messages of new symbols that the full quote store refused.
  std::uint64_t DroppedNewSymbols() const;
  // Ends the link's threads (program end); deliveries stop.
  void Shutdown();

 private:
  struct ClientEntry {
    std::int32_t filter = 0;
    platform::com::ComPtr<IStream> sinkStream;  // marshal data until the first delivery
    platform::com::ComPtr<IClientSink> sink;
    std::shared_ptr<ClientSinkChannel> channel;  // behind `sink`, for its room
    ClientSubscriptions subscriptions;
  };
  using Recipients = std::vector<std::uint32_t>;
  enum class Kind { kQuote, kBook };

  // LinkOwner (worker and engine threads).
  void processMessage(std::string_view message) override;
  std::size_t processingRoom() override;
  // The clients' threads are woken once per batch, at its end.
  void batchBegins(bool roomChecked) override;
  void batchEnds() override;
  void linkError(ErrorConstants code) override;
  void linkLog(std::string_view line) override;

  // Under mutex_.
  void RemoveSubscriptionsLocked(std::uint32_t cookie, ClientEntry& entry);
  void EnterSubscriptionsLocked(std::uint32_t cookie, const ClientEntry& entry);
  bool RebuildListLocked();
  void QuoteRecipientsLocked(const SymbolEntry& entry, Recipients& out);
  void BookRecipientsLocked(const SymbolEntry& entry, Recipients& out);
  platform::com::ComPtr<IClientSink> SinkOfLocked(std::uint32_t cookie, bool forRaw);
  void AddUnfilteredLocked(Recipients& out);
  HRESULT SetList(std::uint32_t cookie, const ComString& text, bool exchanges);
  HRESULT Snapshot(const ComString& symbol, IStream* stream, int which);

  // Processing thread (the link's worker or engine thread, one at a time): the form in form_ to
  // each recipient; a call per client for the others.
  void Deliver(const Recipients& recipients, Kind kind);
  template <class Fn>
  void ForEachClient(bool raw, bool others, Fn call);

  std::mutex applyMutex_;     // orders the lists handed to the link; taken before mutex_
  mutable std::mutex mutex_;  // the link lock of every table below
  std::uint32_t cookieCounter_ = 0;
  std::map<std::uint32_t, ClientEntry> clients_;
  // Clients with the raw filter (changed under mutex_): a message looks for them only when some.
  std::atomic<int> rawClients_ = 0;
  MarketStore store_;
  std::map<std::string, std::set<std::uint32_t>, std::less<>> wildcards_;
  std::map<char, std::set<std::uint32_t>> exchanges_;
  std::map<std::string, Recipients, std::less<>> recipientCache_;
  std::optional<SubscriptionList> lastSubscription_;
  int currentYear_;

  // Processing thread: the streams of deliveries, each reused once every receiver let go of it,
  // so a steady flow of quotes makes none. Handed out oldest first, as receivers finish in order.
  class StreamPool {
   public:
    platform::com::ComPtr<IStream> take();

   private:
    static constexpr std::size_t kMaxPooled = 8192;
    std::vector<platform::com::ComPtr<IStream>> streams_;
    std::size_t next_ = 0;
  };

  // Processing thread only: reused for every message.
  StreamDecoder decoder_;
  Recipients recipients_;
  std::string form_;
  StreamPool streams_;

  std::unique_ptr<StreamLink> link_;
};

// The process-wide processor: created when missing, the caller registered with `sinkStream`;
// *out holds one reference. E_FAIL when none could be made.
HRESULT AcquireFeedProcessor(IStream* sinkStream, platform::com::ComPtr<IFeedProcessor>* out,
                             std::uint32_t* cookie);
// Unregisters `cookie`, drops `held`, and releases the process-wide processor when no client is
// left.
void ReleaseFeedProcessor(platform::com::ComPtr<IFeedProcessor>& held, std::uint32_t cookie);
// Options of the link of processors made from now on (tests: a manual clock).
void SetFeedProcessorOptions(StreamLink::Options options);

}  // namespace pavondo
