// The get-data reply of a scenario, built from one line per record:
//   data pairs <pair instrument_id="1" ... />
//   data accounts <account acct_id="101" ... />
//   data trades <trade trade_id="1001" ... />
//   data orders <order order_id="2001" ... />
//   data settings <setting name="DEFAULT_CURRENCY" ... />
// The document is <all idseq="0" idbrc="-1" sysdate="2026-01-05 10:15:00"> with the five sections
// in that order (each present, possibly empty) and <users><user user_id="1" /></users>.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class TDataDocumentBuilder {
 public:
  // False with *error for an unknown section or a record that is not one element of its kind.
  bool Add(const std::string& section, const std::string& elementXml, std::string* error);
  bool Empty() const { return records_.empty(); }
  // The document element, without declaration.
  std::string Xml() const;

 private:
  std::map<std::string, std::vector<std::string>> records_;
};

}  // namespace testing_support
