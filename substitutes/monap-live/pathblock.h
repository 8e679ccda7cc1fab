// Reading the path block the tool hands us (its layout is named in
// monapi/records.h): the member texts, decoded to UTF-8.
#pragma once

#include <string>
#include <vector>

#include "monapi/records.h"

namespace live {

// False for a null block or one whose fields point outside totalLength or
// whose texts are not terminated inside it; members is then left empty.
bool readPathBlock(const PathBuffer* block, std::vector<std::string>& members);

}  // namespace live
