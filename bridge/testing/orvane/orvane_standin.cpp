// The stand-in client object and its library exports (see orvane_standin.h).
#include "bridge/testing/orvane/orvane_standin.h"

#include <cstdio>
#include <cstdlib>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"

using namespace platform::com;

namespace orvane_standin {
namespace {

constexpr Guid kClsid = guid("{9F5B9722-E3DE-3B14-A974-977E021C215C}");

// The client interface by slot number; slot 0 is QueryInterface.
struct ISlots : IUnknown {
  static constexpr Guid kIid = guid("{41A63BA8-2028-4EF1-9693-6E2707A18E0F}");
  using Base = IUnknown;
  using T = const ComString&;
  using I = std::int32_t;
  virtual HRESULT Slot3() = 0;
  virtual HRESULT Slot4() = 0;
  virtual HRESULT Slot5() = 0;
  virtual HRESULT Slot6() = 0;
  virtual HRESULT Slot7(T, double, I, I*) = 0;
  virtual HRESULT Slot8(T, double, I, T, I*) = 0;
  virtual HRESULT Slot9(T, T, double*) = 0;
  virtual HRESULT Slot10(T, double*) = 0;
  virtual HRESULT Slot11(T, double, I, I*) = 0;
  virtual HRESULT Slot12(T, double, I, T, I*) = 0;
  virtual HRESULT Slot13(T, double*) = 0;
  virtual HRESULT Slot14(T, double*) = 0;
  virtual HRESULT Slot15(T, T, T, T, I, T, double, double, T, T, T, T, T, I*) = 0;
  virtual HRESULT Slot16(I, I*) = 0;
  virtual HRESULT Slot17(I, I*) = 0;
  virtual HRESULT Slot18(T, I*) = 0;
  virtual HRESULT Slot19() = 0;
  virtual HRESULT Slot20() = 0;
  virtual HRESULT Slot21() = 0;
  virtual HRESULT Slot22(T, double, I, I*) = 0;
  virtual HRESULT Slot23(T, double, I, T, I*) = 0;
  virtual HRESULT Slot24(T, I, double*) = 0;
  virtual HRESULT Slot25(T, T, I*) = 0;
  virtual HRESULT Slot26(ComString*) = 0;
  virtual HRESULT Slot27(T, ComString*) = 0;
  virtual HRESULT Slot28(T, ComString*) = 0;
  virtual HRESULT Slot29(ComString*) = 0;
  virtual HRESULT Slot30(T, double*) = 0;
  virtual HRESULT Slot31() = 0;
  virtual HRESULT Slot32() = 0;
  virtual HRESULT Slot33(T, I, I*) = 0;
  virtual HRESULT Slot34(T, ComString*) = 0;
  virtual HRESULT Slot35(T, I*) = 0;
  virtual HRESULT Slot36(T, ComString*) = 0;
  virtual HRESULT Slot37(T, I*) = 0;
  virtual HRESULT Slot38(T, ComString*) = 0;
  virtual HRESULT Slot39(I*) = 0;
  virtual HRESULT Slot40(T, I*) = 0;

