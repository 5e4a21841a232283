/*
 * Writes and reads SMS PDUs as a bit stream over one fixed buffer, lowest bit of an octet first.
 * Writers and readers share a cursor, m_pCur plus m_nBitPos, and running into m_pEnd sets
 * m_bOverrun instead of passing the end. Septets are aligned relative to m_pUserData, which
 * alphanumeric addresses move to their own value, so MarkUserData has to be called after the
 * addresses and before the user data's septets. Addresses, time stamps and decimals are built from
 * the octet, semi-octet and septet primitives.
 */
#include "PDUBitStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CodePages.h"

namespace {

// Returns the 4-bit code of a dialling character, or -1 for one that has none; callers use the -1
// to skip it. SemiOctetChar is the inverse, with '?' for 0xF, which has no character here.
int SemiOctetCode(char c) {
    switch (c) {
        case '*':
            return 0xA;
        case '#':
            return 0xB;
        case 'p':
            return 0xC;
        case 'w':
            return 0xD;
        case '+':
            return 0xE;
        default:
            return (c >= '0' && c <= '9') ? c - '0' : -1;
    }
}

char SemiOctetChar(unsigned v) {
    static const char kChars[] = "0123456789*#pw+?";
    return kChars[v & 0xF];
}

// The address text that goes into the semi-octets: an international number without its "+".
// Only a leading "+" is taken off, so a type-1 number stored without one keeps every digit.
std::string AddressText(const GSMAddress& addr) {
    if (addr.AddrType == 1 && !addr.num_str.empty() && addr.num_str[0] == '+')
        return addr.num_str.substr(1);
    return addr.num_str;
}

// A name as septets, cut to what an address value holds; an escape pair is never split.
std::string NameSeptets(const std::string& text) {
    std::string septets = Latin1ToGsm(text);
    if (septets.size() > PDUBitStream::kMaxAlphaChars) {
        size_t n = PDUBitStream::kMaxAlphaChars;
        size_t i = 0;
        while (i < n) i += (septets[i] == kGsmEscape) ? 2 : 1;
        // The walk steps over whole characters, so ending beyond n means an escape sits in the
        // last kept place and its partner outside. Dropping that escape keeps the pair together.
        if (i > n) n -= 1;
        septets.resize(n);
    }
    return septets;
}

// Drops characters without a semi-octet code and cuts the rest at kMaxAddressDigits. The cut is
// silent; FitsAddressField tells beforehand whether it would happen.
std::string DialDigitsOnly(const std::string& text) {
    std::string out;
    for (char c : text)
        if (SemiOctetCode(c) >= 0 && out.size() < PDUBitStream::kMaxAddressDigits) out += c;
    return out;
}

// The top bit is set in every case. Type 1 with plane 1 gives 0x91, type 5 with plane 0 gives
// 0xD0.
uint8_t TypeOfAddress(const GSMAddress& addr) {
    return static_cast<uint8_t>(0x80 | ((addr.AddrType & 7) << 4) | (addr.AddrPlane & 0xF));
}

}  // namespace

// Names pass whatever their length, because NameSeptets cuts them when they are written. For
// numbers the leading "+" of type 1 is not counted, as it is not sent.
bool PDUBitStream::FitsAddressField(const GSMAddress& addr) {
    if (addr.AddrType == 5) return true;
    unsigned digits = 0;
    for (char c : AddressText(addr))
        if (SemiOctetCode(c) >= 0) ++digits;
    return digits <= kMaxAddressDigits;
}

// A stream for writing: the whole buffer is available and must start as zeros, because the bit
// writers only OR bits in.
PDUBitStream::PDUBitStream() : m_pCur(m_buf), m_pEnd(m_buf + kSize), m_pUserData(m_buf) {
    std::memset(m_buf, 0, sizeof m_buf);
}

