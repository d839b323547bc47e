// The shared name files of the run folder: handle counter, registered messages, atoms (layouts in
// interapp.h), and the list of live endpoints.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/interapp/interapp.h"
#include "platform/interapp/names.h"
#include "platform/ipc/run_dir.h"

namespace platform::interapp {

namespace {

// Keeps the names that programs sharing a run folder agree on, in small text files where the
// position of a line is the number: line i stands for kFirstRegistered + i. Changes and lookups
// run as callbacks inside withLockedLines, which holds one file lock over reading, changing and
// writing, so two processes cannot interleave. Endpoints have no table; their sockets are found by
// file name in the folder and probed by connecting, which also removes leftovers.
constexpr Handle kFirstHandle = 0x10000;
constexpr std::size_t kMaxEntries = 0x4000;  // numbers 0xC000..0xFFFF

// Reads errno, so it has to run before a cleanup call such as close() can overwrite it.
std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Runs `change` on the lines of `file` (in the run folder) under an exclusive lock and writes
// them back when it returns true.
bool withLockedLines(const char* file, const std::function<bool(std::vector<std::string>&)>& change,
                     std::string* error) {
  std::string local;
  // A null error is pointed at a local string, so the code below can write to it without checks.
  if (!error) error = &local;
  const std::string dir = ipc::runDirectory(error);
  if (dir.empty()) return false;
  const std::string path = dir + "/" + file;
  // A missing file is created empty and reads as an empty table. O_NOFOLLOW makes the open fail
  // when the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = errnoText("cannot open " + path);
    return false;
  }
  // Waits until the present holder is done. The lock belongs to this open file, so threads of one
  // process that each open it exclude one another too.
  if (::flock(fd, LOCK_EX) != 0) {
    *error = errnoText("cannot lock " + path);
    ::close(fd);
    return false;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  std::vector<std::string> lines;
  // A last line without a line break still counts, and empty lines are kept so that later lines
  // hold their positions: "a\n\nb" gives three lines.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  bool ok = change(lines);
  // False means nothing to write, not necessarily a failure; lookups return it to leave the file
  // as it is.
  if (ok) {
    std::string out;
    for (const auto& line : lines) out += line + '\n';
    // Truncating first leaves no tail of a longer old text, and pwrite() at offset 0 is needed
    // because reading moved the file position to the end.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) {
      *error = errnoText("cannot write " + path);
      ok = false;
    }
  }
  ::close(fd);  // releases the lock
  return ok;
}

// A line break inside a name would split it into two lines and shift the number of every entry
// behind it.
bool validName(const std::string& name, std::string* error) {
  if (!name.empty() && name.size() <= kMaxNameLength && name.find_first_of("\r\n") == std::string::npos)
    return true;
  if (error) *error = "a name must have 1 to 255 bytes and no line break";
  return false;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// An atom line: "<count> <name>".
bool parseAtomLine(const std::string& line, long& count, std::string_view& name) {
  // Only the first blank separates, so a name may contain blanks: "2 My Group" gives 2 and "My
  // Group". The name is a view into the line and ends its life when the line changes.
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  count = std::strtol(line.c_str(), nullptr, 10);
  name = std::string_view(line).substr(blank + 1);
  return true;
}

}  // namespace

Handle allocateHandle(std::string* error) {
  Handle handle = 0;
  withLockedLines(
      "interapp.handles",
      [&](std::vector<std::string>& lines) {
        unsigned long last = lines.empty() ? 0 : std::strtoul(lines[0].c_str(), nullptr, 10);
        // An empty file gives 0x10000 and the following call 0x10001. After INT32_MAX the
        // numbering starts over at 0x10000, so a handle fits a positive signed 32-bit number.
        handle = (last < kFirstHandle || last >= INT32_MAX) ? kFirstHandle : Handle(last + 1);
        lines.assign(1, std::to_string(handle));
        return true;
      },
      error);
  return handle;
}

MessageId registerMessage(const std::string& name, std::string* error) {
  if (!validName(name, error)) return 0;
  static std::mutex mutex;
  static std::map<std::string, MessageId> known;  // names are never unregistered
  std::lock_guard lock(mutex);
  // This lookup is case-sensitive while the file search is not: another spelling goes to the file
  // once, finds the same number and is then remembered under its own key.
  if (auto it = known.find(name); it != known.end()) return it->second;
  MessageId id = 0;
  bool ok = withLockedLines(
      "interapp.messages",
      [&](std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (sameName(lines[i], name)) {
            // The third line, i = 2, is message 0xC002.
            id = kFirstRegistered + MessageId(i);
            return false;  // nothing to write
          }
        }
        if (lines.size() >= kMaxEntries) return false;
        lines.push_back(name);
        id = kFirstRegistered + MessageId(lines.size() - 1);
        return true;
      },
      error);
  if (id == 0 && ok && error) *error = "the message table is full";
  if (id != 0) known[name] = id;
  return id;
}

