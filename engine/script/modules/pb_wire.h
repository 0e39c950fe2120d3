#pragma once
// Appending wire-format primitives to a byte string, on protobuf's coded stream encoders.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <string>

namespace engine::script::modules::pb {

inline void PutVarint(std::string& out, uint64_t value) {
    if (value < 0x80) {  // most tags and small values
        out.push_back(static_cast<char>(value));
        return;
    }
    uint8_t bytes[10];
    uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

inline void PutTag(std::string& out, int32_t number, google::protobuf::internal::WireFormatLite::WireType wire) {
    PutVarint(out, google::protobuf::internal::WireFormatLite::MakeTag(number, wire));
}

inline void PutFixed32(std::string& out, uint32_t value) {
    uint8_t bytes[4];
    google::protobuf::io::CodedOutputStream::WriteLittleEndian32ToArray(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

inline void PutFixed64(std::string& out, uint64_t value) {
    uint8_t bytes[8];
    google::protobuf::io::CodedOutputStream::WriteLittleEndian64ToArray(value, bytes);
    out.append(reinterpret_cast<const char*>(bytes), 8);
}

// A length-delimited record whose length is only known once its payload is written: one byte is reserved
// and widened afterwards when the length needs more.
inline std::size_t BeginLength(std::string& out) {
    out.push_back('\0');
    return out.size();
}

inline bool EndLength(std::string& out, std::size_t start) {
    const std::size_t length = out.size() - start;
    if (length > 0x7FFFFFFFu) return false;
    uint8_t bytes[5];
    uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(length), bytes);
    const auto size = static_cast<std::size_t>(end - bytes);
    if (size > 1) out.insert(start, size - 1, '\0');
    out.replace(start - 1, size, reinterpret_cast<const char*>(bytes), size);
    return true;
}

}  // namespace engine::script::modules::pb
