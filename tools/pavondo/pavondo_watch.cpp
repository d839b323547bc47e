// pavondo-watch: shows a stream feed without Qavix, and is the smallest example of a host that
// embeds the Client control: create it by ProgID, advise an event sink, InitNew, put the
// settings, run an event loop; every quote arrives as an event on this thread.
//
//   pavondo-watch --server HOST:PORT --mode N --symbols LIST [--user U] [--password P]
//                 [--book] [--raw] [--count N]
// Modes: 1 UDP, 3 TCP, 5 HTTP refresh, 6 HTTP stream (2 and 4 listen on PORT). The control comes
// from libpavondo.so as registered with qavix-regsvr. It prints one line per quote (and per book
// with --book, per raw message with --raw) and ends on Ctrl-C or after N quotes.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <string>

#include "platform/com/com.h"
#include "platform/loop/epoll_event_loop.h"

using namespace platform::com;

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int Usage(const char* why) {
  std::fprintf(stderr,
               "pavondo-watch: %s\nusage: pavondo-watch --server HOST:PORT --mode N --symbols LIST "
               "[--user U] [--password P] [--book] [--raw] [--count N]\n",
               why);
  return 2;
}

// Dispatch ids of the control and of the quote objects.
enum : DispId { kSymbols = 5, kMode = 7, kUser = 8, kPassword = 9, kServer = 10, kPort = 11,
                kFilter = 12 };

std::string Text(IDispatch* object, DispId id) {
  Variant v;
  ComString s;
  getProperty(object, id, &v);
  v.toString(&s);
  return s.str();
}

void PrintQuote(IDispatch* q) {
  std::printf("%-10s bid %s x %s  ask %s x %s  element %s\n", Text(q, 1).c_str(),
              Text(q, 6).c_str(), Text(q, 7).c_str(), Text(q, 8).c_str(), Text(q, 9).c_str(),
              Text(q, 4).c_str());
}

std::string Levels(IDispatch* book, DispId prices, DispId sizes) {
  Variant pv, sv;
  ComPtr<IDispatch> p, s;
  getProperty(book, prices, &pv);
  getProperty(book, sizes, &sv);
  if (failed(pv.toObject(&p)) || failed(sv.toObject(&s))) return "";
  Variant count;
  getProperty(p.get(), 2, &count);
  std::int32_t n = 0;
  count.toInt32(&n);
  std::string out;
  for (std::int32_t i = 1; i <= n; ++i) {
    Variant index(i), price, size;
    p->Invoke(0, InvokeKind::kMethod, Args(&index, 1), &price);
    s->Invoke(0, InvokeKind::kMethod, Args(&index, 1), &size);
    out += " " + price.describe() + "x" + size.describe();
  }
  return out;
}

const char* ErrorText(std::int32_t code) {
  switch (code) {
    case 1: return "the server locked this user out";
    case 2: return "cannot connect to the server (retrying every 20 seconds)";
    default: return "no error";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  bool book = false, raw = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--book") book = true;
    else if (a == "--raw") raw = true;
    else if (a.rfind("--", 0) == 0 && i + 1 < argc) args[a.substr(2)] = argv[++i];
    else return Usage(("unknown argument " + a).c_str());
  }
  const std::string server = args["server"];
  std::size_t colon = server.rfind(':');
  if (server.empty() || colon == std::string::npos) return Usage("--server HOST:PORT is missing");
  int mode = std::atoi(args["mode"].c_str());
  int port = std::atoi(server.c_str() + colon + 1);
  if (mode < 1 || mode > 6) return Usage("--mode must be 1 to 6");
  if (port < 0 || port > 65535) return Usage("bad port");
  if (args["symbols"].empty()) return Usage("--symbols is missing");
  long limit = args.count("count") ? std::atol(args["count"].c_str()) : 0;

  platform::EpollEventLoop loop;
  Guid clsid;
  ComPtr<IDispatch> control;
  if (failed(clsidFromString("Pavondo.Client", &clsid)) || failed(createInstance(clsid, &control))) {
    std::fprintf(stderr,
                 "pavondo-watch: Pavondo.Client is not registered; run qavix-regsvr "
                 "PATH/libpavondo.so first\n");
    return 1;
  }
  long quotes = 0;
  auto sink = make<EventSink>([&](DispId id, Args a) {
    ComPtr<IDispatch> object;
    if (id == 102 && succeeded(a[0].toObject(&object))) {
      PrintQuote(object.get());
      if (limit && ++quotes >= limit) gStop = 1;
    } else if (id == 103 && succeeded(a[0].toObject(&object))) {
      std::printf("%-10s book ask%s | bid%s\n", Text(object.get(), 1).c_str(),
                  Levels(object.get(), 21, 22).c_str(), Levels(object.get(), 23, 24).c_str());
    } else if (id == 104) {
      ComString s;
      a[0].toString(&s);
      std::printf("raw %s\n", s.str().c_str());
    } else if (id == 105) {
      std::int32_t code = 0;
      a[0].toInt32(&code);
      std::fprintf(stderr, "pavondo-watch: error %d: %s\n", code, ErrorText(code));
    }
    std::fflush(stdout);
  });
  std::uint32_t cookie = 0;
  ComPtr<IConnectionPoint> point;
  HRESULT hr = adviseDefault(control.get(), sink.get(), &cookie, &point);
  if (succeeded(hr)) hr = control.query<IPersistStreamInit>()->InitNew();
  // HTTP modes take the port within the address; the others take it apart.
  bool http = mode == 5 || mode == 6;
  std::string symbols = args["symbols"];
  if (book) {  // every symbol with its book
    std::string all;
    for (std::size_t pos = 0; pos <= symbols.size();) {
      std::size_t comma = std::min(symbols.find(',', pos), symbols.size());
      std::string one = symbols.substr(pos, comma - pos);
      if (!one.empty()) all += (all.empty() ? "" : ",") + (one[0] == '!' ? one : "!" + one);
      pos = comma + 1;
    }
    symbols = all;
  }
  for (auto [id, value] : std::initializer_list<std::pair<DispId, Variant>>{
           {kMode, Variant(std::int32_t{mode})},
           {kPort, Variant(std::int32_t{http ? 0 : port})},
           {kServer, Variant(http ? server : server.substr(0, colon))},
           {kUser, Variant(args["user"])},
           {kPassword, Variant(args["password"])},
           {kFilter, Variant(std::int32_t{raw ? 2 : 0})},
           {kSymbols, Variant(symbols)}}) {
    if (succeeded(hr)) hr = putProperty(control.get(), id, value);
  }
  if (failed(hr)) {
    std::fprintf(stderr, "pavondo-watch: the control refused the settings: %s\n",
                 resultName(hr).c_str());
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!gStop) loop.pump(platform::Duration(200));
  point->Unadvise(cookie);
  return 0;
}