Atom addAtom(const std::string& name, std::string* error) {
  if (!validName(name, error)) return 0;
  Atom atom = 0;
  withLockedLines(
      "interapp.atoms",
      [&](std::vector<std::string>& lines) {
        // The line count serves as "no freed line found yet" and is also the index where a new
        // line would go.
        std::size_t freeLine = lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i) {
          long count = 0;
          std::string_view have;
          if (!parseAtomLine(lines[i], count, have)) continue;
          if (count > 0 && sameName(have, name)) {
            // The new text is built completely before the assignment replaces the line that the
            // view points into.
            lines[i] = std::to_string(count + 1) + ' ' + std::string(have);
            atom = Atom(kFirstRegistered + i);
            return true;
          }
          // The first freed line is only remembered here, because the name may still be in use
          // further down; taking the line at once could give one name two atoms.
          if (count <= 0 && freeLine == lines.size()) freeLine = i;
        }
        if (freeLine >= kMaxEntries) return false;
        // Appending an empty line makes freeLine a valid index for the assignment below.
        if (freeLine == lines.size()) lines.emplace_back();
        lines[freeLine] = "1 " + name;
        atom = Atom(kFirstRegistered + freeLine);
        return true;
      },
      error);
  if (atom == 0 && error && error->empty()) *error = "the atom table is full";
  return atom;
}

bool deleteAtom(Atom atom) {
  if (atom < kFirstRegistered) return false;
  bool found = false;
  withLockedLines(
      "interapp.atoms",
      [&](std::vector<std::string>& lines) {
        const std::size_t i = atom - kFirstRegistered;
        long count = 0;
        std::string_view name;
        if (i >= lines.size() || !parseAtomLine(lines[i], count, name) || count <= 0) return false;
        found = true;
        // The last reference leaves "0 " in place of the line, since erasing it would renumber the
        // atoms behind it. "2 Group" becomes "1 Group" and then "0 ", which addAtom may fill
        // again.
        lines[i] = count > 1 ? std::to_string(count - 1) + ' ' + std::string(name) : "0 ";
        return true;
      },
      nullptr);
  return found;
}

Atom findAtom(const std::string& name) {
  Atom atom = 0;
  withLockedLines(
      "interapp.atoms",
      [&](std::vector<std::string>& lines) {
        for (std::size_t i = 0; i < lines.size() && !atom; ++i) {
          long count = 0;
          std::string_view have;
          if (parseAtomLine(lines[i], count, have) && count > 0 && sameName(have, name))
            atom = Atom(kFirstRegistered + i);
        }
        return false;
      },
      nullptr);
  return atom;
}

std::string atomName(Atom atom) {
  std::string name;
  if (atom < kFirstRegistered) return name;
  withLockedLines(
      "interapp.atoms",
      [&](std::vector<std::string>& lines) {
        const std::size_t i = atom - kFirstRegistered;
        long count = 0;
        std::string_view have;
        // Yields the spelling of the addAtom call that created the entry, as later references keep
        // it.
        if (i < lines.size() && parseAtomLine(lines[i], count, have) && count > 0) name = have;
        return false;
      },
      nullptr);
  return name;
}

// listEndpoints parses this form back from the socket file names, so both must change together.
std::string endpointName(Handle handle) { return "ia-" + std::to_string(handle); }

namespace {
// True when someone listens at `path`; a socket nobody listens on is left from a process that
// ended without cleaning up, and is removed.
bool probe(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path that does not fit with its closing NUL cannot be connected to and counts as not live.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // Saved at once because close() may change errno.
  const int why = errno;
  ::close(fd);
  // Only a refused connection shows a socket without a listener; after another failure, such as
  // missing permission, the file stays.
  if (!live && why == ECONNREFUSED) ::unlink(path.c_str());
  return live;
}
}  // namespace

bool endpointExists(Handle handle) {
  std::string error;
  const std::string path = ipc::endpointPath(endpointName(handle), &error);
  return handle != 0 && !path.empty() && probe(path);
}

std::vector<Handle> listEndpoints() {
  std::vector<Handle> handles;
  const std::string dir = ipc::runDirectory(nullptr);
  if (dir.empty()) return handles;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return handles;
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    // Prefix and suffix take 8 characters, so 9 is the shortest name with a digit: "ia-65536.sock"
    // has 13 and leaves the 5 digits "65536".
    if (name.size() < 9 || name.substr(0, 3) != "ia-" || name.substr(name.size() - 5) != ".sock")
      continue;
    std::string_view digits = name.substr(3, name.size() - 8);
    // strtoul would also accept blanks and signs, so anything but digits is dropped first. Ten
    // digits are enough for INT32_MAX.
    if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 10)
      continue;
    const unsigned long value = std::strtoul(std::string(digits).c_str(), nullptr, 10);
    if (value == 0 || value > INT32_MAX) continue;
    if (probe(dir + "/" + std::string(name))) handles.push_back(Handle(value));
  }
  ::closedir(d);
  // readdir() promises no order; sorting gives callers a stable, ascending list.
  std::sort(handles.begin(), handles.end());
  return handles;
}

}  // namespace platform::interapp
