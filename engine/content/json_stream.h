#pragma once
// A RapidJSON input stream over bytes that need not end in a NUL (file contents, spans).
#include <rapidjson/rapidjson.h>

#include <cstddef>
#include <string_view>

namespace engine::content {

class JsonViewStream {
public:
    using Ch = char;
    explicit JsonViewStream(std::string_view text)
        : _begin(text.data()), _cur(text.data()), _end(text.data() + text.size()) {}
    Ch Peek() const { return _cur < _end ? *_cur : '\0'; }
    Ch Take() { return _cur < _end ? *_cur++ : '\0'; }
    size_t Tell() const { return static_cast<size_t>(_cur - _begin); }
    // Write side: unused (no in-place parsing), present because the stream concept names it.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    const char* _begin;
    const char* _cur;
    const char* _end;
};

}  // namespace engine::content
