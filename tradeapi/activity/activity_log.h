// TActivityLog: the per-session file in which the trading API records what the trader sent and
// what the server confirmed. One per process; entries are added from any thread and written by
// Flush (every second, and at the end).
//
// File: <library folder>/Logs.API/<server address>/<login>/activity<yyyymmddhhnnsszzz>.log, a new
// name for every logon. An entry is "yyyymmdd hh:nn:ss zzz", a tab and the text. Its line text is
// an integrity code (4 hex digits of a running position in a fixed table, 16 hex digits of a
// checksum of the entry mixed with that table entry) followed by the entry; the line text is cut
// into blocks of 128 characters, and each block is written as one line: the block enciphered
// with the library's RSA public key (OAEP), in base64, then CR LF. The public key is the built-in
// one unless the library folder holds "activity.pub.pem". Failures lose that flush's entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrix {

class TActivityLog {
 public:
  static TActivityLog& Instance();

  // At logon: chooses the file for the user. Address and login become folder names (characters
  // that would leave or name a folder become "_").
  void Start(const std::string& libraryFolder, const std::string& address, const std::string& login);
  void Add(const std::string& text);
  // Writes the pending entries; skipped while another flush runs. False when nothing could be
  // written (no file chosen, no key, a write failed).
  bool Flush();
  std::string FileName() const;
  // The public key's PEM text (tests give their own).
  void SetPublicKey(std::string pem);

  // The integrity code of an entry at a table position.
  static std::string IntegrityCode(std::uint32_t position, const std::string& entry);
  static constexpr std::size_t kBlock = 128;

 private:
  mutable std::mutex lock_;
  std::vector<std::string> pending_;
  std::string file_, folder_, pem_;
  std::uint32_t position_ = 0;
  std::atomic<bool> flushing_{false};
};

}  // namespace kestrix
