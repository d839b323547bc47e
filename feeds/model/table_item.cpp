// The table item: bar, statistics and output of one symbol table.
#include "feeds/model/table_item.h"

namespace qavix {

TTableItem::TTableItem(IOutputHost& host, std::string name, std::int32_t index)
    : Name(std::move(name)), Index(index), Output(host),
      Statistics(Name, host.CorrectedNow()) {
  Output.ResetOutput(Name, Index);
  Output.Loaded = false;
}

void TTableItem::BindOutput() {
  Output.ResetOutput(Name, Index);
  if (!IsSpread()) Output.Bar.Source = &Bar;
}

}  // namespace qavix
