// Values of the URC units: reference-counted, one copy per change shared by all subscribers.
#pragma once

#include <string>

#include "AgentDefs.h"
#include "CCallList.h"
#include "CString.h"
#include "Response.h"

class CUrcValue : public CHeapObject {
public:
    // Back to "no value known"; answers whether subscribers should hear of it.
    virtual bool Reset() = 0;

    char m_bInvalid = 1;  // 1 while no value is known
};

template <class T>
class CUrcType : public CUrcValue {
public:
    CUrcType() = default;
    explicit CUrcType(const T& value) : m_Value(value) {}

    bool Reset() override {
        if (m_bInvalid) return false;
        m_bInvalid = 1;
        if (m_Value == T{}) return false;
        m_Value = T{};
        return true;
    }
    // Stores value; answers whether that was a change.
    bool Assign(const T& value) {
        if (m_bInvalid) {
            m_bInvalid = 0;
            m_Value = value;
            return true;
        }
        if (m_Value == value) return false;
        m_Value = value;
        return true;
    }

    T m_Value{};
};

// The value of the units that carry no data (RING, NO CARRIER, +CCWA).
class CUrcEmpty : public CUrcType<signed char> {
public:
    CUrcEmpty() = default;
    explicit CUrcEmpty(signed char v) : CUrcType<signed char>(v) {}
    virtual bool Set() {
        m_bInvalid = 0;
        return true;
    }
};

// The records below never compare equal: every store of one counts as a change.

struct CMsgInd {
    int m_nIndex = -1;
    CString m_strMem;
    CMsgInd() = default;
    CMsgInd(int index, const CString& mem) : m_nIndex(index), m_strMem(mem) {}
    friend bool operator==(const CMsgInd&, const CMsgInd&) { return false; }
};

struct CSsnCode {
    short m_nCode = -1;
    short m_nIndex = -1;
    short m_nType = 0;
    short m_nReserved = 0;
    CString m_strNumber;
    CSsnCode() = default;
    CSsnCode(int code, int index, int type, const CString& number)
        : m_nCode(static_cast<short>(code)),
          m_nIndex(static_cast<short>(index)),
          m_nType(static_cast<short>(type)),
          m_strNumber(number) {}
    CSsnCode(const CSsnCode& o) = default;
    CSsnCode& operator=(const CSsnCode& o) {
        m_nCode = o.m_nCode;
        m_nIndex = o.m_nIndex;
        m_nType = o.m_nType;
        m_strNumber = o.m_strNumber;
        return *this;
    }
    friend bool operator==(const CSsnCode&, const CSsnCode&) { return false; }
};

// Character set the modem uses for text towards us (AT+CSCS), as far as USSD decoding needs it.
enum class TeCharset : int { Ira = 0, Ucs2 = 1, Gsm = 2 };
// Set by the agent when it changes the modem's character set; read on the serial reader thread.
void SetUssdTeCharset(TeCharset cs);
TeCharset GetUssdTeCharset();

struct CUssdCode {
    short m_nStatus = -1;
    short m_nDcs = -1;
    CString m_strText;
    CUssdCode() = default;
    CUssdCode(int status, int dcs, const CString& text)
        : m_nStatus(static_cast<short>(status)), m_nDcs(static_cast<short>(dcs)), m_strText(text) {}
    // Decodes a +CUSD string by its data coding scheme (3GPP TS 23.038, cell-broadcast groups):
    // UCS-2 schemes carry four hex digits per character, 8-bit schemes two per byte, the GSM
    // default alphabet arrives in the terminal's character set. Then every line feed after the
    // first character that does not follow a carriage return gets one inserted before it.
    void SetText(const std::string& text, int dcs, TeCharset charset);
    friend bool operator==(const CUssdCode&, const CUssdCode&) { return false; }
};

// The alphabet a USSD or cell-broadcast coding scheme names: 0 GSM default, 1 8-bit, 2 UCS-2.
int UssdAlphabet(int dcs);

struct CCbMsgInd {
    int m_nLength = -1;
    std::string m_strPdu;
    CCbMsgInd() = default;
    CCbMsgInd(int length, const std::string& pdu) : m_nLength(length), m_strPdu(pdu) {}
    friend bool operator==(const CCbMsgInd&, const CCbMsgInd&) { return false; }
};

struct CEtwsMsgInd {
    short m_nParam1 = 0;
    short m_nParam2 = 0;
    short m_nParam3 = 0;
    std::string m_strParam4;
    std::string m_strParam5;
    friend bool operator==(const CEtwsMsgInd&, const CEtwsMsgInd&) { return false; }
};

struct CMsgStatusInd {
    int m_nIndicator = -1;
    CString m_strValue;
    CMsgStatusInd() = default;
    CMsgStatusInd(int indicator, const CString& value)
        : m_nIndicator(indicator), m_strValue(value) {}
    friend bool operator==(const CMsgStatusInd&, const CMsgStatusInd&) { return false; }
};