// A stream for reading a copy of data, cut to kSize. m_pEnd stands behind the copied octets, so
// reads stop there; null data gives an empty stream.
PDUBitStream::PDUBitStream(const void* data, unsigned len)
    : m_pCur(m_buf), m_pEnd(m_buf), m_pUserData(m_buf) {
    const unsigned n = data ? (len < kSize ? len : kSize) : 0;
    if (n) std::memcpy(m_buf, data, n);
    std::memset(m_buf + n, 0, kSize - n);
    m_pEnd = m_buf + n;
}

// The cursor stops at m_pEnd and the bit position is cleared even there, so a full stream rests at
// exactly one position.
void PDUBitStream::NextOctet() {
    if (m_pCur < m_pEnd) ++m_pCur;
    m_nBitPos = 0;
}

void PDUBitStream::SkipBit() {
    if (++m_nBitPos == 8) NextOctet();
}

void PDUBitStream::PutBit(int bit) {
    if (m_pCur >= m_pEnd) {
        m_bOverrun = true;
        return;
    }
    if (bit) *m_pCur |= static_cast<uint8_t>(1u << m_nBitPos);
    SkipBit();
}

void PDUBitStream::PutBits(unsigned value, uint8_t n) {
    if (n > 32) n = 32;
    // As many bits at a time as the current octet has room for.
    while (n > 0) {
        if (m_pCur >= m_pEnd) {
            m_bOverrun = true;
            return;
        }
        // A piece is at most 8 bits, so the shift below stays within the word. Seven bits of 0x41
        // at bit 6 put 01 into the top two bits (0x40), then the remaining 0x10 into the next
        // octet.
        const unsigned take = std::min<unsigned>(n, 8u - m_nBitPos);
        *m_pCur |= static_cast<uint8_t>((value & ((1u << take) - 1)) << m_nBitPos);
        value >>= take;
        n = static_cast<uint8_t>(n - take);
        m_nBitPos = static_cast<uint8_t>(m_nBitPos + take);
        if (m_nBitPos == 8) NextOctet();
    }
}

void PDUBitStream::PutOctet(uint8_t value) {
    AlignOctet();
    if (m_pCur >= m_pEnd) {
        m_bOverrun = true;
        return;
    }
    *m_pCur++ = value;
}

// Skipped bits keep their value, which is zero in a freshly written octet.
void PDUBitStream::AlignOctet() {
    if (m_nBitPos != 0) NextOctet();
}

void PDUBitStream::MarkUserData() {
    AlignOctet();
    m_pUserData = m_pCur;
}

// Moves on to a multiple of 7 bits from m_pUserData. Behind a 6-octet header, 48 bits, one fill
// bit is skipped to reach 49.
void PDUBitStream::AlignSeptet() {
    for (;;) {
        long bits = static_cast<long>(m_pCur - m_pUserData) * 8 + m_nBitPos;
        if (bits % 7 == 0 || m_pCur >= m_pEnd) return;
        SkipBit();
    }
}

void PDUBitStream::PutSeptets(const std::string& gsmCodes) {
    AlignSeptet();
    const uint64_t room =
        m_pCur < m_pEnd ? static_cast<uint64_t>(m_pEnd - m_pCur) * 8 - m_nBitPos : 0;
    // The fast path below does not test for the end, so it may run only when all septets fit.
    if (gsmCodes.size() * 7 > room) {
        // Runs into the end: septet by septet, up to the overrun.
        for (char c : gsmCodes) PutBits(static_cast<unsigned char>(c) & 0x7F, 7);
        return;
    }
    // Septets gather in a word that gives its octets out whole.
    uint64_t acc = 0;
    // Counting starts at the current bit position, so the first septet lands behind bits already
    // in this octet, and the ORs preserve them.
    unsigned bits = m_nBitPos;
    for (char c : gsmCodes) {
        acc |= static_cast<uint64_t>(static_cast<unsigned char>(c) & 0x7F) << bits;
        bits += 7;
        if (bits >= 32) {
            for (int k = 0; k < 4; ++k) *m_pCur++ |= static_cast<uint8_t>(acc >> (8 * k));
            acc >>= 32;
            bits -= 32;
        }
    }
    // Eight septets from bit 0 make 56 bits: four octets leave in the loop above once 35 bits have
    // gathered, and the last three leave here.
    while (bits >= 8) {
        *m_pCur++ |= static_cast<uint8_t>(acc);
        acc >>= 8;
        bits -= 8;
    }
    // With no bits left the cursor may already stand at m_pEnd, where nothing may be written.
    if (bits) *m_pCur |= static_cast<uint8_t>(acc);
    m_nBitPos = static_cast<uint8_t>(bits);
}

