// Framing of received bytes into messages (see message_framer.h).
#include "streamfeed/link/message_framer.h"

#include <algorithm>

namespace pavondo {

namespace {
constexpr char kSoh = 1;
constexpr char kEtx = 3;
}  // namespace

void MessageFramer::reset() {
  pending_.clear();
  skipToLineEnd_ = false;
}

std::size_t MessageFramer::feed(Framing framing, std::string_view chunk, const Sink& sink) {
  if (chunk.empty()) return 0;
  std::size_t dropped = 0;
  if (skipToLineEnd_) {
    // Framing resumes after the next line end, or at the next start of message where messages
    // are framed by SOH ... ETX (that stream may have no line ends at all).
    std::size_t lf = chunk.find('\n');
    std::size_t resume = lf == std::string_view::npos ? lf : lf + 1;
    if (framing == Framing::kLinesThenSohEtx) resume = std::min(resume, chunk.find(kSoh));
    if (resume == std::string_view::npos) return chunk.size();
    dropped += resume;
    chunk.remove_prefix(resume);
    skipToLineEnd_ = false;
    if (chunk.empty()) return dropped;
  }

  // Work on the pending rest plus the chunk without copying when nothing is pending.
  std::string_view data = chunk;
  if (!pending_.empty()) {
    pending_.append(chunk);
    data = pending_;
  }
  std::size_t pos = 0;
  for (;;) {
    std::size_t lf = data.find('\n', pos);
    if (lf == std::string_view::npos) break;
    std::size_t end = lf;
    while (end > pos && data[end - 1] == '\r') --end;
    if (end > pos) sink(data.substr(pos, end - pos));
    pos = lf + 1;
  }
  std::string_view rest = data.substr(pos);

  std::string keep;
  if (!rest.empty()) {
    switch (framing) {
      case Framing::kDatagram:
        sink(rest);
        break;
      case Framing::kLinesThenSohEtx:
        for (;;) {
          std::size_t soh = rest.find(kSoh);
          if (soh == std::string_view::npos) break;
          std::size_t etx = rest.find(kEtx, soh + 1);
          std::size_t next = rest.find(kSoh, soh + 1);
          if (next < etx) {  // a broken message: the next one starts before its end
            rest.remove_prefix(next);
            continue;
          }
          if (etx == std::string_view::npos) {
            keep.assign(rest.substr(soh));
            break;
          }
          sink(rest.substr(soh, etx - soh + 1));
          rest.remove_prefix(etx + 1);
        }
        break;
      case Framing::kLines:
        keep.assign(rest);
        break;
    }
  }
  pending_.swap(keep);
  if (pending_.size() > maxPending_) {
    dropped += pending_.size();
    pending_.clear();
    skipToLineEnd_ = true;
  }
  return dropped;
}

}  // namespace pavondo
