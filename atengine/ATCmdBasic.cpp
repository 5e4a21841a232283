// Builders: basic control, identity, power, reporting, SIM and PIN, audio, advice of charge and
// SIM Toolkit.
#include "ATCmdMacros.h"

using atcmd::Ms;
using atcmd::Refused;
using atcmd::Run;
using atcmd::Text;

// ---- basic control, identity, power and reporting ----
MEDRV_FIXED(medrv_at, "AT\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_e0, "ATE0\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_cmee_set, "AT+CMEE=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cgsn, "AT+CGSN\r", nullptr, AT_TMO_DEFAULT, medrv_on_cgsn)
MEDRV_FIXED(medrv_at_cgmi, "AT+CGMI\r", "+CGMI", AT_TMO_DEFAULT, medrv_on_cgmi)
MEDRV_FIXED(medrv_at_cgmm, "AT+CGMM\r", "+CGMM", AT_TMO_DEFAULT, medrv_on_cgmm)
MEDRV_FIXED(medrv_at_cgmr, "AT+CGMR\r", "+CGMR", AT_TMO_DEFAULT, medrv_on_cgmr)
MEDRV_FIXED(medrv_at_verno_read, "AT+VERNO?\r", "+VERNO", AT_TMO_DEFAULT, medrv_on_verno_read)

int medrv_at_cfun_set(ATCHANNEL* ch, int fun, int rst, ATRESULT* out) {
    Text t;
    if (rst < 0)
        t.Add("AT+CFUN=%d\r", fun);
    else
        t.Add("AT+CFUN=%d,%d\r", fun, rst);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_RADIO));
}

MEDRV_FIXED(medrv_at_cfun_read, "AT+CFUN?\r", "+CFUN", AT_TMO_DEFAULT, medrv_on_cfun_read)

int medrv_at_eslp_set(ATCHANNEL* ch, int n, ATRESULT* out) {
    Text t;
    t.Add("AT+ESLP=%d\r", n & 0xFF);  // the mode is one byte
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_esln, "AT+ESLN\r", nullptr, AT_TMO_RADIO, medrv_on_final)

