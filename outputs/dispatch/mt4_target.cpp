// The MT4 history writer as an output target.
#include "outputs/dispatch/mt4_target.h"

namespace qavix {

bool TMT4Target::SendBar(TOutput& output, std::string* error) {
  if (folder_.empty()) {
    if (error) *error = "no MT4 history folder is set";
    return false;
  }
  if (output.Bar.TargetFolder != folder_) output.Bar.TargetFolder = folder_;
  return writer_.WriteBar(output.Bar, error);
}

}  // namespace qavix
