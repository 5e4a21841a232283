// Builders: network selection, radio access and packet data.
#include <cstring>

#include "ATCmdMacros.h"

using atcmd::Ms;
using atcmd::Refused;
using atcmd::Run;
using atcmd::Text;

namespace {
// A text field of a record, read no further than its size even when it lacks its terminator;
// for "%.*s".
template <std::size_t N>
int Len(const char (&field)[N]) {
    // A field filled to its last byte gives N. The cast is needed because "%.*s" takes its
    // precision as an int.
    return static_cast<int>(strnlen(field, N));
}
}  // namespace

// Expands to two arguments, length then pointer, in the order "%.*s" takes them. f must be a char
// array, since Len does not accept a pointer, and it is evaluated twice.
#define FLD(f) Len(f), f

// ---- network selection and radio ----
MEDRV_FIXED(medrv_at_cops_read, "AT+COPS?\r", "+COPS", AT_TMO_NETWORK, medrv_on_cops_read)
MEDRV_FIXED(medrv_at_cops_test, "AT+COPS=?\r", "+COPS", AT_TMO_NETWORK, medrv_on_cops_test)

// The form is chosen by the last argument given; a manual selection with an operator may take
// the network minutes.
int medrv_at_cops_set(ATCHANNEL* ch, int mode, int format, const char* oper, int act,
                      ATRESULT* out) {
    Text t;
    // The test runs from the last argument back, because the values are positional and the ones
    // before it must be written too. Mode 1, format 2, oper "00101" and act -1 give
    // AT+COPS=1,2,"00101".
    if (act != -1) {
        if (!oper) return Refused(out);  // the four-value form always names the operator
        t.Add("AT+COPS=%d,%d,\"%s\",%d\r", mode, format, oper, act);
    } else if (oper && oper[0]) {
        // An empty operator counts as not given here and falls through to the shorter forms.
        t.Add("AT+COPS=%d,%d,\"%s\"\r", mode, format, oper);
    } else if (format != -1) {
        t.Add("AT+COPS=%d,%d\r", mode, format);
    } else {
        t.Add("AT+COPS=%d\r", mode);
    }
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(oper ? AT_TMO_SELECT : AT_TMO_NETWORK));
}

int medrv_at_cpol_set(ATCHANNEL* ch, const ATPLMNENTRY* e, ATRESULT* out) {
    if (!e) return Refused(out);
    Text t;
    t.Add("AT+CPOL=");
    // Without an index the first value stays empty but its comma is still written, as the later
    // parts bring their own: format 2 and operator "00101" give AT+CPOL=,2,"00101".
    if (e->nIndex != -1) t.Add("%d", e->nIndex);
    // nGsmAct alone decides whether the three access technology values are written; the other two
    // go with it unchecked.
    if (e->nGsmAct != -1) {
        t.Add(",%d,\"%.*s\",%d,%d,%d\r", e->nFormat, FLD(e->szOper), e->nGsmAct, e->nGsmCompactAct,
              e->nUtranAct);
    } else if (e->szOper[0]) {
        t.Add(",%d,\"%.*s\"\r", e->nFormat, FLD(e->szOper));
    } else if (e->nFormat != -1) {
        t.Add(",%d\r", e->nFormat);
    } else if (e->nIndex != -1) {
        // Only the index was given, as in AT+CPOL=3. In 3GPP TS 27.007 this form deletes the
        // entry, so the caller must mean that when it leaves the other fields unset.
        t.Add("\r");
    } else {
        return Refused(out);  // nothing given: no such command
    }
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_erat_read, "AT+ERAT?\r", "+ERAT", AT_TMO_NETWORK, medrv_on_erat_read)

int medrv_at_erat_set(ATCHANNEL* ch, int mode, ATRESULT* out) {
    static const char* const kText[4] = {"AT+ERAT=0,0\r", "AT+ERAT=1,0\r", "AT+ERAT=2,0\r",
                                         "AT+ERAT=2,2\r"};
    // mode is an index into kText and not the value sent: mode 3 sends AT+ERAT=2,2. The check must
    // come before the lookup and must follow the table's size.
    if (mode < 0 || mode > 3) return Refused(out);
    Text t;
    t.Add("%s", kText[mode]);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_NETWORK));
}

