/*
 * Turns a text message into the hex form of an SMS PDU and back. The encoders call BuildUserData,
 * which separates header from data and checks the length, then write the fields in PDU order and
 * finish with PutUserData. DecodePdu checks the hex digits and picks a decoder by message type;
 * both decoders end in ReadUserData. That method keeps the received part in m_TPUD_list in the
 * layout BuildUserData takes apart again, and a single part there goes before the plain text. Text
 * is held narrow, wide or both, and the alphabet comes from m_DataCodingScheme.
 */
#include "SMSMessage.h"

#include <array>

#include "CodePages.h"
#include "PDUBitStream.h"
#include "TextConv.h"
#include "ems_api.h"

// One counter for all messages, stepped by EncodeSubmitPdu. It is atomic so that two threads do
// not get the same number, and it wraps from 255 to 0.
std::atomic<uint8_t> g_smsMessageRef{0};

namespace {

constexpr size_t kMaxNarrowText = 1599;

// Byte for byte, as the core converts everywhere.
std::wstring Widen(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    const int n =
        MultiByteToWideChar(0, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// At most kMaxNarrowText octets; a text with a character above 0xFF has no narrow form and
// gives the empty text.
std::string Narrow(const std::wstring& text) {
    char buf[kMaxNarrowText + 1];
    const int n = WideCharToMultiByte(0, 0, text.c_str(), -1, buf, static_cast<int>(kMaxNarrowText),
                                      nullptr, nullptr);
    return std::string(buf, static_cast<size_t>(n));
}

// Narrow text of what the user reads; characters without a Latin-1 form show as '_'.
std::string VisibleNarrow(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        if (out.size() >= kMaxNarrowText) break;
        const uint32_t c = static_cast<uint32_t>(wc);
        out += static_cast<char>(c <= 0xFF ? c : '_');
    }
    return out;
}

bool HasNonLatin1(const std::wstring& text) {
    for (wchar_t wc : text)
        if (static_cast<uint32_t>(wc) > 0xFF) return true;
    return false;
}

// These are the two concatenation elements of the user data header: 0x00 with an 8-bit reference
// and 0x08 with a 16-bit one. Each carries the part count and the part number behind the
// reference, hence the lengths 3 and 4.
bool IsConcatElement(uint8_t id, uint8_t len) {
    return (id == 0x00 && len == 3) || (id == 0x08 && len == 4);
}

// Wide text as big-endian UCS-2; characters beyond the basic plane become surrogate pairs.
std::string ToUcs2BE(const std::wstring& text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>((u >> 8) & 0xFF);
        out += static_cast<char>(u & 0xFF);
    };
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            // After the subtraction 20 bits are left, ten for each half. U+1F600 gives 0xF600,
            // then 0xD83D and 0xDE00.
            c -= 0x10000;
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
    return out;
}

// Big-endian UCS-2 octets up to the first character 0; surrogate pairs are joined.
std::wstring FromUcs2BE(const std::string& octets) {
    std::wstring out;
    out.reserve(octets.size() / 2);
    for (size_t i = 0; i + 1 < octets.size(); i += 2) {
        uint32_t u = (static_cast<uint8_t>(octets[i]) << 8) | static_cast<uint8_t>(octets[i + 1]);
        if (u == 0) break;
        // A high half without a low half behind it is not joined and is kept as a single unit. An
        // odd octet at the end is ignored by the loop condition.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < octets.size()) {
            uint32_t lo =
                (static_cast<uint8_t>(octets[i + 2]) << 8) | static_cast<uint8_t>(octets[i + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                // Steps over the low half; the loop itself adds the other two octets.
                i += 2;
                continue;
            }
        }
        out += static_cast<wchar_t>(u);
    }
    return out;
}

}  // namespace

SMSMessage::SMSMessage() {
    m_SMSTimeStamp.SetNow();
    m_ValidOrScaTimeStamp = m_SMSTimeStamp;
}

