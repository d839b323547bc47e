// Bounded line reading in blocks (see line_reader.h).
#include "platform/file/line_reader.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {
constexpr std::size_t kBlock = 1 << 16;
}

LineReader::LineReader(std::istream& in, std::size_t maxLength)
    : in_(in), maxLength_(maxLength), buffer_(std::max(kBlock, 2 * (maxLength + 1))) {
  atEnd_ = !in_.good();
}

bool LineReader::Read() {
  if (atEnd_) return false;
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
  const auto got = static_cast<std::size_t>(in_.gcount());
  end_ += got;
  if (!in_.good()) atEnd_ = true;
  return got > 0;
}

bool LineReader::Fill() {
  if (begin_ > 0) {  // the start of an unfinished line moves to the front
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return Read();
}

void LineReader::SkipRest(std::size_t from) {
  for (;;) {
    const char* start = buffer_.data() + from;
    if (const void* nl = std::memchr(start, '\n', end_ - from)) {
      const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1;
      bytes_ += static_cast<std::int64_t>(n);
      begin_ = from + n;
      return;
    }
    bytes_ += static_cast<std::int64_t>(end_ - from);
    begin_ = end_ = from;  // what lies before `from` stays
    if (!Read()) return;
  }
}

bool LineReader::Next(std::string_view& line, bool* tooLong) {
  *tooLong = false;
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* nl = std::memchr(start, '\n', std::min(available, maxLength_ + 1));
    if (nl) {
      const auto length = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
      line = std::string_view(start, length);
      bytes_ += static_cast<std::int64_t>(length + 1);
      begin_ += length + 1;
      return true;
    }
    if (available > maxLength_) {
      // No line end within the limit: the first part is kept at the front of the buffer while
      // the rest is skipped behind it.
      std::memmove(buffer_.data(), start, available);
      end_ = available;
      line = std::string_view(buffer_.data(), maxLength_);
      bytes_ += static_cast<std::int64_t>(maxLength_);
      *tooLong = true;
      SkipRest(maxLength_);
      return true;
    }
    if (!Fill()) {
      if (available == 0) return false;
      line = std::string_view(buffer_.data() + begin_, available);  // the last one, without '\n'
      bytes_ += static_cast<std::int64_t>(available);
      begin_ = end_;
      return true;
    }
  }
}

bool LineReader::Next(std::string& line, bool* tooLong) {
  std::string_view view;
  if (!Next(view, tooLong)) return false;
  line.assign(view);
  return true;
}

}  // namespace platform
