// Little-endian integers on binary streams, for the stored records (folders, items, profile).
// Every reader leaves the stream failed on a short read; a stream that has already failed is
// left alone by the writers and the readers alike.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>

inline void WriteInt32LE(std::ostream& out, int32_t value) {
    if (!out) return;
    const uint32_t v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 24) & 0xFF)};
    out.write(bytes, 4);
}

inline void WriteInt16LE(std::ostream& out, int16_t value) {
    if (!out) return;
    const uint16_t v = static_cast<uint16_t>(value);
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    out.write(bytes, 2);
}

inline void WriteByte(std::ostream& out, uint8_t value) {
    if (!out) return;
    out.put(static_cast<char>(value));
}

inline bool ReadBytes(std::istream& in, void* dst, std::size_t count) {
    if (!in) return false;
    in.read(static_cast<char*>(dst), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(in.gcount()) != count) {
        in.setstate(std::ios::failbit);
        return false;
    }
    return true;
}

inline bool ReadInt32LE(std::istream& in, int32_t& value) {
    unsigned char b[4];
    if (!ReadBytes(in, b, 4)) return false;
    value = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                 uint32_t(b[3]) << 24);
    return true;
}

inline bool ReadInt16LE(std::istream& in, int16_t& value) {
    unsigned char b[2];
    if (!ReadBytes(in, b, 2)) return false;
    value = static_cast<int16_t>(uint16_t(b[0]) | uint16_t(b[1]) << 8);
    return true;
}

inline bool ReadByte(std::istream& in, uint8_t& value) {
    return ReadBytes(in, &value, 1);
}

// The number of bytes the stream still holds, when it can tell (a seekable stream).
inline std::optional<uint64_t> StreamRemaining(std::istream& in) {
    if (!in) return std::nullopt;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) return std::nullopt;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (!in || end == std::istream::pos_type(-1) || end < here) {
        in.clear(in.rdstate() & ~std::ios::failbit);
        in.seekg(here);
        return std::nullopt;
    }
    return static_cast<uint64_t>(end - here);
}
