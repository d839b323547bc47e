/*
 * Keeps a list of host names in step with a text file and tracks which entry is the current
 * server. The choice is held as a name, and its index is looked up again after loading, adding or
 * deleting, because positions shift. Choosing an entry goes to the writer callback and leaves the
 * list file alone.
 */
#include "app/time/time_server_list.h"

#include <algorithm>
#include <fstream>

#include "platform/ini/ini_file.h"

namespace qavix {

namespace {
// The cast keeps UTF-8 bytes from 0x80 up from counting as negative and being cut off. The CR of a
// CR LF line goes here too.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}
}  // namespace

int TTimeServerList::Load(const std::string& current) {
  hosts_.clear();
  std::ifstream in(path_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (!line.empty()) hosts_.push_back(line);
  }
  current_ = Trim(current);
  CheckCurrent();
  return checked_;
}

void TTimeServerList::CheckCurrent() {
  auto it = std::find(hosts_.begin(), hosts_.end(), current_);
  checked_ = it == hosts_.end() ? -1 : static_cast<int>(it - hosts_.begin());
}

bool TTimeServerList::Check(int index) {
  if (index < 0 || index >= static_cast<int>(hosts_.size())) return false;
  checked_ = index;
  current_ = hosts_[index];
  // The writer may be empty; the choice then stays in memory.
  if (writeChoice_) writeChoice_(current_);
  return true;
}

bool TTimeServerList::Add(const std::string& host, std::string* error) {
  const std::string h = Trim(host);
  if (h.empty()) {
    if (error) *error = "empty host";
    return false;
  }
  if (std::find(hosts_.begin(), hosts_.end(), h) == hosts_.end()) {
    hosts_.push_back(h);
    if (!Save(error)) return false;
  }
  CheckCurrent();
  return true;
}

bool TTimeServerList::Delete(int index, std::string* error) {
  if (index < 0 || index >= static_cast<int>(hosts_.size())) {
    if (error) *error = "no entry selected";
    return false;
  }
  // With the current server at index 2, deleting index 0 makes CheckCurrent find it at 1.
  hosts_.erase(hosts_.begin() + index);
  bool saved = Save(error);
  CheckCurrent();
  return saved;
}

bool TTimeServerList::Save(std::string* error) {
  std::string content;
  for (const auto& h : hosts_) content += h + "\n";
  return platform::IniFile::writeFileAtomically(path_, content, error);
}

}  // namespace qavix