// Puts the PDU fields back to the defaults of a submit message. 167 is a relative validity of 12
// hours plus 24 half hours, that is one day. With stampsNow false both time stamps stay, which
// suits a caller that reads them from the PDU. The message status and the EMS record are not
// touched.
void SMSMessage::ResetPduFields(bool stampsNow) {
    message_text.clear();
    message_wtext.clear();
    userdataheader.clear();
    m_TPUD_list.clear();
    m_SCAddress = GSMAddress();
    m_DestAddr = GSMAddress();
    if (stampsNow) {
        m_SMSTimeStamp.SetNow();
        m_ValidOrScaTimeStamp = m_SMSTimeStamp;
    }
    m_Msg_Type_Indicator = 1;
    m_RejectDuplicates = true;
    m_ReplyPath = false;
    m_StatusReportReqInd = false;
    m_MessageReference = 0;
    m_ProtocolID = 0;
    m_ValidPeriodFormat = 2;
    m_DataCodingScheme = 0;
    m_ValidRelativePeriod = 167;
    m_MoreMessagesToSend = false;
    m_UserDataHeaderIndicator = false;
}

std::string SMSMessage::GetText() const {
    if (!message_text.empty()) return message_text;
    if (!message_wtext.empty()) return Narrow(message_wtext);
    return std::string();
}

std::wstring SMSMessage::GetWText() const {
    if (!message_wtext.empty()) return message_wtext;
    if (!message_text.empty()) return Widen(message_text);
    return std::wstring();
}

// Chooses the alphabet and which text members are filled. "abc" is held narrow only. A euro sign
// fits the 7-bit alphabet but not Latin-1, so the wide text stays and the narrow one shows "_". A
// UCS-2 text is held wide only.
void SMSMessage::SetWText(const std::wstring& text, bool unicode) {
    message_wtext = text;
    message_text.clear();
    std::string part;
    if (unicode || !CStringToPartText(CString(text.c_str()), part)) {
        // A text the 7-bit alphabet cannot hold goes in UCS-2 rather than losing characters.
        SetAlphabet(8);
    } else if (HasNonLatin1(text)) {
        // Greek capitals or the euro sign: the wide text is what is sent.
        SetAlphabet(0);
        message_text = VisibleNarrow(text);
    } else {
        SetAlphabet(0);
        message_text = Narrow(message_wtext);
        message_wtext.clear();
    }
}

// Without unicode the coding scheme stays as it is. If it already says UCS-2, BuildUserData widens
// the narrow text.
void SMSMessage::SetText(const std::string& text, bool unicode) {
    message_text = text;
    message_wtext.clear();
    if (unicode) SetAlphabet(8);
}

int SMSMessage::GetAlphabet() const {
    return PDUBitStream::DCSAlphabet(static_cast<uint8_t>(m_DataCodingScheme));
}

// The two general groups carry a class only when bit 4 is set: 0x11 is class 1, while 0x01 has
// none. In group 0xF0 the class is there in every case, so 0xF2 is class 2. -1 means no class.
int SMSMessage::GetMessageClass() const {
    const auto dcs = static_cast<uint8_t>(m_DataCodingScheme);
    if ((dcs & 0xC0) == 0x00 || (dcs & 0xC0) == 0x40) return (dcs & 0x10) ? dcs & 3 : -1;
    if ((dcs & 0xF0) == 0xF0) return dcs & 3;
    return -1;
}

// Changes as little of the scheme as the alphabet allows. 0x10 becomes 0x18 for UCS-2 and keeps
// its class; 0xF1 becomes 0xF5 for 8-bit data.
void SMSMessage::SetAlphabet(int alphabet) {
    const auto dcs = static_cast<uint8_t>(m_DataCodingScheme);
    if (PDUBitStream::DCSAlphabet(dcs) == alphabet) return;
    const int bits = alphabet == 8 ? 2 : alphabet == 4 ? 1 : 0;
    if ((dcs & 0x80) == 0) {
        // General coding: the class and the compressed flag stay.
        m_DataCodingScheme = (dcs & 0xF3) | (bits << 2);
    } else if ((dcs & 0xF0) == 0xF0 && alphabet != 8) {
        m_DataCodingScheme = (dcs & 0xFB) | (alphabet == 4 ? 0x04 : 0);
    } else {
        // Group 0xF0 has no UCS-2 and the other high groups are not adapted, so the class is given
        // up here. The plain scheme octets 0, 4 and 8 equal the alphabet numbers.
        m_DataCodingScheme = alphabet;
    }
}

