#pragma once
// Appending wire-format primitives to a byte string, on protobuf's coded stream encoders.

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

// Writes into a byte string from a given offset, growing it ahead of need so that each primitive is a plain
// store. The string keeps the size it grew to (its tail past Size() is not part of the output): growing a
// string fills it, so a buffer kept at its size between uses is not filled again.
class WireWriter {
public:
    using WireType = google::protobuf::internal::WireFormatLite::WireType;
    WireWriter(std::string& bytes, std::size_t at) : _bytes(bytes) {
        if (bytes.size() < at) bytes.resize(at);
        Point(at);
    }
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;

    std::size_t Size() const { return static_cast<std::size_t>(_at - Base()); }

    void Varint(uint64_t value) {
        Room(10);
        StoreVarint(value);
    }
    void Tag(int32_t number, WireType wire) {
        Varint(google::protobuf::internal::WireFormatLite::MakeTag(number, wire));
    }
    void Fixed32(uint32_t value) {
        Room(4);
        StoreFixed32(value);
    }
    void Fixed64(uint64_t value) {
        Room(8);
        StoreFixed64(value);
    }

    // Makes room for `n` bytes, which the Store functions below then write without checking each time: one
    // check per value and its tag instead of one per primitive.
    void Room(std::size_t n) {
        if (static_cast<std::size_t>(_end - _at) < n) Grow(n);
    }
    // A tag's varint as PbField keeps it, `size` bytes of `bytes`; takes 8 bytes of room.
    void StoreTag(uint64_t bytes, std::size_t size) {
        static_assert(std::endian::native == std::endian::little);
        std::memcpy(_at, &bytes, 8);  // little-endian: the first byte lowest
        _at += size;
    }
    void StoreVarint(uint64_t value) {  // takes 10 bytes of room
        if (value < 0x80) {             // most tags and small values
            *_at++ = static_cast<uint8_t>(value);
            return;
        }
        _at = google::protobuf::io::CodedOutputStream::WriteVarint64ToArray(value, _at);
    }
    void StoreFixed32(uint32_t value) {
        _at = google::protobuf::io::CodedOutputStream::WriteLittleEndian32ToArray(value, _at);
    }
    void StoreFixed64(uint64_t value) {
        _at = google::protobuf::io::CodedOutputStream::WriteLittleEndian64ToArray(value, _at);
    }
    void StoreBytes(const char* data, std::size_t size) {
        if (size != 0) std::memcpy(_at, data, size);
        _at += size;
    }
    void Bytes(const char* data, std::size_t size) {
        if (size == 0) return;
        Room(size);
        std::memcpy(_at, data, size);
        _at += size;
    }
    // A length-delimited record whose length is only known once its payload is written: one byte is reserved
    // and widened afterwards when the length needs more. Returns the offset of the payload.
    std::size_t BeginLength() {
        Room(1);
        *_at++ = 0;
        return Size();
    }
    bool EndLength(std::size_t start) {
        const std::size_t length = Size() - start;
        if (length > 0x7FFFFFFFu) return false;
        if (length < 0x80) {
            Base()[start - 1] = static_cast<uint8_t>(length);
            return true;
        }
        uint8_t bytes[5];
        uint8_t* end =
            google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(length), bytes);
        const auto size = static_cast<std::size_t>(end - bytes);
        Room(size - 1);
        std::memmove(Base() + start + size - 1, Base() + start, length);
        std::memcpy(Base() + start - 1, bytes, size);
        _at += size - 1;
        return true;
    }

private:
    uint8_t* Base() const { return reinterpret_cast<uint8_t*>(_bytes.data()); }
    void Point(std::size_t size) {
        _at = Base() + size;
        _end = Base() + _bytes.size();
    }
    [[gnu::noinline]] void Grow(std::size_t n) {
        const std::size_t size = Size();
        _bytes.resize(std::max({size + n, _bytes.size() * 2, std::size_t{256}}));
        Point(size);
    }

    std::string& _bytes;
    uint8_t* _at = nullptr;
    uint8_t* _end = nullptr;
};

}  // namespace engine::script::modules::pb
