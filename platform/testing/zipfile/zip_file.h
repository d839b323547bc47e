// ZIP archives for tests, made with minizip's writer: members in the given order, deflated or
// stored, returned as the archive's bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testing_zipfile {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, content
std::string MakeZip(const Members& members, bool deflate = true);

}  // namespace testing_zipfile
