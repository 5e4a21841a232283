// SMSMessage: copying, sorting, the glue to the EMS library, joining parts, and the item record
// inside an "MFOL" folder record.
#include <cstring>
#include <vector>

#include "ByteStream.h"
#include "CodePages.h"
#include "SMSMessage.h"
#include "ems_api.h"

int SMSMessage::s_nSortMode = 0;

namespace {

// Bounds of the lengths in a stored record. No writer stores more; a larger count means the
// file is damaged, and nothing is allocated from it.
constexpr int32_t kMaxStoredText = 64 * 1024;
constexpr int32_t kMaxStoredParts = 255;
constexpr int32_t kMaxStoredPart = 4096;
// Octets of one EMS segment buffer, and the parts UnpackEms hands to the library.
constexpr int kSegmentBytes = 160;
constexpr int kMaxUnpackParts = 255;

void CopyFields(SMSMessage& to, const SMSMessage& from) {
    to.m_index_list = from.m_index_list;
    to.message_text = from.message_text;
    to.message_wtext = from.message_wtext;
    to.userdataheader = from.userdataheader;
    to.memtype_str = from.memtype_str;
    to.msgstatus = from.msgstatus;
    to.m_SCAddress = from.m_SCAddress;
    to.m_DestAddr = from.m_DestAddr;
    to.m_SMSTimeStamp = from.m_SMSTimeStamp;
    to.m_ValidOrScaTimeStamp = from.m_ValidOrScaTimeStamp;
    to.m_Msg_Type_Indicator = from.m_Msg_Type_Indicator;
    to.m_RejectDuplicates = from.m_RejectDuplicates;
    to.m_ReplyPath = from.m_ReplyPath;
    to.m_StatusReportReqInd = from.m_StatusReportReqInd;
    to.m_MessageReference = from.m_MessageReference;
    to.m_ProtocolID = from.m_ProtocolID;
    to.m_ValidPeriodFormat = from.m_ValidPeriodFormat;
    to.m_DataCodingScheme = from.m_DataCodingScheme;
    to.m_ValidRelativePeriod = from.m_ValidRelativePeriod;
    to.m_MoreMessagesToSend = from.m_MoreMessagesToSend;
    to.m_UserDataHeaderIndicator = from.m_UserDataHeaderIndicator;
    to.m_MsgSendStatus = from.m_MsgSendStatus;
    to.m_MsgDeleteOrigin = from.m_MsgDeleteOrigin;
    to.m_index = from.m_index;
    to.m_TPUD_list = from.m_TPUD_list;
    to.m_bPartsKept = from.m_bPartsKept;
    // A copy stands alone: the parts it was merged from stay with the message in its folder.
}

void FreeEms(EMSMessageData*& data) {
    if (!data) return;
    ReleaseEMSData(data);
    delete data;
    data = nullptr;
}

// A new record in the scheme holding a copy of source; null when the pool has no slot left.
EMSMessageData* CloneEms(const EMSMessageData* source, int dcs) {
    auto* data = new EMSMessageData{};
    if (EMSInitMessageData(data, static_cast<uint8_t>(dcs)) != EMS_OK &&
        EMSInitMessageData(data, source->dcs) != EMS_OK) {
        delete data;
        return nullptr;
    }
    CopyEMSData(data, source);
    return data;
}

// The segments of an EMS record as EMSPack cuts them; false when it needs more than the ten
// segments a message may have, or the library refuses. udhi tells whether they carry a header.
// newRef 1 draws a new concatenation reference, 0 keeps the record's.
bool PackRecord(EMSMessageData* data, std::vector<std::string>& parts, bool& udhi,
                uint8_t newRef = 1) {
    parts.clear();
    if (!data || data->Reminder.requiredSegment > EMS_MAX_SEG_NUM) return false;
    char buffers[EMS_MAX_SEG_NUM][kSegmentBytes];
    char* pointers[EMS_MAX_SEG_NUM];
    uint8_t lengths[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) {
        pointers[i] = buffers[i];
        lengths[i] = kSegmentBytes;
    }
    uint8_t count = 0;
    if (EMSPack(data, newRef, &count, pointers, lengths) != EMS_OK || count > EMS_MAX_SEG_NUM)
        return false;
    for (int i = 0; i < count; ++i)
        parts.emplace_back(buffers[i], std::min<size_t>(lengths[i], kSegmentBytes));
    udhi = data->udhi != 0;
    return true;
}

// The text of a record that EMSPack cannot cut into ten segments (a received message of more
// parts than that), as plain concatenated parts of its own scheme, so that unpacking them gives
// the whole text back. Objects are not kept: the text is.
void TextParts(const EMSMessageData* data, std::vector<std::string>& parts, bool& udhi) {
    parts.clear();
    const int dcs = data->dcs;
    const int unitBytes = dcs == EMS_DCS_UCS2 ? 2 : 1;
    const int single = dcs == EMS_DCS_DEFAULT ? 160 : 140;
    const int perPart = dcs == EMS_DCS_DEFAULT ? 153 : 134;
    std::string units;
    const auto* text = reinterpret_cast<const uint8_t*>(data->textBuffer);
    for (int i = 0; text && i + 1 < data->textLength; i += 2) {
        if (dcs == EMS_DCS_DEFAULT) {
            const int c = UnicodeToPartChar((text[i] << 8) | text[i + 1]);
            units += static_cast<char>(c < 0 ? '_' : c);
            continue;
        }
        if (unitBytes == 2) units += static_cast<char>(text[i]);
        units += static_cast<char>(text[i + 1]);
    }
    if (static_cast<int>(units.size()) <= single) {
        parts.push_back(units);
        udhi = false;
        return;
    }
    const int step = perPart - perPart % unitBytes;
    const int total = (static_cast<int>(units.size()) + step - 1) / step;
    for (int s = 0; s < total && s < kMaxStoredParts; ++s) {
        std::string part = {5, 0, 3, 0, static_cast<char>(total), static_cast<char>(s + 1)};
        part += units.substr(static_cast<size_t>(s * step), static_cast<size_t>(step));
        parts.push_back(std::move(part));
    }
    udhi = true;
}

// The parts a record is stored as: packed with the reference it was read with (a new one only
// when it has none), so that a message saved again is stored as it was read.
void StoredParts(EMSMessageData* data, std::vector<std::string>& parts, bool& udhi) {
    const auto* in = static_cast<const EMSInternalData*>(data->internal);
    const uint8_t newRef = in && in->hasConcatRef ? 0 : 1;
    if (!PackRecord(data, parts, udhi, newRef)) TextParts(data, parts, udhi);
}

// Big-endian UCS-2 of a wide text, as the EMS record holds text.
std::string Ucs2Be(const std::wstring& text) {
    std::string out;
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0xFFFF) {
            const uint32_t v = c - 0x10000;
            for (uint32_t u : {0xD800 | (v >> 10), 0xDC00 | (v & 0x3FF)}) {
                out += static_cast<char>(u >> 8);
                out += static_cast<char>(u & 0xFF);
            }
        } else {
            out += static_cast<char>(c >> 8);
            out += static_cast<char>(c & 0xFF);
        }
    }
    return out;
}

