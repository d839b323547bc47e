// The TaiPan stand-in and its library exports (see taipan_standin.h).
#include "testing/taipan/taipan_standin.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "adapters/taipan/taipan_interfaces.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/connection_point.h"
#include "platform/com/registry.h"
#include "platform/locale/date_time.h"

using namespace platform::com;
using namespace qavix::taipan;

namespace taipan_standin {
namespace {

constexpr Guid kClsid = guid("{3E5B1C0D-7A2F-4B8E-9C61-0D4F2A7B9E35}");

Control& Ctl() {
  static Control* control = new Control;  // never destroyed: objects may outlive static data
  return *control;
}

// One line of the script as an event; false for a line that is not one.
bool ParseLine(const std::string& line, DispId* id, std::vector<Variant>* args) {
  // One byte more than the 15 letters the format below accepts, for the closing zero.
  char name[16] = {};
  int number = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  double price = 0, volume = 0;
  if (std::sscanf(line.c_str(), "Status;%d", &number) == 1) {
    *id = kStatus;
    *args = {Variant(std::int32_t(number))};
    return true;
  }
  // All ten fields must convert, so a line with a missing volume or time is rejected as a whole.
  if (std::sscanf(line.c_str(), "%15[A-Za-z];%d;%lf;%lf;%d-%d-%d %d:%d:%d", name, &number, &price,
                  &volume, &y, &mo, &d, &h, &mi, &s) != 10)
    return false;
  const std::string event = name;
  *id = event == "Bezahlt" ? kBezahlt : event == "Brief" ? kBrief : event == "Geld" ? kGeld : 0;
  if (*id == 0) return false;
  double when = y == 0 ? platform::DatePart(platform::LocalNow()) : platform::EncodeDate(y, mo, d);
  // 1899-12-30 is day zero of the COM date, so this adds only the time of day: 18:00:00 adds 0.75
  // to the day above.
  when += platform::EncodeDateTime(1899, 12, 30, h, mi, s);
  *args = {Variant(std::int32_t(number)), Variant(float(price)), Variant(float(volume)), Variant(Date{when})};
  return true;
}

// The event source that a client registers with. Events take one path to the sinks, events_->fire,
// whether a test starts them through Control::fire or the script timer does.
class Stream final : public Object<IDataStream, IConnectionPointContainer> {
 public:
  Stream() : events_(ConnectionPoint::create(IDataStreamEvents::kIid)) {
    // Replaces the hook of any earlier stream, so a test drives the stream made last. The hook
    // holds a bare this, which is why the destructor clears it.
    Ctl().fire = [this](DispId id, Args args) { return events_->fire(id, args); };
  }
  ~Stream() override {
    Ctl().fire = nullptr;
    // The timer's callback also holds this, so it must not outlive the stream.
    if (timer_ && loop_) loop_->stopTimer(timer_);
  }
  HRESULT Register(std::int32_t number, std::int32_t flag) override {
    // Two entries per call: Register(7, 1) appends 7 and then 1.
    Ctl().registered.push_back(number);
    Ctl().registered.push_back(flag);
    StartScript();
    return S_OK;
  }
  HRESULT ClearRegistrations() override {
    Ctl().registered.clear();
    ++Ctl().clears;
    return S_OK;
  }
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A test sets noConnectionPoint to see how a client copes with a stream it cannot subscribe
    // to; other interface ids get the same answer.
    if (Ctl().noConnectionPoint || iid != IDataStreamEvents::kIid) return CONNECT_E_NOCONNECTION;
    return events_->QueryInterface(IConnectionPoint::kIid, reinterpret_cast<void**>(out));
  }

 private:
  void StartScript() {
    const char* file = std::getenv("QAVIX_TAIPAN_SCRIPT");
    loop_ = platform::EventLoop::current();
    // A running timer ends the call here, so a second registration neither reloads the script nor
    // doubles the event rate. Without a script or an event loop on this thread, only Control::fire
    // raises events.
    if (timer_ || !file || !loop_) return;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      DispId id;
      std::vector<Variant> args;
      // Lines that do not parse are skipped, so blank lines and notes do no harm to a script.
      if (ParseLine(line, &id, &args)) script_.emplace_back(id, std::move(args));
    }
    if (script_.empty()) return;
    timer_ = loop_->startTimer(std::chrono::milliseconds(200), true, [this] {
      // The remainder wraps the index: with three events the order is 0, 1, 2, 0. The empty script
      // was turned away above, so the divisor is not zero.
      const auto& [id, args] = script_[next_++ % script_.size()];
      events_->fire(id, args);
    });
  }

  ComPtr<ConnectionPoint> events_;
  platform::EventLoop* loop_ = nullptr;
  platform::EventLoop::TimerId timer_ = 0;
  std::vector<std::pair<DispId, std::vector<Variant>>> script_;
  std::size_t next_ = 0;
};

class Server final : public Object<ITaiPanRealtime> {
 public:
  Server() { ++Ctl().servers; }
  HRESULT DataStream(IDataStream** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (Ctl().noStream) return E_FAIL;
    // Made on first request and then kept, so repeated calls hand out the same stream with its
    // sinks and script position.
    if (!stream_) stream_ = make<Stream>();
    return stream_->QueryInterface(IDataStream::kIid, reinterpret_cast<void**>(out));
  }

 private:
  ComPtr<Stream> stream_;
};

}  // namespace
}  // namespace taipan_standin

// Gives a test the very Control object that the server and stream use, since both reach it through
// Ctl().
extern "C" taipan_standin::Control* TaiPanStandInControl() { return &taipan_standin::Ctl(); }

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  // The library serves this one class; the caller's out pointer is already null when another is
  // asked for.
  if (*clsid != taipan_standin::kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return makeClassFactory<taipan_standin::Server>()->QueryInterface(*iid, out);
}

extern "C" HRESULT DllRegisterServer() {
  ClassEntry e;
  e.clsid = taipan_standin::kClsid;
  e.name = "TaiPan real-time server stand-in";
  e.progId = "Qavix.TaiPanStandIn.1";
  e.versionIndependentProgId = "Qavix.TaiPanStandIn";
  e.threadingModel = "Apartment";
  // The address of a function in this library identifies the file to register, wherever it was
  // loaded from.
  e.library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (e.library.empty()) return fail(E_FAIL, "TaiPanStandIn", "cannot find the library's own path");
  return registerClasses(std::span<const ClassEntry>(&e, 1));
}

extern "C" HRESULT DllUnregisterServer() {
  return unregisterLibraryClasses(std::span<const Guid>(&taipan_standin::kClsid, 1));
}