// These are the message state numbers of the AT commands in PDU mode. A status not listed counts
// as 2, stored and unsent, whereas SetStatusFromStat turns an unknown number into unread.
int SMSMessage::GetStat() const {
    switch (msgstatus) {
        case kStatusUnread:
            return 0;
        case kStatusRead:
            return 1;
        case kStatusSent:
            return 3;
        case kStatusAll:
            return 4;
        default:
            return 2;
    }
}

void SMSMessage::SetStatusFromStat(uint8_t stat) {
    switch (stat) {
        case 1:
            msgstatus = kStatusRead;
            break;
        case 2:
            msgstatus = kStatusUnsent;
            break;
        case 3:
            msgstatus = kStatusSent;
            break;
        case 4:
            msgstatus = kStatusAll;
            break;
        default:
            msgstatus = kStatusUnread;
            break;
    }
}

void SMSMessage::GetAddress(CString& out) const {
    // An alphanumeric sender is held as part text.
    if (m_DestAddr.AddrType == 5)
        out = PartTextToCString(m_DestAddr.num_str);
    else
        out = CString(m_DestAddr.num_str.c_str());
}

void SMSMessage::SetAddress(const CString& number) {
    m_DestAddr.SetNumber(CStringToStdString(number), 0);
}

void SMSMessage::SetAsDeliver() {
    m_SCAddress = GSMAddress();
    m_Msg_Type_Indicator = 0;
}

void SMSMessage::SetAsSubmit() {
    m_SCAddress = GSMAddress();
    m_Msg_Type_Indicator = 1;
}

// Measured by encoding the address into a scratch stream, so that the result agrees with what the
// encoders put in front of the PDU.
int SMSMessage::GetSCAddressLength() const {
    PDUBitStream bs;
    bs.PutSCAddress(m_SCAddress);
    return bs.GetLength();
}

// The header and data of the part to encode: the single packed part when there is one,
// otherwise the plain text with the header as it stands.
bool SMSMessage::BuildUserData(UserData& ud) {
    const int alphabet = GetAlphabet();
    std::string raw;
    if (m_TPUD_list.size() == 1) {
        const std::string& part = m_TPUD_list.front();
        if (PartHasHeader() && !part.empty()) {
            // The first octet is the header length. With 05 00 03 2A 02 01 in front, the header is
            // the five octets after the 05 and the data starts at offset 6. A length beyond the
            // part is cut to what is there.
            size_t h = static_cast<uint8_t>(part[0]);
            if (h + 1 > part.size()) h = part.size() - 1;
            // This replaces the header of the message itself, so encoding a packed part also
            // changes what GetConcatInfo sees.
            userdataheader = part.substr(1, h);
            raw = part.substr(1 + h);
        } else {
            userdataheader.clear();
            raw = part;
        }
        ud.data = alphabet == 0 ? Latin1ToGsm(raw) : raw;
    } else if (alphabet == 8) {
        ud.data = ToUcs2BE(message_wtext.empty() ? Widen(message_text) : message_wtext);
    } else if (alphabet == 4) {
        ud.data = message_text;
    } else if (!message_wtext.empty()) {
        // Refused rather than sent with characters lost.
        std::string part;
        if (!CStringToPartText(CString(message_wtext.c_str()), part)) return false;
        ud.data = Latin1ToGsm(part);
    } else {
        ud.data = Latin1ToGsm(message_text);
    }
    ud.header = userdataheader;
    // In the 7-bit alphabet each octet of data holds one septet code, so this counts septets;
    // otherwise it counts octets.
    ud.units = static_cast<unsigned>(ud.data.size());

    const size_t h = ud.header.size();
    if (alphabet == 0) {
        // The header and its length octet are rounded up to whole septets. Five header octets make
        // 48 bits, which take (48 + 6) / 7 = 7 septets.
        const size_t septets = (h ? ((h + 1) * 8 + 6) / 7 : 0) + ud.units;
        return septets <= kMaxSeptets;
    }
    return (h ? h + 1 : 0) + ud.units <= kMaxOctets;
}

