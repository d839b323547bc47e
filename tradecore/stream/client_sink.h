// TClientSink: the one event sink of a Dravel container, called from the poll thread. A sink
// installed on a thread that runs an EventLoop gets every event on that thread, in the order
// fired (one-way, so the poll thread never waits for a client); a sink installed elsewhere is
// called on the firing thread. Removing the sink on its own thread drops what is still queued.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/sink_proxy.h"
#include "platform/loop/event_loop.h"

namespace dravel {

class TClientSink {
 public:
  ~TClientSink() { Set(nullptr); }

  void Set(platform::com::IDispatch* sink) {
    std::shared_ptr<platform::com::SinkProxy<platform::com::IDispatch>> old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(proxy_);
      proxy_.reset();
      direct_ = platform::com::ComPtr<platform::com::IDispatch>(sink);
      platform::EventLoop* loop = platform::EventLoop::current();
      if (sink && loop) {
        proxy_ = platform::com::SinkProxy<platform::com::IDispatch>::create(*loop, direct_);
      }
    }
    if (old) old->cancel();
  }

  platform::com::ComPtr<platform::com::IDispatch> Get() const {
    std::lock_guard lock(mutex_);
    return direct_;
  }
  bool Installed() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(direct_);
  }

  // Runs `task` where this sink's events go: on the installer's loop, after what was fired before,
  // or at once when the sink was installed without a loop (or none is installed).
  void Run(std::function<void()> task) {
    std::shared_ptr<platform::com::SinkProxy<platform::com::IDispatch>> proxy;
    {
      std::lock_guard lock(mutex_);
      proxy = proxy_;
    }
    if (!proxy) {
      task();
      return;
    }
    proxy->post([task = std::move(task)](platform::com::IDispatch&) {
      task();
      return platform::com::S_OK;
    });
  }

  void Fire(platform::com::DispId id, std::vector<platform::com::Variant> args = {}) {
    std::shared_ptr<platform::com::SinkProxy<platform::com::IDispatch>> proxy;
    platform::com::ComPtr<platform::com::IDispatch> direct;
    {
      std::lock_guard lock(mutex_);
      proxy = proxy_;
      direct = direct_;
    }
    if (proxy) {
      proxy->post([id, args = std::move(args)](platform::com::IDispatch& sink) {
        return sink.Invoke(id, platform::com::InvokeKind::kMethod,
                           platform::com::Args(args.data(), args.size()), nullptr);
      });
    } else if (direct) {
      direct->Invoke(id, platform::com::InvokeKind::kMethod,
                     platform::com::Args(args.data(), args.size()), nullptr);
    }
  }

 private:
  mutable std::mutex mutex_;
  platform::com::ComPtr<platform::com::IDispatch> direct_;
  std::shared_ptr<platform::com::SinkProxy<platform::com::IDispatch>> proxy_;
};

}  // namespace dravel