bool ReadLength(std::istream& is, int32_t& n, int32_t min, int32_t max, uint64_t unitBytes) {
    if (!ReadInt32LE(is, n)) return false;
    bool ok = n >= min && n <= max;
    if (ok)
        if (const std::optional<uint64_t> left = StreamRemaining(is))
            ok = static_cast<uint64_t>(n) * unitBytes <= *left;
    if (!ok) is.setstate(std::ios::failbit);
    return ok;
}

// A copy whose source has a record but that gets no slot keeps the content as packed parts.
void KeepAsParts(SMSMessage& copy, EMSMessageData* source) {
    std::vector<std::string> parts;
    bool udhi = false;
    StoredParts(source, parts, udhi);
    copy.m_TPUD_list.assign(parts.begin(), parts.end());
    copy.m_UserDataHeaderIndicator = udhi;
    copy.m_bPartsKept = true;
}

}  // namespace

SMSMessage::SMSMessage(const SMSMessage& other) : BaseItem(other) {
    CopyFields(*this, other);
    if (other.m_pEmsData) {
        m_pEmsData = CloneEms(other.m_pEmsData, GetAlphabet());
        if (!m_pEmsData) KeepAsParts(*this, other.m_pEmsData);
    }
}

SMSMessage& SMSMessage::operator=(const SMSMessage& other) {
    if (this == &other) return *this;
    CopyFields(*this, other);
    EMSMessageData* fresh =
        other.m_pEmsData ? CloneEms(other.m_pEmsData, GetAlphabet()) : nullptr;
    // The slot given back here may serve the copy's record.
    FreeEms(m_pEmsData);
    if (other.m_pEmsData && !fresh) fresh = CloneEms(other.m_pEmsData, GetAlphabet());
    m_pEmsData = fresh;
    if (other.m_pEmsData && !fresh) KeepAsParts(*this, other.m_pEmsData);
    return *this;
}

