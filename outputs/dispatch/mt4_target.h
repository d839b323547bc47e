// TMT4Target: the MT4 history writer as an output target. It writes every table's bar into the
// history folder of the MT4 installation the user picked; with no folder set nothing is written.
#pragma once

#include <string>

#include "feeds/model/feed_registry.h"
#include "feeds/output/output.h"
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

class TCommons;
// The history folder the MT4 screen saved (HSTPATH of FrmClient_MT4), set on `target` if there is one.
void LoadMT4HistoryFolder(TMT4Target& target, TCommons& commons);
// The MT4 switch of every table (the MT4 screen's on/off button); false with no folder.
bool SwitchMT4(TFeedRegistry& registry, const TMT4Target& target, bool on);

}  // namespace qavix
