/*
 * Turns SMS and cell-broadcast structures into hex PDUs and parses submit and deliver PDUs back.
 * The SMS encoders put the service-centre address first and report a length that leaves it out,
 * which is the length parseSmsPdu checks against. Long messages go through splitDeliver or splitCb
 * first, since the encoders refuse content that does not fit one PDU. Nothing is kept between
 * calls; failure is an empty optional, with a reason text from the parser when the caller wants
 * one.
 */
#include "SimPdu.h"

#include "SimText.h"

namespace modemsim {

namespace {

// Packs two digits to an octet with the first in the low half, and fills an odd end with F:
// "12345" becomes 21 43 F5. A leading plus must be taken off beforehand.
std::vector<uint8_t> bcdDigits(const std::string& digits) {
    std::vector<uint8_t> out;
    auto nib = [](char c) -> uint8_t {
        switch (c) {
            case '*':
                return 0xA;
            case '#':
                return 0xB;
            case 'a':
            case 'A':
                return 0xC;
            case 'b':
            case 'B':
                return 0xD;
            case 'c':
            case 'C':
                return 0xE;
            default:
                return uint8_t((c - '0') & 0xF);
        }
    };
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t lo = nib(digits[i]);
        uint8_t hi = i + 1 < digits.size() ? nib(digits[i + 1]) : 0xF;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return out;
}

// The count is in digits, not octets. The table has 15 characters, so the filler value F has to
// end the loop before the lookup.
std::string digitsFromBcd(const std::vector<uint8_t>& b, size_t from, size_t count) {
    static const char* d = "0123456789*#abc";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        size_t byte = from + i / 2;
        if (byte >= b.size()) break;
        uint8_t n = (i % 2) ? (b[byte] >> 4) : (b[byte] & 0xF);
        if (n == 0xF) break;
        out += d[n];
    }
    return out;
}

bool isDialDigits(const std::string& s) {
    // An empty address does not count as digits, so encodeAddress sends it down its alphanumeric
    // branch.
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '*' || c == '#')) return false;
    return true;
}

int udhSeptets(size_t udhOctets) {
    // Header length octet plus elements, rounded up to whole septets.
    return udhOctets ? int(((udhOctets + 1) * 8 + 6) / 7) : 0;
}

// Swaps the two decimal digits, so 25 becomes 0x52. Higher digits drop out: the year 2024 gives
// 0x42.
uint8_t semi(int v) {
    return uint8_t(((v % 10) << 4) | ((v / 10) % 10));
}

}  // namespace

