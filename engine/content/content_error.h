#pragma once
// The one error type of the content layer: catalogues, manifests, bundles, caches and downloads. Its text is
// meant for people: it names the file and, where it can, the line.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine::content {

struct ContentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 1-based line of a byte offset: parsers report offsets, people read lines.
inline size_t LineOfOffset(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

}  // namespace engine::content
