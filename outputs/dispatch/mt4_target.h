// TMT4Target: the MT4 history writer as an output target. It writes every table's bar into the
// history folder of the MT4 installation the user picked; with no folder set nothing is written.
#pragma once

#include <string>

#include "outputs/dispatch/output.h"
#include "outputs/mt4/mt4_history_writer.h"

namespace qavix {

class TMT4Target final : public TOutputTarget {
 public:
  explicit TMT4Target(std::string headerText = "qavix") : writer_(std::move(headerText)) {}
  void SetHistoryFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& HistoryFolder() const { return folder_; }
  TMT4HistoryWriter& Writer() { return writer_; }

  bool SendBar(TOutput& output, std::string* error) override;

 private:
  TMT4HistoryWriter writer_;
  std::string folder_;
};

}  // namespace qavix
