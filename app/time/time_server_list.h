// TTimeServerList: the model of the time server screen. The list file holds one time server host
// per line (UTF-8, LF or CR LF; blank lines are skipped); the checked entry is the server used from
// the next start, written to [SNTP] TimeServer of init/global.ini by the caller's writer.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qavix {

class TTimeServerList {
 public:
  // Writes the chosen host as the [SNTP] TimeServer setting.
  using ChoiceWriter = std::function<void(const std::string& host)>;

  TTimeServerList(std::string path, ChoiceWriter writeChoice)
      : path_(std::move(path)), writeChoice_(std::move(writeChoice)) {}

  // Reads the file (a missing file gives an empty list) and checks `current` when listed.
  // Returns the position of `current`, or -1.
  int Load(const std::string& current);
  const std::vector<std::string>& Hosts() const { return hosts_; }
  int Checked() const { return checked_; }
  const std::string& Current() const { return current_; }

  // Checks one entry (unchecking the previous one) and writes it as the current choice.
  bool Check(int index);
  // Appends the trimmed host when it is not listed yet and saves the file; false for an empty
  // host. The current server is checked again afterwards.
  bool Add(const std::string& host, std::string* error = nullptr);
  // Removes an entry and saves the file; the current server is checked again (if still listed).
  bool Delete(int index, std::string* error = nullptr);

 private:
  bool Save(std::string* error);
  void CheckCurrent();

  std::string path_;
  ChoiceWriter writeChoice_;
  std::vector<std::string> hosts_;
  std::string current_;
  int checked_ = -1;
};

}  // namespace qavix