// ---- packet data ----

int medrv_at_cgdcont_set(ATCHANNEL* ch, const ATPDPCONTEXT* c, ATRESULT* out) {
    if (!c) return Refused(out);
    // The chain looks for the last field that is set, and all values before it are then written to
    // keep their positions. With nCid 1, type "IP", empty APN and address, nDComp 0 and nHComp -1,
    // n is 5 and the text is AT+CGDCONT=1,"IP","","",0.
    int n;  // the number of values to write
    if (c->nHComp != -1)
        n = 6;
    else if (c->nDComp != -1)
        n = 5;
    else if (c->szPdpAddr[0])
        n = 4;
    else if (c->szApn[0])
        n = 3;
    else if (c->szPdpType[0])
        n = 2;
    else if (c->nCid != -1)
        n = 1;
    else
        return Refused(out);
    Text t;
    t.Add("AT+CGDCONT=%d", c->nCid);
    // Each optional value brings its own leading comma, so stopping after any of them leaves a
    // well-formed command.
    if (n >= 2) t.Add(",\"%.*s\"", FLD(c->szPdpType));
    if (n >= 3) t.Add(",\"%.*s\"", FLD(c->szApn));
    if (n >= 4) t.Add(",\"%.*s\"", FLD(c->szPdpAddr));
    if (n >= 5) t.Add(",%d", c->nDComp);
    if (n >= 6) t.Add(",%d", c->nHComp);
    t.Add("\r");
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

namespace {
// The shared body of the two profile setters; name is the command name without "AT+".
int Qos(ATCHANNEL* ch, const char* name, const ATQOSPROFILE* q, ATRESULT* out) {
    if (!q) return Refused(out);
    const int v[6] = {q->nCid, q->nPrecedence, q->nDelay, q->nReliability, q->nPeak, q->nMean};
    // Drops the unset values from the end: {1,2,3,-1,-1,-1} leaves n at 3 and gives
    // AT+CGQREQ=1,2,3. The order of v is the order of the command's parameters.
    int n = 6;
    while (n > 0 && v[n - 1] == -1) --n;
    if (n == 0) return Refused(out);
    Text t;
    t.Add("AT+%s=%d", name, v[0]);
    for (int i = 1; i < n; ++i) t.Add(",%d", v[i]);
    t.Add("\r");
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}
}  // namespace

int medrv_at_cgqreq_set(ATCHANNEL* ch, const ATQOSPROFILE* qos, ATRESULT* out) {
    return Qos(ch, "CGQREQ", qos, out);
}
int medrv_at_cgqmin_set(ATCHANNEL* ch, const ATQOSPROFILE* qos, ATRESULT* out) {
    return Qos(ch, "CGQMIN", qos, out);
}

int medrv_at_cgerep_set(ATCHANNEL* ch, int mode, int bfr, ATRESULT* out) {
    Text t;
    t.Add("AT+CGEREP=%d,%d\r", mode, bfr);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_cgprco_set(ATCHANNEL* ch, const ATPCOPARAM* p, ATRESULT* out) {
    if (!p) return Refused(out);
    Text t;
    t.Add("AT+CGPRCO=%d,\"%.*s\",\"%.*s\",\"%.*s\", \"%.*s\",%d\r", p->nCid, FLD(p->szText1),
          FLD(p->szText2), FLD(p->szText3), FLD(p->szText4), p->nValue);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_cgprco_read(ATCHANNEL* ch, ATRESULT* out, ATCGPRCOLIST* record) {
    // Emptied before the command runs, so a failed or empty answer does not leave the entries of
    // an earlier call counted. The record may be null.
    if (record) record->nCount = 0;
    Text t;
    t.Add("AT+CGPRCO?\r");
    return Run(ch, out, t, medrv_on_cgprco_read, "+CGPRCO", Ms(AT_TMO_DEFAULT), record);
}

int medrv_at_cgact_set(ATCHANNEL* ch, int state, int cid, ATRESULT* out) {
    Text t;
    // Leaving out the context id makes the command apply to all defined contexts in 3GPP TS
    // 27.007, so -1 is not a harmless default.
    if (cid == -1)
        t.Add("AT+CGACT=%d\r", state);
    else
        t.Add("AT+CGACT=%d,%d\r", state, cid);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_NETWORK));
}

int medrv_at_cgact_read(ATCHANNEL* ch, ATRESULT* out, ATCGACTLIST* record) {
    // The count is reset here for the same reason as in medrv_at_cgprco_read.
    if (record) record->nCount = 0;
    Text t;
    t.Add("AT+CGACT?\r");
    return Run(ch, out, t, medrv_on_cgact_read, "+CGACT", Ms(AT_TMO_DEFAULT), record);
}

int medrv_at_cgpaddr_set(ATCHANNEL* ch, int cid, ATRESULT* out, ATCGPADDRRECORD* record) {
    Text t;
    t.Add("AT+CGPADDR=%d\r", cid);
    // record goes on as it came, with nothing reset first, so its contents count only after a
    // result of 0.
    return Run(ch, out, t, medrv_on_cgpaddr_set, "+CGPADDR", Ms(AT_TMO_DEFAULT), record);
}

int medrv_at_cgdata_set(ATCHANNEL* ch, const char* l2p, int cid, ATRESULT* out) {
    if (!l2p) return Refused(out);
    Text t;
    // Only the context id is optional; the protocol name was already required above.
    if (cid == -1)
        t.Add("AT+CGDATA=\"%s\"\r", l2p);
    else
        t.Add("AT+CGDATA=\"%s\",%d\r", l2p, cid);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_NETWORK));
}

