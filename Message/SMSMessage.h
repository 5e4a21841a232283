// One short message as the application keeps it, with its SMS-SUBMIT and SMS-DELIVER coding.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <vector>
#include <memory>
#include <string>

#include "BaseItem.h"
#include "CString.h"
#include "GSMAddress.h"
#include "GSMTimeStamp.h"

struct EMSMessageData;
class PDUBitStream;

// Message reference of the next SMS-SUBMIT; an octet, so 255 is followed by 0.
extern std::atomic<uint8_t> g_smsMessageRef;
// Reference of the last plain text cut into concatenated parts; the job thread draws the next.
extern int g_smsConcatRef;

class SMSMessage : public BaseItem {
public:
    // Values of msgstatus.
    enum {
        kStatusUnread = 1,
        kStatusRead = 2,
        kStatusUnsent = 4,
        kStatusSent = 8,
        kStatusAll = 16,
        kStatusSentByApp = 32,
        kStatusNew = 64,
    };

    SMSMessage();
    ~SMSMessage() override;
    // Full copies: the EMS record is copied into a record of the copy's own.
    SMSMessage(const SMSMessage& other);
    SMSMessage& operator=(const SMSMessage& other);

    // Storage operations (job thread). Each leaves 0, 100, 0x7f00, a +CMS ERROR number or the
    // failed Connection operation's code in *err.
    bool Send(Connection* conn, int* err) override;
    bool Read(Connection* conn, CString memtype, int index, int* err) override;
    bool Write(Connection* conn, CString memtype, int* err) override;
    bool Erase(Connection* conn, int* err);
    bool Replace(Connection* conn, int* err);
    bool SendPdu(Connection* conn, int* err);
    // The index the modem gave the PDU, or -1.
    int WritePdu(Connection* conn, CString memtype, int* err);
    bool EraseParts(Connection* conn, CString memtype, int* err);
    bool SendEms(Connection* conn, int* err);
    bool WriteEms(Connection* conn, CString memtype, int* err);
    // EMS content to m_TPUD_list and back.
    bool PackEms();
    bool UnpackEms();
    // Joins a further received part onto this message.
    bool AppendPart(SMSMessage* part);

    static int s_nSortMode;
    static void SetSortMode(int mode) { s_nSortMode = mode; }
    static bool SortCompare(const SMSMessage* a, const SMSMessage* b);

    // Text.
    std::string GetText() const;
    std::wstring GetWText() const;
    void SetWText(const std::wstring& text, bool unicode);
    void SetText(const std::string& text, bool unicode);
    // The alphabet of the coding scheme: 0 the 7-bit default alphabet, 4 8-bit data, 8 UCS-2.
    int GetAlphabet() const;
    // The message class 0-3 the coding scheme gives, -1 for none.
    int GetMessageClass() const;
    // Changes the alphabet of the coding scheme, keeping its class where the group allows.
    void SetAlphabet(int alphabet);

