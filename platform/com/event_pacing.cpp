// Paced events (see event_pacing.h).
#include "platform/com/event_pacing.h"

#include <memory>
#include <utility>

namespace platform::com {
namespace {

struct Stream : std::enable_shared_from_this<Stream> {
  ComPtr<IUnknown> sink;
  ComPtr<IEventPacer> pacer;
  NextEvent next;
  std::function<void()> done;

  void run() {
    while (!pacer->Backlogged())
      if (!next(sink)) return finish();
    pacer->WhenDrained([self = shared_from_this()](bool open) {
      if (open) {
        self->run();
      } else {
        self->finish();
      }
    });
  }
  // What follows (the next sink's stream) takes its hold before this one lets the reply go.
  void finish() {
    if (done) std::exchange(done, nullptr)();
    pacer->LetReplyGo();
  }
};

}  // namespace

void fireStream(ComPtr<IUnknown> sink, NextEvent next, std::function<void()> done) {
  auto pacer = sink.query<IEventPacer>();
  if (!pacer) {
    while (next(sink)) {
    }
    if (done) done();
    return;
  }
  pacer->HoldReply();
  auto stream = std::make_shared<Stream>();
  stream->sink = std::move(sink);
  stream->pacer = std::move(pacer);
  stream->next = std::move(next);
  stream->done = std::move(done);
  stream->run();
}

}  // namespace platform::com
