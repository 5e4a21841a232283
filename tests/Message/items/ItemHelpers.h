// Builders shared by the item tests: received parts as the modem hands them over, EMS text in
// and out, and folder round trips through the stored form.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SMSMessage.h"
#include "SmsFolderMerge.h"
#include "ems_api.h"

inline void EnsureEmsPool() {
    const int rc = EMSInitPool();
    ASSERT_TRUE(rc == EMS_OK || rc == EMS_ALREADY_INIT) << rc;
}

// A wide text of n characters drawn from a repeating alphabet (Cyrillic, so that UCS-2 is
// needed), starting at an offset so that parts differ.
inline std::wstring Cyrillic(size_t n, size_t offset = 0) {
    std::wstring s;
    for (size_t i = 0; i < n; ++i) s += static_cast<wchar_t>(0x0410 + (i + offset) % 32);
    return s;
}

inline std::string Latin(size_t n, size_t offset = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + (i + offset) % 26);
    return s;
}

// The PDU of a received message (SMS-DELIVER) with the given text and header elements.
inline std::string DeliverPdu(const std::string& sender, int dcs, const std::string& text,
                              const std::wstring& wtext, const std::string& header) {
    SMSMessage m;
    m.m_DestAddr.SetNumber(sender, 0);
    m.m_DataCodingScheme = dcs;
    m.message_text = text;
    m.message_wtext = wtext;
    m.userdataheader = header;
    m.m_ValidOrScaTimeStamp.Year = 24;
    m.m_ValidOrScaTimeStamp.Month = 5;
    m.m_ValidOrScaTimeStamp.Day = 17;
    m.m_ValidOrScaTimeStamp.Hour = 9;
    std::string hex;
    EXPECT_TRUE(m.EncodeDeliverPdu(hex));
    return hex;
}

inline std::string Concat8(int ref, int total, int seq) {
    return std::string{0x00, 0x03, static_cast<char>(ref), static_cast<char>(total),
                       static_cast<char>(seq)};
}

// One part as Read leaves it: decoded from its PDU, index noted, still holding its user data.
inline SMSMessage* ReceivedPart(const std::string& sender, int dcs, const std::string& text,
                                const std::wstring& wtext, const std::string& header, int index) {
    auto* m = new SMSMessage;
    EXPECT_TRUE(m->DecodePdu(DeliverPdu(sender, dcs, text, wtext, header)));
    m->msgstatus = SMSMessage::kStatusUnread;
    m->m_index_list = {index};
    m->m_index = index;
    m->memtype_str = "SM";
    return m;
}

// The received parts of a long UCS-2 message, 67 characters each.
inline std::vector<SMSMessage*> LongUcs2Parts(const std::string& sender, const std::wstring& text,
                                              int ref, int firstIndex) {
    const int total = static_cast<int>((text.size() + 66) / 67);
    std::vector<SMSMessage*> parts;
    for (int s = 0; s < total; ++s)
        parts.push_back(ReceivedPart(sender, 8, "", text.substr(s * 67, 67),
                                     Concat8(ref, total, s + 1), firstIndex + s));
    return parts;
}

inline std::wstring EmsText(const SMSMessage& m) {
    std::wstring out;
    if (!m.m_pEmsData || !m.m_pEmsData->textBuffer) return out;
    const auto* t = reinterpret_cast<const uint8_t*>(m.m_pEmsData->textBuffer);
    for (int i = 0; i + 1 < m.m_pEmsData->textLength; i += 2)
        out += static_cast<wchar_t>(t[i] << 8 | t[i + 1]);
    return out;
}

// Gives a message EMS content holding exactly its text, as the editor and the folder
// clean-up do (no objects, no header).
inline void EmsFromText(SMSMessage& m, const std::wstring& text) {
    if (m.m_pEmsData) {
        ReleaseEMSData(m.m_pEmsData);
        delete m.m_pEmsData;
    }
    m.m_pEmsData = new EMSMessageData{};
    ASSERT_EQ(EMSInitMessageData(m.m_pEmsData, static_cast<uint8_t>(m.m_DataCodingScheme)), EMS_OK);
    std::string be;
    for (wchar_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    if (!text.empty()) {
        ASSERT_EQ(AddString(m.m_pEmsData, be.data(), static_cast<uint16_t>(text.size()), nullptr),
                  EMS_OK);
    }
}

template <class T>
struct OwnedFolder {
    MFolder<T> folder;
    ~OwnedFolder() { folder.DeleteAllItems(); }
    std::vector<T*> Items() { return {folder.item_list.begin(), folder.item_list.end()}; }
};

// Writes the folder as an "MFOL" record and reads it into a fresh folder.
template <class T>
std::string FolderBytes(MFolder<T>& folder) {
    std::ostringstream out(std::ios::binary);
    WriteFolder(out, folder);
    EXPECT_TRUE(out.good());
    return out.str();
}

template <class T>
bool LoadFolder(const std::string& bytes, OwnedFolder<T>& into) {
    std::istringstream in(bytes, std::ios::binary);
    return ReadFolder(in, into.folder);
}
