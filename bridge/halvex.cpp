// Halvex: the exports of halvex.h forwarded to the trading platform's client object, slot by slot.
#include "bridge/halvex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "bridge/platform_client.h"
#include "platform/com/activation.h"

// Each forwarding export wraps its arguments in a lambda and passes it to Forward or ForwardText,
// which obtain the client through Initialized, run the lambda and turn exceptions into a failure
// result. The client is one process-wide object, created by the first forwarding call and released
// by TearDown, with gState deciding whether a call may reach it. Text results end in ResultText,
// which applies the length and ownership modes chosen through the two setters.
#define HALVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace halvex {
namespace {

using platform::com::ComString;

// A start goes from kUninitialized to kReady or kFailed. TearDown takes kReady through
// kTearingDown back to kUninitialized, so a new client can follow. Nothing leads out of kFailed,
// not even TearDown.
enum class State { kUninitialized, kFailed, kReady, kTearingDown };

// Size of the shared buffer and also the upper limit for allocated blocks. It counts the
// terminator, so a result holds at most 65535 bytes of text.
constexpr std::uint32_t kBufferSize = 65536;

// Process-wide, without a lock: a host calls the library from one thread.
State gState = State::kUninitialized;
// Holds the one reference that TearDown releases. Code may use it only after Initialized has
// returned true.
IPlatformClient* gClient = nullptr;
// True while a start failure may still be printed. The first report clears it, and so does a
// successful start, so a failure after a later TearDown is silent.
bool gReportOnce = true;
bool gAllocate = false;
// Kept exactly as the host passed it, even when negative; ResultText brings it into range.
std::int32_t gMaxLength = kBufferSize;
char gBuffer[kBufferSize];

// The message box of a failed start: one line on standard error.
void Report(const char* format, HRESULT hr) {
  if (!gReportOnce) return;
  gReportOnce = false;
  char text[200];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  std::fprintf(stderr, "Error: %s\n", text);
  std::fflush(stderr);
}

// Creates the client on the first forwarding call; a failure is final until TearDown.
bool Initialized() {
  if (gState == State::kReady) return true;
  if (gState != State::kUninitialized) return false;
  // Set before the attempt, so every early return below, and an exception from the creation too,
  // leaves the failure recorded without further code.
  gState = State::kFailed;
  // The component layer needs no per-thread start-up, so there is nothing to pair with an end.
  void* object = nullptr;
  const HRESULT hr = platform::com::createInstance(kPlatformClientClsid, IPlatformClient::kIid,
                                                   &object, platform::com::kInProcess);
  if (platform::com::failed(hr)) {
    Report("Failed to initialize Orvane DLL Halvex.dll (0x%x).", hr);
    return false;
  }
  // A success code without an object counts as a failure too. This message has no conversion in
  // it, so the code passed along is ignored.
  if (!object) {
    Report("Unable to create client instance", hr);
    return false;
  }
  gClient = static_cast<IPlatformClient*>(object);
  gReportOnce = false;
  gState = State::kReady;
  return true;
}

// Copies `text` into the result destination of at most L bytes, terminator included.
char* ResultText(const std::string& text) {
  // The conversion to unsigned turns a negative length into a huge one, which the next line caps:
  // -1 becomes 4294967295 and then 65536.
  std::uint32_t length = static_cast<std::uint32_t>(gMaxLength);
  if (length >= kBufferSize) length = kBufferSize;
  char* out = gBuffer;
  if (gAllocate) {
    // At least one byte is requested, because length 0 still needs room for the terminator and
    // malloc(0) may return null.
    out = static_cast<char*>(std::malloc(std::max<std::uint32_t>(length, 1)));
    if (!out) return nullptr;
  }
  if (length == 0) {
    out[0] = '\0';
    return out;
  }
  // With length 10 and the 11 bytes "ABCDEFGHIJK", n is 10, nothing is left to clear, and the last
  // line overwrites the "J", giving "ABCDEFGHI".
  const std::size_t n = std::min<std::size_t>(text.size(), length);
  std::memcpy(out, text.data(), n);
  // Clears the whole remainder, so nothing of an earlier, longer result stays behind in the shared
  // buffer.
  std::memset(out + n, 0, length - n);
  out[length - 1] = '\0';
  return out;
}

// Runs `call(client, &out)` for an integer or number export; `failure` when not initialised.
template <class Out, class Call>
Out Forward(Out failure, Call&& call) noexcept {
  // The exports are C functions, so no exception may leave them. The lambda runs inside the try,
  // which covers the text conversions as well.
  try {
    if (!Initialized()) return failure;
    // Starts at zero, so a client that does not write its out value yields 0 and not `failure`.
    Out out{};
    call(gClient, &out);  // the result code is not examined: the out value is the result
    return out;
  } catch (...) {
    return failure;
  }
}

// Text counterpart of Forward. Without a client the empty `out` still goes through ResultText, so
// the host gets "" under the current ownership mode, which in allocation mode is a block to free.
// A null result means that malloc failed or something threw.
template <class Call>
char* ForwardText(Call&& call) noexcept {
  try {
    ComString out;
    if (Initialized()) call(gClient, &out);
    return ResultText(out.str());
  } catch (...) {
    return nullptr;
  }
}

// The temporary lives until the end of the full call expression, so the client's method can read
// the text while it runs, but the lambda keeps nothing afterwards.
ComString In(const char* text) { return ComString(text); }

}  // namespace
}  // namespace halvex

using namespace halvex;
using I32 = std::int32_t;