MEDRV_INT1(medrv_at_cgatt_set, "AT+CGATT=%d\r", nullptr, AT_TMO_NETWORK, medrv_on_final)
MEDRV_FIXED(medrv_at_cgatt_read, "AT+CGATT?\r", "+CGATT", AT_TMO_DEFAULT, medrv_on_cgatt_read)

int medrv_at_mbpc_test(ATCHANNEL* ch, ATRESULT* out, ATMBPCLIST* record) {
    if (record) record->nCount = 0;
    Text t;
    t.Add("AT+MBPC=?\r");
    return Run(ch, out, t, medrv_on_mbpc_test, "+MBPC", Ms(AT_TMO_DEFAULT), record);
}

int medrv_at_mbpc_read(ATCHANNEL* ch, ATRESULT* out, ATMBPCLIST* record) {
    if (record) record->nCount = 0;
    Text t;
    t.Add("AT+MBPC?\r");
    return Run(ch, out, t, medrv_on_mbpc_read, "+MBPC", Ms(AT_TMO_DEFAULT), record);
}

int medrv_at_mbpc_set(ATCHANNEL* ch, const ATMBPCPROFILE* p, ATRESULT* out) {
    if (!p) return Refused(out);
    Text t;
    // Mode 1 writes nine more values from the profile. Any other mode is sent as 0 with nValue1
    // alone, so nMode 5 and nValue1 2 give AT+MBPC=0,2.
    if (p->nMode == 1)
        t.Add("AT+MBPC=1,%d,%d,%d,\"%.*s\",\"%.*s\",\"%.*s\",%d,%d,\"%.*s\"\r", p->nValue1,
              p->nValue2, p->nValue3, FLD(p->szText1), FLD(p->szText2), FLD(p->szText3), p->nValue4,
              p->nValue5, FLD(p->szText4));
    else
        t.Add("AT+MBPC=0,%d\r", p->nValue1);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_epbse_test(ATCHANNEL* ch, ATRESULT* out, ATEPBSERECORD* record) {
    Text t;
    t.Add("AT+EPBSE=?\r");
    return Run(ch, out, t, medrv_on_epbse_test, "+EPBSE", Ms(AT_TMO_DEFAULT), record);
}
