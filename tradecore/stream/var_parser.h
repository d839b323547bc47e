// Text templates of the confirmations in the message list: TVarParser fills "%name%" from the
// variables added to it (TVarValue: one name and its value). The last variable added under a name
// wins; "%%" gives one percent sign; an unknown name gives "%Unknown var-<name>%"; a name opened at
// the end of the template and never closed is dropped with its percent sign.
#pragma once

#include <string>
#include <vector>

namespace dravel {

struct TVarValue {
  std::string name;
  std::string value;
};

class TVarParser {
 public:
  void Add(std::string name, std::string value);
  void Clear() { vars_.clear(); }
  std::string Parse(const std::string& text) const;

 private:
  const TVarValue* Find(const std::string& name) const;

  std::vector<TVarValue> vars_;
};

}  // namespace dravel