bool SMSMessage::BindEms() {
    if (m_pEmsData || !m_bPartsKept) return m_pEmsData != nullptr;
    return UnpackEms();
}

bool SMSMessage::SortCompare(const SMSMessage* a, const SMSMessage* b) {
    if (s_nSortMode == 2) return a->m_DestAddr < b->m_DestAddr;
    return a->m_SMSTimeStamp < b->m_SMSTimeStamp;
}

bool SMSMessage::PackEms() {
    std::vector<std::string> parts;
    bool udhi = false;
    if (!PackRecord(m_pEmsData, parts, udhi)) return false;
    m_TPUD_list.assign(parts.begin(), parts.end());
    // The PDU coder splits each packed part by this flag.
    m_UserDataHeaderIndicator = udhi;
    return true;
}

bool SMSMessage::UnpackEms() {
    FreeEms(m_pEmsData);
    auto* data = new EMSMessageData{};
    if (EMSInitMessageData(data, static_cast<uint8_t>(GetAlphabet())) != EMS_OK) {
        delete data;
        // With the pool full the parts stand in for the record, read and written unchanged,
        // until a slot is free for them.
        m_bPartsKept = !m_TPUD_list.empty();
        return false;
    }
    data->ps_dcs = static_cast<uint8_t>(m_DataCodingScheme);
    m_pEmsData = data;
    m_bPartsKept = false;

    std::vector<std::string> parts;
    for (const std::string& p : m_TPUD_list) {
        if (static_cast<int>(parts.size()) == kMaxUnpackParts) break;
        parts.push_back(p.substr(0, kSegmentBytes));
    }
    m_TPUD_list.clear();
    if (parts.empty()) return false;
    std::vector<uint8_t*> pointers;
    std::vector<uint8_t> lengths;
    for (std::string& p : parts) {
        pointers.push_back(reinterpret_cast<uint8_t*>(p.data()));
        lengths.push_back(static_cast<uint8_t>(p.size()));
    }
    if (m_UserDataHeaderIndicator) data->udhi = 1;
    const uint8_t udhi = static_cast<uint8_t>(data->udhi ? 1 : 0);
    return EMSUnPack(data, udhi, static_cast<uint8_t>(parts.size()), pointers.data(),
                     lengths.data()) == EMS_OK;
}

bool SMSMessage::AppendPart(SMSMessage* part) {
    if (!part || part->m_index_list.empty()) return false;
    m_index_list.push_back(part->m_index_list.front());
    // The whole message is unread while any of its parts is.
    if (part->msgstatus == kStatusUnread) msgstatus = kStatusUnread;
    if (!part->m_TPUD_list.empty()) m_TPUD_list.push_back(part->m_TPUD_list.front());
    if (message_wtext.empty() && part->message_wtext.empty()) {
        message_text += part->GetText();
    } else {
        // A 7-bit text with characters Latin-1 lacks keeps both forms.
        std::wstring wide = GetWText() + part->GetWText();
        if (!message_text.empty() || !part->message_text.empty())
            message_text = GetText() + part->GetText();
        message_wtext = std::move(wide);
    }
    return true;
}

// ---- item record ----

