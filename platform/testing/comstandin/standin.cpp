// The stand-in component's object (members listed in standin.h).
#include "platform/testing/comstandin/standin.h"

#include <unistd.h>

#include "platform/com/activation.h"

namespace standin {

namespace {
// The index is not checked here. Callers pass only indexes below the argument count in their table
// row, such as 0 and 1 for Add with its 2.
HRESULT int32Arg(Args args, std::size_t i, std::int32_t* out) {
  return args[i].toInt32(out);
}
}  // namespace

// The apartment of the creating thread is remembered for fireFromWorker(), which refuses to work
// when there is none.
StandIn::StandIn()
    : apartment_(currentApartment()), events_(ConnectionPoint::create(IStandInEvents::kIid)) {
  table_ = DispatchTable{
      {1, "Add",
       [](Args a, Variant* r) {
         // The sum is formed in 64 bits, where it cannot overflow, and then cut to 32: 2147483647
         // + 1 gives -2147483648.
         std::int32_t x, y;
         if (failed(int32Arg(a, 0, &x)) || failed(int32Arg(a, 1, &y))) return DISP_E_TYPEMISMATCH;
         *r = Variant(static_cast<std::int32_t>(static_cast<std::int64_t>(x) + y));
         return S_OK;
       },
       2},
      {2, "Echo",
       [](Args a, Variant* r) {
         *r = a[0];
         return S_OK;
       },
       1},
      {3, "Fire",
       [this](Args a, Variant*) {
         std::int32_t n;
         if (failed(int32Arg(a, 0, &n))) return DISP_E_TYPEMISMATCH;
         // For n = 3 this fires event 1 with 1, 2 and 3, then event 2 with "fired 3". Zero or a
         // negative n skips the loop but still sends the text.
         for (std::int32_t i = 1; i <= n; ++i) {
           Variant arg(i);
           events_->fire(1, Args(&arg, 1));
         }
         Variant text("fired " + std::to_string(n));
         events_->fire(2, Args(&text, 1));
         return S_OK;
       },
       1},
      {4, "FireFromWorker",
       [this](Args a, Variant*) {
         std::int32_t n;
         if (failed(int32Arg(a, 0, &n))) return DISP_E_TYPEMISMATCH;
         return fireFromWorker(n);
       },
       1},
      {5, "Fail",
       [](Args a, Variant*) {
         ComString text;
         a[0].toString(&text);
         return fail(E_FAIL, "StandIn", text.str());
       },
       1},
      {6, "Name",
       [this](Args a, Variant* r) {
         // One handler serves both directions: with a result to fill it reads the name, without
         // one it sets the name from the first argument.
         if (r) {
           *r = Variant(name_);
           return S_OK;
         }
         return a[0].toString(&name_);
       },
       -1, true},
      {7, "ProcessId",
       [](Args a, Variant* r) {
         // No result means an attempt to write, which this read-only property turns down.
         if (!r) return DISP_E_MEMBERNOTFOUND;
         *r = Variant(static_cast<std::int32_t>(::getpid()));
         return S_OK;
       },
       -1, true},
      {8, "StopWorker",
       [this](Args, Variant*) {
         stopWorker();
         return S_OK;
       },
       0},
  };
}

StandIn::~StandIn() {
  // Destroying a std::thread that is still joinable ends the program, so the worker is joined
  // first.
  stopWorker();
}

HRESULT StandIn::Invoke(DispId id, InvokeKind kind, Args args, Variant* result) {
  return table_.invoke(id, kind, args, result);
}

HRESULT StandIn::FindConnectionPoint(const Guid& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A null id also gets the one connection point there is. The output is cleared before this test,
  // so a refused caller finds nullptr.
  if (iid != IStandInEvents::kIid && !iid.isNull()) return CONNECT_E_NOCONNECTION;
  *out = ComPtr<IConnectionPoint>(events_).detach();
  return S_OK;
}

HRESULT StandIn::fireFromWorker(std::int32_t count) {
  if (!apartment_)
    return fail(E_UNEXPECTED, "StandIn", "created on a thread without an event loop");
  // Ends an earlier run first: assigning to a joinable std::thread would end the program, and the
  // old proxies have to go before new ones are added.
  stopWorker();
  for (const auto& sink : events_->sinks()) {
    auto disp = sink.query<IDispatch>();
    if (disp) proxies_.push_back(SinkProxy<IDispatch>::create(*apartment_, disp));
  }
  // The worker gets its own copy of the list and does not touch this object, so stopWorker() can
  // clear proxies_ without a race.
  worker_ = std::thread([proxies = proxies_, count] {
    for (std::int32_t i = 1; i <= count; ++i) {
      bool anyAlive = false;
      for (const auto& p : proxies) {
        HRESULT hr = p->call([i](IDispatch& sink) {
          Variant arg(i);
          return sink.Invoke(1, InvokeKind::kMethod, Args(&arg, 1), nullptr);
        });
        // Only a disconnected proxy counts as gone; a sink that returns another error keeps the
        // run going. With no sinks at all the worker ends in its first round.
        anyAlive |= hr != RPC_E_DISCONNECTED;
      }
      if (!anyAlive) return;
    }
  });
  return S_OK;
}

// Owner thread: the worker may be waiting for this very thread; cancelling first frees it.
void StandIn::stopWorker() {
  for (auto& p : proxies_) p->cancel();
  // Without a running worker this is skipped, so stopping twice or before any start does no harm.
  if (worker_.joinable()) worker_.join();
  proxies_.clear();
}

ComPtr<IClassFactory> standInFactory() {
  return makeClassFactory<StandIn>();
}

ClassEntry standInEntry() {
  ClassEntry e;
  e.clsid = kClsid;
  e.name = "StandIn Object";
  e.progId = "Qavix.StandIn.1";
  e.versionIndependentProgId = "Qavix.StandIn";
  // In COM this model keeps calls to the object on the thread that created it, the thread whose
  // apartment the constructor stores.
  e.threadingModel = "Apartment";
  return e;
}

}  // namespace standin
