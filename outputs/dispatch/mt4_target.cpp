// The MT4 history writer as an output target.
#include "outputs/dispatch/mt4_target.h"

#include "app/commons.h"

namespace qavix {

// Hands a table's bar to the history writer together with the chosen folder, and sets that folder
// and the tables' switches.
bool TMT4Target::SendBar(TOutput& output, std::string* error) {
  if (folder_.empty()) {
    if (error) *error = "no MT4 history folder is set";
    return false;
  }
  if (output.Bar.TargetFolder != folder_) output.Bar.TargetFolder = folder_;
  return writer_.WriteBar(output.Bar, error);
}

void LoadMT4HistoryFolder(TMT4Target& target, TCommons& commons) {
  std::string folder = commons.ReadGlobalString("FrmClient_MT4", "HSTPATH");
  // A reading of "0" leaves the folder the target already has.
  if (folder != "0") target.SetHistoryFolder(std::move(folder));
}

bool SwitchMT4(TFeedRegistry& registry, const TMT4Target& target, bool on) {
  // Switching off works without a folder.
  if (on && target.HistoryFolder().empty()) return false;
  for (const auto& t : registry.Tables()) t->Output.SendToMT4 = on;
  return true;
}

}  // namespace qavix
