// Whole-page GETs on a worker thread, replies in request order per order key on the owner loop
// (see http_fetcher.h). The worker runs its own epoll loop with up to `parallel` HttpClients; each
// finished transfer is parked by its sequence number, and the owner takes every parked reply that
// is the oldest outstanding request of its key.
#include "platform/net/http_fetcher.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loop/epoll_event_loop.h"
#include "platform/net/charset.h"

namespace platform::net {

// Owner-side state; the posted delivery tasks hold it, so it outlives a destroyed fetcher.
struct HttpFetcher::Shared {
  EventLoop& owner;
  bool alive = true;  // owner thread
  struct Request {
    Handler handler;
    std::string key;
  };
  std::map<std::uint64_t, Request> handlers;             // owner thread, by sequence
  std::map<std::string, std::deque<std::uint64_t>> due;  // owner thread: outstanding, per key
  std::uint64_t nextRequest = 0;                         // owner thread
  std::mutex mutex;
  std::map<std::uint64_t, FetchedPage> parked;  // guarded by mutex

  explicit Shared(EventLoop& loop) : owner(loop) {}

  // Owner thread: hands over the parked reply of `seq` and every one that was waiting behind it
  // for the same key.
  void deliver(std::uint64_t seq) {
    auto h = handlers.find(seq);
    if (h == handlers.end()) return;
    auto queue = due.find(h->second.key);
    while (alive && queue != due.end() && !queue->second.empty()) {
      const std::uint64_t next = queue->second.front();
      FetchedPage page;
      {
        std::lock_guard lock(mutex);
        auto it = parked.find(next);
        if (it == parked.end()) return;  // an earlier request of the key is still running
        page = std::move(it->second);
        parked.erase(it);
      }
      queue->second.pop_front();
      auto r = handlers.find(next);
      Handler handler = std::move(r->second.handler);
      handlers.erase(r);
      if (queue->second.empty()) {
        due.erase(queue);
        queue = due.end();
      }
      if (handler) handler(std::move(page));  // may fetch again: `queue` is looked up anew
      if (queue == due.end()) return;
    }
  }
};

struct HttpFetcher::Worker {
  struct Job {
    std::uint64_t seq;
    std::string url;
  };
  struct Slot {
    std::unique_ptr<HttpClient> client;
    std::string body;
    bool tooLong = false;
    bool busy = false;
  };

  Options options;
  std::shared_ptr<Shared> shared;
  std::thread thread;
  EventLoop* loop = nullptr;  // set once the worker runs
  std::mutex startMutex;
  std::condition_variable started;
  // Worker thread only:
  std::deque<Job> queue;
  std::vector<Slot> slots;

  Worker(Options o, std::shared_ptr<Shared> s) : options(std::move(o)), shared(std::move(s)) {
    if (options.parallel == 0) options.parallel = 1;
    thread = std::thread([this] { run(); });
    std::unique_lock lock(startMutex);
    started.wait(lock, [this] { return loop != nullptr; });
  }

  ~Worker() {
    loop->quit();
    thread.join();
  }

  void run() {
    EpollEventLoop own;
    slots.resize(options.parallel);
    {
      std::lock_guard lock(startMutex);
      loop = &own;
    }
    started.notify_one();
    own.run();
    slots.clear();  // the clients end their transfers on this thread
  }

  void add(Job job) {
    queue.push_back(std::move(job));
    startNext();
  }

  void startNext() {
    for (std::size_t i = 0; i < slots.size() && !queue.empty(); ++i) {
      Slot& slot = slots[i];
      if (slot.busy) continue;
      if (!slot.client) slot.client = std::make_unique<HttpClient>(*loop, options.http);
      Job job = std::move(queue.front());
      queue.pop_front();
      slot.body.clear();
      slot.tooLong = false;
      slot.busy = true;
      const std::uint64_t seq = job.seq;
      const int rc = slot.client->get(
          job.url,
          [this, &slot](const char* d, std::size_t n) {
            if (slot.body.size() + n > options.maxBytes) slot.tooLong = true;
            if (!slot.tooLong) slot.body.append(d, n);
          },
          [this, &slot, seq](const HttpResult& r) {
            finish(slot, seq, r);
            loop->post([this] { startNext(); });  // not from inside the client's handler
          });
      if (rc != 0) {
        HttpResult r;
        r.curlCode = rc;
        r.error = curl_easy_strerror(static_cast<CURLcode>(rc));
        finish(slot, seq, r);
      }
    }
  }

  void finish(Slot& slot, std::uint64_t seq, const HttpResult& r) {
    slot.busy = false;
    FetchedPage page;
    page.result = r;
    if (slot.tooLong) {
      page.result.curlCode = CURLE_FILESIZE_EXCEEDED;
      page.result.error = "the page is longer than " + std::to_string(options.maxBytes) + " bytes";
    } else if (r.ok()) {
      page.rawSize = slot.body.size();
      page.body = PageToUtf8(slot.body, r.contentType);
    }
    slot.body.clear();
    slot.body.shrink_to_fit();
    {
      std::lock_guard lock(shared->mutex);
      shared->parked.emplace(seq, std::move(page));
    }
    std::shared_ptr<Shared> s = shared;
    s->owner.post([s, seq] { s->deliver(seq); });
  }
};

HttpFetcher::HttpFetcher(EventLoop& owner, Options options)
    : shared_(std::make_shared<Shared>(owner)) {
  options.http.maxBody = options.maxBytes;  // a longer page ends its transfer at once
  worker_ = std::make_unique<Worker>(std::move(options), shared_);
}

HttpFetcher::~HttpFetcher() {
  shared_->alive = false;
  shared_->handlers.clear();
  shared_->due.clear();
  worker_.reset();
}

void HttpFetcher::fetch(std::string url, Handler onDone, std::string orderKey) {
  const std::uint64_t seq = shared_->nextRequest++;
  shared_->due[orderKey].push_back(seq);
  shared_->handlers.emplace(seq, Shared::Request{std::move(onDone), std::move(orderKey)});
  Worker* w = worker_.get();
  w->loop->post([w, job = Worker::Job{seq, std::move(url)}]() mutable { w->add(std::move(job)); });
}

std::size_t HttpFetcher::pending() const { return shared_->handlers.size(); }

}  // namespace platform::net
