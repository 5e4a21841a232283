// Small SMS and phonebook trees for the profile tests, owned so that their items are freed, and
// a printed form of a tree to compare.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MFolder.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "TextConv.h"
#include "ems_api.h"

// The pool is shared by the whole process, so from the second test on it may already be there, and
// that counts as success. The function returns void because ASSERT_TRUE leaves it with a plain
// return.
inline void EnsureEmsPool() {
    const int rc = EMSInitPool();
    ASSERT_TRUE(rc == EMS_OK || rc == EMS_ALREADY_INIT) << rc;
}

// Items are made with new and handed to folders as bare pointers. Deleting them from the root when
// the tree goes out of scope also covers tests that leave early on a failed ASSERT.
template <class T>
struct OwnedTree {
    MFolder<T> root;
    ~OwnedTree() { root.DeleteAllItems(); }
};

template <class T>
MFolder<T>* AddFolder(MFolder<T>& parent, const wchar_t* name, int type) {
    auto* f = new MFolder<T>;
    f->foldername = name;
    f->folder_state.nType = type;
    // A value worked out from the type gives each folder a number of its own in the dumps: type 4
    // has state 12, type 7 has state 21. The roots are not made here and keep 0.
    f->folder_state.nState = type * 3;
    f->folder_state.bEnable = true;
    parent.AddSubFolder(f);
    return f;
}

// A message with EMS content holding exactly its text.
inline SMSMessage* Message(const std::string& number, int dcs, const std::wstring& text,
                           int status) {
    auto* m = new SMSMessage;
    m->m_DestAddr.SetNumber(number, 0);
    m->m_DataCodingScheme = dcs;
    // Coding 0 puts the text into the narrow string, other codings into the wide one. The EMS
    // content below gets the same text in either case, and that is what Dump prints.
    if (dcs == 0) {
        m->message_text = CStringToStdString(CString(text.c_str()));
    } else {
        m->message_wtext = text;
    }
    m->msgstatus = status;
    // Fixed stamps: a new message carries the time of its making.
    for (GSMTimeStamp* t : {&m->m_SMSTimeStamp, &m->m_ValidOrScaTimeStamp}) {
        t->Year = 26;
        t->Month = 12;
        t->Day = 19;
        t->Hour = 7;
        t->Minute = 30;
        t->Second = 15;
        t->Timezone = 60;
        t->negativeTimezone = false;
    }
    m->m_pEmsData = new EMSMessageData{};
    // EXPECT and not ASSERT, since this function returns a pointer and ASSERT's plain return would
    // not compile here.
    EXPECT_EQ(EMSInitMessageData(m->m_pEmsData, static_cast<uint8_t>(dcs)), EMS_OK);
    std::string be;
    // High byte first, two bytes a character: the euro sign U+20AC becomes 20 AC and "M" becomes
    // 00 4D. Characters above U+FFFF would lose their upper bits, so sample texts must stay below
    // that.
    for (wchar_t c : text) {
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    // An empty text adds no string at all; the message in Drafts takes this way.
    if (!text.empty()) {
        // The length counts characters, not bytes: "Meet at noon [sharp]" passes 20 while the
        // buffer holds 40.
        EXPECT_EQ(AddString(m->m_pEmsData, be.data(), static_cast<uint16_t>(text.size()), nullptr),
                  EMS_OK);
    }
    return m;
}

inline PhoneBookItem* Contact(const wchar_t* name, const char* number, const wchar_t* email) {
    auto* p = new PhoneBookItem;
    p->SetNameAndNumber(name, number, PhoneBookItem::kCharsetUcs2);
    p->m_adv_pb_item.m_email = email;
    p->m_adv_pb_item.m_birth_year = 1990;
    p->m_adv_pb_item.m_birth_month = 4;
    p->m_adv_pb_item.m_birth_day = 2;
    return p;
}

// SMS: root, device folder (its boxes hold messages of the modem), computer folder with two
// boxes. Phonebook: root, device folder (with a SIM subfolder), computer folder with contacts.
inline void BuildSampleTrees(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb) {
    sms.foldername = L"SMS";
    // The device folder has to be added first in both trees, because tests reach it with
    // subfolder_list.front().
    MFolder<SMSMessage>* device = AddFolder(sms, L"Handset", 1);
    AddFolder(*device, L"Inbox", 4)->AddItem(Message("+4915550199", 0, L"on the SIM", 1));
    AddFolder(*device, L"Outbox", 5);
    MFolder<SMSMessage>* pc = AddFolder(sms, L"PC", 2);
    MFolder<SMSMessage>* inbox = AddFolder(*pc, L"Inbox", 6);
    inbox->AddItem(Message("+4915550100", 0, L"Meet at noon [sharp]", 2));
    inbox->AddItem(Message("030123456", 8, L"\u041f\u0440\u0438\u0432\u0435\u0442 \u20ac", 1));
    // No number and no text: the empty case for both fields, printed in the dump as two spaces
    // before "status" and as ''.
    AddFolder(*pc, L"Drafts", 7)->AddItem(Message("", 0, L"", 64));

    pb.foldername = L"Contacts";
    MFolder<PhoneBookItem>* handset = AddFolder(pb, L"Handset", 1);
    handset->AddItem(Contact(L"Modem", "112", L""));
    // A subfolder with its own contact inside the device folder, so that hollowing has to deal
    // with nested folders and not just with direct items.
    AddFolder(*handset, L"SIM", 3)->AddItem(Contact(L"Sim", "+4915550102", L""));
    MFolder<PhoneBookItem>* computer = AddFolder(pb, L"PC", 2);
    computer->AddItem(Contact(L"Anna", "+4915550101", L"anna@example.org"));
    computer->AddItem(Contact(L"\u0411\u043e\u0440\u0438\u0441", "030123456", L""));
}

// Equal bytes, or where they first differ.
inline ::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    if (a == b) return ::testing::AssertionSuccess();
    // If one string is the beginning of the other, the loop stops at the shorter length, and that
    // is the offset reported.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at " << at;
}

