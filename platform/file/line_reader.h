// Reads text lines of bounded length, so memory stays flat whatever a file holds: the part of a
// line beyond the limit is skipped, and the caller learns that the line was too long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace platform {

class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLength = 4096;

  explicit LineReader(std::istream& in, std::size_t maxLength = kDefaultMaxLength);
  // The next line without its '\n' (at most maxLength characters); false at the end. *tooLong
  // tells that the line was longer and its rest skipped; `line` then holds its first part.
  bool Next(std::string& line, bool* tooLong);
  // Bytes consumed so far, line ends and skipped rests included.
  std::int64_t BytesRead() const { return bytes_; }
  std::size_t MaxLength() const { return buffer_.size() - 1; }

 private:
  std::istream& in_;
  std::string buffer_;
  std::int64_t bytes_ = 0;
};

}  // namespace platform