// Packs two characters per octet, the first in the low half: "123" becomes 0x21 0xF3. m_nBitPos, 0
// or 4, tells which half is next.
void PDUBitStream::PutAddressDigits(const std::string& digits) {
    AlignOctet();
    for (char ch : digits) {
        int c = SemiOctetCode(ch);
        if (c < 0) continue;
        if (m_pCur >= m_pEnd) {
            m_bOverrun = true;
            return;
        }
        if (m_nBitPos == 0) {
            *m_pCur = static_cast<uint8_t>(c);
            m_nBitPos = 4;
        } else {
            *m_pCur |= static_cast<uint8_t>(c << 4);
            NextOctet();
        }
    }
    // An odd count leaves the high half open; 0xF marks it as fill, which ReadSemiOctets skips.
    if (m_nBitPos == 4) {
        *m_pCur |= 0xF0;
        NextOctet();
    }
}

void PDUBitStream::PutDigits(const std::string& digits) {
    std::string only;
    for (char c : digits)
        if (c >= '0' && c <= '9') only += c;
    PutAddressDigits(only);
}

// Pads with zeros to width, so 7 in width 2 becomes "07" and the octet 0x70. A longer value is not
// cut, so callers limit it first; a negative one is written as 0.
void PDUBitStream::PutDecimal(int value, unsigned width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", static_cast<int>(width), value < 0 ? 0 : value);
    PutDigits(buf);
}

void PDUBitStream::PutTPAddress(const GSMAddress& addr) {
    AlignOctet();
    std::string text = AddressText(addr);
    if (addr.AddrType == 5) {
        // Longer names do not fit the 10 octets of an address value: cut, never overflow.
        const std::string septets = NameSeptets(text);
        const unsigned n = static_cast<unsigned>(septets.size());
        // The length counts the semi-octets in use, rounded up: 5 septets are 35 bits, so 9.
        // GetTPAddress gets back 9 * 4 / 7 = 5 septets.
        PutOctet(static_cast<uint8_t>((7 * n + 3) / 4));
        PutOctet(TypeOfAddress(addr));
        if (n > 0) {
            // Septets must start at bit 0 of the value; measured from an older mark, AlignSeptet
            // could insert fill bits.
            m_pUserData = m_pCur;
            PutSeptets(septets);
            AlignOctet();
        }
        return;
    }
    text = DialDigitsOnly(text);
    PutOctet(static_cast<uint8_t>(text.size()));
    PutOctet(TypeOfAddress(addr));
    if (!text.empty()) PutAddressDigits(text);
}

// Unlike PutTPAddress, the length here counts octets including the type octet, and an empty
// address is a single 0 without a type octet.
void PDUBitStream::PutSCAddress(const GSMAddress& addr) {
    AlignOctet();
    std::string text = AddressText(addr);
    if (text.empty()) {
        PutOctet(0);
        return;
    }
    if (addr.AddrType == 5) {
        const std::string septets = NameSeptets(text);
        // 5 septets take (35 + 7) / 8 = 5 octets, so the length octet holds 6.
        const unsigned octets = (7 * static_cast<unsigned>(septets.size()) + 7) / 8;
        PutOctet(static_cast<uint8_t>(octets + 1));
        PutOctet(TypeOfAddress(addr));
        m_pUserData = m_pCur;
        PutSeptets(septets);
        AlignOctet();
        return;
    }
    text = DialDigitsOnly(text);
    // Text without any dialling character is empty only after filtering, hence the second test.
    if (text.empty()) {
        PutOctet(0);
        return;
    }
    PutOctet(static_cast<uint8_t>((text.size() + 1) / 2 + 1));
    PutOctet(TypeOfAddress(addr));
    PutAddressDigits(text);
}

