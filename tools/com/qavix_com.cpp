// qavix-com: creates an automation object, calls its members by name or DISPID and prints the
// results and the events it fires, for trying out and scripting automation servers.
//
//   qavix-com [--inproc | --local] [--no-events] [--wait MS] CLASS CALL [-- CALL]...
//   CLASS   a ProgID or {CLSID}
//   CALL    [--get | --put] MEMBER [ARG...]     MEMBER is a name or #DISPID
//           --pause MS                          let events arrive for MS milliseconds
//           --until EVENT MS                    the same, ending when EVENT (a name) arrives
//   ARG     typed: i:32-bit  l:64-bit  h:16-bit  d:double  f:float  b:true|false  s:text
//           date:days  x:hex-bytes  null  empty;  untyped: an integer, a number, true/false,
//           else text
// Output lines: "NAME = VALUE" for a result, "NAME failed: CODE: message" for a failure, and
// "event #ID(ARGS)" for each event. Events of Qavix's QVXCom class are printed by name, records
// decoded: "event #4 OnRTChange SymbID=0 Mode=0 ... Volume=12", "event #9 OnRTChangeAsStr "...";
// those of Kestrix's KX_API by name too: "event #16 OnInstrumentChangeEx "1" 1.2 1.2003 46027.4".
// --wait keeps receiving events for MS milliseconds after the
// last call. Exit status: 0 when every call succeeded, 1 otherwise, 2 for a usage error.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "outputs/com/qvx_com.h"
#include "outputs/com/qvx_records.h"
#include "platform/com/activation.h"
#include "platform/com/connection_point.h"
#include "platform/loop/epoll_event_loop.h"
#include "tradeapi/api/kx_api_interfaces.h"

using namespace platform::com;

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: qavix-com [--inproc | --local] [--no-events] [--wait MS] CLASS CALL [-- CALL]...\n"
      "  CALL: [--get | --put] MEMBER [ARG...], MEMBER a name or #DISPID; or --pause MS, --until EVENT MS\n"
      "  ARG:  i:N l:N h:N d:X f:X b:true|false s:TEXT date:DAYS x:HEX null empty, or untyped\n");
  return 2;
}