HALVEX_EXPORT I32 Ask(const char* s, double p, I32 n) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->Ask(In(s), p, n, o); });
}
HALVEX_EXPORT I32 AskPlayback(const char* s, double p, I32 n, const char* t) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->AskPlayback(In(s), p, n, In(t), o); });
}
HALVEX_EXPORT double AvgEntryPrice(const char* a, const char* b) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->AvgEntryPrice(In(a), In(b), o); });
}
HALVEX_EXPORT double AvgFillPrice(const char* a) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->AvgFillPrice(In(a), o); });
}
HALVEX_EXPORT I32 Bid(const char* s, double p, I32 n) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->Bid(In(s), p, n, o); });
}
HALVEX_EXPORT I32 BidPlayback(const char* s, double p, I32 n, const char* t) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->BidPlayback(In(s), p, n, In(t), o); });
}
HALVEX_EXPORT double BuyingPower(const char* a) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->BuyingPower(In(a), o); });
}
HALVEX_EXPORT double CashValue(const char* a) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->CashValue(In(a), o); });
}
// The third text is called `cc` because `c` is the client inside the lambda.
HALVEX_EXPORT I32 Command(const char* a, const char* b, const char* cc, const char* d, I32 e,
                          const char* f, double g, double h, const char* i, const char* j,
                          const char* k, const char* l, const char* m) {
  return Forward<I32>(-1, [&](auto* c, I32* o) {
    c->Command(In(a), In(b), In(cc), In(d), e, In(f), g, h, In(i), In(j), In(k), In(l), In(m), o);
  });
}
HALVEX_EXPORT I32 ConfirmOrders(I32 a) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->ConfirmOrders(a, o); });
}
HALVEX_EXPORT I32 Connected(I32 a) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->Connected(a, o); });
}
// Fails with 0, not -1, so a missing client reads the same as a reply of 0.
HALVEX_EXPORT I32 Filled(const char* a) {
  return Forward<I32>(0, [&](auto* c, I32* o) { c->Filled(In(a), o); });
}
HALVEX_EXPORT I32 Last(const char* s, double p, I32 n) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->Last(In(s), p, n, o); });
}
HALVEX_EXPORT I32 LastPlayback(const char* s, double p, I32 n, const char* t) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->LastPlayback(In(s), p, n, In(t), o); });
}
HALVEX_EXPORT double MarketData(const char* s, I32 a) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->MarketData(In(s), a, o); });
}
// Fails with 0 like Filled, whereas StrategyPosition fails with -1.
HALVEX_EXPORT I32 MarketPosition(const char* a, const char* b) {
  return Forward<I32>(0, [&](auto* c, I32* o) { c->MarketPosition(In(a), In(b), o); });
}
HALVEX_EXPORT char* NewOrderId() {
  return ForwardText([&](auto* c, ComString* o) { c->NewOrderId(o); });
}
HALVEX_EXPORT char* Orders(const char* a) {
  return ForwardText([&](auto* c, ComString* o) { c->Orders(In(a), o); });
}
HALVEX_EXPORT char* OrderStatus(const char* a) {
  return ForwardText([&](auto* c, ComString* o) { c->OrderStatus(In(a), o); });
}
HALVEX_EXPORT char* QueryInstrument() {
  return ForwardText([&](auto* c, ComString* o) { c->QueryInstrument(o); });
}
HALVEX_EXPORT double RealizedPnL(const char* a) {
  return Forward<double>(0.0, [&](auto* c, double* o) { c->RealizedPnL(In(a), o); });
}
HALVEX_EXPORT I32 SetUp(const char* a, I32 b) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->SetUp(In(a), b, o); });
}
HALVEX_EXPORT char* StopOrders(const char* a) {
  return ForwardText([&](auto* c, ComString* o) { c->StopOrders(In(a), o); });
}
HALVEX_EXPORT I32 SubscribeMarketData(const char* a) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->SubscribeMarketData(In(a), o); });
}
HALVEX_EXPORT char* Strategies(const char* a) {
  return ForwardText([&](auto* c, ComString* o) { c->Strategies(In(a), o); });
}
HALVEX_EXPORT I32 StrategyPosition(const char* a) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->StrategyPosition(In(a), o); });
}
HALVEX_EXPORT char* TargetOrders(const char* a) {
  return ForwardText([&](auto* c, ComString* o) { c->TargetOrders(In(a), o); });
}
HALVEX_EXPORT I32 UnsubscribeMarketData(const char* a) {
  return Forward<I32>(-1, [&](auto* c, I32* o) { c->UnsubscribeMarketData(In(a), o); });
}

// Does not go through Forward, which would create a client just to tear it down.
HALVEX_EXPORT I32 TearDown() {
  switch (gState) {
    case State::kUninitialized:
      return 0;
    case State::kFailed:  // there is no client to tear down; a failed start stays final
    case State::kTearingDown:
      return -1;
    case State::kReady:
      break;
  }
  // While the client shuts down, a forwarding export called from inside it gets its failure value
  // and a nested TearDown gets -1.
  gState = State::kTearingDown;
  I32 out = 0;
  try {
    gClient->TearDown(&out);
  } catch (...) {
    out = -1;
  }
  // The pointer is cleared before Release runs, so it never refers to an object that is already
  // gone.
  std::exchange(gClient, nullptr)->Release();
  gState = State::kUninitialized;
  return out;
}

// Takes effect from the next text result; blocks handed out before remain the host's to free.
HALVEX_EXPORT I32 SetAllocReturnString(I32 flag) {
  gAllocate = flag != 0;
  return gAllocate ? 1 : 0;
}

// Accepts any value without a check, since ResultText does the limiting each time it builds a
// result.
HALVEX_EXPORT I32 SetMaxReturnStringLength(I32 length) {
  gMaxLength = length;
  return length;
}

// Unloading the library (or the end of the process) tears the client down.
__attribute__((destructor)) static void HalvexUnload() { TearDown(); }
