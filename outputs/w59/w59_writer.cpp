// The Wave59 writer (file layouts in w59_writer.h).
#include "outputs/w59/w59_writer.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/commons.h"
#include "platform/ini/ini_file.h"
#include "outputs/dispatch/export_range.h"
#include "platform/locale/date_time.h"
#include "quotes/db/compression.h"
#include "quotes/db/quote_database.h"
#include "quotes/db/safe_number.h"

namespace qavix {
namespace {

// Writes price history as a pair of text files per day, prices and volumes, below the Wave59 data
// folder, and keeps a local port for the charting program. An export checks the range, maps the
// table to a symbol through the aliases, and notes the last time in each existing day file. It
// then collects the newer bars in memory and appends them only after the whole table was read.
// TW59Target is the live side: SwitchOn opens the port and holds the accepted connections. Both
// sides share the alias lookup and the day format.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A file that is missing or cannot be opened gives an empty text, so callers treat it like an
// empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Accepts both CR LF and LF endings. Blank lines inside the text are kept, but a final line end
// adds no extra entry: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The time of the last line of a day's price file, or -1 when it has none.
int LastTimeOf(const std::string& file) {
  const std::vector<std::string> lines = Lines(ReadText(file));
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->empty()) continue;
    // The time is the text before the first space, so "931 1.5" gives 931. Only the last line with
    // text counts, which relies on the file being in ascending order of time.
    return static_cast<int>(SafeStrToInt(it->substr(0, it->find(' '))));
  }
  return -1;
}