// Expects user data that BuildUserData has accepted, since the total length has to fit in one
// octet. That length counts septets for the 7-bit alphabet and octets otherwise, the header
// included.
bool SMSMessage::PutUserData(PDUBitStream& bs, const UserData& ud) const {
    const int alphabet = GetAlphabet();
    const unsigned h = static_cast<unsigned>(ud.header.size());
    unsigned udl = ud.units;
    if (h) udl += alphabet == 0 ? ((h + 1) * 8 + 6) / 7 : h + 1;
    bs.PutOctet(static_cast<uint8_t>(udl));
    // Marked after the length octet and before the header, because septet boundaries count from
    // the start of the user data and not from the end of the header.
    bs.MarkUserData();
    if (h) {
        bs.PutOctet(static_cast<uint8_t>(h));
        for (char c : ud.header) bs.PutOctet(static_cast<uint8_t>(c));
    }
    if (alphabet == 0) {
        bs.PutSeptets(ud.data);
    } else {
        for (char c : ud.data) bs.PutOctet(static_cast<uint8_t>(c));
    }
    return !bs.Overrun();
}

// Encoding also changes the message: it takes a new reference and clears the service centre, the
// report request and the reply path. An empty out together with false means that the message was
// refused.
bool SMSMessage::EncodeSubmitPdu(std::string& out) {
    out.clear();
    UserData ud;
    if (!BuildUserData(ud) || !PDUBitStream::FitsAddressField(m_DestAddr)) return false;

    // Taken only after the checks above, so a message refused there uses up no number.
    m_MessageReference = g_smsMessageRef.fetch_add(1);
    m_Msg_Type_Indicator = 1;
    // The modem's stored service centre is used.
    m_SCAddress = GSMAddress();
    // Only the relative and the absolute format are written below. Any other value must become 0,
    // or the first octet would announce a validity field that does not follow.
    if (m_ValidPeriodFormat != 2 && m_ValidPeriodFormat != 3) m_ValidPeriodFormat = 0;
    m_StatusReportReqInd = false;
    // Set after BuildUserData, which may still need the old value through PartHasHeader to know
    // whether a received part begins with a header.
    m_UserDataHeaderIndicator = !ud.header.empty();
    m_ReplyPath = false;

    PDUBitStream bs;
    bs.PutSCAddress(m_SCAddress);
    // The first octet is filled from its low bit up. Type 1, reject duplicates and relative
    // validity without a header give 1 + 4 + 16 = 0x15.
    bs.PutBits(1, 2);
    bs.PutBit(m_RejectDuplicates);
    bs.PutBits(static_cast<unsigned>(m_ValidPeriodFormat), 2);
    bs.PutBit(0);  // TP-SRR
    bs.PutBit(m_UserDataHeaderIndicator);
    bs.PutBit(0);  // TP-RP
    bs.PutOctet(m_MessageReference);
    bs.PutTPAddress(m_DestAddr);
    bs.PutOctet(m_ProtocolID);
    bs.PutOctet(static_cast<uint8_t>(m_DataCodingScheme));
    if (m_ValidPeriodFormat == 2)
        bs.PutOctet(static_cast<uint8_t>(m_ValidRelativePeriod));
    else if (m_ValidPeriodFormat == 3)
        bs.PutTimeStamp(m_ValidOrScaTimeStamp);
    if (!PutUserData(bs, ud)) return false;
    out = bs.ToHex();
    return true;
}

