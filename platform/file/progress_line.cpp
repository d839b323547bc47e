// Progress in percent on a terminal (see progress_line.h).
#include "platform/file/progress_line.h"

#include <ostream>

namespace platform {

// Turns progress into a whole percent and prints it only when it differs from shown_, where -1
// means that no line is open.
void ProgressLine::Show(std::int64_t done, std::int64_t total) {
  if (!terminal_ || total <= 0) return;
  // Rounded down: 999 of 1000 gives 99, so 100 appears only at the end.
  const int percent = static_cast<int>(std::min<std::int64_t>(done, total) * 100 / total);
  if (percent == shown_) return;
  shown_ = percent;
  out_ << '\r' << label_ << ' ' << percent << " %" << std::flush;
}

void ProgressLine::End() {
  if (shown_ < 0) return;
  shown_ = -1;
  out_ << '\n' << std::flush;
}

}  // namespace platform