void PDUBitStream::PutTimeStamp(const GSMTimeStamp& ts) {
    // Each field has exactly two digits: a year counted from 1900 is taken within its century
    // and larger values are clamped, so no field can push the ones behind it along.
    auto two = [](unsigned v) { return static_cast<int>(v > 99 ? 99 : v); };
    PutDecimal(static_cast<int>(ts.Year % 100), 2);
    PutDecimal(two(ts.Month), 2);
    PutDecimal(two(ts.Day), 2);
    PutDecimal(two(ts.Hour), 2);
    PutDecimal(two(ts.Minute), 2);
    PutDecimal(two(ts.Second), 2);
    // The tens digit of the zone has three bits; the fourth is the sign.
    unsigned quarters = ts.Timezone / 15u;
    if (quarters > 79) quarters = 79;
    // Remembered before PutDecimal moves the cursor. 330 minutes are 22 quarters, octet 0x22; west
    // of UTC bit 3 is added, giving 0x2A.
    uint8_t* zone = m_pCur;
    PutDecimal(static_cast<int>(quarters), 2);
    if (!ts.negativeTimezone && zone < m_pEnd) *zone |= 0x08;
}

// Covers the buffer from its start to the cursor. A partly filled octet counts whole, and later
// writes begin behind it.
std::string PDUBitStream::ToHex() {
    AlignOctet();
    static const char kHex[] = "0123456789ABCDEF";
    // Sized once and filled in place: a PDU is a few hundred digits, written for every part.
    std::string out(static_cast<size_t>(m_pCur - m_buf) * 2, '\0');
    char* d = out.data();
    for (const uint8_t* p = m_buf; p < m_pCur; ++p) {
        *d++ = kHex[*p >> 4];
        *d++ = kHex[*p & 0xF];
    }
    return out;
}

int PDUBitStream::GetBit() {
    if (m_pCur >= m_pEnd) {
        m_bOverrun = true;
        return 0;
    }
    int bit = (*m_pCur >> m_nBitPos) & 1;
    SkipBit();
    return bit;
}

// The counterpart of PutBits: the first bit read becomes bit 0 of the result. At the end of the
// data the bits gathered so far are returned with the upper ones zero.
unsigned PDUBitStream::GetBits(uint8_t n) {
    if (n > 32) n = 32;
    unsigned v = 0;
    unsigned got = 0;
    while (got < n) {
        if (m_pCur >= m_pEnd) {
            m_bOverrun = true;
            break;
        }
        const unsigned take = std::min<unsigned>(n - got, 8u - m_nBitPos);
        v |= ((static_cast<unsigned>(*m_pCur) >> m_nBitPos) & ((1u << take) - 1)) << got;
        got += take;
        m_nBitPos = static_cast<uint8_t>(m_nBitPos + take);
        if (m_nBitPos == 8) NextOctet();
    }
    return v;
}

// Returns 0 at the end of the data; m_bOverrun tells this from a real zero octet.
uint8_t PDUBitStream::GetOctet() {
    AlignOctet();
    if (m_pCur >= m_pEnd) {
        m_bOverrun = true;
        return 0;
    }
    return *m_pCur++;
}

// Returns 0 for the 7-bit alphabet, 4 for 8-bit data and 8 for UCS-2. 0x08 and 0xE0 both give 8,
// 0xF4 gives 4, and the remaining alphabet value 3 of the general groups falls back to 0.
int PDUBitStream::DCSAlphabet(uint8_t dcs) {
    if ((dcs & 0xC0) == 0x00 || (dcs & 0xC0) == 0x40) {
        switch ((dcs >> 2) & 3) {
            case 1:
                return 4;
            case 2:
                return 8;
            default:
                return 0;
        }
    }
    switch (dcs >> 4) {
        case 0xC:
        case 0xD:
            return 0;
        case 0xE:
            return 8;
        case 0xF:
            return (dcs & 0x04) ? 4 : 0;
        default:
            return 0;  // 10xx: reserved groups
    }
}