template <class T>
bool number(std::string_view s, T* out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseArg(const std::string& text, Variant* out) {
  auto colon = text.find(':');
  std::string type = colon == std::string::npos ? "" : text.substr(0, colon);
  std::string value = colon == std::string::npos ? text : text.substr(colon + 1);
  std::int16_t h;
  std::int32_t i;
  std::int64_t l;
  double d;
  float f;
  if (type == "i") return number(value, &i) && (*out = Variant(i), true);
  if (type == "l") return number(value, &l) && (*out = Variant(l), true);
  if (type == "h") return number(value, &h) && (*out = Variant(h), true);
  if (type == "d") return number(value, &d) && (*out = Variant(d), true);
  if (type == "f") return number(value, &f) && (*out = Variant(f), true);
  if (type == "date") return number(value, &d) && (*out = Variant(Date{d}), true);
  if (type == "s") return *out = Variant(value), true;
  if (type == "b") {
    if (value != "true" && value != "false") return false;
    return *out = Variant(value == "true"), true;
  }
  if (type == "x") {
    if (value.size() % 2) return false;
    ByteArray bytes;
    for (std::size_t p = 0; p < value.size(); p += 2) {
      std::uint8_t b;
      auto r = std::from_chars(value.data() + p, value.data() + p + 2, b, 16);
      if (r.ec != std::errc() || r.ptr != value.data() + p + 2) return false;
      bytes.push_back(b);
    }
    return *out = Variant(std::move(bytes)), true;
  }
  // Untyped.
  if (text == "null") return *out = Variant(ComString()), true;
  if (text == "empty") return *out = Variant(), true;
  if (text == "true" || text == "false") return *out = Variant(text == "true"), true;
  if (number(text, &i)) return *out = Variant(i), true;
  if (number(text, &l)) return *out = Variant(l), true;
  if (number(text, &d)) return *out = Variant(d), true;
  return *out = Variant(text), true;
}

struct Call {
  long pauseMs = -1;  // a pause of the script: events go on arriving
  std::string untilEvent;  // with pauseMs: the pause ends early when this event arrives
  InvokeKind kind = InvokeKind::kMethod;
  std::string member;
  std::vector<Variant> args;
};

// How many times each event name was printed (for --until).
std::map<std::string, std::size_t> gEventsSeen;

// Prints every event it receives.
class PrintingSink final : public Object<IDispatch> {
 public:
  PrintingSink(bool qvx, bool kestrix) : qvx_(qvx), kestrix_(kestrix) {}
  HRESULT GetIDsOfNames(const std::string&, DispId*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DispId id, InvokeKind, Args args, Variant*) override {
    std::string line = "event #" + std::to_string(id);
    const ByteArray* bytes = args.size() == 1 ? args[0].bytes() : nullptr;
    std::string record = bytes ? qavix::DescribeQVXRecord(id, bytes->data(), bytes->size()) : "";
    if (qvx_ && !qavix::QVXEventName(id).empty()) {
      line += " " + std::string(qavix::QVXEventName(id));
      if (!record.empty()) {
        line += " " + record;
      } else {
        for (const auto& a : args) line += " " + a.describe();
      }
    } else if (kestrix_ && !kestrix::KXEventName(id).empty()) {
      line += " " + std::string(kestrix::KXEventName(id));
      ++gEventsSeen[std::string(kestrix::KXEventName(id))];
      for (const auto& a : args) line += " " + a.describe();
    } else {
      line += "(";
      for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i].describe();
      line += ")";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return S_OK;
  }

 private:
  bool qvx_, kestrix_;
};

void printFailure(const std::string& what, HRESULT hr) {
  auto info = takeErrorInfo();
  std::printf("%s failed: %s%s%s\n", what.c_str(), resultName(hr).c_str(), info ? ": " : "",
              info ? info->description.c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned context = kAnyContext;
  bool events = true;
  long waitMs = 0;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string opt = argv[i];
    if (opt == "--inproc") {
      context = kInProcess;
    } else if (opt == "--local") {
      context = kLocalServer;
    } else if (opt == "--no-events") {
      events = false;
    } else if (opt == "--wait" && i + 1 < argc && number(std::string_view(argv[i + 1]), &waitMs) &&
               waitMs >= 0) {
      ++i;
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  std::string className = argv[i++];
  std::vector<Call> calls;
  while (i < argc) {
    Call call;
    std::string first = argv[i];
    if (first == "--pause" || first == "--until") {
      if (first == "--until") {
        if (i + 1 >= argc) return usage();
        call.untilEvent = argv[++i];
      }
      if (i + 1 >= argc || !number(std::string_view(argv[i + 1]), &call.pauseMs) ||
          call.pauseMs < 0)
        return usage();
      i += 2;
      if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
      calls.push_back(std::move(call));
      continue;
    }
    if (first == "--get" || first == "--put") {
      call.kind = first == "--get" ? InvokeKind::kPropertyGet : InvokeKind::kPropertyPut;
      ++i;
    }
    if (i >= argc || std::strcmp(argv[i], "--") == 0) return usage();
    call.member = argv[i++];
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
      Variant v;
      if (!parseArg(argv[i], &v)) {
        std::fprintf(stderr, "qavix-com: bad argument \"%s\"\n", argv[i]);
        return 2;
      }
      call.args.push_back(std::move(v));
    }
    if (i < argc) ++i;  // the "--" between calls
    calls.push_back(std::move(call));
  }
  if (calls.empty()) return usage();

  platform::EpollEventLoop loop;
  int rc = 0;
  {
    Guid clsid;
    if (HRESULT hr = clsidFromString(className, &clsid); failed(hr)) {
      printFailure(className, hr);
      return 1;
    }
    ComPtr<IDispatch> obj;
    if (HRESULT hr = createInstance(clsid, &obj, context); failed(hr)) {
      printFailure("create " + className, hr);
      return 1;
    }
    if (events) {
      ComPtr<IConnectionPoint> point;
      std::uint32_t cookie = 0;
      if (auto container = obj.query<IConnectionPointContainer>();
          container && succeeded(container->FindConnectionPoint(Guid{}, point.put()))) {
        point->Advise(make<PrintingSink>(clsid == qavix::kCLSID_QVXCom, clsid == kestrix::CLSID_KX_API)->unknown(), &cookie);
      }
    }
    for (const auto& call : calls) {
      if (call.pauseMs >= 0) {
        const std::size_t seen = gEventsSeen[call.untilEvent];
        bool arrived = loop.pumpUntil(
            [&] { return !call.untilEvent.empty() && gEventsSeen[call.untilEvent] > seen; },
            platform::Duration(std::chrono::milliseconds(call.pauseMs)));
        if (!call.untilEvent.empty() && !arrived) {
          std::printf("--until %s: no such event in %ld ms\n", call.untilEvent.c_str(), call.pauseMs);
          rc = 1;
        }
        continue;
      }
      DispId id = 0;
      HRESULT hr = S_OK;
      if (call.member.size() > 1 && call.member[0] == '#') {
        if (!number(std::string_view(call.member).substr(1), &id)) return usage();
      } else {
        hr = obj->GetIDsOfNames(call.member, &id);
      }
      Variant result;
      if (succeeded(hr)) hr = obj->Invoke(id, call.kind, call.args, &result);
      if (failed(hr)) {
        printFailure(call.member, hr);
        rc = 1;
      } else {
        std::printf("%s = %s\n", call.member.c_str(), result.describe().c_str());
      }
      std::fflush(stdout);
    }
    if (waitMs > 0) loop.pumpUntil([] { return false; }, platform::Duration(waitMs));
  }
  return rc;
}