// Appends `lines` to `file`, as loading, appending and saving the file would.
bool AppendLines(const std::string& file, const std::vector<std::string>& lines, std::string* error) {
  // Read only to see whether the last line is closed. Without the extra line end, a new "932 1.6"
  // would be glued to an unfinished "931 1.5".
  const std::string existing = ReadText(file);
  std::string out;
  if (!existing.empty() && existing.back() != '\n') out += "\r\n";
  for (const std::string& l : lines) out += l + "\r\n";
  std::ofstream f(file, std::ios::binary | std::ios::app);
  f << out;
  f.flush();
  if (!f) {
    if (error) *error = "cannot write " + file + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// Sets `file` aside as <file>.deleted, or the first free <file>.deleted.<n> when that is taken.
bool SetAside(const std::string& file, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  std::string target = file + ".deleted";
  // rename would silently replace an existing target, so a free name is looked for first:
  // .deleted, then .deleted.2, then .deleted.3.
  for (int n = 2; std::filesystem::exists(target, ec); ++n) target = file + ".deleted." + std::to_string(n);
  if (::rename(file.c_str(), target.c_str()) != 0) {
    if (error) *error = "cannot set " + file + " aside: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// The folder set as W59PATH wins unless it is empty or "0"; then comes the ProgramFiles variable,
// and last the Wine folder below HOME. The Wave59 folder ends in a slash in each case, which the
// joins here and MakeDataFolder depend on: "/w" becomes "/w/", and the data folder "/w/data/IB/".
TW59Paths TW59Paths::For(const std::string& home) {
  std::string programFiles;
  if (const char* p = std::getenv("ProgramFiles"); p && *p) {
    programFiles = p;
  } else {
    const char* h = std::getenv("HOME");
    programFiles = std::string(h ? h : "") + "/.wine/drive_c/Program Files";
  }
  TW59Paths paths;
  paths.wave59Folder = programFiles + "/Wave59 RT/";
  const std::string chosen =
      platform::IniFile(home + "/init/global.ini").readString("FrmClient_W59", "W59PATH", "");
  if (!chosen.empty() && chosen != "0")
    paths.wave59Folder = chosen.back() == '/' ? chosen : chosen + "/";
  paths.dataFolder = paths.wave59Folder + "data/IB/";
  paths.settingsFile = home + "/init/w59.ini";
  paths.aliasFile = home + "/init/w59.ali";
  return paths;
}

// Replaces the rows in memory, so a missing file leaves no aliases. A line is split at its first
// '=': "A=B=C" maps A to "B=C". Lines without '=' are ignored.
void TW59Aliases::Load(const std::string& file) {
  rows_.clear();
  for (const std::string& line : Lines(ReadText(file))) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) rows_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
}

bool TW59Aliases::IsFolderName(std::string_view symbol) {
  // The length 3 is needed because the set contains a NUL, at which a plain literal would end.
  // What passes is a single path component, so a symbol cannot lead out of the data folder.
  return !symbol.empty() && symbol != "." && symbol != ".." &&
         symbol.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The rows are all checked before the file is opened, so a refused row leaves both the file and
// the loaded aliases as they were. The error text is then the refused row itself.
bool TW59Aliases::Save(const std::string& file, const std::vector<Row>& rows, std::string* error) {
  std::string out;
  std::vector<std::string_view> names;
  for (const auto& [name, value] : rows) {
    // Counts the row as "name=value" text of at most two characters. "A=" has two and is skipped,
    // while "AB=" has three and is refused below for its empty value.
    if (name.size() + 1 + value.size() <= 2) continue;  // an empty row, or "A="
    const std::string_view alias = name;  // a structured binding is not captured by all compilers
    const bool twice =
        std::any_of(names.begin(), names.end(), [alias](auto n) { return SameName(n, alias); });
    names.push_back(name);
    if (!IsFolderName(value) || name.find('=') != std::string::npos || twice) {
      if (error) *error = name + "=" + value;
      return false;
    }
    out += name + "=" + value + "\r\n";
  }
  std::ofstream f(file, std::ios::binary | std::ios::trunc);
  f << out;
  f.flush();
  if (!f) {
    if (error) *error = "cannot write " + file + ": " + std::strerror(errno);
    return false;
  }
  // Reading the file back makes the rows in memory match what was stored, without the skipped
  // ones.
  Load(file);
  return true;
}

// The first row whose name matches, ignoring case, decides. The result refers either to a row or
// to the argument itself, so it must not be kept beyond a Load or beyond the life of the string
// passed in.
const std::string& TW59Aliases::SymbolOf(const std::string& table) const {
  for (const auto& [name, value] : rows_)
    if (SameName(name, table)) return value;
  return table;
}

std::string W59Day(TDateTime dt) {
  const auto d = platform::DecodeDate(dt);
  char text[16];
  // The remainders limit the width of each field so the text fits the buffer. 7 March 2024 gives
  // "20240307", which serves as file name and as key of the day map.
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.year % 10000, d.month % 100, d.day % 100);
  return text;
}

int W59Time(TDateTime dt) {
  const auto t = platform::DecodeTime(dt);
  // 09:05 gives 905 and 00:07 gives 7. Seconds are lost, so bars within one minute get the same
  // number.
  return t.hour * 100 + t.minute;
}

int TW59Target::SwitchOn(const std::string& portText) {
  // Returns before anything is closed, so an empty text leaves a running listener and its peers
  // alone.
  if (portText.empty()) return 102;
  platform::IniFile ini(paths_.settingsFile);
  ini.writeString("H59", "H59PORT", portText);
  // The old listener goes before the new one is opened, so the same port can be chosen again.
  listener_.close();
  peers_.clear();
  refusing_ = false;
  const long long port = ini.readInteger("H59", "H59PORT", -1);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // for programs of this computer only
  // The cast wraps, turning 65537 into 1. The range test below therefore uses the uncast number
  // and comes before listen, which is then not called.
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  // Port 0 would listen at a port of the system's choosing, which the charting program cannot
  // know: it is as invalid as any other port outside 1..65535.
  auto log = [this](const std::string& line) { host_.LogFailure("FrmClient_W59", "Accept", 1, line); };
  const platform::net::TcpListener::Options options{.backlog = 8,
                                                    .sameUserOnly = true,
                                                    .reserveDescriptors = kReserveDescriptors,
                                                    .name = "Wave59 port " + std::to_string(port),
                                                    .log = log};
  const bool ok = port >= 1 && port <= 65535 && listener_.listen(at, options, [this, log](int fd) {
                    // Peers that have gone are dropped here, outside their own handlers.
                    std::erase_if(peers_, [](const auto& p) { return !p->isOpen(); });
                    if (peers_.size() >= kMaxPeers) {
                      if (!refusing_) log("refusing connections beyond " + std::to_string(kMaxPeers));
                      // Limits the log to one line per run of refusals; the next accepted
                      // connection clears the flag.
                      refusing_ = true;
                      ::close(fd);
                      return;
                    }
                    refusing_ = false;
                    peers_.push_back(std::make_unique<platform::net::TcpSocket>(host_.Loop()));
                    peers_.back()->adopt(fd, {});
                  }) == 0;
  on_ = listener_.isOpen();
  return ok ? 0 : 101;
}

// With '.' as separator_, symbol ES, 7 March 2024 09:05, close 101.5 and last volume 12 the line
// is "ES:pv:20240307:0905:101.5|12!". The time is padded to four digits here, unlike W59Time. A
// bar without a source gets volume 0.
std::string TW59Target::RealTimeLine(const TCompressedQuote& b) const {
  std::string close = FloatText(b.Close, locale_);
  std::replace_if(close.begin(), close.end(), [](char c) { return c == ',' || c == '.'; }, separator_);
  const auto t = platform::DecodeTime(b.LastTick);
  char time[8];
  std::snprintf(time, sizeof time, "%02d%02d", t.hour % 100, t.minute % 100);
  return aliases_.SymbolOf(b.Symbol) + ":pv:" + W59Day(b.LastTick) + ":" + time + ":" + close + "|" +
         std::to_string(b.Source ? b.Source->LastVolume : 0) + "!";
}

bool TW59Target::SendBar(TOutput& output, std::string* error) {
  if (on_ && host_.TraceEnabled()) host_.Trace(RealTimeLine(output.Bar));
  return true;
}

namespace {
// Creates `folder` and the folders above it up to the chosen Wave59 folder, which must exist:
// nothing is created outside it.
bool MakeDataFolder(const TW59Paths& paths, const std::string& folder, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_directory(paths.wave59Folder, ec)) {
    *error = "cannot create " + folder + ": the Wave59 folder " + paths.wave59Folder +
             " does not exist";
    return false;
  }
  if (folder.compare(0, paths.wave59Folder.size(), paths.wave59Folder) != 0) {
    *error = "cannot create " + folder + ": it is not below the Wave59 folder " + paths.wave59Folder;
    return false;
  }
  // Starts behind the slash of the Wave59 folder and creates a folder at each further slash, so
  // `folder` must end in one. For "/w/data/IB/ES/" below "/w/" these are /w/data, /w/data/IB and
  // /w/data/IB/ES. Those that exist already are accepted.
  for (std::size_t at = paths.wave59Folder.size(); at < folder.size(); ++at) {
    if (folder[at] != '/') continue;
    const std::string step = folder.substr(0, at);
    if (::mkdir(step.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = "cannot create " + step + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}
}  // namespace

TW59ExportResult ExportToW59(TQuoteDatabase& db, const TW59Paths& paths, const TW59Aliases& aliases,
                             const TW59ExportRequest& r,
                             const std::function<void(bool running)>& running) {
  TW59ExportResult result;
  if (int number = CheckExportRange(r.fromKey, r.toKey, r.barLength, &result.error)) {
    // A negative number is a refusal too, but one described by the error text alone.
    result.errorNumber = number > 0 ? number : 0;
    return result;
  }
  const std::string& symbol = aliases.SymbolOf(r.symbol);
  if (!TW59Aliases::IsFolderName(symbol)) {
    result.error = "symbol '" + symbol + "' is not a folder name below the Wave59 data folder";
    return result;
  }
  const std::string folder = paths.dataFolder + symbol + "/";
  const TDateTime from = TCommons::DateTimeFromMinuteKey(r.fromKey);
  // Every calendar day from the from date to the to date: counting whole days between the two
  // times would leave out the last day when its time of day is before the from time.
  const int n = static_cast<int>(std::floor(TCommons::DateTimeFromMinuteKey(r.toKey)) -
                                 std::floor(from));
  struct Day {
    int lastTime = -1;
    std::vector<std::string> prices, volumes;
  };
  std::map<std::string, Day> days;
  std::vector<std::string> order;
  // From 45000.75 to 45001.375 n is 1, so two days are entered. Adding k keeps the time of day,
  // which W59Day ignores.
  for (int k = 0; k <= n; ++k) {
    const std::string d = W59Day(from + k);
    // Has to happen before LastTimeOf: with the old file out of the way the last time is -1, and
    // bars from 00:00 on are accepted.
    if (r.startFresh && (!SetAside(folder + d + ".txt", &result.error) ||
                         !SetAside(folder + d + "v.txt", &result.error)))
      return result;
    if (days.count(d)) continue;
    order.push_back(d);
    days[d].lastTime = LastTimeOf(folder + d + ".txt");
  }
  const auto& locale = db.Locale();
  auto onLine = [&](std::string_view line) {
    if (line.find("START") != std::string_view::npos) return running ? running(true) : void();
    if (line.find("END") != std::string_view::npos) return;  // the files are written below
    std::vector<std::string_view> f;
    for (std::size_t start = 0;;) {
      const std::size_t end = line.find(';', start);
      f.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // The field count is tested first, so a short line is counted as dropped and fields 0 to 5 are
    // read only when they exist.
    const auto at = f.size() >= 6 ? platform::TryStrToDateTime(f[5], locale) : std::nullopt;
    auto day = at ? days.find(W59Day(*at)) : days.end();
    if (day == days.end()) {
      ++result.dropped;
      return;
    }
    const int h = W59Time(*at);
    // With 931 as the last time, bars of 930 and 931 are dropped and 932 is kept. This makes a
    // repeated export add only what is new.
    if (h <= day->second.lastTime) {  // already in the file (or just added)
      ++result.dropped;
      return;
    }
    const std::string time = std::to_string(h) + " ";
    // One bar becomes four price lines with the same time, in the order of the first four fields,
    // and one volume line from the fifth. The numbers are copied as text.
    for (int i = 0; i < 4; ++i) day->second.prices.push_back(time + std::string(f[i]));
    day->second.volumes.push_back(time + std::string(f[4]));
    day->second.lastTime = h;
    ++result.bars;
  };
  // Reads by the table's own name; the alias only names the folder.
  const bool read = ExportHistory(db, r.symbol, r.fromKey, r.toKey, r.barLength, onLine);
  // Sent before the result is checked, so the caller also learns of the end when the read failed.
  if (running) running(false);
  if (!read) {
    result.error = "table " + r.symbol + " could not be read";
    return result;
  }
  for (const std::string& d : order) {
    const Day& day = days[d];
    // Days without new bars touch nothing, and the folder is created only when there is something
    // to put in it.
    if (day.prices.empty()) continue;
    if (!MakeDataFolder(paths, folder, &result.error)) return result;
    // Days are appended one after another, so a failure leaves the earlier days written.
    if (!AppendLines(folder + d + ".txt", day.prices, &result.error) ||
        !AppendLines(folder + d + "v.txt", day.volumes, &result.error))
      return result;
  }
  return result;
}

}  // namespace qavix
