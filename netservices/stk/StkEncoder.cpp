// Encoders of terminal responses, envelopes and their data objects.
#include "StkEncoder.h"

#include <algorithm>

#include "CodePages.h"

namespace {

// Maps a dial character to its half-octet. Letters are taken in either case, and whatever is not
// listed, such as 'F' or '+', becomes 0x0F, the same value as the filler.
uint8_t DigitValue(char c) {
    switch (c) {
        case '*':
            return 0x0A;
        case '#':
            return 0x0B;
        case 'c':
        case 'C':
            return 0x0C;
        case 'd':
        case 'D':
            return 0x0D;
        case 'e':
        case 'E':
            return 0x0E;
        default:
            return (c >= '0' && c <= '9') ? static_cast<uint8_t>(c - '0') : 0x0F;
    }
}

// Digits low half first, an odd count padded with 0xF.
StkBytes SwappedBcd(const std::string& digits) {
    // The first digit of a pair lands in the low half, so "12345" becomes 21 43 F5, the last octet
    // holding the 5 and the filler. An empty string gives no octets.
    StkBytes out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const uint8_t lo = DigitValue(digits[i]);
        const uint8_t hi = i + 1 < digits.size() ? DigitValue(digits[i + 1]) : 0x0F;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

// A number 0-99 as two swapped decimal digits.
uint8_t SwappedDecimal(int v) {
    // A value out of range is pulled to the nearer bound, since three digits would not fit the two
    // halves: 120 is sent as 99 and -5 as 0. In range, 27 becomes 0x72, units in the high half.
    v = std::clamp(v, 0, 99);
    return static_cast<uint8_t>((v % 10) << 4 | (v / 10));
}

// MCC and MNC in three octets, a two-digit MNC with the filler 0xF.
StkBytes PlmnBytes(const std::string& mcc, const std::string& mnc) {
    // Reading past the end gives the filler, so a two-digit MNC or an empty string needs no
    // special case.
    auto d = [](const std::string& s, size_t i) -> uint8_t {
        return i < s.size() ? DigitValue(s[i]) : 0x0F;
    };
    // The third MNC digit shares the middle octet with the third MCC digit. MCC 262 with MNC 01
    // gives 62 F2 10, and with MNC 015 it gives 62 52 10.
    return {static_cast<uint8_t>(d(mcc, 1) << 4 | d(mcc, 0)),
            static_cast<uint8_t>(d(mnc, 2) << 4 | d(mcc, 2)),
            static_cast<uint8_t>(d(mnc, 1) << 4 | d(mnc, 0))};
}

// High byte first. Only the low 16 bits are kept, so a character beyond 0xFFFF must be split into
// surrogates before it comes here.
void AppendUcs2(StkBytes& out, unsigned unit) {
    out.push_back(static_cast<uint8_t>(unit >> 8));
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
}

// An identity of digits with its type in the low half of the first octet.
StkBytes IdentityDigits(const std::string& digits, uint8_t type) {
    // The first digit shares an octet with the type and the rest follow in swapped pairs, so 15
    // digits take exactly 8 octets. An empty string still gives one octet, with 0xF in place of
    // the digit.
    StkBytes out;
    out.push_back(static_cast<uint8_t>(DigitValue(digits.empty() ? 'F' : digits[0]) << 4 | type));
    StkAppend(out, SwappedBcd(digits.size() > 1 ? digits.substr(1) : std::string()));
    return out;
}

}  // namespace

StkBytes StkTlv(uint8_t tag, const StkBytes& value) {
    // The length is limited before it is written, so that it fits one byte and agrees with the
    // number of value bytes copied below.
    const size_t n = std::min<size_t>(value.size(), 255);
    StkBytes out{tag};
    // From 128 on the length byte would have its top bit set, which marks a longer form, so 0x81
    // announces one length byte after it. A length of 127 is written 7F, a length of 200 is
    // written 81 C8.
    if (n >= 0x80) out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), value.begin(), value.begin() + static_cast<long>(n));
    return out;
}