// m1 and the unbroken run of values >= 0 after it; "AT+CMER=" alone when m1 is negative.
int medrv_at_cmer_set(ATCHANNEL* ch, int m1, int m2, int m3, int m4, int m5, int m6,
                      ATRESULT* out) {
    Text t;
    t.Add("AT+CMER=");
    if (m1 >= 0) {
        t.Add("%d", m1);
        const int rest[5] = {m2, m3, m4, m5, m6};
        for (int v : rest) {
            if (v < 0) break;
            t.Add(",%d", v);
        }
    }
    t.Add("\r");
    return Run(ch, out, t, medrv_on_final_2, "+CMER", Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_eind, "AT+EIND\r", "+EIND", AT_TMO_DEFAULT, medrv_on_eind)
MEDRV_FIXED(medrv_at_eind_alt, "AT+EIND\r", "+EIND", AT_TMO_DEFAULT, medrv_on_eind_alt)
MEDRV_INT1(medrv_at_eind_set, "AT+EIND=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_creg_set, "AT+CREG=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_creg_read, "AT+CREG?\r", "+CREG", AT_TMO_DEFAULT, medrv_on_creg_read)
MEDRV_INT1(medrv_at_cgreg_set, "AT+CGREG=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cgreg_read, "AT+CGREG?\r", "+CGREG", AT_TMO_DEFAULT, medrv_on_cgreg_read)
MEDRV_INT1(medrv_at_ecsq_set, "AT+ECSQ=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_ecsq_read, "AT+ECSQ?\r", "+ECSQ", AT_TMO_DEFAULT, medrv_on_ecsq_read)
MEDRV_INT1(medrv_at_psbearer_set, "AT+PSBEARER=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

int medrv_at_csq(ATCHANNEL* ch, ATRESULT* out, ATCSQRECORD* record) {
    Text t;
    t.Add("AT+CSQ\r");
    return Run(ch, out, t, medrv_on_csq, "+CSQ", Ms(AT_TMO_DEFAULT), record);
}

MEDRV_FIXED(medrv_at_epsb_read, "AT+EPSB?\r", "+EPSB", AT_TMO_DEFAULT, medrv_on_epsb_read)

int medrv_at_eswm_set(ATCHANNEL* ch, int a, int b, ATRESULT* out) {
    Text t;
    if (b < 0)
        t.Add("AT+ESWM=%d\r", a);
    else
        t.Add("AT+ESWM=%d,%d\r", a, b);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_egtype_set(ATCHANNEL* ch, int a, int b, ATRESULT* out) {
    Text t;
    if (b < 0)
        t.Add("AT+EGTYPE=%d\r", a);
    else
        t.Add("AT+EGTYPE=%d,%d\r", a, b);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_TEXT1(medrv_at_cclk_set, "AT+CCLK=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_capl, "AT+CAPL\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

// ---- SIM, PIN and locks ----
MEDRV_FIXED(medrv_at_cpin_read, "AT+CPIN?\r", "+CPIN", AT_TMO_DEFAULT, medrv_on_cpin_read)

int medrv_at_cpin_set(ATCHANNEL* ch, const char* pin, const char* newPin, ATRESULT* out) {
    if (!pin) return Refused(out);
    Text t;
    if (!newPin)
        t.Add("AT+CPIN=\"%s\"\r", pin);
    else
        t.Add("AT+CPIN=\"%s\",\"%s\"\r", pin, newPin);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_epinc_read, "AT+EPINC?\r", "+EPINC", AT_TMO_DEFAULT, medrv_on_epinc_read)
MEDRV_FIXED(medrv_at_epin2_read, "AT+EPIN2?\r", "+EPIN2", AT_TMO_DEFAULT, medrv_on_epin2_read)

int medrv_at_epin2_set(ATCHANNEL* ch, const char* pin2, const char* newPin2, ATRESULT* out) {
    if (!pin2) return Refused(out);
    Text t;
    if (!newPin2)
        t.Add("AT+EPIN2=\"%s\"\r", pin2);
    else
        t.Add("AT+EPIN2=\"%s\",\"%s\"\r", pin2, newPin2);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

// The SIM PIN is unblocked with AT+EPIN1, every other facility's with AT+EPIN2.
int medrv_at_epin_set(ATCHANNEL* ch, const char* puk, const char* newPin, const char* facility,
                      ATRESULT* out) {
    if (!puk || !newPin) return Refused(out);
    const bool sim = facility && facility[0] == 'S' && facility[1] == 'C' && facility[2] == '\0';
    Text t;
    t.Add(sim ? "AT+EPIN1=\"%s\",\"%s\"\r" : "AT+EPIN2=\"%s\",\"%s\"\r", puk, newPin);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_esims_read, "AT+ESIMS?\r", "+ESIMS", AT_TMO_DEFAULT, medrv_on_epsb_read)
MEDRV_INT1(medrv_at_esims_set, "AT+ESIMS=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cimi, "AT+CIMI\r", nullptr, AT_TMO_DEFAULT, medrv_on_cimi)
MEDRV_FIXED(medrv_at_iccid_read, "AT+ICCID?\r", "+ICCID", AT_TMO_DEFAULT, medrv_on_iccid_read)
MEDRV_FIXED(medrv_at_espn_read, "AT+ESPN?\r", "+ESPN", AT_TMO_DEFAULT, medrv_on_espn_read)

int medrv_at_cnum(ATCHANNEL* ch, ATRESULT* out, ATCNUMLIST* record) {
    if (record) record->nCount = 0;
    Text t;
    t.Add("AT+CNUM\r");
    return Run(ch, out, t, medrv_on_cnum, "+CNUM", Ms(AT_TMO_DEFAULT), record);
}

// A class is sent only together with a password; mode 2 (query) expects +CLCK lines.
int medrv_at_clck_set(ATCHANNEL* ch, const char* facility, int mode, const char* password,
                      int classes, ATRESULT* out) {
    if (!facility) return Refused(out);
    Text t;
    if (password && classes >= 0)
        t.Add("AT+CLCK=\"%s\",%d,\"%s\",%d\r", facility, mode, password, classes);
    else if (password)
        t.Add("AT+CLCK=\"%s\",%d,\"%s\"\r", facility, mode, password);
    else
        t.Add("AT+CLCK=\"%s\",%d\r", facility, mode);
    return Run(ch, out, t, medrv_on_clck_set, mode == 2 ? "+CLCK" : nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_cpwd_set(ATCHANNEL* ch, const char* facility, const char* oldPwd, const char* newPwd,
                      ATRESULT* out) {
    if (!facility || !oldPwd || !newPwd) return Refused(out);
    Text t;
    t.Add("AT+CPWD=\"%s\",\"%s\",\"%s\"\r", facility, oldPwd, newPwd);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_NETWORK));
}

int medrv_at_crsm_set(ATCHANNEL* ch, int command, int fileId, int p1, int p2, int p3,
                      ATRESULT* out) {
    Text t;
    if (p1 == -1)
        t.Add("AT+CRSM=%d,%d\r", command, fileId);
    else
        t.Add("AT+CRSM=%d,%d,%d,%d,%d\r", command, fileId, p1, p2, p3);
    return Run(ch, out, t, medrv_on_crsm_set, "+CRSM", Ms(AT_TMO_DEFAULT));
}

int medrv_at_crsm_read_binary(ATCHANNEL* ch, int fileId, int length, ATRESULT* out,
                              ATCRSMBINARY* record) {
    Text t;
    t.Add("AT+CRSM=176,%d,0,0,%d\r", fileId, length);
    return Run(ch, out, t, medrv_on_crsm_read_binary, "+CRSM", Ms(AT_TMO_DEFAULT), record);
}

// ---- audio settings ----
MEDRV_FIXED(medrv_at_cmut_read, "AT+CMUT?\r", "+CMUT", AT_TMO_DEFAULT, medrv_on_cmut_read)
MEDRV_INT1(medrv_at_cmut_set, "AT+CMUT=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cvib_read, "AT+CVIB?\r", "+CVIB", AT_TMO_DEFAULT, medrv_on_cvib_read)
MEDRV_INT1(medrv_at_cvib_set, "AT+CVIB=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_crsl_read, "AT+CRSL?\r", "+CRSL", AT_TMO_DEFAULT, medrv_on_crsl_read)
MEDRV_INT1(medrv_at_crsl_set, "AT+CRSL=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_clvl_read, "AT+CLVL?\r", "+CLVL", AT_TMO_DEFAULT, medrv_on_clvl_read)
MEDRV_INT1(medrv_at_clvl_set, "AT+CLVL=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

// ---- advice of charge ----
// Mode 0 reads the current call meter; the other modes only switch its reports.
int medrv_at_caoc_set(ATCHANNEL* ch, int mode, ATRESULT* out) {
    Text t;
    t.Add("AT+CAOC=%d\r", mode);
    if (mode == 0) return Run(ch, out, t, medrv_on_caoc_set, "+CAOC", Ms(AT_TMO_DEFAULT));
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_cacm_read, "AT+CACM?\r", "+CACM", AT_TMO_DEFAULT, medrv_on_cacm_read)
MEDRV_TEXT1(medrv_at_cacm_set, "AT+CACM=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_camm_read, "AT+CAMM?\r", "+CAMM", AT_TMO_DEFAULT, medrv_on_camm_read)

int medrv_at_camm_set(ATCHANNEL* ch, int maximum, const char* password, ATRESULT* out) {
    Text t;
    const unsigned v = static_cast<unsigned>(maximum);
    if (!password)
        t.Add("AT+CAMM=\"%06x\"\r", v);
    else
        t.Add("AT+CAMM=\"%06x\",\"%s\"\r", v, password);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_cpuc_read, "AT+CPUC?\r", "+CPUC", AT_TMO_DEFAULT, medrv_on_cpuc_read)

int medrv_at_cpuc_set(ATCHANNEL* ch, const char* currency, const char* ppu, const char* password,
                      ATRESULT* out) {
    if (!currency || !ppu) return Refused(out);
    Text t;
    if (!password)
        t.Add("AT+CPUC=\"%s\",\"%s\"\r", currency, ppu);
    else
        t.Add("AT+CPUC=\"%s\",\"%s\",\"%s\"\r", currency, ppu, password);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

// ---- SIM Toolkit ----
MEDRV_TEXT1(medrv_at_stktr_set, "AT+STKTR=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_TEXT1(medrv_at_stkenv_set, "AT+STKENV=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stkcall_set, "AT+STKCALL=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stkss_set, "AT+STKSS=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stkussd_set, "AT+STKUSSD=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stksms_set, "AT+STKSMS=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stkdtmf_set, "AT+STKDTMF=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_stkatcmd_set, "AT+STKATCMD=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
