/*
 * Hands out the build's version constant, so callers needn't include its header.
 */
#include "host/boot/version.h"

#include "host/boot/build_version.h"

namespace host {
std::string_view ApplicationVersion() { return kApplicationVersion; }
}  // namespace host