inline std::string Utf8(const CString& s) {
    return CStringToUtf8(s);
}

inline void Dump(std::ostream& out, const SMSMessage& m) {
    std::wstring text;
    if (m.m_pEmsData && m.m_pEmsData->textBuffer) {
        // Read as unsigned bytes: a signed char of 0x80 or more would be sign-extended and spoil
        // the character put together below.
        const auto* t = reinterpret_cast<const uint8_t*>(m.m_pEmsData->textBuffer);
        // textLength is taken in bytes, two for a character, so 04 1F gives U+041F. The bound i +
        // 1 keeps an odd last byte from being read as half a pair.
        for (int i = 0; i + 1 < m.m_pEmsData->textLength; i += 2)
            text += static_cast<wchar_t>(t[i] << 8 | t[i + 1]);
    }
    out << "msg " << m.m_DestAddr.GetNumber() << " status=" << m.msgstatus
        << " dcs=" << m.m_DataCodingScheme << " '" << Utf8(CString(text.c_str())) << "'";
}

inline void Dump(std::ostream& out, const PhoneBookItem& p) {
    CString name, number;
    p.GetNameAndNumber(name, number);
    out << "contact " << Utf8(name) << " " << Utf8(number) << " " << Utf8(p.m_adv_pb_item.m_email)
        << " " << p.m_adv_pb_item.m_birth_year;
}

template <class T>
void DumpTree(std::ostream& out, MFolder<T>& f, int depth = 0) {
    const std::string pad(static_cast<size_t>(depth) * 2, ' ');
    out << pad << Utf8(f.foldername) << " type=" << f.folder_state.nType
        << " state=" << f.folder_state.nState << " enable=" << f.folder_state.bEnable << "\n";
    // Items are printed before subfolders, indented one step deeper than their folder's line. At
    // depth 1 the folder starts after two spaces and its items after four. The expected dumps rely
    // on this order.
    for (T* item : f.item_list) {
        out << pad << "  ";
        Dump(out, *item);
        out << "\n";
    }
    for (MFolder<T>* sub : f.subfolder_list) DumpTree(out, *sub, depth + 1);
}

// The form the tests call: it starts the recursion above at depth 0 and returns the text as one
// string.
template <class T>
std::string DumpTree(MFolder<T>& f) {
    std::ostringstream out;
    DumpTree(out, f);
    return out.str();
}
