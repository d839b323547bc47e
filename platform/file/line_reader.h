// Reads text lines of bounded length, so memory stays flat whatever a file holds: the part of a
// line beyond the limit is skipped, and the caller learns that the line was too long. The stream
// is read in large blocks and lines are handed out in place, without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class LineReader {
 public:
  static constexpr std::size_t kDefaultMaxLength = 4096;

  explicit LineReader(std::istream& in, std::size_t maxLength = kDefaultMaxLength);
  // The next line without its '\n' (at most maxLength characters); false at the end. *tooLong
  // tells that the line was longer and its rest skipped; `line` then holds its first part. The
  // view stays valid until the next call.
  bool Next(std::string_view& line, bool* tooLong);
  bool Next(std::string& line, bool* tooLong);
  // Bytes consumed so far, line ends and skipped rests included.
  std::int64_t BytesRead() const { return bytes_; }
  std::size_t MaxLength() const { return maxLength_; }

 private:
  // Reads the next block of the stream behind end_; false at its end. Fill moves the unread part
  // to the front first.
  bool Read();
  bool Fill();
  // Drops the text from buffer_[from] up to and including the next '\n' (or to the stream's end).
  void SkipRest(std::size_t from);

  std::istream& in_;
  std::size_t maxLength_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;  // the unread part of buffer_
  bool atEnd_ = false;
  std::int64_t bytes_ = 0;
};

}  // namespace platform