int PDUBitStream::GetDCSAlphabet() {
    return DCSAlphabet(GetOctet());
}

// Walks n semi-octets, low half first; a high half of 0xF is the fill of an odd count and
// yields nothing.
template <typename Sink>
void PDUBitStream::ReadSemiOctets(unsigned n, Sink sink) {
    AlignOctet();
    for (unsigned i = 0; i < n; ++i) {
        if (m_pCur >= m_pEnd) {
            m_bOverrun = true;
            break;
        }
        if (m_nBitPos == 0) {
            sink(*m_pCur & 0xFu);
            m_nBitPos = 4;
        } else {
            if (*m_pCur < 0xF0) sink(static_cast<unsigned>(*m_pCur >> 4));
            NextOctet();
        }
    }
    // After an odd n the unread high half is skipped, so the cursor ends on a whole octet.
    AlignOctet();
}

std::string PDUBitStream::GetAddressDigits(unsigned n) {
    std::string out;
    ReadSemiOctets(n, [&out](unsigned v) { out += SemiOctetChar(v); });
    return out;
}

std::string PDUBitStream::GetDigits(unsigned n) {
    std::string out;
    ReadSemiOctets(n, [&out](unsigned v) { out += static_cast<char>(0x30 + v); });
    return out;
}

// The low half comes first and is the higher digit: 0x42 reads as 24. A fill half adds nothing, so
// 0xF7 reads as 7.
int PDUBitStream::GetDecimal(uint8_t n) {
    int v = 0;
    ReadSemiOctets(n, [&v](unsigned d) { v = v * 10 + static_cast<int>(d); });
    return v;
}

// An n outside 1 to kSize returns empty text without moving the cursor or setting m_bOverrun.
std::string PDUBitStream::GetSeptets(int n) {
    std::string out;
    if (n <= 0 || n > static_cast<int>(kSize)) return out;
    AlignSeptet();
    const uint64_t avail =
        m_pCur < m_pEnd ? static_cast<uint64_t>(m_pEnd - m_pCur) * 8 - m_nBitPos : 0;
    const int whole = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), avail / 7));
    out.resize(static_cast<size_t>(whole));
    // Octets gather in a word that gives its septets out, four octets at a time.
    const uint8_t* p = m_pCur;
    uint64_t acc = 0;
    unsigned bits = 0;
    if (whole > 0) {
        acc = static_cast<uint64_t>(*p++) >> m_nBitPos;
        bits = 8u - m_nBitPos;
    }
    for (int i = 0; i < whole; ++i) {
        // At most 6 bits are left over here, so one octet is enough for the next septet and four
        // octets still fit the word.
        if (bits < 7) {
            const ptrdiff_t left = m_pEnd - p;
            if (left >= 4) {
                uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                             uint32_t(p[3]) << 24;
                acc |= static_cast<uint64_t>(w) << bits;
                p += 4;
                bits += 32;
            } else {
                // Near the end, single octets keep the read within m_pEnd; the limit in whole
                // ensures that one is there.
                acc |= static_cast<uint64_t>(*p++) << bits;
                bits += 8;
            }
        }
        out[static_cast<size_t>(i)] = static_cast<char>(acc & 0x7F);
        acc >>= 7;
        bits -= 7;
    }
    // p may have read ahead of the septets delivered, so the cursor is computed from the bits
    // used: 8 septets from bit 0 move it 7 octets.
    const uint64_t used = static_cast<uint64_t>(m_nBitPos) + static_cast<uint64_t>(whole) * 7;
    m_pCur += used / 8;
    m_nBitPos = static_cast<uint8_t>(used % 8);
    if (whole < n) {
        // Fewer septets than asked for: the rest of the stream is taken, as a bit-wise read would.
        m_pCur = m_pEnd;
        m_nBitPos = 0;
        m_bOverrun = true;
    }
    return out;
}