// A negative toa lets the address decide its type: alphanumeric, international with a plus, or
// unknown. A toa that is given is used as it stands, though the plus is still removed.
std::vector<uint8_t> encodeAddress(const std::string& address, int toa) {
    std::vector<uint8_t> out;
    bool intl = !address.empty() && address[0] == '+';
    std::string digits = intl ? address.substr(1) : address;
    if (toa < 0 && !isDialDigits(digits)) {
        // Alphanumeric: septets packed, length counts semi-octets used.
        auto septets = toGsmSeptets(fromUtf8(address)).value_or(std::vector<uint8_t>{});
        auto packed = packSeptets(septets);
        // Seven characters are 49 bits, so the length is (49 + 3) / 4 = 13 semi-octets.
        out.push_back(uint8_t((septets.size() * 7 + 3) / 4));
        out.push_back(0xD0);
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }
    if (toa < 0) toa = intl ? 0x91 : 0x81;
    // Counts digits, not octets: "12345" gives 5 although three octets follow.
    out.push_back(uint8_t(digits.size()));
    out.push_back(uint8_t(toa));
    auto b = bcdDigits(digits);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Unlike encodeAddress, the length here counts octets, type octet included: "+12345" becomes 04 91
// 21 43 F5. An empty address is the single octet 00.
std::vector<uint8_t> encodeSca(const std::string& address) {
    if (address.empty()) return {0x00};
    bool intl = address[0] == '+';
    std::string digits = intl ? address.substr(1) : address;
    auto b = bcdDigits(digits);
    std::vector<uint8_t> out{uint8_t(b.size() + 1), uint8_t(intl ? 0x91 : 0x81)};
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

std::vector<uint8_t> encodeTime(const SmsTime& t) {
    int q = t.tzQuarters < 0 ? -t.tzQuarters : t.tzQuarters;
    uint8_t tz = semi(q);
    // The sign shares the low half with the tens digit of the quarter-hours. Five hours west is 20
    // quarters: 0x02, then 0x0A with the sign. The tens digit must stay below 8 to leave that bit
    // free.
    if (t.tzQuarters < 0) tz |= 0x08;
    return {semi(t.year),   semi(t.month),  semi(t.day), semi(t.hour),
            semi(t.minute), semi(t.second), tz};
}

std::optional<EncodedPdu> encodeDeliver(const SmsDeliver& m, bool lowerHex) {
    std::vector<uint8_t> pdu = encodeSca(m.sca);
    size_t scaLen = pdu.size();
    uint8_t first = 0x00;  // SMS-DELIVER
    // The bit is inverted on the wire: set means that no more messages are waiting.
    if (!m.moreMessages) first |= 0x04;
    if (m.statusReportIndication) first |= 0x20;
    if (!m.udh.empty()) first |= 0x40;
    if (m.replyPath) first |= 0x80;
    pdu.push_back(first);
    auto oa = encodeAddress(m.sender, m.senderToa);
    pdu.insert(pdu.end(), oa.begin(), oa.end());
    pdu.push_back(uint8_t(m.pid));
    pdu.push_back(uint8_t(m.dcs));
    auto ts = encodeTime(m.time);
    pdu.insert(pdu.end(), ts.begin(), ts.end());

    std::vector<uint8_t> header;
    if (!m.udh.empty()) {
        header.push_back(uint8_t(m.udh.size()));
        header.insert(header.end(), m.udh.begin(), m.udh.end());
    }
    int group = m.dcs & 0x0C;
    // In the 0xF0 group bit 2 alone picks the alphabet, so 0xF5 is 8-bit and 0xF1 is 7-bit.
    if ((m.dcs & 0xF0) == 0xF0) group = (m.dcs & 0x04) ? kDcs8bit : kDcs7bit;
    if (group == kDcs7bit) {
        auto septets = toGsmSeptets(m.text);
        if (!septets) return std::nullopt;
        int hs = udhSeptets(m.udh.size());
        // The length counts septets, header included: a 5-octet header takes 7 and leaves 153 of
        // the 160 for text.
        int udl = hs + int(septets->size());
        if (udl > 160) return std::nullopt;
        pdu.push_back(uint8_t(udl));
        pdu.insert(pdu.end(), header.begin(), header.end());
        // For a 5-octet header this is 7 * 7 - 6 * 8 = 1 bit, which makes the text start on a
        // septet boundary.
        int fill = header.empty() ? 0 : hs * 7 - int(header.size()) * 8;
        auto packed = packSeptets(*septets, fill);
        // With a header the fill bits start a fresh octet stream; packSeptets leaves them zero.
        pdu.insert(pdu.end(), packed.begin(), packed.end());
    } else {
        std::vector<uint8_t> body;
        if (group == kDcsUcs2) {
            for (char16_t c : m.text) {
                body.push_back(uint8_t(c >> 8));
                body.push_back(uint8_t(c & 0xFF));
            }
        } else {
            body = m.data;
        }
        // Here the length counts octets, so a 5-octet header and its length octet leave 134 of the
        // 140.
        size_t udl = header.size() + body.size();
        if (udl > 140) return std::nullopt;
        pdu.push_back(uint8_t(udl));
        pdu.insert(pdu.end(), header.begin(), header.end());
        pdu.insert(pdu.end(), body.begin(), body.end());
    }
    return EncodedPdu{toHex(pdu, lowerHex), int(pdu.size() - scaLen)};
}

std::vector<SmsDeliver> splitDeliver(const SmsDeliver& whole, uint8_t reference) {
    int group = whole.dcs & 0x0C;
    size_t single, part;
    size_t length;
    if (group == kDcs7bit) {
        auto septets = toGsmSeptets(whole.text);
        // Text outside the GSM alphabet is measured in characters here and refused later by
        // encodeDeliver.
        length = septets ? septets->size() : whole.text.size();
        single = 160;
        // Each part size is the single size less the 6 octets of the concatenation header: 7
        // septets here, 3 UCS-2 units or 6 octets below.
        part = 153;
    } else if (group == kDcsUcs2) {
        length = whole.text.size();
        single = 70;
        part = 67;
    } else {
        length = whole.data.size();
        single = 140;
        part = 134;
    }
    // A message that brings its own header is returned whole, as the parts' header would overwrite
    // it.
    if (length <= single || !whole.udh.empty()) return {whole};
    std::vector<SmsDeliver> parts;
    // Rounds up: 161 septets give (161 + 152) / 153 = 2 parts.
    size_t total = (length + part - 1) / part;
    // The part count has one octet in the header.
    if (total > 255) total = 255;
    for (size_t i = 0; i < total; ++i) {
        SmsDeliver p = whole;
        // Element 00 with three octets of data: the reference shared by the parts, their number,
        // and this part's place counted from 1. parseSmsPdu reads the same element back.
        p.udh = {0x00, 0x03, reference, uint8_t(total), uint8_t(i + 1)};
        p.moreMessages = i + 1 < total;
        if (group == kDcs7bit) {
            // Cut by septets so an escaped character is never split.
            std::u16string cut;
            size_t used = 0;
            size_t pos = 0;
            // Repeats the cuts of the earlier parts to find where this one starts. A two-septet
            // character that meets a part with 152 septets used does not fit, so that part ends
            // before it and the next cut starts with it.
            for (size_t k = 0; k < i; ++k) {
                size_t u = 0;
                while (pos < whole.text.size()) {
                    auto s = toGsmSeptets(std::u16string(1, whole.text[pos]));
                    size_t n = s ? s->size() : 1;
                    if (u + n > part) break;
                    u += n;
                    ++pos;
                }
            }
            while (pos < whole.text.size()) {
                auto s = toGsmSeptets(std::u16string(1, whole.text[pos]));
                size_t n = s ? s->size() : 1;
                if (used + n > part) break;
                used += n;
                cut += whole.text[pos++];
            }
            p.text = cut;
        } else if (group == kDcsUcs2) {
            p.text = whole.text.substr(i * part, part);
        } else {
            p.data.assign(whole.data.begin() + long(i * part),
                          whole.data.begin() + long(std::min(length, (i + 1) * part)));
        }
        parts.push_back(p);
    }
    return parts;
}

EncodedPdu encodeStatusReport(const StatusReport& r, bool lowerHex) {
    std::vector<uint8_t> pdu = encodeSca(r.sca);
    size_t scaLen = pdu.size();
    // The low two bits, 2, are the message type; bit 2 is the inverted "more messages" flag.
    pdu.push_back(0x06);  // SMS-STATUS-REPORT, no more messages
    pdu.push_back(uint8_t(r.messageReference));
    auto ra = encodeAddress(r.recipient);
    pdu.insert(pdu.end(), ra.begin(), ra.end());
    auto a = encodeTime(r.serviceCentreTime);
    pdu.insert(pdu.end(), a.begin(), a.end());
    auto b = encodeTime(r.dischargeTime);
    pdu.insert(pdu.end(), b.begin(), b.end());
    pdu.push_back(uint8_t(r.status));
    return EncodedPdu{toHex(pdu, lowerHex), int(pdu.size() - scaLen)};
}

std::optional<std::string> encodeCbPage(const CbPage& p, bool lowerHex) {
    std::vector<uint8_t> out;
    // Packs 2 bits of scope, 10 of message code and 4 of update number: scope 1, code 5, update 2
    // give 0x4052. Larger values are masked, so they cannot spill into a neighbour.
    uint16_t serial = uint16_t(((p.geographicalScope & 3) << 14) | ((p.messageCode & 0x3FF) << 4) |
                               (p.updateNumber & 0xF));
    out.push_back(uint8_t(serial >> 8));
    out.push_back(uint8_t(serial & 0xFF));
    out.push_back(uint8_t(p.messageId >> 8));
    out.push_back(uint8_t(p.messageId & 0xFF));
    out.push_back(uint8_t(p.dcs));
    out.push_back(uint8_t(((p.page & 0xF) << 4) | (p.pages & 0xF)));
    auto septets = toGsmSeptets(p.text);
    // 93 septets are 651 bits, the most that 82 octets hold.
    if (!septets || septets->size() > 93) return std::nullopt;
    // Unused room is filled with CR, so the page is always 82 octets of content.
    while (septets->size() < 93) septets->push_back(0x0D);
    auto packed = packSeptets(*septets);
    packed.resize(82, 0);
    out.insert(out.end(), packed.begin(), packed.end());
    return toHex(out, lowerHex);
}

std::vector<CbPage> splitCb(const CbPage& whole) {
    std::vector<CbPage> pages;
    // Empty text still makes one page; 94 characters make two.
    size_t n = whole.text.empty() ? 1 : (whole.text.size() + 92) / 93;
    // Page number and page count have four bits each in the page header.
    if (n > 15) n = 15;
    for (size_t i = 0; i < n; ++i) {
        CbPage p = whole;
        p.page = int(i + 1);
        p.pages = int(n);
        p.text = whole.text.substr(i * 93, 93);
        pages.push_back(p);
    }
    return pages;
}

// Walks the PDU with one index and checks the remaining length before reading each field. A
// negative tpduLength skips the length comparison, and error may be null.
std::optional<SmsInfo> parseSmsPdu(const std::string& hex, int tpduLength, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<SmsInfo> {
        if (error) *error = why;
        return std::nullopt;
    };
    auto bytes = fromHex(hex);
    if (!bytes || bytes->empty()) return fail("not hexadecimal");
    const auto& b = *bytes;
    // The first octet counts the octets after it, so 00 means the transport part starts at index
    // 1.
    size_t sca = size_t(b[0]) + 1;
    if (sca > b.size()) return fail("service-centre address too long");
    if (tpduLength >= 0 && b.size() - sca != size_t(tpduLength))
        return fail("length does not match the PDU");
    size_t i = sca;
    auto need = [&](size_t n) { return i + n <= b.size(); };
    if (!need(1)) return fail("no first octet");
    SmsInfo info;
    info.firstOctet = b[i++];
    info.mti = info.firstOctet & 3;
    int vpf = 0;
    if (info.mti == 1) {
        vpf = (info.firstOctet >> 3) & 3;
        info.statusReportRequest = info.firstOctet & 0x20;
        if (!need(1)) return fail("no message reference");
        info.messageReference = b[i++];
    } else if (info.mti != 0) {
        return fail("neither a submit nor a deliver");
    }
    if (!need(2)) return fail("no address");
    size_t digits = b[i];
    int toa = b[i + 1];
    // The length is in semi-octets, so 5 digits take three octets.
    size_t octets = (digits + 1) / 2;
    i += 2;
    if (!need(octets)) return fail("address too long");
    // Bits 4 to 6 hold the type of number: 0xD0 gives 0x50, a name in packed septets, and 0x91
    // gives 0x10, international. A name of length 13 yields 13 * 4 / 7 = 7 characters.
    if ((toa & 0x70) == 0x50) {
        auto sept =
            unpackSeptets(std::vector<uint8_t>(b.begin() + long(i), b.begin() + long(i + octets)),
                          digits * 4 / 7);
        info.address = toUtf8(fromGsmSeptets(sept));
    } else {
        info.address = digitsFromBcd(b, i, digits);
        if ((toa & 0x70) == 0x10) info.address.insert(0, 1, '+');
    }
    i += octets;
    if (!need(2)) return fail("no protocol identifier or coding scheme");
    ++i;  // PID
    info.dcs = b[i++];
    if (info.mti == 1) {
        // Format 0 has no validity period, 2 is one relative octet, and the other two take seven.
        size_t vp = vpf == 2 ? 1 : (vpf == 0 ? 0 : 7);
        if (!need(vp)) return fail("validity period missing");
        i += vp;
    } else {
        if (!need(7)) return fail("time stamp missing");
        i += 7;
    }
    if (!need(1)) return fail("no user data length");
    size_t udl = b[i++];
    std::vector<uint8_t> ud(b.begin() + long(i), b.end());
    int group = info.dcs & 0x0C;
    if ((info.dcs & 0xF0) == 0xF0) group = (info.dcs & 0x04) ? kDcs8bit : kDcs7bit;
    // For 7-bit text the length counts septets: 160 need 140 octets and 10 need 9. The octets
    // present must match exactly, so trailing ones are refused too.
    size_t udOctets = group == kDcs7bit ? (udl * 7 + 7) / 8 : udl;
    if (ud.size() < udOctets) return fail("user data shorter than its length");
    if (ud.size() > udOctets) return fail("user data longer than its length");
    size_t hdr = 0;
    if (info.firstOctet & 0x40) {
        if (ud.empty()) return fail("header indicated but missing");
        // From here hdr includes the header's own length octet; udh leaves it out.
        hdr = size_t(ud[0]) + 1;
        if (hdr > ud.size()) return fail("header longer than user data");
        info.udh.assign(ud.begin() + 1, ud.begin() + long(hdr));
        for (size_t k = 0; k + 1 < info.udh.size();) {
            uint8_t iei = info.udh[k], len = info.udh[k + 1];
            // This bound also covers the fixed offsets read below, because those branches demand
            // the exact element length. Unknown elements are stepped over by their length.
            if (k + 2 + len > info.udh.size()) return fail("bad header element");
            if (iei == 0x00 && len == 3) {
                info.concatRef = info.udh[k + 2];
                info.concatTotal = info.udh[k + 3];
                info.concatSeq = info.udh[k + 4];
            } else if (iei == 0x08 && len == 4) {
                // Element 08 carries a two-octet reference, which moves the total and the sequence
                // one octet along.
                info.concatRef = info.udh[k + 2] << 8 | info.udh[k + 3];
                info.concatTotal = info.udh[k + 4];
                info.concatSeq = info.udh[k + 5];
            }
            k += 2 + len;
        }
    }
    if (group == kDcs7bit) {
        // udhSeptets adds the length octet itself, hence the minus one. The user data is unpacked
        // from its first bit, header included, and the header's septets are then dropped: 7 for a
        // 5-octet header, fill bit included.
        int hs = udhSeptets(hdr ? hdr - 1 : 0);
        auto sept = unpackSeptets(ud, udl, 0);
        if (size_t(hs) <= sept.size()) sept.erase(sept.begin(), sept.begin() + hs);
        info.text = fromGsmSeptets(sept);
    } else if (group == kDcsUcs2) {
        // Text starts right after the header; an odd last octet is ignored.
        for (size_t k = hdr; k + 1 < ud.size(); k += 2)
            info.text += char16_t(ud[k] << 8 | ud[k + 1]);
    } else {
        // Binary data is kept in text with one character per octet of the same value, not decoded.
        for (size_t k = hdr; k < ud.size(); ++k) info.text += char16_t(ud[k]);
    }
    return info;
}

}  // namespace modemsim
