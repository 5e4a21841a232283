// Little-endian integers on binary streams, for the stored records (folders, items, profile).
// Every reader leaves the stream failed on a short read; a stream that has already failed is
// left alone by the writers and the readers alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>

// Straight to the stream buffer: the records are many small fields, and the stream's own
// per-call guard costs more than the copy.
inline void WriteBytes(std::ostream& out, const void* data, std::size_t count) {
    if (!out) return;
    const auto n = static_cast<std::streamsize>(count);
    if (out.rdbuf()->sputn(static_cast<const char*>(data), n) != n) out.setstate(std::ios::badbit);
}

inline void WriteInt32LE(std::ostream& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF),
                           static_cast<char>((v >> 24) & 0xFF)};
    WriteBytes(out, bytes, 4);
}

inline void WriteInt16LE(std::ostream& out, int16_t value) {
    const uint16_t v = static_cast<uint16_t>(value);
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
    WriteBytes(out, bytes, 2);
}

inline void WriteByte(std::ostream& out, uint8_t value) {
    WriteBytes(out, &value, 1);
}

// A short read leaves the stream at its end and failed, as a read of the stream itself would.
inline bool ReadBytes(std::istream& in, void* dst, std::size_t count) {
    if (!in) return false;
    const auto n = static_cast<std::streamsize>(count);
    if (in.rdbuf()->sgetn(static_cast<char*>(dst), n) != n) {
        in.setstate(std::ios::failbit | std::ios::eofbit);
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

// A buffered reader over another stream buffer of known size, so that the bytes left are
// known without seeking (a seek drops the file buffer) for every length field. It reads ahead
// in chunks; GiveBack returns what was read ahead and not taken to the source by seeking
// back, so that the next record can follow on the source stream.
class SizedReadBuf : public std::streambuf {
public:
    SizedReadBuf(std::streambuf* source, uint64_t size)
        : m_source(source), m_left(size), m_buf(new char[kChunk]) {
        setg(m_buf.get(), m_buf.get(), m_buf.get());
    }
    ~SizedReadBuf() override { GiveBack(); }
    SizedReadBuf(const SizedReadBuf&) = delete;
    SizedReadBuf& operator=(const SizedReadBuf&) = delete;

    uint64_t remaining() const { return m_left + static_cast<uint64_t>(egptr() - gptr()); }

    // False when the source could not be set back.
    bool GiveBack() {
        const std::streamoff ahead = egptr() - gptr();
        setg(m_buf.get(), m_buf.get(), m_buf.get());
        m_left = 0;
        if (ahead == 0) return true;
        return m_source->pubseekoff(-ahead, std::ios::cur, std::ios::in) !=
               std::streambuf::pos_type(-1);
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_left == 0) return traits_type::eof();
        const std::streamsize want =
            static_cast<std::streamsize>(m_left < kChunk ? m_left : kChunk);
        const std::streamsize got = m_source->sgetn(m_buf.get(), want);
        if (got <= 0) {
            m_left = 0;
            return traits_type::eof();
        }
        m_left -= static_cast<uint64_t>(got);
        setg(m_buf.get(), m_buf.get(), m_buf.get() + got);
        return traits_type::to_int_type(*gptr());
    }
    std::streamsize showmanyc() override { return static_cast<std::streamsize>(remaining()); }

private:
    static constexpr uint64_t kChunk = 64 * 1024;
    std::streambuf* m_source;
    uint64_t m_left;  // bytes not yet taken from the source
    std::unique_ptr<char[]> m_buf;
};

// The number of bytes the stream still holds, when it can tell (a seekable stream, or one read
// through a SizedReadBuf).
inline std::optional<uint64_t> StreamRemaining(std::istream& in) {
    if (!in) return std::nullopt;
    if (auto* sized = dynamic_cast<SizedReadBuf*>(in.rdbuf())) return sized->remaining();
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

// Runs read(stream) on a stream that knows the bytes left: the stream itself when it already
// does or cannot tell, else a SizedReadBuf over its buffer, measured with one seek. A failure
// while reading leaves the stream failed, as reading it directly would.
template <class Read>
bool ReadSized(std::istream& in, Read&& read) {
    if (!in) return false;
    const std::optional<uint64_t> left =
        dynamic_cast<SizedReadBuf*>(in.rdbuf()) ? std::nullopt : StreamRemaining(in);
    if (!left) return read(in);
    SizedReadBuf buf(in.rdbuf(), *left);
    std::istream sized(&buf);
    bool ok = read(sized) && !sized.fail();
    ok = buf.GiveBack() && ok;
    // The end of the data is no failure of its own, as on the source.
    if (!ok) in.setstate(std::ios::failbit);
    if (sized.eof()) in.setstate(std::ios::eofbit);
    return ok;
}

// A buffered writer over another stream buffer: the many small fields of a record are copied
// into one chunk, which goes to the source in one call.
class BufferedWriteBuf : public std::streambuf {
public:
    explicit BufferedWriteBuf(std::streambuf* target) : m_target(target), m_buf(new char[kChunk]) {
        setp(m_buf.get(), m_buf.get() + kChunk);
    }
    ~BufferedWriteBuf() override { Flush(); }
    BufferedWriteBuf(const BufferedWriteBuf&) = delete;
    BufferedWriteBuf& operator=(const BufferedWriteBuf&) = delete;

    // False when the target took less than it was given.
    bool Flush() {
        const std::streamsize n = pptr() - pbase();
        setp(m_buf.get(), m_buf.get() + kChunk);
        return n == 0 || m_target->sputn(m_buf.get(), n) == n;
    }

protected:
    int_type overflow(int_type c) override {
        if (!Flush()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > epptr() - pptr()) {
            if (!Flush()) return 0;
            if (n >= static_cast<std::streamsize>(kChunk)) return m_target->sputn(s, n);
        }
        std::memcpy(pptr(), s, static_cast<size_t>(n));
        pbump(static_cast<int>(n));
        return n;
    }
    int sync() override { return Flush() ? 0 : -1; }

private:
    static constexpr size_t kChunk = 64 * 1024;
    std::streambuf* m_target;
    std::unique_ptr<char[]> m_buf;
};

// Runs write(stream) through a BufferedWriteBuf over the stream's buffer, unless it already
// writes through one. A target that takes less than it is given leaves the stream bad.
template <class Write>
void WriteBuffered(std::ostream& out, Write&& write) {
    if (!out) return;
    if (dynamic_cast<BufferedWriteBuf*>(out.rdbuf())) {
        write(out);
        return;
    }
    BufferedWriteBuf buf(out.rdbuf());
    std::ostream buffered(&buf);
    write(buffered);
    const bool flushed = buf.Flush();
    if (!buffered || !flushed) out.setstate(std::ios::badbit);
}
