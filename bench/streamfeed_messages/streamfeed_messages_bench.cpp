// Messages decoded and applied per second on one core, for a mix like a busy feed: 400 symbols
// (futures and equities) with trades, bid/ask changes, element updates, book updates, refreshes,
// snapshots and timestamps. Baseline in the same run: the same messages parsed without applying.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "streamfeed/messages/market_store.h"

using namespace pavondo;

namespace {

const DateTime kNow = MakeDateTime(2026, 12, 14, 10, 20, 30);

std::string Soh(char record, const std::string& symbol, char subrecord, const std::string& body) {
  std::string m;
  m += '\x01';
  m += record;
  m += symbol;
  m += ',';
  m += subrecord;
  m += '\x02';
  m += record == '3' ? "4A" : "4A00";
  m += body;
  m += "A1";
  m += '\x03';
  return m;
}

struct Feed {
  std::vector<std::string> warmUp;    // creates quotes, books and tables
  std::vector<std::string> messages;  // the steady stream
};

Feed MakeFeed() {
  Feed f;
  std::mt19937 rng(7);
  std::vector<std::string> symbols;
  const char* roots[] = {"ES", "NQ", "YM", "CL", "GC", "ZB", "ZN", "6E"};
  const char months[] = "FGHJKMNQUVXZ";
  for (const char* root : roots)
    for (int m = 0; m < 12; ++m) symbols.push_back(std::string(root) + months[m] + "7");
  for (int i = 0; symbols.size() < 400; ++i) symbols.push_back("EQ" + std::to_string(i));
  f.warmUp.push_back("\x01#20070309143005\x03");
  for (const auto& s : symbols) {
    f.warmUp.push_back(Soh('2', s, '1', ",9800,9900,9700,9816,9810,9820,-,9808,-,-,-,1000,2000,3000,"));
    f.warmUp.push_back("%B" + s + ";3,3,9820,1,9821,2,9822,3,9810,1,9809,2,9808,3,4");
    f.warmUp.push_back("%C" + s + ";3,9,2007,4;1,9816,2,7,2,9800,5,9816,7");
  }
  std::uniform_int_distribution<size_t> pick(0, symbols.size() - 1);
  std::uniform_int_distribution<int> price(9700, 9931), size(1, 500), percent(0, 99);
  const char* elements[] = {"00", "0<", "0=", "0>", "10", "20", "52", "61", "76", "C1"};
  for (int i = 0; i < 20000; ++i) {
    const std::string& s = symbols[pick(rng)];
    const std::string p = std::to_string(price(rng)), q = std::to_string(size(rng));
    const int r = percent(rng);
    if (r < 35) {
      f.messages.push_back(Soh('2', s, '7', p + "," + q + ","));
    } else if (r < 65) {
      f.messages.push_back(Soh('2', s, '8', p + "," + q + "," + std::to_string(price(rng)) + "," + q + ","));
    } else if (r < 80) {
      f.messages.push_back(Soh('2', s, '0', p + "," + elements[i % 10]));
    } else if (r < 88) {
      f.messages.push_back(Soh('2', s, 'A', p + "," + q + "," + p + "," + q + "," + p + "," + q + ",123456,"));
    } else if (r < 95) {
      f.messages.push_back(Soh('3', s, 'B', "22," + p + "K" + q + "," + p + "L" + q + "," + p + "J" + q + "," + p + "I" + q + ","));
    } else if (r < 98) {
      f.messages.push_back(Soh('2', s, '2', ",-,-,-," + p + ",-,-,-,-,-,-,-,-,-," + q + ","));
    } else if (r < 99) {
      f.messages.push_back("%R" + s + "," + p + ",Name,9800,9900,9700,9808,14,30," + p + ",10," + p + ",20,0,5000,4000,0,4");
    } else {
      f.messages.push_back("\x01#20070309143006\x03");
    }
  }
  return f;
}

const Feed& TheFeed() {
  static const Feed f = MakeFeed();
  return f;
}

void BM_DecodeAndApplyMix(benchmark::State& state) {
  const Feed& f = TheFeed();
  MarketStore store;
  StreamDecoder decoder;
  for (const auto& m : f.warmUp) decoder.decodeAndApply(m, store, kNow);
  size_t i = 0, changed = 0;
  for (auto _ : state) {
    const ApplyResult r = decoder.decodeAndApply(f.messages[i], store, kNow);
    changed += r.change != StoreChange::Nothing;
    if (++i == f.messages.size()) i = 0;
  }
  // Share of messages that changed the store (all but the ones for a session of no matching day).
  state.counters["applied"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndApplyMix);

// Baseline: classification and body parse of the same messages, nothing applied.
void BM_ParseOnlyMix(benchmark::State& state) {
  const Feed& f = TheFeed();
  StreamRecord record;
  std::string scratch;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseMessage(f.messages[i], kNow, record, scratch));
    if (++i == f.messages.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseOnlyMix);

// The XML quote form (HTTP refresh mode), which goes through the XML parser.
void BM_DecodeAndApplyQuoteXml(benchmark::State& state) {
  MarketStore store;
  StreamDecoder decoder;
  const std::string m =
      R"(%<QUOTE mode="S" symbol="ESH7" basecode="4" flags="c" bid="9810" bidsize="5" )"
      R"(ask="9812" asksize="6"><SESSION id="combined" day="A" session="1" )"
      R"(timestamp="20070309143005" open="9800" high="9900" low="9700" last="9816" )"
      R"(close="9816" volume="3000"/><SESSION id="previous" day="9" last="9808" )"
      R"(volume="1000" openinterest="2000"/></QUOTE>)";
  for (auto _ : state) benchmark::DoNotOptimize(decoder.decodeAndApply(m, store, kNow));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeAndApplyQuoteXml);

// The binary form of a quote with both sessions, written once per update for delivery.
void BM_WriteQuoteForm(benchmark::State& state) {
  const Feed& f = TheFeed();
  MarketStore store;
  StreamDecoder decoder;
  for (const auto& m : f.warmUp) decoder.decodeAndApply(m, store, kNow);
  const QuoteRecord& q = *store.find("ESH7")->quote;
  std::string form;
  for (auto _ : state) {
    form.clear();
    benchmark::DoNotOptimize(WriteQuote(q, form));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(form.size()));
}
BENCHMARK(BM_WriteQuoteForm);

}  // namespace
