/*
 * Stores phonebook entries in a modem through AT commands, reads, erases and replaces them there,
 * and streams them to and from a binary record. Each modem operation selects the storage first;
 * Read and Write then set the character set too, because it decides how a name travels. Write
 * encodes the name, builds the parameter text and, when the modem picks the record, reads the
 * storage back to learn its number. Erase and Replace later depend on that number in m_index.
 * Error codes go out through an optional pointer.
 */
#include "PhoneBookItem.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "ATResult.h"
#include "ByteStream.h"
#include "Connection.h"
#include "TextConv.h"
#include "medrv.h"

// Shared by all items and read on every SortCompare call, so it must not change while a sort is
// running. 2 orders by address, any other value by name.
int PhoneBookItem::s_nSortMode = 0;

namespace {

// Number of the "+CME ERROR" a modem gives for an empty phonebook record.
constexpr int kCmeNotFound = 22;
// Records read when looking for the one the modem chose; SIM phonebooks hold at most 254.
constexpr int kMaxScan = 1000;

// A read of an empty record can succeed without a row, so callers test this before they use the
// columns: 1 record number, 2 number, 3 type, 4 name.
bool IsCpbrRow(const ATRESULT& r) {
    return !r.rows.empty() && r.rows[0].size() >= 5 && r.HasPrefix("+CPBR");
}

// Text of a quoted AT parameter: a double quote, a backslash and the control characters go as
// a backslash and two hex digits, so the text can neither end its parameter nor the line.
void AppendQuoted(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '"';
    // Unsigned, so that octets from 0x80 up do not count as below 0x20 and pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20) {
            // A double quote, 0x22, leaves as \22 and a zero octet as \00, so the finished text
            // holds no terminator of its own.
            out += '\\';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Changes A to F only. EncodeName uses it so that both of its hex forms come out in lower case.
std::string LowerHex(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

// ---- Advanced_PBItem_Struct ----

void Advanced_PBItem_Struct::Clear() {
    *this = Advanced_PBItem_Struct();
}

// All fields of the struct take part. A field added to the struct has to be added here as well, or
// contacts that differ would compare equal.
bool Advanced_PBItem_Struct::operator==(const Advanced_PBItem_Struct& o) const {
    return m_home_num == o.m_home_num && m_company_name == o.m_company_name &&
           m_email == o.m_email && m_office_num == o.m_office_num && m_fax_num == o.m_fax_num &&
           m_title == o.m_title && m_url == o.m_url && m_address == o.m_address &&
           m_note == o.m_note && m_birth_year == o.m_birth_year &&
           m_birth_month == o.m_birth_month && m_birth_day == o.m_birth_day;
}

// The order of the writes is the stored format. operator>> reads in the same order, so neither can
// change alone.
std::ostream& operator<<(std::ostream& os, const Advanced_PBItem_Struct& a) {
    if (!os) return os;
    for (const CString* s : {&a.m_home_num, &a.m_company_name, &a.m_email, &a.m_office_num,
                             &a.m_fax_num, &a.m_title, &a.m_url, &a.m_address, &a.m_note})
        WriteCString(os, *s);
    WriteInt16LE(os, static_cast<int16_t>(a.m_birth_year));
    WriteByte(os, a.m_birth_month);
    WriteByte(os, a.m_birth_day);
    return os;
}

std::istream& operator>>(std::istream& is, Advanced_PBItem_Struct& a) {
    if (!is) return is;
    // Filled first in place of the target, so a record that ends early leaves the target as it
    // was.
    Advanced_PBItem_Struct read;
    for (CString* s : {&read.m_home_num, &read.m_company_name, &read.m_email, &read.m_office_num,
                       &read.m_fax_num, &read.m_title, &read.m_url, &read.m_address, &read.m_note})
        if (!ReadCString(is, *s)) return is;
    int16_t year = 0;
    if (!ReadInt16LE(is, year) || !ReadByte(is, read.m_birth_month) ||
        !ReadByte(is, read.m_birth_day))
        return is;
    read.m_birth_year = static_cast<uint16_t>(year);
    a = read;
    return is;
}

// ---- half pages of the 0x81 form ----

int GetUcs2HalfPageBase(int ch) {
    struct Page {
        int first, last, base;
    };
    // Each base is a multiple of 128 and each range spans at most 128 characters, so a character
    // minus its base fits in seven bits. The base divided by 128 fits in one octet: the last row
    // gives 0x0E00 / 128 = 28.
    static const Page kPages[] = {
        {0x0080, 0x00FF, 0x0080}, {0x0100, 0x017F, 0x0100}, {0x0180, 0x01FF, 0x0180},
        {0x0400, 0x047F, 0x0400}, {0x0600, 0x067F, 0x0600}, {0x0980, 0x09FF, 0x0980},
        {0x0A00, 0x0A7F, 0x0A00}, {0x0B00, 0x0B7F, 0x0B00}, {0x0B80, 0x0BFF, 0x0B80},
        {0x0C00, 0x0C7F, 0x0C00}, {0x0E00, 0x0E5F, 0x0E00},
    };
    for (const Page& p : kPages)
        if (ch >= p.first && ch <= p.last) return p.base;
    return 0;
}

// ---- PhoneBookItem ----

PhoneBookItem::PhoneBookItem() : memtype_str("PC") {}

CString PhoneBookItem::GetName() const {
    return m_name.IsEmpty() ? CString() : m_name;
}

void PhoneBookItem::SetNameAndNumber(const CString& name, const CString& number, int charset) {
    m_name = name;
    m_addr.SetNumber(CStringToStdString(number), 0);
    m_bCharSet = static_cast<uint8_t>(charset);
}

void PhoneBookItem::GetNameAndNumber(CString& name, CString& number) const {
    number = CString(m_addr.GetNumber().c_str());
    name = GetName();
}

bool PhoneBookItem::SortCompare(const PhoneBookItem* a, const PhoneBookItem* b) {
    if (s_nSortMode == 2) return a->m_addr < b->m_addr;
    const int n = a->m_name.GetLength() < b->m_name.GetLength() ? a->m_name.GetLength()
                                                                : b->m_name.GetLength();
    return std::wcsncmp(a->m_name.GetString(), b->m_name.GetString(), static_cast<size_t>(n)) < 0;
}

// Answers false for every call and leaves the error number untouched, so a caller must not read it
// afterwards.
bool PhoneBookItem::Send(Connection*, int*) {
    return false;
}

// The fields of the entry change only after a valid row has come back, so a failed read leaves the
// old content in place. m_bCharSet and the extra fields are not touched.
bool PhoneBookItem::Read(Connection* conn, CString memtype, int index, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    // Set before the checks, so that an early return also reports an error.
    e = AT_RC_ERROR;
    if (!conn || index < 0 || memtype.IsEmpty()) return false;
    if ((e = conn->SelectPbStorage(memtype)) != AT_RC_OK) return false;
    if ((e = conn->SetCharset("UCS2")) != AT_RC_OK) return false;
    ATRESULT r;
    if ((e = conn->ReadPbEntry(index, &r)) != AT_RC_OK) return false;
    if (!IsCpbrRow(r)) {
        e = AT_RC_ERROR;
        return false;
    }
    std::string number, name, time;
    r.GetStdString(number, 0, 2);
    r.GetStdString(name, 0, 4);
    m_index = r.GetInt(0, 1);
    // 145 marks an international number and is passed on as type 1; FormatWriteParams turns
    // address type 1 back into 145.
    m_addr.SetNumber(number, r.GetInt(0, 3) == 145 ? 1 : 0);
    m_name = Ucs2HexToCString(name);
    memtype_str = memtype;
    // A time text that does not hold a whole date and time is not taken: no half-filled stamp.
    m_CHTimeStamp = GSMTimeStamp();
    GSMTimeStamp stamp;
    if (r.rows[0].size() > 5 && r.GetStdString(time, 0, 5) && stamp.Parse(time))
        m_CHTimeStamp = stamp;
    e = AT_RC_OK;
    return true;
}

// Uses the 0x81 or the IRA form when m_bCharSet asks for it and UCS2 otherwise. The 0x81 form also
// needs a modem that supports it, at most 255 characters, and all characters above 127 in one half
// page; a name that fails this goes out in UCS2. The answer can therefore differ from m_bCharSet.
// conn must not be null.
int PhoneBookItem::EncodeName(Connection* conn, std::string& out) {
    out.clear();
    if (m_bCharSet == kCharsetUcs2x81 && conn->m_b0x81CharSet &&
        conn->SetCharset("UCS2_0x81") == AT_RC_OK) {
        int base = 0;
        for (int i = 0; i < m_name.GetLength() && base == 0; ++i) {
            const int c = static_cast<int>(m_name.GetAt(i));
            // The first character above 127 settles the base, and -1 ends the search when it has
            // no half page. A pure ASCII name keeps 0 and goes out in UCS2 as well.
            if (c > 127) base = GetUcs2HalfPageBase(c) ? GetUcs2HalfPageBase(c) : -1;
        }
        if (base > 0 && m_name.GetLength() <= 255) {
            auto octet = [](std::string& to, int value) {
                static const char kHex[] = "0123456789abcdef";
                to += kHex[(value >> 4) & 0xF];
                to += kHex[value & 0xF];
            };
            // The layout is 81, the character count, base / 128, then one octet per character.
            // U+0410 U+0431 has the base 0x0400 and gives 81020890b1.
            std::string text = "81";
            octet(text, m_name.GetLength());
            octet(text, base / 128);
            bool fits = true;
            for (int i = 0; i < m_name.GetLength() && fits; ++i) {
                const int c = static_cast<int>(m_name.GetAt(i));
                if (c > 127) fits = GetUcs2HalfPageBase(c) == base;
                octet(text, c > 127 ? 0x80 + (c - base) : c);
            }
            if (fits) {
                out = text;
                return kCharsetUcs2x81;
            }
        }
    }
    if (m_bCharSet == kCharsetIra) {
        conn->SetCharset("IRA");
        out = CStringToStdString(m_name);
        return kCharsetIra;
    }
    // This also replaces UCS2_0x81 when that set was selected but the name did not fit the form.
    conn->SetCharset("UCS2");
    out = LowerHex(CStringToUcs2Hex(m_name));
    return kCharsetUcs2;
}

// Record 5 with an international number gives 5,"4912345",145,"0041". With m_index at 0 or less
// the text starts with the comma. The name goes in as EncodeName left it, so that call comes
// first.
bool PhoneBookItem::FormatWriteParams(char* buffer, const std::string& name) {
    if (!buffer) return false;
    buffer[0] = '\0';
    std::string number = m_addr.GetNumber();
    int type = 129;
    if (m_addr.AddrType == 1) {
        // Type 145 already says international, so the plus sign is left out.
        if (!number.empty() && number[0] == '+') number.erase(0, 1);
        type = 145;
    }
    std::string text;
    if (m_index > 0) text = std::to_string(m_index);
    text += ',';
    AppendQuoted(text, number);
    text += ',' + std::to_string(type) + ',';
    AppendQuoted(text, name);
    if (m_CHTimeStamp.Year != 0) {
        // The modem takes a two-digit year; a stamp that counts from 1900 keeps its last two.
        const GSMTimeStamp& t = m_CHTimeStamp;
        // The remainders limit each number to two digits, or three characters with a minus sign,
        // so text and terminator need 27 octets at most.
        char stamp[48];
        std::snprintf(stamp, sizeof stamp, ",\"%02d/%02d/%02d,%02d:%02d:%02d\"", t.Year % 100,
                      t.Month % 100, t.Day % 100, t.Hour % 100, t.Minute % 100, t.Second % 100);
        text += stamp;
    }
    // A text of 511 characters and its terminator just fill the buffer; 512 is refused.
    if (text.size() >= static_cast<size_t>(kWriteParamsSize)) return false;
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return true;
}

// The records in use, from one range read over the storage; false when it cannot be told.
bool PhoneBookItem::UsedRecords(Connection* conn, const CString& memtype, std::set<int>& used,
                                ATRESULT* rows) {
    used.clear();
    int info[4] = {0, 0, 0, 0};
    if (conn->CountPbk(memtype, info, 255) != AT_RC_OK || info[0] < 1) return false;
    const int capacity = info[0] < kMaxScan ? info[0] : kMaxScan;
    ATRESULT local;
    ATRESULT& r = rows ? *rows : local;
    const int rc = conn->ReadPbRange(1, capacity, &r);
    // "Not found" over the whole range means an empty storage, which is a valid answer without
    // rows.
    if (rc != AT_RC_OK && rc != kCmeNotFound) return false;
    for (unsigned i = 0; i < r.rows.size(); ++i)
        if (r.rows[i].size() > 1 && r.GetInt(i, 1) > 0) used.insert(r.GetInt(i, 1));
    return true;
}

// Whether a record's row holds this entry: the same number, and the name as the modem stored
// it, which may be shortened to what its records hold.
bool PhoneBookItem::RowIsThisEntry(const ATRESULT& r, unsigned row) const {
    std::string number, name;
    if (!r.GetStdString(number, row, 2)) return false;
    r.GetStdString(name, row, 4);
    GSMAddress addr;
    addr.SetNumber(number, r.GetInt(row, 3) == 145 ? 1 : 0);
    if (addr.num_str != m_addr.num_str) return false;
    const CString stored = Ucs2HexToCString(name);
    if (stored == m_name) return true;
    const int n = stored.GetLength();
    // An empty stored name matches only an empty entry. A stored "Alexan" matches "Alexander", but
    // a stored name longer than this one does not match.
    if (n == 0 || n >= m_name.GetLength()) return false;
    for (int i = 0; i < n; ++i)
        if (stored.GetAt(i) != m_name.GetAt(i)) return false;
    return true;
}

// Whether the record at index holds this entry (character set "UCS2").
bool PhoneBookItem::IsStoredAt(Connection* conn, int index) {
    ATRESULT r;
    if (conn->ReadPbEntry(index, &r) != AT_RC_OK || !IsCpbrRow(r)) return false;
    return RowIsThisEntry(r, 0);
}

// The record that holds this entry, a record not in use before the write first; 0 for none.
int PhoneBookItem::FindStored(Connection* conn, const CString& memtype, const std::set<int>& before) {
    std::set<int> used;
    ATRESULT r;
    if (!UsedRecords(conn, memtype, used, &r)) return 0;
    int any = 0;
    for (unsigned i = 0; i < r.rows.size(); ++i) {
        if (!RowIsThisEntry(r, i)) continue;
        const int index = r.GetInt(i, 1);
        // A match outside the earlier set is taken as the record just written. A match already in
        // use before is only remembered, since an equal entry may have existed already.
        if (!before.count(index)) return index;
        if (!any) any = index;
    }
    return any;
}

// The free record is worked out before the write, and the name is encoded before the parameters
// are built. A positive m_index names the record to write; otherwise m_index takes the number of
// the record found, or keeps its value when none is found.
bool PhoneBookItem::Write(Connection* conn, CString memtype, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn || memtype.IsEmpty()) return false;
    if ((e = conn->SelectPbStorage(memtype)) != AT_RC_OK) return false;
    // Without an index the modem takes the first empty record; note which one that is, so that
    // the entry can later be erased or replaced.
    std::set<int> before;
    int expected = 0;
    if (m_index <= 0 && conn->SetCharset("UCS2") == AT_RC_OK &&
        UsedRecords(conn, memtype, before)) {
        // With records 1, 2 and 4 in use the guess is 3.
        expected = 1;
        while (before.count(expected)) ++expected;
    }
    std::string name;
    EncodeName(conn, name);
    char params[kWriteParamsSize];
    if (!FormatWriteParams(params, name)) {
        conn->SetCharset("UCS2");
        e = AT_RC_ERROR;
        return false;
    }
    ATRESULT r;
    e = conn->WritePbEntry(-1, std::string(params), &r);
    // EncodeName may have left another character set, and the checks below decode names as UCS2
    // hex.
    conn->SetCharset("UCS2");
    if (e != AT_RC_OK) return false;
    if (m_index <= 0) {
        // The guess costs one read; the whole storage is searched only when it does not hold.
        int chosen = expected > 0 && IsStoredAt(conn, expected) ? expected : 0;
        if (!chosen) chosen = FindStored(conn, memtype, before);
        if (chosen > 0) m_index = chosen;
    }
    memtype_str = memtype;
    m_adv_pb_item.Clear();
    e = AT_RC_OK;
    return true;
}

bool PhoneBookItem::Erase(Connection* conn, int* err) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    // Record numbers start at 1; an entry that never learnt its record cannot be erased.
    if (!conn || m_index < 1) return false;
    if ((e = conn->SelectPbStorage(memtype_str)) != AT_RC_OK) return false;
    ATRESULT r;
    e = conn->WritePbEntry(m_index, std::string(), &r);
    if (e != AT_RC_OK && e != AT_RC_TIMEOUT) {
        ATRESULT back;
        // The record may have been empty already. When a read succeeds without giving a row, the
        // erase counts as done.
        if (conn->ReadPbEntry(m_index, &back) == AT_RC_OK && !IsCpbrRow(back)) e = AT_RC_OK;
    }
    return e == AT_RC_OK;
}

// On success this item takes over the content of newItem; when the new write fails, the old entry
// is written again. newItem changes too, since it can receive this entry's index.
bool PhoneBookItem::Replace(Connection* conn, int* err, PhoneBookItem* newItem) {
    int local = 0;
    int& e = err ? *err : local;
    e = AT_RC_ERROR;
    if (!conn || !newItem) return false;
    const bool sameStorage = newItem->memtype_str == memtype_str;
    // Within one storage the new content goes into this entry's record, so that no second
    // record appears; into another storage, or another record, this one is erased first.
    if (sameStorage && newItem->m_index <= 0 && m_index > 0) newItem->m_index = m_index;
    if (!sameStorage || newItem->m_index != m_index) {
        if (!Erase(conn, &e)) return false;
    }
    if (newItem->Write(conn, newItem->memtype_str, &e)) {
        m_addr = newItem->m_addr;
        m_name = newItem->m_name;
        m_CHTimeStamp = newItem->m_CHTimeStamp;
        m_index = newItem->m_index;
        memtype_str = newItem->memtype_str;
        m_bCharSet = newItem->m_bCharSet;
        m_adv_pb_item = newItem->m_adv_pb_item;
        return true;
    }
    const int failed = e;
    Write(conn, memtype_str, &e);
    // The first failure is reported, not the outcome of writing the old entry back.
    e = failed != AT_RC_OK ? failed : e;
    return false;
}

// ---- item record ----

std::ostream& operator<<(std::ostream& os, const PhoneBookItem& item) {
    if (!os) return os;
    os << item.m_addr;
    WriteCString(os, item.m_name);
    WriteInt32LE(os, item.m_index);
    WriteCString(os, item.memtype_str);
    os << item.m_adv_pb_item;
    WriteByte(os, item.m_bCharSet);
    return os;
}

std::istream& operator>>(std::istream& is, PhoneBookItem& item) {
    if (!is) return is;
    // Nothing reaches the item until the last octet has been read, so a short record leaves it
    // whole. m_CHTimeStamp keeps its old value either way.
    GSMAddress addr;
    CString name, memtype;
    int32_t index = 0;
    Advanced_PBItem_Struct adv;
    uint8_t charset = 0;
    is >> addr;
    if (!is || !ReadCString(is, name) || !ReadInt32LE(is, index) || !ReadCString(is, memtype))
        return is;
    is >> adv;
    if (!is || !ReadByte(is, charset)) return is;
    item.m_addr = addr;
    item.m_name = name;
    item.m_index = index;
    item.memtype_str = memtype;
    item.m_adv_pb_item = adv;
    item.m_bCharSet = charset;
    return is;
}
