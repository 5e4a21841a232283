// Builders: messages (SMS), cell broadcast and warnings.
#include <cstring>

#include "ATCmdMacros.h"

using atcmd::Ms;
using atcmd::Refused;
using atcmd::Run;
using atcmd::Text;

// Mode 0 is PDU mode in 3GPP TS 27.005. The send and write builders below pass a PDU, so that mode
// must be in force before they are called.
MEDRV_INT1(medrv_at_cmgf_set, "AT+CMGF=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_esmss_set, "AT+ESMSS=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_TEXT1(medrv_at_csca_set, "AT+CSCA=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

int medrv_at_csca_set_typed(ATCHANNEL* ch, const ATSCADDRESS* sca, ATRESULT* out) {
    if (!sca) return Refused(out);
    // Bounds the read to the array, so an address that fills it without a terminator is still read
    // correctly.
    const int len = static_cast<int>(strnlen(sca->szAddress, sizeof sca->szAddress));
    Text t;
    // Without a type the modem works it out from the address, by 3GPP TS 27.005 from a leading
    // "+".
    if (sca->nAddrType == -1)
        t.Add("AT+CSCA=\"%.*s\"\r", len, sca->szAddress);
    else
        t.Add("AT+CSCA=\"%.*s\",%d\r", len, sca->szAddress, sca->nAddrType);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_csca_read, "AT+CSCA?\r", "+CSCA", AT_TMO_DEFAULT, medrv_on_csca_read)

// The mode is always written; the others up to the last one given.
int medrv_at_cnmi_set(ATCHANNEL* ch, const ATCNMIPARAM* p, ATRESULT* out) {
    if (!p) return Refused(out);
    const int v[5] = {p->nMode, p->nMt, p->nBm, p->nDs, p->nBfr};
    // Stopping at 1 keeps the mode: {2,1,-1,-1,-1} ends with n at 2 and gives AT+CNMI=2,1.
    int n = 5;
    while (n > 1 && v[n - 1] == -1) --n;
    Text t;
    t.Add("AT+CNMI=%d", v[0]);
    for (int i = 1; i < n; ++i) t.Add(",%d", v[i]);
    t.Add("\r");
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

// The read and write memories are always the same.
int medrv_at_cpms_set(ATCHANNEL* ch, const char* mem, const char* mem3, ATRESULT* out) {
    if (!mem) return Refused(out);
    Text t;
    // A null mem3 leaves the third memory out, so the modem keeps its current one: "SM" gives
    // AT+CPMS="SM","SM".
    if (!mem3)
        t.Add("AT+CPMS=\"%s\",\"%s\"\r", mem, mem);
    else
        t.Add("AT+CPMS=\"%s\",\"%s\",\"%s\"\r", mem, mem, mem3);
    return Run(ch, out, t, medrv_on_cpms_set, "+CPMS", Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_cpms_read, "AT+CPMS?\r", "+CPMS", AT_TMO_DEFAULT, medrv_on_cpms_read)
MEDRV_TEXT1(medrv_at_eqsi_set, "AT+EQSI=\"%s\"\r", "+EQSI", AT_TMO_DEFAULT, medrv_on_eqsi_set)
MEDRV_INT1(medrv_at_cmgr_set, "AT+CMGR=%d\r", "+CMGR", AT_TMO_DEFAULT, medrv_on_cmgr_set)
MEDRV_INT1(medrv_at_cmgl_set, "AT+CMGL=%d\r", "+CMGL", AT_TMO_NETWORK, medrv_on_cmgl_set)

int medrv_at_cmgd_set(ATCHANNEL* ch, int index, int delflag, ATRESULT* out) {
    Text t;
    // With -1 just the one message is deleted. A delflag above 0 makes the modem ignore the index
    // and delete by message status, as 3GPP TS 27.005 defines.
    if (delflag == -1)
        t.Add("AT+CMGD=%d\r", index);
    else
        t.Add("AT+CMGD=%d,%d\r", index, delflag);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_NETWORK));
}

// The command, then after "> " the PDU with Ctrl-Z; the answer row holds the message reference.
int medrv_at_cmgs_set(ATCHANNEL* ch, const char* pduHex, int length, ATRESULT* out) {
    Text t;
    // length counts the octets of the PDU without the service centre part, not the hex digits of
    // pduHex. It is not checked against pduHex here.
    t.Add("AT+CMGS=%d\r", length);
    // pduHex travels beside the command and takes no room in its buffer. The first time-out covers
    // the wait for the prompt, the second the wait after the PDU.
    return atcmd::RunPrompt(ch, out, t, medrv_on_cmgs_set, pduHex, Ms(AT_TMO_SMS_PROMPT),
                            Ms(AT_TMO_SMS_PDU));
}

// As the send; the answer row holds the storage index of the written message.
int medrv_at_cmgw_set(ATCHANNEL* ch, const char* pduHex, int length, int stat, ATRESULT* out) {
    Text t;
    t.Add("AT+CMGW=%d,%d\r", length, stat);
    return atcmd::RunPrompt(ch, out, t, medrv_on_cmgw_set, pduHex, Ms(AT_TMO_SMS_PROMPT),
                            Ms(AT_TMO_SMS_PDU));
}

// ---- USSD, cell broadcast and warnings ----

int medrv_at_cusd_set(ATCHANNEL* ch, int n, const char* text, int dcs, ATRESULT* out) {
    Text t;
    // A null text drops dcs as well, while an empty one is still written as "" with dcs. n 1,
    // "*100#" and 15 give AT+CUSD=1,"*100#",15.
    if (!text)
        t.Add("AT+CUSD=%d\r", n);
    else
        t.Add("AT+CUSD=%d,\"%s\",%d\r", n, text, dcs);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

// The format adds no CR, so command must bring its own.
MEDRV_TEXT1(medrv_send_cscb, "%s", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cscb_read, "AT+CSCB?\r", "+CSCB", AT_TMO_DEFAULT, medrv_on_cscb_read)
MEDRV_FIXED(medrv_at_etws_read, "AT+ETWS?\r", "+ETWS", AT_TMO_DEFAULT, medrv_on_etws_read)
MEDRV_INT1(medrv_at_etws_set, "AT+ETWS=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
