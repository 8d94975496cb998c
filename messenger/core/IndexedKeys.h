#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/base/IniFile.h"

namespace kal {

// The values of the keys <prefix>0 ... <prefix>(count-1) that the section really holds, by
// index. Walking the section's keys rather than every index up to `count` keeps a corrupt count
// (2147483647) from costing a loop or a list of that size. Key names match without regard to
// case; an index is plain decimal ("IP01" is not index 1).
std::map<int, std::string> ReadIndexedKeys(const IniFile& ini, std::string_view section,
                                           std::string_view prefix, int count);

}  // namespace kal