std::ostream& operator<<(std::ostream& os, const SMSMessage& m) {
    if (!os) return os;
    WriteInt32LE(os, static_cast<int32_t>(m.message_text.size() + 1));
    os.write(m.message_text.data(), static_cast<std::streamsize>(m.message_text.size()));
    WriteByte(os, 0);

    // 16-bit codes; a character beyond them goes as its surrogate pair.
    std::vector<uint16_t> units;
    for (wchar_t wc : m.message_wtext) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0xFFFF && c <= 0x10FFFF) {
            units.push_back(static_cast<uint16_t>(0xD800 | ((c - 0x10000) >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 | ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(c));
        }
    }
    WriteInt32LE(os, static_cast<int32_t>(units.size() + 1));
    for (uint16_t u : units) WriteInt16LE(os, static_cast<int16_t>(u));
    WriteInt16LE(os, 0);

    WriteInt32LE(os, static_cast<int32_t>(m.userdataheader.size() + 1));
    os.write(m.userdataheader.data(), static_cast<std::streamsize>(m.userdataheader.size()));
    WriteByte(os, 0);

    WriteCString(os, m.memtype_str);
    WriteInt32LE(os, m.msgstatus);
    WriteInt32LE(os, m.m_MsgSendStatus);
    WriteInt32LE(os, m.m_MsgDeleteOrigin);
    WriteInt32LE(os, m.m_index);
    os << m.m_SCAddress << m.m_DestAddr << m.m_SMSTimeStamp << m.m_ValidOrScaTimeStamp;
    WriteInt32LE(os, m.m_Msg_Type_Indicator);
    WriteByte(os, m.m_RejectDuplicates);
    WriteByte(os, m.m_ReplyPath);
    WriteByte(os, m.m_StatusReportReqInd);
    WriteByte(os, m.m_MessageReference);
    WriteByte(os, m.m_ProtocolID);
    WriteInt32LE(os, m.m_ValidPeriodFormat);
    WriteInt32LE(os, m.m_DataCodingScheme);
    WriteInt16LE(os, static_cast<int16_t>(m.m_ValidRelativePeriod));
    WriteByte(os, m.m_MoreMessagesToSend);

    // The stored parts are the EMS segments of the message; the header flag says whether those
    // very parts begin with a header, set or clear, so that reading splits them as written.
    std::vector<std::string> parts;
    bool udhi = false;
    if (m.m_pEmsData) {
        StoredParts(m.m_pEmsData, parts, udhi);
    } else {
        parts.assign(m.m_TPUD_list.begin(), m.m_TPUD_list.end());
        udhi = m.m_UserDataHeaderIndicator;
    }
    WriteByte(os, udhi);
    WriteInt32LE(os, static_cast<int32_t>(parts.size()));
    for (const std::string& p : parts) {
        WriteInt32LE(os, static_cast<int32_t>(p.size()));
        os.write(p.data(), static_cast<std::streamsize>(p.size()));
    }
    return os;
}