GSMAddress PDUBitStream::GetTPAddress() {
    GSMAddress addr;
    AlignOctet();
    const unsigned len = GetOctet();
    // The type octet is read from its low end: 0x91 gives plane 1, then type 1. Its top bit is
    // passed over by the next AlignOctet.
    addr.AddrPlane = static_cast<int>(GetBits(4));
    addr.AddrType = static_cast<int>(GetBits(3));
    std::string text;
    if (addr.AddrType == 5) {
        AlignOctet();
        m_pUserData = m_pCur;
        const ptrdiff_t valueEnd = (m_pCur - m_buf) + (len + 1) / 2;
        text = GsmToPartText(GetSeptets(static_cast<int>(len * 4 / 7)));
        AlignOctet();
        // The value takes ceil(len / 2) octets whatever the septets used of it.
        if (valueEnd > m_pEnd - m_buf) {
            m_bOverrun = true;
            m_pCur = m_pEnd;
        } else if (valueEnd > m_pCur - m_buf) {
            m_pCur = m_buf + valueEnd;
        }
    } else {
        text = GetAddressDigits(len);
    }
    // SetNumber restores the "+" that international numbers are sent without. It also removes
    // spaces and may change the type: a '?' from a low half of 0xF makes the address alphanumeric.
    addr.SetNumber(text, addr.AddrType);
    return addr;
}

// A length of 0 stands for no address, and the default GSMAddress is returned with no type octet
// read.
GSMAddress PDUBitStream::GetSCAddress() {
    GSMAddress addr;
    AlignOctet();
    const unsigned len = GetOctet();
    if (len == 0) return addr;
    addr.AddrPlane = static_cast<int>(GetBits(4));
    addr.AddrType = static_cast<int>(GetBits(3));
    std::string text;
    if (addr.AddrType == 5) {
        AlignOctet();
        m_pUserData = m_pCur;
        text = GsmToPartText(GetSeptets(static_cast<int>((len - 1) * 8 / 7)));
        AlignOctet();
    } else {
        // len includes the type octet. Two semi-octets per remaining octet are asked for, and the
        // fill of an odd number is dropped while reading.
        text = GetAddressDigits(2 * (len - 1));
    }
    addr.SetNumber(text, addr.AddrType);
    return addr;
}

// Sets only Timezone and returns the value for negativeTimezone, which the caller must store. 0x2A
// gives tens 2 and units 2, so 22 * 15 = 330 minutes, and false because bit 3 is set.
bool PDUBitStream::GetTimeZone(GSMTimeStamp& ts) {
    const uint8_t o = GetOctet();
    const unsigned tens = o & 0x07;
    const unsigned units = o >> 4;
    ts.Timezone = static_cast<uint16_t>((tens * 10 + units) * 15);
    return (o & 0x08) == 0;
}

// The order of the reads is the order of the octets, matching PutTimeStamp. Year stays within its
// century, 0 to 99 for decimal digits.
GSMTimeStamp PDUBitStream::GetTimeStamp() {
    GSMTimeStamp ts;
    ts.Year = static_cast<uint16_t>(GetDecimal(2));
    ts.Month = static_cast<uint8_t>(GetDecimal(2));
    ts.Day = static_cast<uint8_t>(GetDecimal(2));
    ts.Hour = static_cast<uint8_t>(GetDecimal(2));
    ts.Minute = static_cast<uint8_t>(GetDecimal(2));
    ts.Second = static_cast<uint8_t>(GetDecimal(2));
    ts.negativeTimezone = GetTimeZone(ts);
    return ts;
}

// Counts a partly used octet as whole and moves the cursor behind it, so calling this in the
// middle of an octet changes where the next access starts.
int PDUBitStream::GetLength() {
    AlignOctet();
    return static_cast<int>(m_pCur - m_buf);
}