// Objects go out in the order of the calls. The two arguments must be different vectors, as
// inserting a vector's own range into itself is undefined.
void StkAppend(StkBytes& out, const StkBytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

StkBytes StkEncodeDeviceIds(uint8_t source, uint8_t destination, uint8_t tag) {
    return StkTlv(tag, {source, destination});
}

// The general result comes first and any additional information follows within the same object, so
// a plain 0x00 result is 83 01 00.
StkBytes StkEncodeResult(uint8_t general, const StkBytes& additional) {
    StkBytes value{general};
    StkAppend(value, additional);
    return StkTlv(0x83, value);
}

// The coding scheme goes in as the first value byte and also selects how the text is converted,
// through the same StkDcsAlphabet that the decoder uses, so both sides agree on what a dcs means.
StkBytes StkEncodeTextString(uint8_t dcs, const CString& text) {
    StkBytes value{dcs};
    if (StkDcsAlphabet(false, dcs) == STK_ALPHABET_UCS2) {
        for (int i = 0; i < text.GetLength(); ++i) {
            const unsigned c = static_cast<unsigned>(text.m_ptstr[i]);
            // Where wchar_t has 16 bits, such characters already stand in the text as two
            // surrogates, which pass one by one through the other branch.
            if (c > 0xFFFF) {
                // The offset from 0x10000 is split into two halves of ten bits. For 0x1F600 the
                // offset is 0xF600, which gives D83D and then DE00.
                AppendUcs2(value, 0xD800 + ((c - 0x10000) >> 10));
                AppendUcs2(value, 0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                AppendUcs2(value, c);
            }
        }
    } else if (StkDcsAlphabet(false, dcs) == STK_ALPHABET_7BIT) {
        StkAppend(value, StkPack7Bit(CStringToGsm(text)));
    } else {
        // Not packed: one octet for each code of the default alphabet, which is what dcs 0x04
        // stands for here.
        const std::string septets = CStringToGsm(text);
        value.insert(value.end(), septets.begin(), septets.end());
    }
    return StkTlv(0x8D, value);
}

// The answer is a binary 1 or 0 behind dcs 0x04, not the character for it: yes is 8D 02 04 01.
StkBytes StkEncodeYesNo(bool yes) {
    return StkTlv(0x8D, {0x04, static_cast<uint8_t>(yes ? 1 : 0)});
}

StkBytes StkEncodeDuration(uint8_t unit, uint8_t interval, uint8_t tag) {
    return StkTlv(tag, {unit, interval});
}

StkBytes StkEncodeItemId(uint8_t id) {
    return StkTlv(0x90, {id});
}

// The object has no value; its presence alone carries the request, as 15 00.
StkBytes StkEncodeHelpRequest() {
    return StkTlv(0x15, {});
}

StkBytes StkEncodeTimerId(uint8_t id) {
    return StkTlv(0xA4, {id});
}

// Hours, minutes and seconds are each two swapped digits, so 1:05:30 has the value 10 50 03.
StkBytes StkEncodeTimerValue(int hour, int minute, int second) {
    return StkTlv(0xA5, {SwappedDecimal(hour), SwappedDecimal(minute), SwappedDecimal(second)});
}

StkBytes StkEncodeAtResponse(const std::string& text) {
    return StkTlv(0xA9, StkBytes(text.begin(), text.end()));
}

// The length counts octets, including the tonNpi byte, not digits. A leading plus has to be
// expressed through tonNpi and left out of number, because DigitValue would turn it into a filler
// in the middle of the digits.
StkBytes StkEncodeAddress(uint8_t tag, uint8_t tonNpi, const std::string& number) {
    StkBytes value{tonNpi};
    StkAppend(value, SwappedBcd(number));
    return StkTlv(tag, value);
}

// The value is 7 bytes with a plain cell identity and 9 with either extCi or eutranCi. When
// eutranCi is set, ci and extCi are ignored.
StkBytes StkEncodeLocationInfo(const StkLocationInfo& info, uint8_t tag) {
    StkBytes v = PlmnBytes(info.mcc, info.mnc);
    v.push_back(static_cast<uint8_t>(info.lac >> 8));
    v.push_back(static_cast<uint8_t>(info.lac));
    if (info.eutranCi) {
        // 28 bits of cell identity, then the filler half-octet.
        const uint32_t eci = *info.eutranCi << 4 | 0x0F;
        // Highest byte first: an identity of 0x1234567 has become 0x1234567F and goes out as 12 34
        // 56 7F.
        for (int shift = 24; shift >= 0; shift -= 8)
            v.push_back(static_cast<uint8_t>(eci >> shift));
    } else {
        v.push_back(static_cast<uint8_t>(info.ci >> 8));
        v.push_back(static_cast<uint8_t>(info.ci));
        if (info.extCi) {
            v.push_back(static_cast<uint8_t>(*info.extCi >> 8));
            v.push_back(static_cast<uint8_t>(*info.extCi));
        }
    }
    return StkTlv(tag, v);
}

// Fifteen digits fill the 8 octets without a filler; the first octet of an IMEI starting with 3 is
// 0x3A.
StkBytes StkEncodeImei(const std::string& imei) {
    return StkTlv(0x94, IdentityDigits(imei, 0x0A));
}

// Sixteen digits leave 15 after the first octet, so the value is 9 octets and the last one carries
// a filler in its high half.
StkBytes StkEncodeImeisv(const std::string& imeisv) {
    return StkTlv(0xE2, IdentityDigits(imeisv, 0x03));
}

StkBytes StkEncodeNmr(const StkBytes& nmr) {
    return StkTlv(0x96, nmr);
}

// Channels are packed as ten bits each with no gaps, so the buffer size is the bit count rounded
// up to whole bytes. It starts as zeros because the loop only sets bits, and the unused bits at
// the end stay zero.
StkBytes StkEncodeBcchList(const std::vector<int>& channels) {
    StkBytes v((channels.size() * 10 + 7) / 8, 0);
    size_t bit = 0;
    for (int ch : channels) {
        // Highest bit first, with bit running on across channels. The channels 5 and 1023 give
        // 0000000101 1111111111, which is 01 7F F0. Bits of a channel number above the tenth are
        // dropped.
        for (int b = 9; b >= 0; --b, ++bit)
            if ((ch >> b) & 1) v[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    return StkTlv(0x9D, v);
}

StkBytes StkEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                           uint8_t timezone) {
    // Only the last two digits of the year are sent, 2024 as 0x42. The time zone is passed through
    // untouched, so the caller must give it already in its coded form.
    return StkTlv(0xA6,
                  {SwappedDecimal(year % 100), SwappedDecimal(month), SwappedDecimal(day),
                   SwappedDecimal(hour), SwappedDecimal(minute), SwappedDecimal(second), timezone});
}

StkBytes StkEncodeLanguage(const std::string& language) {
    return StkTlv(0xAD, StkBytes(language.begin(), language.end()));
}

StkBytes StkEncodeTimingAdvance(uint8_t status, uint8_t advance) {
    return StkTlv(0xAE, {status, advance});
}

StkBytes StkEncodeAccessTechnology(uint8_t technology, uint8_t tag) {
    return StkTlv(tag, {technology});
}

// Always four bytes, highest first, so leading zeros are kept.
StkBytes StkEncodeEsn(uint32_t esn) {
    return StkTlv(0xC6, {static_cast<uint8_t>(esn >> 24), static_cast<uint8_t>(esn >> 16),
                         static_cast<uint8_t>(esn >> 8), static_cast<uint8_t>(esn)});
}

StkBytes StkEncodeBatteryState(uint8_t state) {
    return StkTlv(0xE3, {state});
}

StkBytes StkEncodeChannelStatus(const StkBytes& status, uint8_t tag) {
    return StkTlv(tag, status);
}

StkBytes StkEncodeBearerDescription(uint8_t type, const StkBytes& parameters) {
    StkBytes v{type};
    StkAppend(v, parameters);
    return StkTlv(0x35, v);
}

// Two bytes, high one first; the size has to fit 16 bits, as higher bits are lost in the casts.
StkBytes StkEncodeBufferSize(int size) {
    return StkTlv(0x39, {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
}

StkBytes StkEncodeChannelData(const StkBytes& data) {
    return StkTlv(0xB6, data);
}

StkBytes StkEncodeChannelDataLength(uint8_t length) {
    return StkTlv(0xB7, {length});
}

StkBytes StkEncodeEventList(uint8_t event) {
    return StkTlv(0x99, {event});
}

StkBytes StkEncodeTransactionIds(const StkBytes& ids) {
    return StkTlv(0x9C, ids);
}

StkBytes StkEncodeCause(const StkBytes& cause) {
    return StkTlv(0x1A, cause);
}

StkBytes StkEncodeLocationStatus(uint8_t state) {
    return StkTlv(0x9B, {state});
}

StkBytes StkEncodeCardReaderStatus(int id, bool removable, bool present, bool id1Size,
                                   bool cardPresent, bool cardPowered) {
    // The low three bits hold the reader's id and each flag has a bit of its own. Reader 1,
    // removable and present, is 0x19; with a powered card in it, 0xD9.
    const uint8_t b = static_cast<uint8_t>((id & 0x07) | (removable ? 0x08 : 0) |
                                           (present ? 0x10 : 0) | (id1Size ? 0x20 : 0) |
                                           (cardPresent ? 0x40 : 0) | (cardPowered ? 0x80 : 0));
    return StkTlv(0xA0, {b});
}

StkBytes StkEncodeBrowserTerminationCause(uint8_t cause) {
    return StkTlv(0xB4, {cause});
}

StkBytes StkEncodeCapabilityConfig(const StkBytes& ccp) {
    // The limit is 254 and not 255 because this inner length byte is itself part of the value that
    // StkTlv cuts at 255. This way the inner length still matches the bytes that remain behind it.
    StkBytes value{static_cast<uint8_t>(std::min<size_t>(ccp.size(), 254))};
    StkAppend(value, ccp);
    return StkTlv(0x07, value);
}

// Three bytes of network code and two of area code, high byte first; tac must fit 16 bits.
StkBytes StkEncodeTrackingArea(const std::string& mcc, const std::string& mnc, int tac) {
    StkBytes v = PlmnBytes(mcc, mnc);
    v.push_back(static_cast<uint8_t>(tac >> 8));
    v.push_back(static_cast<uint8_t>(tac));
    return StkTlv(0x7D, v);
}

StkBytes StkEncodeUpdateAttachType(uint8_t type) {
    return StkTlv(0xF4, {type});
}

StkBytes StkEncodeRejectionCause(uint8_t cause) {
    return StkTlv(0xF5, {cause});
}

StkBytes StkEncodeSmsDeliverTpdu(const StkSmsDeliver& sms) {
    // First octet: SMS-DELIVER, no more messages to send, and the header indicator.
    StkBytes tpdu{static_cast<uint8_t>(0x04 | (sms.udhi ? 0x40 : 0))};
    // The address length counts digits, not octets: "12345" is announced as 5 although three
    // octets follow. The reader needs this to tell the filler from a digit.
    tpdu.push_back(static_cast<uint8_t>(sms.oaDigits.size()));
    tpdu.push_back(sms.oaTonNpi);
    StkAppend(tpdu, SwappedBcd(sms.oaDigits));
    tpdu.push_back(sms.pid);
    tpdu.push_back(sms.dcs);
    // The order is fixed, from year down to second, with the time zone right behind.
    for (int v : {sms.year % 100, sms.month, sms.day, sms.hour, sms.minute, sms.second})
        tpdu.push_back(SwappedDecimal(v));
    tpdu.push_back(sms.timezone);
    // The length comes from the caller because for packed text it counts septets, which cannot be
    // told from the size of ud: 7 octets may hold 7 or 8 characters.
    tpdu.push_back(static_cast<uint8_t>(sms.udl));
    StkAppend(tpdu, sms.ud);
    return StkTlv(0x8B, tpdu);
}

StkBytes StkEncodeCbsPage(const StkCbsPage& page) {
    // The serial number has two bits of gs, ten of messageCode and four of updateNumber. With gs
    // 1, code 0x123 and update 2 it is 0x5232. The masks keep an oversized field from spilling
    // into its neighbour.
    const int serial =
        (page.gs & 0x03) << 14 | (page.messageCode & 0x3FF) << 4 | (page.updateNumber & 0x0F);
    // The last of these header bytes puts the page in the high half and the page count in the low
    // half, so page 1 of 3 is 0x13.
    StkBytes v{static_cast<uint8_t>(serial >> 8),
               static_cast<uint8_t>(serial),
               static_cast<uint8_t>(page.messageId >> 8),
               static_cast<uint8_t>(page.messageId),
               page.dcs,
               static_cast<uint8_t>((page.page & 0x0F) << 4 | (page.maxPages & 0x0F))};
    StkAppend(v, page.ud);
    return StkTlv(0x8C, v);
}

// The objects stand one after the other with no tag or length around the whole, unlike an
// envelope. Both result and objects must therefore already be complete data objects, as
// StkEncodeResult and its neighbours return them.
StkBytes StkTerminalResponse(uint8_t detailsTag, uint8_t number, uint8_t type, uint8_t qualifier,
                             uint8_t source, uint8_t destination, const StkBytes& result,
                             const StkBytes& objects) {
    StkBytes out = StkTlv(detailsTag, {number, type, qualifier});
    StkAppend(out, StkEncodeDeviceIds(source, destination));
    StkAppend(out, result);
    StkAppend(out, objects);
    return out;
}

StkBytes StkTerminalResponse(const StkCmdSlot& header, uint8_t general, const StkBytes& objects) {
    // The command details go back as received; a tag of neither form is answered in the CR form.
    const uint8_t tag = (header.tag & 0x7F) == 0x01 ? header.tag : 0x81;
    return StkTerminalResponse(tag, header.number, header.type, header.qualifier, kStkDevTerminal,
                               kStkDevUicc, StkEncodeResult(general), objects);
}

// One outer length covers all the objects, so together they must stay within the 255 bytes that
// StkTlv keeps.
StkBytes StkEnvelope(uint8_t tag, const StkBytes& objects) {
    return StkTlv(tag, objects);
}

// The keypad is named as source because the user made the choice. Item 5 gives D3 07 82 02 01 81
// 90 01 05; a help request adds 15 00 at the end and makes the length 09.
StkBytes StkMenuSelection(uint8_t itemId, bool helpRequest) {
    StkBytes objects = StkEncodeDeviceIds(kStkDevKeypad, kStkDevUicc);
    StkAppend(objects, StkEncodeItemId(itemId));
    if (helpRequest) StkAppend(objects, StkEncodeHelpRequest());
    return StkEnvelope(kStkEnvMenuSelection, objects);
}
