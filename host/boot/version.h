#pragma once
// The application's version string, as the version check and the version line show it ("1.0.0").
#include <string_view>

namespace host {
std::string_view ApplicationVersion();
}
