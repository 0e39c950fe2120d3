/*
 * Decides which file a request path stands for, which bytes of it a Range header asks for, and
 * which content type it is sent with. The path is checked twice: as text, segment by segment, and
 * again as a real location once symlinks are followed. The functions share no state, and the range
 * logic works on the file size alone without opening the file.
 */
#include "tools/devserver/static_files.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

namespace devserver {
namespace {

// Compares whole path components, not characters, so with root /srv/www the path /srv/www2/a is
// outside although the text begins alike. Both paths must be canonical for the result to mean
// anything.
bool IsWithin(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

// The whole text must be digits: from_chars takes no sign or leading space for an unsigned value,
// the end check refuses "12x", and a number beyond 64 bits yields an error.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

ResolvedPath ResolveContentPath(const std::filesystem::path& canonicalRoot, std::string_view requestPath) {
    ResolvedPath resolved;
    if (requestPath.empty() || requestPath.front() != '/' || requestPath.find('\\') != std::string_view::npos ||
        requestPath.find('\0') != std::string_view::npos) {
        resolved.verdict = PathVerdict::Forbidden;
        return resolved;
    }
    std::filesystem::path relative;
    size_t start = 1;
    // The bound includes size() so that the loop also ends cleanly after a trailing slash, where
    // substr yields an empty segment. "/a//b/" gives "a", "", "b" and "", which build a/b.
    while (start <= requestPath.size()) {
        size_t end = requestPath.find('/', start);
        if (end == std::string_view::npos) end = requestPath.size();
        const std::string_view segment = requestPath.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        // Refused even where the result would stay under the root, as in "/a/../b".
        if (segment == "..") {
            resolved.verdict = PathVerdict::Forbidden;
            return resolved;
        }
        relative /= std::string(segment);
    }
    // "/" and "/./" leave nothing to look up and keep the default verdict, NotFound.
    if (relative.empty()) return resolved;
    std::error_code ec;
    // canonical() fails for a missing file and follows symlinks, so the check below sees the real
    // target of a link that points out of the root.
    const auto canonical = std::filesystem::canonical(canonicalRoot / relative, ec);
    if (ec) return resolved;
    if (!IsWithin(canonicalRoot, canonical)) {
        resolved.verdict = PathVerdict::Forbidden;
        return resolved;
    }
    if (!std::filesystem::is_regular_file(canonical, ec)) return resolved;
    resolved.verdict = PathVerdict::Ok;
    resolved.file = canonical;
    return resolved;
}

RangeChoice ChooseRange(std::string_view rangeHeader, uint64_t size) {
    RangeChoice whole;
    whole.length = size;
    std::string_view ranges = Trim(rangeHeader);
    constexpr std::string_view kUnit = "bytes=";
    if (ranges.size() < kUnit.size()) return whole;
    std::string unit(ranges.substr(0, kUnit.size()));
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    if (unit != kUnit) return whole;
    ranges = Trim(ranges.substr(kUnit.size()));
    if (ranges.find(',') != std::string_view::npos) return whole;
    const size_t dash = ranges.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto first = ParseDecimal(Trim(ranges.substr(0, dash)));
    const auto last = ParseDecimal(Trim(ranges.substr(dash + 1)));
    RangeChoice choice;
    if (!first) {
        if (!last) return whole;
        // Suffix range: the last N bytes.
        if (*last == 0 || size == 0) {
            choice.kind = RangeKind::Unsatisfiable;
            return choice;
        }
        // "bytes=-500" of 2000 bytes gives start 1500 and length 500. For a file of 300 bytes the
        // length is capped at 300, which keeps start at 0 instead of wrapping.
        choice.kind = RangeKind::Partial;
        choice.length = std::min(*last, size);
        choice.start = size - choice.length;
        return choice;
    }
    // A backward range such as "9-2" is ignored, and this test comes first so that it is not
    // called unsatisfiable on a short file.
    if (last && *last < *first) return whole;
    // Also catches an empty file, so size - 1 below cannot wrap around.
    if (*first >= size) {
        choice.kind = RangeKind::Unsatisfiable;
        return choice;
    }
    // Both ends are inclusive. For 1000 bytes, "990-2000" is cut to end 999, and the length is 999
    // - 990 + 1 = 10.
    const uint64_t end = last ? std::min(*last, size - 1) : size - 1;
    choice.kind = RangeKind::Partial;
    choice.start = *first;
    choice.length = end - *first + 1;
    return choice;
}

std::string_view ContentTypeFor(const std::filesystem::path& file) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".lua", "text/plain; charset=utf-8"},
        {".hash", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".ogg", "audio/ogg"},
        {".zip", "application/zip"},
        {".html", "text/html; charset=utf-8"},
    };
    // The comparison is case-sensitive, so ".PNG" gets the general binary type.
    const std::string extension = file.extension().string();
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

}  // namespace devserver