// Unlike a submit PDU this one carries the stored service centre, so that address is checked for
// its length too. m_DestAddr stands for the sender here, and m_ValidOrScaTimeStamp is the service
// centre time.
bool SMSMessage::EncodeDeliverPdu(std::string& out) {
    out.clear();
    UserData ud;
    if (!BuildUserData(ud) || !PDUBitStream::FitsAddressField(m_DestAddr) ||
        !PDUBitStream::FitsAddressField(m_SCAddress))
        return false;

    m_Msg_Type_Indicator = 0;
    m_UserDataHeaderIndicator = !ud.header.empty();

    PDUBitStream bs;
    bs.PutSCAddress(m_SCAddress);
    bs.PutBits(0, 2);
    bs.PutBit(m_MoreMessagesToSend);
    bs.PutBits(0, 2);
    bs.PutBit(m_StatusReportReqInd);
    bs.PutBit(m_UserDataHeaderIndicator);
    bs.PutBit(m_ReplyPath);
    bs.PutTPAddress(m_DestAddr);
    bs.PutOctet(m_ProtocolID);
    bs.PutOctet(static_cast<uint8_t>(m_DataCodingScheme));
    bs.PutTimeStamp(m_ValidOrScaTimeStamp);
    if (!PutUserData(bs, ud)) return false;
    out = bs.ToHex();
    return true;
}

namespace {

// Values of hex digits, upper and lower case (some modems answer in lower case); -1 for
// anything else.
constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = -1;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = static_cast<int8_t>(10 + i);
        t['a' + i] = static_cast<int8_t>(10 + i);
    }
    return t;
}();

}  // namespace

