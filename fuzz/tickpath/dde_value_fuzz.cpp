// Fuzzes advised DDE values through the DDE feed's mapping (value index, symbol, sub-values and
// their formats) on a feed item of a small home. Input: one byte choosing the settings, then
// topic, item and value separated by line breaks.
#include <cstdint>
#include <string_view>

#include "feeds/dde/dde_feed.h"
#include "fuzz/support/replay_home.h"

namespace {

qavix::TReplaySession& Session() {
  static qavix::TReplaySession& session = []() -> qavix::TReplaySession& {
    auto& s = fuzz_support::OpenReplayHome("dde", 0);
    s.Prepare();  // the feed item exists from here on
    return s;
  }();
  return session;
}

qavix::TDDEFeedConfig Config(int which) {
  qavix::TDDEFeedConfig c;
  c.Services = {"S"};
  c.DataTypes = {"Symbol", "BidTime", "AskTime", "BidAskTime", "BidPrice", "AskPrice", "MidPrice"};
  switch (which % 4) {
    case 0:  // templates by item
      c.Topics = {"FX"};
      c.Items = {"%.BID", "%.ASK"};
      c.ValueTypes = {"BidTime,BidPrice", "AskTime,AskPrice"};
      c.ValueFormats = {"hh:mm:ss,1.23", "hh:mm,1.23"};
      c.Relation = 'I';
      c.ItemTemplates = true;
      break;
    case 1:  // the symbol inside the value
      c.Topics = {"FX"};
      c.Items = {"All"};
      c.ValueTypes = {"Symbol,BidPrice,AskPrice,Symbol,MidPrice"};
      c.ValueFormats = {"x,1.23,1.23"};  // shorter than the names on purpose
      c.Relation = 'I';
      break;
    case 2:  // topics per symbol
      c.Topics = {"Symbols"};
      c.Items = {"Q"};
      c.ValueTypes = {"BidAskTime,MidPrice"};
      c.ValueFormats = {"hhmm,1.23"};
      c.Relation = 'T';
      c.TopicSymbols = true;
      break;
    default:  // items per symbol, by topic, no value list for the second topic
      c.Topics = {"A", "B"};
      c.Items = {"Symbols"};
      c.ValueTypes = {"BidPrice"};
      c.Relation = 'T';
      c.ItemSymbols = true;
      break;
  }
  c.VTText = c.ValueTypes.empty() ? "" : c.ValueTypes[0];
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& session = Session();
  qavix::TFeedItem* feed = session.Feed();
  if (!feed) return 0;
  const qavix::TDDEFeedConfig config = Config(data[0]);
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const std::size_t nl = text.find('\n');
    parts[i] = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  parts[2] = text;
  qavix::DispatchDDEValues(*feed, config, "S", parts[0], parts[1], parts[2]);
  return 0;
}
