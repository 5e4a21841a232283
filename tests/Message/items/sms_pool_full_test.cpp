// Folders of more messages than the EMS pool has slots: the messages beyond it keep their packed
// parts, are stored unchanged, and get a record once a slot is free.
#include <gtest/gtest.h>

#include <sstream>

#include "ByteStream.h"
#include "ItemHelpers.h"

namespace {

constexpr int kMessages = 30000;

std::string Ucs2Be(const std::wstring& text) {
    std::string be;
    for (wchar_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    return be;
}

// Message i: one or three parts, 7-bit or UCS-2, some with a bold run, some with ports; each
// with the record the editor gives it.
std::unique_ptr<SMSMessage> EmsMessage(int i) {
    auto m = std::make_unique<SMSMessage>();
    m->m_DestAddr.SetNumber("+4915550" + std::to_string(i % 977), 0);
    m->m_DataCodingScheme = i % 5 == 0 ? EMS_DCS_UCS2 : EMS_DCS_DEFAULT;
    m->msgstatus = SMSMessage::kStatusRead;
    m->m_index = i;
    const size_t chars = i % 3 == 0 ? 300 : 40 + i % 90;
    const std::wstring text = m->m_DataCodingScheme == EMS_DCS_UCS2
                                  ? Cyrillic(chars / 3, static_cast<size_t>(i))
                                  : std::wstring(chars, static_cast<wchar_t>('a' + i % 26));
    m->message_wtext = text;
    auto* data = new EMSMessageData{};
    EXPECT_EQ(EMSInitMessageData(data, static_cast<uint8_t>(m->m_DataCodingScheme)), EMS_OK);
    const std::string be = Ucs2Be(text);
    if (i % 4 == 0) {
        EMSTextFormat bold;
        EMSInitTextFormat(&bold);
        bold.bold = 1;
        EXPECT_EQ(AddString(data, be.data(), 5, &bold), EMS_OK);
        EXPECT_EQ(AddString(data, be.data() + 10, static_cast<uint16_t>(text.size() - 5), nullptr),
                  EMS_OK);
    } else {
        EXPECT_EQ(AddString(data, be.data(), static_cast<uint16_t>(text.size()), nullptr), EMS_OK);
    }
    if (i % 7 == 0) {
        EXPECT_EQ(EMSSetPortNum(data, 1000, 2000 + i % 100), EMS_OK);
    }
    m->SetEmsData(data);
    return m;
}

// A folder record of kMessages messages, written one message at a time so that one slot
// serves them all.
std::string BigFolderBytes() {
    std::ostringstream out(std::ios::binary);
    out.write("MFOL", 4);
    WriteInt32LE(out, 1);
    WriteInt32LE(out, 0);
    WriteCString(out, "Inbox");
    WriteFolderState(out, MFolderState{});
    WriteInt32LE(out, kMessages);
    for (int i = 0; i < kMessages; ++i) out << *EmsMessage(i);
    WriteInt32LE(out, 0);
    return out.str();
}

std::string ItemBytes(const SMSMessage& m) {
    std::ostringstream out(std::ios::binary);
    out << m;
    return out.str();
}

TEST(SmsPoolFull, MessagesBeyondThePoolAreStoredUnchangedAndBoundLater) {
    EnsureEmsPool();
    const std::string bytes = BigFolderBytes();

    OwnedFolder<SMSMessage> loaded;
    ASSERT_TRUE(LoadFolder(bytes, loaded));
    const std::vector<SMSMessage*> items = loaded.Items();
    ASSERT_EQ(items.size(), static_cast<size_t>(kMessages));
    int withRecord = 0;
    for (SMSMessage* m : items) withRecord += m->m_pEmsData != nullptr;
    EXPECT_EQ(withRecord, EMS_MAX_EMS_DATA);
    SMSMessage* last = items.back();
    ASSERT_EQ(last->m_pEmsData, nullptr);
    EXPECT_FALSE(last->m_TPUD_list.empty());

    // Saved again, the folder is the very file it was loaded from.
    EXPECT_TRUE(FolderBytes(loaded.folder) == bytes);

    // A copy of a message with a record, made while no slot is free, keeps the parts.
    SMSMessage copy(*items.front());
    EXPECT_EQ(copy.m_pEmsData, nullptr);
    EXPECT_EQ(ItemBytes(copy), ItemBytes(*items.front()));
    EXPECT_FALSE(last->BindEms());

    // Once a slot is free, the message asking for its record gets it, with its text.
    const std::string lastBytes = ItemBytes(*last);
    loaded.folder.DeleteItem(items.front());
    EMSMessageData* record = nullptr;
    last->GetEmsData(&record);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(last->m_TPUD_list.empty());
    EXPECT_EQ(EmsText(*last), last->message_wtext);
    EXPECT_EQ(ItemBytes(*last), lastBytes);
}

}  // namespace