// Accepts deliver and submit PDUs, types 0 and 1. Empty input, a character that is not a hex
// digit, another type or a damaged body gives false and leaves the PDU fields at their defaults.
bool SMSMessage::DecodePdu(const std::string& hex) {
    uint8_t octets[PDUBitStream::kSize];
    const size_t size = hex.size();
    const auto* h = reinterpret_cast<const uint8_t*>(hex.data());
    // Every character must be a digit, also those beyond what the buffer holds.
    const size_t kept = std::min<size_t>(size, 2 * PDUBitStream::kSize);
    unsigned n = 0;
    size_t i = 0;
    for (; i + 1 < kept; i += 2) {
        const int hi = kHexValue[h[i]], lo = kHexValue[h[i + 1]];
        // -1 has the sign bit set and a digit value does not, so the OR is negative as soon as one
        // of the two characters is not a digit.
        if ((hi | lo) < 0) {
            ResetPduFields(true);
            return false;
        }
        octets[n++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (i < kept) {
        // An odd digit at the end is the high half of one more octet.
        const int hi = kHexValue[h[i]];
        if (hi < 0) {
            ResetPduFields(true);
            return false;
        }
        octets[n++] = static_cast<uint8_t>(hi << 4);
    }
    for (size_t k = kept; k < size; ++k) {
        if (kHexValue[h[k]] < 0) {
            ResetPduFields(true);
            return false;
        }
    }

    // The message type lies in the low two bits of the first octet after the service centre.
    bool ok = false;
    // The first octet gives the length of the service centre address. With 07 there the message
    // type is in octet 8, and the PDU must reach at least that far.
    if (n > 0 && 1u + octets[0] < n) {
        m_Msg_Type_Indicator = octets[1 + octets[0]] & 3;
        if (m_Msg_Type_Indicator == 0)
            ok = DecodeDeliverPdu(octets, static_cast<int>(n));
        else if (m_Msg_Type_Indicator == 1)
            ok = DecodeSubmitPdu(octets, static_cast<int>(n));
    }
    if (!ok) ResetPduFields(true);
    return ok;
}

// The header flag and the coding scheme must be set and userdataheader must be empty, as the
// header is appended to it. A read past the end stops the loops here, and the decoders turn it
// into a failure.
bool SMSMessage::ReadUserData(PDUBitStream& bs) {
    const int udl = bs.GetOctet();
    bs.MarkUserData();
    int n = udl;
    if (m_UserDataHeaderIndicator) {
        const int h = bs.GetOctet();
        // The header lies inside the user data; one that does not is a damaged PDU.
        const int udOctets = GetAlphabet() == 0 ? (udl * 7 + 7) / 8 : udl;
        if (h + 1 > udOctets) return false;
        userdataheader.reserve(static_cast<size_t>(h));
        for (int i = 0; i < h && !bs.Overrun(); ++i)
            userdataheader += static_cast<char>(bs.GetOctet());
        // Takes the header off the announced length in the same unit. With 160 septets and a
        // header of 5 octets, 160 - 7 = 153 septets of text remain.
        n = GetAlphabet() == 0 ? udl - ((h + 1) * 8 + 6) / 7 : udl - h - 1;
        if (n < 0) n = udl;
    }
    m_TPUD_list.clear();

    std::string data;
    if (GetAlphabet() == 0) {
        const std::string septets = bs.GetSeptets(n);
        message_text = GsmToLatin1(septets);
        data = GsmToPartText(septets);
        // The two forms differ when the text holds characters that the Latin-1 form does not show
        // as they are. The wide text is then filled as well.
        if (data != message_text) message_wtext = PartTextToCString(data).GetString();
    } else {
        data.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n && !bs.Overrun(); ++i) data += static_cast<char>(bs.GetOctet());
        if (GetAlphabet() == 8) {
            message_wtext = FromUcs2BE(data);
        } else {
            // The visible text ends at the first zero octet, while data goes into the part with
            // all its octets.
            message_text = GsmToLatin1(data.substr(0, data.find('\0')));
        }
    }

    if (m_UserDataHeaderIndicator) {
        std::string part;
        part.reserve(1 + userdataheader.size() + data.size());
        // The length octet goes in front again, which is the layout BuildUserData expects when
        // this part is encoded. The value fits, as it was read from one octet.
        part += static_cast<char>(userdataheader.size());
        part += userdataheader;
        part += data;
        m_TPUD_list.push_back(std::move(part));
    } else {
        m_TPUD_list.push_back(std::move(data));
    }
    return true;
}

bool SMSMessage::DecodeDeliverPdu(const uint8_t* octets, int length) {
    // No current time is needed, since both stamps are taken from the PDU below.
    ResetPduFields(false);
    // A negative length would turn into a huge unsigned number, so it is treated as 0.
    PDUBitStream bs(octets, length > 0 ? static_cast<unsigned>(length) : 0);
    m_SCAddress = bs.GetSCAddress();
    m_Msg_Type_Indicator = static_cast<int>(bs.GetBits(2));
    m_MoreMessagesToSend = bs.GetBit();
    bs.GetBits(2);
    m_StatusReportReqInd = bs.GetBit();
    m_UserDataHeaderIndicator = bs.GetBit();
    m_ReplyPath = bs.GetBit();
    m_DestAddr = bs.GetTPAddress();
    m_ProtocolID = bs.GetOctet();
    m_DataCodingScheme = bs.GetOctet();
    m_ValidOrScaTimeStamp = bs.GetTimeStamp();
    m_SMSTimeStamp = m_ValidOrScaTimeStamp;
    return ReadUserData(bs) && !bs.Overrun();
}

// The fields are read in the order EncodeSubmitPdu writes them. The time stamps start as the
// current time, because only validity format 3 brings one along.
bool SMSMessage::DecodeSubmitPdu(const uint8_t* octets, int length) {
    ResetPduFields(true);
    PDUBitStream bs(octets, length > 0 ? static_cast<unsigned>(length) : 0);
    m_SCAddress = bs.GetSCAddress();
    m_Msg_Type_Indicator = static_cast<int>(bs.GetBits(2));
    m_RejectDuplicates = bs.GetBit();
    m_ValidPeriodFormat = static_cast<int>(bs.GetBits(2));
    m_StatusReportReqInd = bs.GetBit();
    m_UserDataHeaderIndicator = bs.GetBit();
    m_ReplyPath = bs.GetBit();
    m_MessageReference = bs.GetOctet();
    m_DestAddr = bs.GetTPAddress();
    m_ProtocolID = bs.GetOctet();
    m_DataCodingScheme = bs.GetOctet();
    switch (m_ValidPeriodFormat) {
        case 1:
            // The seven octets of the enhanced format are not used, but they must be passed so
            // that the next octet read is the user data length.
            for (int i = 0; i < 7; ++i) bs.GetOctet();
            break;
        case 2:
            m_ValidRelativePeriod = bs.GetOctet();
            break;
        case 3:
            m_ValidOrScaTimeStamp = bs.GetTimeStamp();
            break;
        default:
            break;
    }
    return ReadUserData(bs) && !bs.Overrun();
}

// Fills key with the reference in octets 0 and 1, the part count in 2 and the part number in 3.
// The header 00 03 2A 02 01 gives 2A 00 02 01. When no valid element is found, key is all zero.
bool SMSMessage::GetConcatInfo(uint8_t key[4]) const {
    if (!key) return false;
    key[0] = key[1] = key[2] = key[3] = 0;
    const std::string& h = userdataheader;
    // The shortest concatenation element takes five octets: identifier, length and three of data.
    if (h.size() < 5) return false;
    auto at = [&h](size_t i) { return static_cast<uint8_t>(h[i]); };
    for (size_t p = 0; p + 1 < h.size();) {
        const uint8_t id = at(p), len = at(p + 1);
        if (p + 2 + len > h.size()) break;
        uint8_t total = 0, seq = 0;
        bool concat = false;
        if (id == 0x00 && len == 3) {
            key[0] = at(p + 2);
            key[1] = 0;  // parts of one message merge whatever their read state
            total = at(p + 3);
            seq = at(p + 4);
            concat = true;
        } else if (id == 0x08 && len == 4) {
            key[0] = at(p + 2);
            key[1] = at(p + 3);
            total = at(p + 4);
            seq = at(p + 5);
            concat = true;
        }
        // Part numbers start at 1. An element with number 0, or with a number above the count, is
        // passed over and the search goes on behind it.
        if (concat && total > 0 && seq > 0 && seq <= total) {
            key[2] = total;
            key[3] = seq;
            return true;
        }
        key[0] = key[1] = 0;
        p += len + 2u;
    }
    return false;
}

// Puts the new element where the first concatenation element stood, drops further ones, and places
// it in front when there was none. Replacing 2A 02 01 by 07 03 01 turns 24 01 01 00 03 2A 02 01
// into 24 01 01 00 03 07 03 01. A null element only removes.
void SMSMessage::SetConcatHeader(const uint8_t* element, unsigned length) {
    // Copied before the header is changed, so element may point into userdataheader.
    const std::string fresh =
        element ? std::string(reinterpret_cast<const char*>(element), length) : std::string();
    const std::string& h = userdataheader;
    std::string out;
    bool placed = false;
    size_t p = 0;
    while (p + 1 < h.size()) {
        const uint8_t id = static_cast<uint8_t>(h[p]), len = static_cast<uint8_t>(h[p + 1]);
        // Stopping here keeps p within the header, which the append of the rest depends on.
        if (p + 2 + len > h.size()) break;
        if (IsConcatElement(id, len)) {
            if (!placed) out += fresh;
            placed = true;
        } else {
            out.append(h, p, len + 2u);
        }
        p += len + 2u;
    }
    // Octets that do not form a whole element are kept as they were, behind the rest.
    out.append(h, p, std::string::npos);
    if (!placed) out.insert(0, fresh);
    userdataheader = std::move(out);
}

// The message owns the EMS record: first its contents are released, then the record itself.
SMSMessage::~SMSMessage() {
    if (m_pEmsData) {
        ReleaseEMSData(m_pEmsData);
        delete m_pEmsData;
    }
}

// The destructor deletes the record, so it has to come from new and the caller must not delete it.
// Null is allowed and leaves the coding scheme alone.
void SMSMessage::SetEmsData(EMSMessageData* data) {
    m_pEmsData = data;
    m_bPartsKept = false;
    if (!data) return;
    // The record's PDU scheme carries the class the user chose.
    if (PDUBitStream::DCSAlphabet(data->ps_dcs) == data->dcs)
        m_DataCodingScheme = data->ps_dcs;
    else
        SetAlphabet(data->dcs);
}

bool SMSMessage::HasEmsObjects() const {
    return m_pEmsData && m_pEmsData->listHead;
}

// Whether the single packed part begins with a header: as the EMS record packed it, or, for a
// part that was received and not unpacked, as it came.
bool SMSMessage::PartHasHeader() const {
    // BuildUserData relies on this answer to decide whether the first octet of the part is a
    // header length or already data.
    return m_pEmsData ? m_pEmsData->udhi != 0 : m_UserDataHeaderIndicator;
}