 protected:
  ~ISlots() = default;
};

// Never destroyed: the client may be released while the process ends.
Recorder& Rec() {
  static Recorder* recorder = new Recorder;
  return *recorder;
}

std::string Show(const ComString& s) { return s.isNull() ? "null" : "'" + s.str() + "'"; }
std::string Show(std::int32_t v) { return std::to_string(v); }
std::string Show(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void Set(const Reply& r, std::int32_t* out) { *out = r.integer; }
void Set(const Reply& r, double* out) { *out = r.number; }
void Set(const Reply& r, ComString* out) { *out = r.text; }

// With $QAVIX_ORVANE_STANDIN_LOG set, every call is also appended to that file as one line.
void LogCall(int slot, const std::vector<std::string>& args) {
  static const char* path = std::getenv("QAVIX_ORVANE_STANDIN_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::string line = "slot " + std::to_string(slot);
    for (const auto& a : args) line += " " + a;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

template <class Out, class... A>
HRESULT Answer(int slot, Out* out, const A&... args) {
  if (Rec().record) {
    Rec().calls.push_back(Call{slot, {Show(args)...}, out ? Show(*out) : "-"});
    LogCall(slot, Rec().calls.back().args);
  }
  auto it = Rec().replies.find(slot);
  const Reply reply = it == Rec().replies.end() ? Reply{} : it->second;
  if (!out) return E_POINTER;
  if (reply.write) Set(reply, out);
  return reply.hr;
}

HRESULT Unused(int slot) {
  Rec().calls.push_back(Call{slot, {}, "-"});
  return E_NOTIMPL;
}

class Client final : public Object<ISlots> {
 public:
  Client() { ++Rec().created; }
  ~Client() override { ++Rec().destroyed; }
  using T = const ComString&;
  using I = std::int32_t;
  HRESULT Slot3() override { return Unused(3); }
  HRESULT Slot4() override { return Unused(4); }
  HRESULT Slot5() override { return Unused(5); }
  HRESULT Slot6() override { return Unused(6); }
  HRESULT Slot7(T a, double b, I c, I* o) override { return Answer(7, o, a, b, c); }
  HRESULT Slot8(T a, double b, I c, T d, I* o) override { return Answer(8, o, a, b, c, d); }
  HRESULT Slot9(T a, T b, double* o) override { return Answer(9, o, a, b); }
  HRESULT Slot10(T a, double* o) override { return Answer(10, o, a); }
  HRESULT Slot11(T a, double b, I c, I* o) override { return Answer(11, o, a, b, c); }
  HRESULT Slot12(T a, double b, I c, T d, I* o) override { return Answer(12, o, a, b, c, d); }
  HRESULT Slot13(T a, double* o) override { return Answer(13, o, a); }
  HRESULT Slot14(T a, double* o) override { return Answer(14, o, a); }
  HRESULT Slot15(T a, T b, T c, T d, I e, T f, double g, double h, T i, T j, T k, T l, T m,
                 I* o) override {
    return Answer(15, o, a, b, c, d, e, f, g, h, i, j, k, l, m);
  }
  HRESULT Slot16(I a, I* o) override { return Answer(16, o, a); }
  HRESULT Slot17(I a, I* o) override { return Answer(17, o, a); }
  HRESULT Slot18(T a, I* o) override { return Answer(18, o, a); }
  HRESULT Slot19() override { return Unused(19); }
  HRESULT Slot20() override { return Unused(20); }
  HRESULT Slot21() override { return Unused(21); }
  HRESULT Slot22(T a, double b, I c, I* o) override { return Answer(22, o, a, b, c); }
  HRESULT Slot23(T a, double b, I c, T d, I* o) override { return Answer(23, o, a, b, c, d); }
  HRESULT Slot24(T a, I b, double* o) override { return Answer(24, o, a, b); }
  HRESULT Slot25(T a, T b, I* o) override { return Answer(25, o, a, b); }
  HRESULT Slot26(ComString* o) override { return Answer(26, o); }
  HRESULT Slot27(T a, ComString* o) override { return Answer(27, o, a); }
  HRESULT Slot28(T a, ComString* o) override { return Answer(28, o, a); }
  HRESULT Slot29(ComString* o) override { return Answer(29, o); }
  HRESULT Slot30(T a, double* o) override { return Answer(30, o, a); }
  HRESULT Slot31() override { return Unused(31); }
  HRESULT Slot32() override { return Unused(32); }
  HRESULT Slot33(T a, I b, I* o) override { return Answer(33, o, a, b); }
  HRESULT Slot34(T a, ComString* o) override { return Answer(34, o, a); }
  HRESULT Slot35(T a, I* o) override { return Answer(35, o, a); }
  HRESULT Slot36(T a, ComString* o) override { return Answer(36, o, a); }
  HRESULT Slot37(T a, I* o) override { return Answer(37, o, a); }
  HRESULT Slot38(T a, ComString* o) override { return Answer(38, o, a); }
  HRESULT Slot39(I* o) override { return Answer(39, o); }
  HRESULT Slot40(T a, I* o) override { return Answer(40, o, a); }
};

// Creation as scripted in the recorder.
class Factory final : public Object<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (failed(Rec().creationResult)) return Rec().creationResult;
    if (Rec().createNothing) return S_OK;
    return make<Client>()->QueryInterface(iid, out);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace
}  // namespace orvane_standin

extern "C" orvane_standin::Recorder* OrvaneStandInRecorder() { return &orvane_standin::Rec(); }

extern "C" HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  if (*clsid != orvane_standin::kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  return make<orvane_standin::Factory>()->QueryInterface(*iid, out);
}

extern "C" HRESULT DllRegisterServer() {
  ClassEntry e;
  e.clsid = orvane_standin::kClsid;
  e.name = "Orvane client stand-in";
  e.threadingModel = "Apartment";
  e.library = modulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (e.library.empty()) return fail(E_FAIL, "OrvaneStandIn", "cannot find the library's own path");
  return registerClasses(std::span<const ClassEntry>(&e, 1));
}

extern "C" HRESULT DllUnregisterServer() {
  return unregisterLibraryClasses(std::span<const Guid>(&orvane_standin::kClsid, 1));
}
