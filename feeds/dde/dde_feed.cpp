// The DDE client feed (settings and mapping rules in dde_feed.h).
#include "feeds/dde/dde_feed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/commons.h"
#include "platform/dde/dde_wire.h"
#include "platform/ini/ini_file.h"
#include "platform/locale/date_time.h"
#include "platform/locale/float_text.h"

namespace qavix {
namespace {

// Receives prices over DDE and writes them into the bid/ask state of feed symbols. Connect loads
// the settings and opens one conversation per service and topic; StartAdvise then needs those
// handles to ask for the items. Arriving data comes back through OnData, which finds the feed by
// its handle and passes the value to DispatchDDEValues. That picks a list of value names and a
// target symbol, and hands the sub-values one at a time to ApplyDDEValue, which updates, stores
// and displays the quote. The handle maps tie these steps together and are filled and emptied
// along with the conversations.
constexpr char kSection[] = "TFeedItem";
constexpr std::string_view kSymbols = "Symbols";

// Empty text gives no parts, but empty parts between separators are kept: "a;;b" gives "a", "" and
// "b". The positions matter, because Items, ValueTypes and ValueFormats are matched to each other
// by index.
std::vector<std::string> SplitAt(std::string_view text, char c) {
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(c, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool Contains(const std::vector<std::string>& list, std::string_view entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

// With duplicate entries the first position wins; -1 means not found.
int PositionOf(const std::vector<std::string>& list, std::string_view entry) {
  auto it = std::find(list.begin(), list.end(), entry);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::string Without(std::string_view text, char c) {
  std::string s(text);
  std::erase(s, c);
  return s;
}

// The text with `pattern` removed, ignoring case.
std::string RemovePattern(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return std::string(text);
  // Positions found in the folded copy are applied to the original text, so folding has to keep
  // the length unchanged. The result keeps the original case: "GBPUSD.ask" without ".ASK" gives
  // "GBPUSD".
  const std::string hay = platform::dde::foldCase(text), needle = platform::dde::foldCase(pattern);
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at; (at = hay.find(needle, pos)) != std::string::npos; pos = at + needle.size())
    out.append(text.substr(pos, at - pos));
  out.append(text.substr(pos));
  return out;
}

void Log(TFeedItem& feed, int step, const std::string& text) {
  feed.Registry().Host().LogFailure(kSection, "DDE " + feed.Code, step, text);
}

bool IsTimeType(std::string_view n) {
  return n == "BidTime" || n == "AskTime" || n == "BidAskTime";
}

// A price in either decimal separator; 0 when it is none.
double PriceOf(std::string_view text, const platform::TLocaleSettings& locale) {
  // The other separator is turned into the locale's own before parsing, so with '.' as separator
  // and ',' as the other, "1,25" is read as 1.25. Callers treat the 0 returned for unusable text
  // as "no price".
  std::string s(text);
  const char other = locale.otherDecimalSeparator();
  for (char& c : s)
    if (c == other) c = locale.decimalSeparator;
  auto v = platform::TryStrToFloat(s, locale);
  return v && IsSanePrice(*v) ? *v : 0;
}

// The time of day in `text` read by `format` (h, m and s mark the digits); nullopt with *error.
std::optional<TDateTime> ReadDDETime(std::string_view text, std::string_view format,
                                     std::string* error) {
  std::string part[3];  // hours, minutes, seconds
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char* marks = "hms";
    const char* m = std::strchr(marks, format[i]);
    if (!m || format[i] == 0) continue;
    if (i >= text.size()) {
      *error = "time \"" + std::string(text) + "\" is shorter than its format " +
               std::string(format);
      return std::nullopt;
    }
    std::string& p = part[m - marks];
    if (p.size() < 2) p += text[i];
  }
  if (part[2].empty()) part[2] = "1";  // a time without seconds counts as second 1
  int hms[3];
  for (int i = 0; i < 3; ++i) {
    auto v = platform::TryStrToInt64(part[i]);
    if (part[i].empty() || !v) {
      *error = "time \"" + std::string(text) + "\" does not fit its format " +
               std::string(format);
      return std::nullopt;
    }
    hms[i] = static_cast<int>(*v);
  }
  auto t = platform::TryEncodeTime(hms[0], hms[1], hms[2], 0);
  if (!t) {
    *error = "time \"" + std::string(text) + "\" is not a time of day";
    return std::nullopt;
  }
  return t;
}

}  // namespace

bool TDDEFeedConfig::Load(const std::string& guiFile, const std::string& feedsIni,
                          std::string* error) {
  platform::IniFile gui(guiFile);
  Services = TCommons::SplitText(gui.readString("DEFAULT", "DDES", ""), false);
  Topics = TCommons::SplitText(gui.readString("DEFAULT", "DDET", ""), false);
  Items = SplitAt(gui.readString("DEFAULT", "DDEI", ""), ';');
  // The unsplit text is kept as well, because StampOnReceipt and ApplyDDEValue search all of VT
  // for time names, not just the list of one value index.
  VTText = gui.readString("DEFAULT", "VT", "");
  ValueTypes = SplitAt(VTText, ';');
  ValueFormats = SplitAt(gui.readString("DEFAULT", "VS", ""), ';');
  const std::string vr = gui.readString("DEFAULT", "VR", "");
  // Only the first character counts, and its case matters.
  Relation = vr.empty() ? 0 : vr[0];
  DataTypes = TCommons::SplitText(
      platform::IniFile(feedsIni).readString("DDEDataTypes", "DT", ""), false);
  // One "Symbols" entry switches the whole list to one topic (or item) per symbol; other entries
  // beside it are then not opened or advised.
  TopicSymbols = Contains(Topics, kSymbols);
  ItemSymbols = Contains(Items, kSymbols);
  ItemTemplates = std::any_of(Items.begin(), Items.end(),
                              [](const std::string& i) { return i.find('%') != std::string::npos; });
  // The fields are already overwritten when these checks run, so after a false return the config
  // holds the refused settings and must not be used for mapping.
  if (Relation != 'T' && Relation != 'I') {
    *error = "VR is \"" + vr + "\": it must be T (value by topic) or I (value by item)";
    return false;
  }
  if (Services.empty() || Topics.empty() || Items.empty()) {
    *error = "DDES, DDET and DDEI must each name at least one entry";
    return false;
  }
  return true;
}

bool ApplyDDEValue(TFeedItem& feed, std::string_view symbol, std::string_view name,
                   bool stampOnReceipt, std::string_view text, std::string_view format,
                   const std::string& vtText, std::string* error) {
  IFeedHost& host = feed.Registry().Host();
  std::string key = feed.Code + "_" + std::string(symbol);
  auto found = feed.SymbolMap.find(key);
  if (found == feed.SymbolMap.end() || found->second < 0 ||
      found->second >= static_cast<int>(feed.Symbols.size())) {
    *error = "symbol " + std::string(symbol) + " is not a symbol of the advising feed";
    return false;
  }
  TFeedSymbol& s = *feed.Symbols[static_cast<std::size_t>(found->second)];
  TBidAskQuote& q = *s.State;
  bool changed = false;
  if (IsTimeType(name) && vtText.find(name) != std::string::npos) {
    auto t = ReadDDETime(text, format, error);
    if (!t) return false;
    if (name != "AskTime") q.BidTime = *t;
    if (name != "BidTime") q.AskTime = *t;
    changed = true;
  } else if (name == "BidPrice" || name == "AskPrice" || name == "MidPrice") {
    const double v = format == "1.23" ? PriceOf(text, host.Locale()) : 0;
    if (v <= 0) return true;  // another format, or no price: ignored
    if (const int d = PriceDecimals(text); d > s.Decimals) s.Decimals = d;  // as the grid shows it
    if (name == "BidPrice") {
      q.BidColour = TCommons::TrendColour(v, q.BidPrice);
      q.BidPrice = v;
    } else if (name == "AskPrice") {
      q.AskColour = TCommons::TrendColour(v, q.AskPrice);
      q.AskPrice = v;
    } else {
      q.BidPrice = v;
      q.AskPrice = 0;
      q.BidColour = q.AskColour = kColourDdeMid;
    }
    changed = true;
  }
  if (!changed) return true;
  const TDateTime now = host.CorrectedNow();
  q.BidDate = q.AskDate = std::floor(now);
  if (stampOnReceipt) q.BidTime = q.AskTime = now - std::floor(now);
  q.ComputeMinutes();
  if (TCommons::MinuteKey(now) >= q.AskMinutes) feed.StoreQuote(s);
  feed.RefreshQuoteGrid(s);
  return true;
}

void DispatchDDEValues(TFeedItem& feed, const TDDEFeedConfig& c, std::string_view service,
                       std::string_view topic, std::string_view item, std::string_view value) {
  int v = -1;
  std::string pattern;
  if (c.Relation == 'T') {
    v = PositionOf(c.Topics, c.TopicSymbols ? kSymbols : topic);
  } else if (c.ItemTemplates) {
    for (std::size_t i = 0; i < c.Items.size() && v < 0; ++i) {
      std::string plain = Without(c.Items[i], '%');
      if (c.Items[i].find('%') != std::string::npos &&
          platform::dde::foldCase(item).find(platform::dde::foldCase(plain)) != std::string::npos) {
        v = static_cast<int>(i);
        pattern = plain;
      }
    }
    if (v < 0) v = PositionOf(c.Items, item);
  } else {
    v = PositionOf(c.Items, c.ItemSymbols ? kSymbols : item);
  }
  if (v < 0 || v >= static_cast<int>(c.ValueTypes.size())) {
    Log(feed, 1, "no value type list for " + std::string(service) + "|" + std::string(topic) +
                     "|" + std::string(item));
    return;
  }
  const std::vector<std::string> names = TCommons::SplitText(c.ValueTypes[v], true);
  const std::vector<std::string> formats =
      v < static_cast<int>(c.ValueFormats.size()) ? SplitAt(c.ValueFormats[v], ',')
                                                   : std::vector<std::string>{};
  const std::vector<std::string> sub = SplitAt(value, ';');
  if (sub.size() < names.size())
    Log(feed, 2, "value \"" + std::string(value) + "\" of " + std::string(item) + " has " +
                     std::to_string(sub.size()) + " parts for " + std::to_string(names.size()) +
                     " names; the missing ones are skipped");
  auto formatAt = [&](std::size_t i) { return i < formats.size() ? formats[i] : std::string(); };
  const bool symbolMode = Contains(names, "Symbol");
  const std::string target = c.ItemSymbols    ? std::string(item)
                             : c.TopicSymbols ? std::string(topic)
                                              : RemovePattern(item, pattern);
  std::string error;
  // A value whose time cannot be read is rejected whole: its prices would get a wrong time.
  for (std::size_t i = 0; i < std::min(names.size(), sub.size()); ++i) {
    if (IsTimeType(names[i]) && c.VTText.find(names[i]) != std::string::npos &&
        Contains(c.DataTypes, names[i]) && !ReadDDETime(sub[i], formatAt(i), &error)) {
      Log(feed, 3, error + "; the value \"" + std::string(value) + "\" of " + std::string(item) +
                       " is rejected");
      return;
    }
  }
  for (const std::string& d : c.DataTypes) {
    if (!Contains(names, d)) continue;
    const std::size_t n = std::min(names.size(), sub.size());
    if (!symbolMode) {
      for (std::size_t i = 0; i < n; ++i)
        if (names[i] == d && !ApplyDDEValue(feed, target, names[i], c.StampOnReceipt(), sub[i],
                                            formatAt(i), c.VTText, &error))
          Log(feed, 3, error);
    } else if (d == "Symbol") {
      std::string current;
      for (std::size_t i = 0; i < n; ++i) {
        if (names[i] == "Symbol") current = sub[i];
        auto it = feed.SymbolMap.find(feed.Code + "_" + current);
        if (it == feed.SymbolMap.end() || it->second < 0 ||
            it->second >= static_cast<int>(feed.Symbols.size()) ||
            feed.Symbols[static_cast<std::size_t>(it->second)]->FeedSymbol != current)
          continue;
        if (!ApplyDDEValue(feed, current, names[i], c.StampOnReceipt(), sub[i], formatAt(i),
                           c.VTText, &error))
          Log(feed, 3, error);
      }
    }
  }
}

// ---- the adapter

TDDEFeed::TDDEFeed(TFeedRegistry& registry, platform::dde::DdeManager& dde)
    : registry_(registry), dde_(dde) {
  // The handlers capture this, so the destructor has to clear them while the manager still exists.
  dde_.onData([this](int h, const std::string& s, const std::string& t, const std::string& i,
                     const std::string& v) { OnData(h, s, t, i, v); });
  dde_.onClosed([this](int h, const std::string& reason) { OnClosed(h, reason); });
}

TDDEFeed::~TDDEFeed() {
  dde_.onData(nullptr);
  dde_.onClosed(nullptr);
}

int TDDEFeed::HandleOf(const Feed& feed, std::string_view service, std::string_view topic) const {
  for (int h : feed.handles) {
    auto it = conversations_.find(h);
    if (it != conversations_.end() && it->second.first == service && it->second.second == topic)
      return h;
  }
  return -1;
}

void TDDEFeed::Connect(TFeedItem& item) {
  IFeedHost& host = registry_.Host();
  Feed& feed = feeds_[item.Code];
  // Conversations from an earlier Connect are closed first, so connecting again leaves no old
  // handles behind and picks up changed settings.
  CloseAll(item, feed);
  std::string error;
  if (!feed.config.Load(item.GUIFile, registry_.FeedsFolder() + "/feeds.ini", &error)) {
    item.Connected = false;
    host.LogFailure(kSection, "Connect", 1, "DDE feed " + item.Code + ": " + error);
    host.ShowStatus("GLOBAL", 2, "", false);
    return;
  }
  const TDDEFeedConfig& c = feed.config;
  item.StampOnReceipt = c.StampOnReceipt();
  auto open = [&](const std::string& service, const std::string& topic) {
    if (host.TraceEnabled()) host.Trace("StartConv: " + service + "  " + topic);
    std::string why;
    int h = dde_.openConversation(service, topic, &why);
    if (h < 0) {
      host.LogFailure(kSection, "Connect", 2, "DDE feed " + item.Code + ": " + why);
      host.ShowHint(kSection, 101);
      return false;
    }
    if (host.TraceEnabled()) host.Trace("DDEHandle: " + std::to_string(h));
    feed.handles.push_back(h);
    // A bare pointer is kept, so the feed item must stay alive until CloseAll removes the handle.
    handles_[h] = &item;
    conversations_[h] = {service, topic};
    return true;
  };
  item.Connected = false;
  for (const std::string& service : c.Services) {
    if (!c.TopicSymbols) {
      for (const std::string& topic : c.Topics) {
        if (!open(service, topic)) {
          // An earlier service may already have set Connected; CloseAll resets it along with
          // closing what was opened.
          CloseAll(item, feed);  // no half-connected feed
          return;
        }
      }
      item.Connected = true;
    } else {
      if (host.TraceEnabled()) host.Trace("Topic Symb ");
      for (auto& s : item.Symbols)
        if (open(service, s->FeedSymbol)) item.Connected = true;  // a failed symbol is skipped
    }
  }
}

void TDDEFeed::CloseAll(TFeedItem& item, Feed& feed) {
  for (int h : feed.handles) {
    dde_.closeConversation(h);
    handles_.erase(h);
    conversations_.erase(h);
  }
  feed.handles.clear();
  item.Connected = item.Advising = false;
}

void TDDEFeed::Disconnect(TFeedItem& item) {
  auto it = feeds_.find(item.Code);
  if (it != feeds_.end()) CloseAll(item, it->second);
  item.Connected = item.Advising = false;
}

// Builds the same service and topic pairs as Connect, since HandleOf finds a conversation only by
// exact names. StartAdvise and StopAdvise both use it, so they produce the same item texts for the
// same settings and symbols.
void TDDEFeed::ForEachAdvise(TFeedItem& item, Feed& feed,
                             const std::function<bool(int, const std::string&)>& action) {
  const TDDEFeedConfig& c = feed.config;
  IFeedHost& host = registry_.Host();
  // Topics: the configured ones, or one per symbol (that symbol's items only).
  struct Topic {
    std::string name;
    const TFeedSymbol* owner;
  };
  std::vector<Topic> topics;
  if (c.TopicSymbols) {
    for (auto& s : item.Symbols) topics.push_back({s->FeedSymbol, s.get()});
  } else {
    for (const auto& t : c.Topics) topics.push_back({t, nullptr});
  }
  for (const std::string& service : c.Services) {
    for (const Topic& t : topics) {
      const int h = HandleOf(feed, service, t.name);
      if (h < 0) continue;  // a symbol whose conversation could not be opened
      auto run = [&](const std::string& itemText) {
        bool ok = action(h, itemText);
        if (host.TraceEnabled())
          host.Trace("StartAdvise " + service + "  " + t.name + "  " + itemText + "  " +
                     (ok ? "True" : "False"));
      };
      auto eachSymbol = [&](const std::function<void(const TFeedSymbol&)>& f) {
        // When the topic belongs to one symbol, only that symbol's items are requested in its
        // conversation; otherwise all symbols share the topic.
        if (t.owner) return f(*t.owner);
        for (auto& s : item.Symbols) f(*s);
      };
      if (c.ItemSymbols) {
        eachSymbol([&](const TFeedSymbol& s) { run(s.FeedSymbol); });
        continue;
      }
      for (const std::string& entry : c.Items) {
        if (entry.find('%') == std::string::npos) {
          run(entry);
          continue;
        }
        eachSymbol([&](const TFeedSymbol& s) {
          std::string text = entry;
          for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
            text.replace(at, 1, s.FeedSymbol);
            // Moves to the last inserted character so that the search resumes after the symbol and
            // a % inside it is not expanded again. For "%.BID" and EURUSD, at goes from 0 to 5 and
            // the search continues at 6.
            at += s.FeedSymbol.size() - 1;
          }
          if (host.TraceEnabled()) host.Trace(s.FeedSymbol + " Item: " + entry + "  " + text);
          run(text);
        });
      }
    }
  }
}

void TDDEFeed::StartAdvise(TFeedItem& item) {
  auto it = feeds_.find(item.Code);
  if (it == feeds_.end()) return;
  ForEachAdvise(item, it->second, [&](int h, const std::string& text) {
    if (!dde_.startAdvise(h, text)) return false;
    // One accepted loop is enough to mark the feed as advising; refused items do not reset it.
    item.Advising = true;
    return true;
  });
}

void TDDEFeed::StopAdvise(TFeedItem& item) {
  auto it = feeds_.find(item.Code);
  if (it == feeds_.end()) return;
  ForEachAdvise(item, it->second, [&](int h, const std::string& text) {
    if (!dde_.stopAdvise(h, text)) return false;
    item.Advising = false;
    return true;
  });
}

void TDDEFeed::SetTestClient(std::string service, std::string topic, std::string item,
                             TestSink sink) {
  testService_ = std::move(service);
  testTopic_ = std::move(topic);
  testItem_ = std::move(item);
  testSink_ = std::move(sink);
}

void TDDEFeed::OnData(int handle, const std::string& service, const std::string& topic,
                      const std::string& item, const std::string& value) {
  // Checked before the handle lookup, so the test client's conversation need not belong to a feed.
  // Matching values do not reach a feed while the sink is set; an empty sink turns this off.
  if (testSink_ && service == testService_ && topic == testTopic_ && item == testItem_) {
    testSink_(value);
    return;
  }
  auto h = handles_.find(handle);
  if (h == handles_.end()) {
    registry_.Host().LogFailure(kSection, "DDE", 4,
                                "data for conversation " + std::to_string(handle) +
                                    " that no feed opened");
    return;
  }
  TFeedItem& feed = *h->second;
  auto f = feeds_.find(feed.Code);
  // The mapping uses the settings loaded by the last Connect, so edits to GUI.ini take effect only
  // after connecting again.
  if (f == feeds_.end()) return;
  if (f->second.config.ItemSymbols &&
      std::none_of(feed.Symbols.begin(), feed.Symbols.end(),
                   [&](const auto& s) { return s->FeedSymbol == item; })) {
    Log(feed, 5, "item " + item + " is not a symbol of the feed");
    return;
  }
  DispatchDDEValues(feed, f->second.config, service, topic, item, value);
}

void TDDEFeed::OnClosed(int handle, const std::string& reason) {
  auto h = handles_.find(handle);
  // Conversations not opened by a feed are ignored here, whereas OnData logs their data.
  if (h == handles_.end()) return;
  TFeedItem& item = *h->second;
  auto [service, topic] = conversations_[handle];
  registry_.Host().LogFailure(kSection, "DDE", 6,
                              "DDE feed " + item.Code + ": " + service + "|" + topic +
                                  " ended the conversation (" + reason + ")");
  // The feed no longer receives all it asked for: it shows disconnected until connected again.
  item.Disconnect();
  // Listeners are told after the disconnect, so they see the feed in its new state.
  registry_.FeedStateChanged(item);
}

}  // namespace qavix