    // Accessors.
    int GetStatus() const { return msgstatus; }
    void SetStatus(int status) { msgstatus = status; }
    int GetStat() const;
    void SetStatusFromStat(uint8_t stat);
    int GetSendStatus() const { return m_MsgSendStatus; }
    void SetSendStatus(int status) { m_MsgSendStatus = status; }
    int GetDeleteOrigin() const { return m_MsgDeleteOrigin; }
    void SetDeleteOrigin(int origin) { m_MsgDeleteOrigin = origin; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    std::list<int> GetIndexList() const { return m_index_list; }
    void GetMemType(CString& out) const { out = memtype_str; }
    bool SetMemType(const CString& memtype) {
        memtype_str = memtype;
        return true;
    }
    void GetTimeStamp(struct tm* out) const { m_SMSTimeStamp.ToTm(out); }
    void GetTimeStamp(struct tm& out) const { m_SMSTimeStamp.ToTm(&out); }
    void SetTimeStamp(const struct tm* in) { m_SMSTimeStamp.FromTm(in); }
    void SetTimeStamp(const struct tm& in) { m_SMSTimeStamp.FromTm(&in); }
    void SetTimeStampNow() { m_SMSTimeStamp.SetNow(); }
    void GetAddress(CString& out) const;
    void SetAddress(const CString& number);
    // The message owns the record from now on and takes its coding scheme.
    void SetEmsData(EMSMessageData* data);
    void GetEmsData(EMSMessageData** out) const {
        if (out) *out = m_pEmsData;
    }
    // The record for editing: one whose content is kept as packed parts is unpacked into a
    // record first, when the pool has a slot.
    void GetEmsData(EMSMessageData** out) {
        BindEms();
        if (out) *out = m_pEmsData;
    }
    // Gives a message whose content is kept as packed parts (the pool had no slot for it) its
    // record; true when the message has one.
    bool BindEms();
    bool HasEmsObjects() const;
    void SetAsDeliver();
    void SetAsSubmit();
    int GetSCAddressLength() const;

    // PDU coding. The encoders answer false, with out empty, only when the message cannot be
    // put into one PDU (user data or destination too long).
    bool EncodeSubmitPdu(std::string& out);
    bool EncodeDeliverPdu(std::string& out);
    // Fills the message from a PDU as AT+CMGR gives it (upper-case hex). On failure every
    // field a PDU sets is back at its default, so nothing of an earlier message remains.
    bool DecodePdu(const std::string& hex);
    // Fill the message from the PDU octets, service-centre address first; false when the
    // octets end before the fields they announce.
    bool DecodeDeliverPdu(const uint8_t* octets, int length);
    bool DecodeSubmitPdu(const uint8_t* octets, int length);

    // The concatenation element of the header as {ref, ref or kind, total, sequence}. The key
    // is all zero whenever the answer is false.
    bool GetConcatInfo(uint8_t key[4]) const;
    // Replaces the concatenation element of the header (or puts it first when there is none);
    // the other elements stay as they are.
    void SetConcatHeader(const uint8_t* element, unsigned length);

    // Limits of one TP user data field.
    static constexpr unsigned kMaxSeptets = 160;
    static constexpr unsigned kMaxOctets = 140;

    // Fields, in this order.
    std::list<int> m_index_list;
    std::string message_text;
    std::wstring message_wtext;
    std::string userdataheader;
    CString memtype_str;
    int msgstatus = kStatusNew;
    GSMAddress m_SCAddress;
    GSMAddress m_DestAddr;
    GSMTimeStamp m_SMSTimeStamp;
    GSMTimeStamp m_ValidOrScaTimeStamp;
    int m_Msg_Type_Indicator = 1;
    bool m_RejectDuplicates = true;
    bool m_ReplyPath = false;
    bool m_StatusReportReqInd = false;
    uint8_t m_MessageReference = 0;
    uint8_t m_ProtocolID = 0;
    int m_ValidPeriodFormat = 2;
    int m_DataCodingScheme = 0;  // the whole TP-DCS octet
    uint16_t m_ValidRelativePeriod = 167;
    bool m_MoreMessagesToSend = false;
    bool m_UserDataHeaderIndicator = false;
    int m_MsgSendStatus = 2;
    int m_MsgDeleteOrigin = 7;
    int m_index = -1;
    std::list<std::string> m_TPUD_list;
    EMSMessageData* m_pEmsData = nullptr;
    // Set while m_TPUD_list holds the message's packed content in place of m_pEmsData, which
    // the pool had no slot for.
    bool m_bPartsKept = false;
    // The received parts of a concatenated message that was merged while parts were missing,
    // as they came, so that a part arriving later still joins it. Kept for the run only: the
    // profile's record has no room for them.
    std::vector<std::shared_ptr<const SMSMessage>> m_heldParts;

private:
    struct UserData {
        std::string header;  // elements without the length octet
        std::string data;    // UCS-2 or 8-bit octets, or default-alphabet codes
        unsigned units = 0;  // septets for the 7-bit alphabet, octets otherwise
    };
    bool BuildUserData(UserData& ud);
    bool PutUserData(PDUBitStream& bs, const UserData& ud) const;
    bool ReadUserData(PDUBitStream& bs);
    void ResetPduFields(bool stampsNow);
    bool PartHasHeader() const;
};

// The item record of a message inside an "MFOL" folder record.
std::ostream& operator<<(std::ostream& os, const SMSMessage& msg);
std::istream& operator>>(std::istream& is, SMSMessage& msg);