std::istream& operator>>(std::istream& is, SMSMessage& m) {
    if (!is) return is;
    int32_t n = 0;
    if (!ReadLength(is, n, 0, kMaxStoredText, 1)) return is;
    std::string text(static_cast<size_t>(n), '\0');
    if (!ReadBytes(is, text.data(), text.size())) return is;
    text.resize(strnlen(text.data(), text.size()));

    if (!ReadLength(is, n, 0, kMaxStoredText, 2)) return is;
    std::string codes(static_cast<size_t>(n) * 2, '\0');
    if (!ReadBytes(is, codes.data(), codes.size())) return is;
    std::wstring wtext;
    wtext.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t u = static_cast<uint8_t>(codes[2 * i]) |
                           static_cast<uint32_t>(static_cast<uint8_t>(codes[2 * i + 1])) << 8;
        if (u == 0) break;
        // A surrogate pair becomes the character it stands for.
        if (u >= 0xDC00 && u <= 0xDFFF && !wtext.empty()) {
            const uint32_t hi = static_cast<uint32_t>(wtext.back());
            if (hi >= 0xD800 && hi <= 0xDBFF) {
                wtext.back() = static_cast<wchar_t>(0x10000 + ((hi - 0xD800) << 10) + (u - 0xDC00));
                continue;
            }
        }
        wtext += static_cast<wchar_t>(u);
    }

    if (!ReadLength(is, n, 0, kMaxStoredText, 1)) return is;
    std::string header(static_cast<size_t>(n), '\0');
    if (!ReadBytes(is, header.data(), header.size())) return is;
    header.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);

    CString memtype;
    int32_t status = 0, sendStatus = 0, deleteOrigin = 0, index = 0, mti = 0, vpf = 0, dcs = 0;
    GSMAddress sc, dest;
    GSMTimeStamp stamp, validity;
    uint8_t flags[5] = {0, 0, 0, 0, 0};
    int16_t relative = 0;
    uint8_t more = 0, udhi = 0;
    if (!ReadCString(is, memtype) || !ReadInt32LE(is, status) || !ReadInt32LE(is, sendStatus) ||
        !ReadInt32LE(is, deleteOrigin) || !ReadInt32LE(is, index))
        return is;
    is >> sc >> dest >> stamp >> validity;
    if (!is || !ReadInt32LE(is, mti) || !ReadBytes(is, flags, sizeof flags) ||
        !ReadInt32LE(is, vpf) || !ReadInt32LE(is, dcs) || !ReadInt16LE(is, relative) ||
        !ReadByte(is, more) || !ReadByte(is, udhi))
        return is;

    // The whole coding-scheme octet; anything else is a damaged record.
    if (dcs < 0 || dcs > 0xFF) {
        is.setstate(std::ios::failbit);
        return is;
    }
    int32_t count = 0;
    if (!ReadLength(is, count, 0, kMaxStoredParts, 4)) return is;
    std::list<std::string> parts;
    for (int32_t i = 0; i < count; ++i) {
        if (!ReadLength(is, n, 0, kMaxStoredPart, 1)) return is;
        std::string part(static_cast<size_t>(n), '\0');
        if (!ReadBytes(is, part.data(), part.size())) return is;
        parts.push_back(std::move(part));
    }

    m.message_text = std::move(text);
    m.message_wtext = std::move(wtext);
    m.userdataheader = std::move(header);
    m.memtype_str = memtype;
    m.msgstatus = status;
    m.m_MsgSendStatus = sendStatus;
    m.m_MsgDeleteOrigin = deleteOrigin;
    m.m_index = index;
    m.m_SCAddress = sc;
    m.m_DestAddr = dest;
    m.m_SMSTimeStamp = stamp;
    m.m_ValidOrScaTimeStamp = validity;
    m.m_Msg_Type_Indicator = mti;
    m.m_RejectDuplicates = flags[0] != 0;
    m.m_ReplyPath = flags[1] != 0;
    m.m_StatusReportReqInd = flags[2] != 0;
    m.m_MessageReference = flags[3];
    m.m_ProtocolID = flags[4];
    m.m_ValidPeriodFormat = vpf;
    m.m_DataCodingScheme = dcs;
    m.m_ValidRelativePeriod = static_cast<uint16_t>(relative);
    m.m_MoreMessagesToSend = more != 0;
    m.m_UserDataHeaderIndicator = udhi != 0;
    m.m_TPUD_list = std::move(parts);
    const bool hadParts = !m.m_TPUD_list.empty();
    const bool unpacked = m.UnpackEms();
    if (!unpacked && m.m_bPartsKept) return is;
    if (!unpacked || !hadParts) {
        // Parts that do not unpack, or none at all: the content is rebuilt from the stored text,
        // so the message still shows what it says.
        FreeEms(m.m_pEmsData);
        // A text the 7-bit alphabet cannot hold is kept in UCS-2, so writing the record again
        // loses none of it.
        if (m.GetAlphabet() == EMS_DCS_DEFAULT)
            for (wchar_t c : m.GetWText())
                if (GsmSeptetCount(static_cast<uint32_t>(c)) == 0) {
                    m.SetAlphabet(EMS_DCS_UCS2);
                    break;
                }
        m.m_pEmsData = new EMSMessageData{};
        if (EMSInitMessageData(m.m_pEmsData, static_cast<uint8_t>(m.GetAlphabet())) != EMS_OK) {
            delete m.m_pEmsData;
            m.m_pEmsData = nullptr;
        } else {
            m.m_pEmsData->ps_dcs = static_cast<uint8_t>(m.m_DataCodingScheme);
            std::wstring text = m.GetWText();
            if (m.GetAlphabet() == EMS_DCS_8BIT) {
                text.clear();
                for (unsigned char c : m.GetText()) text += static_cast<wchar_t>(c);
            }
            const std::string ucs2 = Ucs2Be(text);
            const uint16_t chars =
                static_cast<uint16_t>(std::min<size_t>(ucs2.size() / 2, EMS_MAX_TEXT_BYTES / 2));
            if (chars) AddString(m.m_pEmsData, ucs2.data(), chars, nullptr);
        }
    }
    return is;
}
