// One contact of the phonebook or one record of the call history, its storage operations on the
// modem's phonebooks ("SM", "ME" and the call lists "MC", "RC", "LD") and its item record.
#pragma once

#include <cstdint>
#include <ctime>
#include <istream>
#include <ostream>
#include <set>
#include <string>

#include "BaseItem.h"
#include "CString.h"
#include "GSMAddress.h"
#include "GSMTimeStamp.h"

// The extra fields of a contact; only the computer keeps them.
struct ATRESULT;

struct Advanced_PBItem_Struct {
    CString m_home_num;
    CString m_company_name;
    CString m_email;
    CString m_office_num;
    CString m_fax_num;
    CString m_title;
    CString m_url;
    CString m_address;
    CString m_note;
    uint16_t m_birth_year = 0;  // 0: none
    uint8_t m_birth_month = 0;
    uint8_t m_birth_day = 0;

    Advanced_PBItem_Struct() = default;
    Advanced_PBItem_Struct(const Advanced_PBItem_Struct& other) = default;
    Advanced_PBItem_Struct& operator=(const Advanced_PBItem_Struct& other) = default;
    void Clear();
    bool operator==(const Advanced_PBItem_Struct& other) const;
};

// Stored form: the nine strings in declaration order, the birth year (2 octets), month, day.
std::ostream& operator<<(std::ostream& os, const Advanced_PBItem_Struct& adv);
std::istream& operator>>(std::istream& is, Advanced_PBItem_Struct& adv);

// Base of the half page of UCS-2 that the 0x81 form of a SIM name can address for this
// character; 0 when the character has none.
int GetUcs2HalfPageBase(int ch);

class PhoneBookItem : public BaseItem {
public:
    // Values of m_bCharSet and answers of EncodeName.
    enum { kCharsetIra = 0, kCharsetUcs2 = 1, kCharsetUcs2x81 = 2 };
    // Room of the AT+CPBW parameter text, the terminator included.
    static constexpr int kWriteParamsSize = 512;

    PhoneBookItem();
    PhoneBookItem(const PhoneBookItem& other) = default;
    PhoneBookItem& operator=(const PhoneBookItem& other) = default;
    ~PhoneBookItem() override = default;

    bool Send(Connection* conn, int* err) override;
    bool Read(Connection* conn, CString memtype, int index, int* err) override;
    bool Write(Connection* conn, CString memtype, int* err) override;
    bool Erase(Connection* conn, int* err);
    // The caller keeps newItem.
    bool Replace(Connection* conn, int* err, PhoneBookItem* newItem);
    // The name as it goes into AT+CPBW; selects the modem's character set to match. Answers the
    // form used: 0 IRA, 1 UCS2, 2 the 0x81 form.
    int EncodeName(Connection* conn, std::string& out);
    // The whole AT+CPBW parameter text into buffer (kWriteParamsSize octets); false, with an
    // empty buffer, when it does not fit.
    bool FormatWriteParams(char* buffer, const std::string& name);

    CString GetName() const;
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    void SetNameAndNumber(const CString& name, const CString& number, int charset);
    void GetNameAndNumber(CString& name, CString& number) const;
    void GetTimeStamp(struct tm* out) const { m_CHTimeStamp.ToTm(out); }
    void GetTimeStamp(struct tm& out) const { m_CHTimeStamp.ToTm(&out); }
    void SetTimeStamp(const struct tm* in) { m_CHTimeStamp.FromTm(in); }
    void SetTimeStamp(const struct tm& in) { m_CHTimeStamp.FromTm(&in); }
    CString* GetMemType() { return &memtype_str; }
    const CString* GetMemType() const { return &memtype_str; }
    bool SetMemType(const CString& memtype) {
        memtype_str = memtype;
        return true;
    }

    static int s_nSortMode;
    static void SetSortMode(int mode) { s_nSortMode = mode; }
    static bool SortCompare(const PhoneBookItem* a, const PhoneBookItem* b);

    GSMAddress m_addr;
    CString m_name;
    GSMTimeStamp m_CHTimeStamp;  // call-history time; year 0 means none
    int m_index = 1;             // 0 or less when writing: the modem chooses
    CString memtype_str;
    uint8_t m_bCharSet = kCharsetUcs2;
    Advanced_PBItem_Struct m_adv_pb_item;

private:
    bool UsedRecords(Connection* conn, const CString& memtype, std::set<int>& used,
                     ATRESULT* rows = nullptr);
    bool RowIsThisEntry(const ATRESULT& r, unsigned row) const;
    bool IsStoredAt(Connection* conn, int index);
    int FindStored(Connection* conn, const CString& memtype, const std::set<int>& before);
};

// The item record inside an "MFOL" folder record; the call-history time is not stored.
std::ostream& operator<<(std::ostream& os, const PhoneBookItem& item);
std::istream& operator>>(std::istream& is, PhoneBookItem& item);
