#pragma once
// Path patterns of the manifest: '/'-separated; '*' matches any run of characters within one segment, a
// segment "**" matches zero or more whole segments.
#include <string_view>

namespace contentc {

bool MatchPath(std::string_view pattern, std::string_view path);
bool HasWildcard(std::string_view pattern);

}  // namespace contentc
