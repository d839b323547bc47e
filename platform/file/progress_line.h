// ProgressLine: how far a long run through a file has come, as "<label> 42 %" rewritten in place
// on a terminal (only when the percent changes), and ended with a line feed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace platform {

class ProgressLine {
 public:
  // Shows nothing unless `terminal` (the stream is a terminal: isatty of its descriptor).
  ProgressLine(std::ostream& out, std::string label, bool terminal)
      : out_(out), label_(std::move(label)), terminal_(terminal) {}
  ~ProgressLine() { End(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(std::int64_t done, std::int64_t total);
  // Ends the line (once), so what follows starts on a line of its own.
  void End();

 private:
  std::ostream& out_;
  std::string label_;
  bool terminal_;
  int shown_ = -1;
};

}  // namespace platform
