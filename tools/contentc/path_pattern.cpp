/*
 * Matches a whole path against a wildcard pattern. MatchPath splits both at '/', MatchFrom pairs
 * up the segments, and MatchSegment compares the characters within one pair.
 */
#include "tools/contentc/path_pattern.h"

#include <vector>

namespace contentc {
namespace {

// The views point into s, which must outlive them. Empty segments are kept: "a/" gives "a" and "".
std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = s.find('/', start);
        out.push_back(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

bool MatchSegment(std::string_view pattern, std::string_view text) {
    // Iterative '*' matching with backtracking to the last star.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Let the last star take one more character and retry. With "a*b" on "abcb", the first
            // 'b' matches too early, so the star grows to cover "bc" and the final 'b' fits.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool MatchFrom(const std::vector<std::string_view>& pattern, size_t pi, const std::vector<std::string_view>& path,
               size_t si) {
    if (pi == pattern.size()) return si == path.size();
    if (pattern[pi] == "**") {
        for (size_t skip = si; skip <= path.size(); ++skip)
            if (MatchFrom(pattern, pi + 1, path, skip)) return true;
        return false;
    }
    return si < path.size() && MatchSegment(pattern[pi], path[si]) && MatchFrom(pattern, pi + 1, path, si + 1);
}

}  // namespace

bool MatchPath(std::string_view pattern, std::string_view path) {
    return MatchFrom(Split(pattern), 0, Split(path), 0);
}

bool HasWildcard(std::string_view pattern) {
    return pattern.find('*') != std::string_view::npos;
}

}  // namespace contentc
