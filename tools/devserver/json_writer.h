/*
 * Pairs a RapidJSON writer with the buffer it fills, so that callers build an answer step by step
 * and read it with Text once the root value is closed.
 */
#pragma once
// The JSON writer every answer of the server goes through.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace devserver {

class JsonWriter {
public:
    JsonWriter() : _writer(_buffer) {}
    rapidjson::Writer<rapidjson::StringBuffer>& operator*() { return _writer; }
    rapidjson::Writer<rapidjson::StringBuffer>* operator->() { return &_writer; }
    void Key(std::string_view key) { _writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size())); }
    void String(std::string_view text) { _writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size())); }
    std::string Text() const { return std::string(_buffer.GetString(), _buffer.GetSize()); }

private:
    // Declared before _writer, which is constructed with a reference to it.
    rapidjson::StringBuffer _buffer;
    rapidjson::Writer<rapidjson::StringBuffer> _writer;
};

// {"error":"<message>"}
std::string ErrorJson(std::string_view message);

}  // namespace devserver
