// Bounded line reading (see line_reader.h).
#include "platform/file/line_reader.h"

#include <limits>

namespace platform {

LineReader::LineReader(std::istream& in, std::size_t maxLength)
    : in_(in), buffer_(maxLength + 1, '\0') {}

bool LineReader::Next(std::string& line, bool* tooLong) {
  *tooLong = false;
  if (!in_.good()) return false;
  in_.getline(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  const auto got = in_.gcount();
  bytes_ += got;
  if (in_.fail() && !in_.eof() && static_cast<std::size_t>(got) + 1 == buffer_.size()) {
    // The buffer filled before the line ended: skip its rest.
    *tooLong = true;
    in_.clear();
    in_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    bytes_ += in_.gcount();
    line.assign(buffer_.data(), static_cast<std::size_t>(got));
    return true;
  }
  if (got == 0 && in_.fail()) return false;  // the end, nothing read
  // gcount() counts the '\n' that getline consumed; the text is what precedes it.
  std::size_t length = static_cast<std::size_t>(got);
  if (!in_.eof() && length > 0) --length;
  line.assign(buffer_.data(), length);
  return true;
}

}  // namespace platform
