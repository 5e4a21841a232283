// Fixed records that some commands take as arguments and some answers fill. A char[n] field is a
// NUL-terminated text of at most n-1 characters; an integer field of -1 or a text whose first byte
// is 0 counts as "not given" where a command has optional arguments.
#pragma once

// AT+CGDCONT: one packet-data context.
struct ATPDPCONTEXT {
    int nCid;
    char szPdpType[8];
    char szApn[64];
    char szPdpAddr[64];
    int nDComp;
    int nHComp;
};

// AT+CGQREQ and AT+CGQMIN: one quality-of-service profile.
struct ATQOSPROFILE {
    int nCid;
    int nPrecedence;
    int nDelay;
    int nReliability;
    int nPeak;
    int nMean;
};

// AT+CNMI: how new messages are indicated.
struct ATCNMIPARAM {
    int nMode;
    int nMt;
    int nBm;
    int nDs;
    int nBfr;
};

// AT+CPOL: one entry of the preferred operator list.
struct ATPLMNENTRY {
    int nIndex;
    int nFormat;
    char szOper[40];
    int nGsmAct;
    int nGsmCompactAct;
    int nUtranAct;
};

// AT+CGPRCO: protocol configuration of one context; also an entry of the +CGPRCO answer.
struct ATPCOPARAM {
    int nCid;
    char szText1[64];
    char szText2[16];
    char szText3[64];
    char szText4[64];
    int nValue;
};

// AT+MBPC: one profile; also an entry of the +MBPC answer.
struct ATMBPCPROFILE {
    int nMode;
    int nValue1;
    int nValue2;
    int nValue3;
    char szText1[128];
    char szText2[64];
    char szText3[64];
    int nValue4;
    int nValue5;
    char szText4[64];
};

// AT+CSCA with a type of address.
struct ATSCADDRESS {
    char szAddress[32];
    int nAddrType;
};

// Answer records of the commands whose parser fills a record instead of a row. Each list record
// keeps at most eight entries; later lines are dropped.
enum { AT_RECORD_MAX_ENTRIES = 8 };

// +EPBSE: <a>,<b>
struct ATEPBSERECORD {
    int nA;
    int nB;
};

// +CSQ: <rssi>,<ber>
struct ATCSQRECORD {
    int nRssi;
    int nBer;
};

// +CGPADDR: <cid>,<address>
struct ATCGPADDRRECORD {
    int nCid;
    char szAddress[64];
};

// +CGACT: <cid>,<state>, one line per context.
struct ATCGACTENTRY {
    int nCid;
    int nState;
};
struct ATCGACTLIST {
    int nCount;
    ATCGACTENTRY entries[AT_RECORD_MAX_ENTRIES];
};

// +CGPRCO: <cid>,<text3>,<text4>, one line per context.
struct ATCGPRCOLIST {
    int nCount;
    ATPCOPARAM entries[AT_RECORD_MAX_ENTRIES];
};

// +MBPC: one line per profile.
struct ATMBPCLIST {
    int nCount;
    ATMBPCPROFILE entries[AT_RECORD_MAX_ENTRIES];
};

// +CNUM: [<alpha>],<number>,<type>[,<speed>,<service>[,<itc>]], one line per number.
struct ATCNUMENTRY {
    char szAlpha[32];
    char szNumber[32];
    int nType;
    int nSpeed;
    int nService;
    int nItc;
};
struct ATCNUMLIST {
    int nCount;
    ATCNUMENTRY entries[AT_RECORD_MAX_ENTRIES];
};

// +CRSM: <sw1>,<sw2>[,<data>] of a READ BINARY.
struct ATCRSMBINARY {
    int nSw1;
    int nSw2;
    char szData[520];  // 256 bytes as hexadecimal text, with room for quotes
};

// One header of an AT+CMGL answer with the PDU line that follows it.
struct ATCMGLHEADER {
    int nIndex;
    int nStat;
    char szAlpha[52];
    int nLength;
};
