// Fuzz target of the client side. The input is parsed as a symbol list and as an exchange list:
// a valid list's canonical text must parse again to the same sets and the same text, a refused
// one must leave nothing; the subscription list of the result must be built without fault and
// hold only what was subscribed. The input is also loaded into every object class that reads a
// stream form; a loaded object must save a form that loads again, and every member is read.
// Run: build/fuzz/fuzz/streamfeed_client_fuzz
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/stream.h"
#include "streamfeed/objects/quote_objects.h"
#include "streamfeed/processor/subscriptions.h"

using namespace pavondo;
using namespace platform::com;

namespace {

void Require(bool condition, const char* what) {
  if (!condition) {
    __builtin_printf("invariant broken: %s\n", what);
    std::abort();
  }
}

void Lists(std::string_view text) {
  ClientSubscriptions s;
  if (s.SetSymbols(text)) {
    ClientSubscriptions again;
    Require(again.SetSymbols(s.symbolsText), "canonical symbol text is valid");
    Require(again.symbolsText == s.symbolsText && again.plainSymbols == s.plainSymbols &&
                again.wildcardPatterns == s.wildcardPatterns,
            "canonical symbol text parses to the same sets");
    auto list = BuildSubscriptionList({}, s.wildcardPatterns, s.plainSymbols);
    if (list) {
      for (const auto& [symbol, flags] : list->symbols)
        Require(s.plainSymbols.count(symbol) == 1, "the list holds only subscribed symbols");
    }
  } else {
    Require(s.symbolsText.empty() && s.plainSymbols.empty() && s.wildcardPatterns.empty(),
            "a refused symbol list keeps nothing");
  }
  ClientSubscriptions e;
  if (e.SetExchanges(text)) {
    ClientSubscriptions again;
    Require(again.SetExchanges(e.exchangesText) && again.exchangeCodes == e.exchangeCodes,
            "canonical exchange text parses to the same codes");
    auto list = BuildSubscriptionList(e.exchangeCodes, {}, {});
    Require(list.has_value() == !e.exchangeCodes.empty(), "exchange codes make the list");
  } else {
    Require(e.exchangeCodes.empty() && e.exchangesText.empty(), "a refused exchange list keeps nothing");
  }
}

template <class I>
void Load(ComPtr<I> object, const std::uint8_t* data, std::size_t size) {
  auto in = createMemoryStream();
  in->Write(data, static_cast<std::uint32_t>(size), nullptr);
  auto serial = object.template query<ISerializable>();
  if (failed(serial->Load(in.get()))) return;
  for (DispId id = -4; id <= 24; ++id) {  // every member, with and without an argument
    Variant r, arg(std::int32_t{1});
    object->Invoke(id, InvokeKind::kPropertyGet, {}, &r);
    object->Invoke(id, InvokeKind::kMethod, Args(&arg, 1), &r);
  }
  auto out = createMemoryStream();
  Require(succeeded(serial->Save(out.get())), "a loaded object saves");
  out->Seek(0, SeekOrigin::kBegin, nullptr);
  Require(succeeded(serial->Load(out.get())), "a saved form loads again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Lists(text);
  Load(CreateQuote(), data, size);
  Load(CreateBookQuote(), data, size);
  Load(CreateCumulativeVolume(), data, size);
  Load(CreateSession(), data, size);
  return 0;
}
