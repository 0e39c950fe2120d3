#pragma once
// Mapping request paths onto files under the content root, and the byte ranges of resumed downloads.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace devserver {

enum class PathVerdict { Ok, Forbidden, NotFound };

struct ResolvedPath {
    PathVerdict verdict = PathVerdict::NotFound;
    std::filesystem::path file;  // canonical, when Ok
};

// `canonicalRoot` must already be canonical. A ".." segment, a backslash or a NUL byte is Forbidden, as is
// a path whose canonical form (symlinks followed) leaves the root; directories and missing files are
// NotFound, so that the root is never listed.
ResolvedPath ResolveContentPath(const std::filesystem::path& canonicalRoot, std::string_view requestPath);

enum class RangeKind { Whole, Partial, Unsatisfiable };

struct RangeChoice {
    RangeKind kind = RangeKind::Whole;
    uint64_t start = 0;
    uint64_t length = 0;
};

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range of a file of `size` bytes. A header the server does not
// understand, or one asking for several ranges, is ignored (the whole file is sent) as HTTP allows.
RangeChoice ChooseRange(std::string_view rangeHeader, uint64_t size);

std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace devserver
