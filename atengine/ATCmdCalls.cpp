// Builders: calls, caller identity and the supplementary-service senders.
#include "ATCmdMacros.h"

using atcmd::Ms;
using atcmd::Refused;
using atcmd::Run;
using atcmd::Text;

MEDRV_TEXT1(medrv_at_d, "ATD%s;\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_a, "ATA\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_h, "ATH\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

// Up to four hold operations on one line: AT+CHLD=<op><index>;+CHLD=<op><index>..., the index
// left out when 0. The line ends with CR LF.
int medrv_at_chld_set(ATCHANNEL* ch, int ops, int indices, ATRESULT* out) {
    const unsigned o = static_cast<unsigned>(ops);
    const unsigned x = static_cast<unsigned>(indices);
    Text t;
    for (int k = 0; k < 4; ++k) {
        const unsigned op = (o >> (8 * k)) & 0xFF;
        const unsigned idx = (x >> (8 * k)) & 0xFF;
        if (k > 0 && op == 0) break;
        t.Add(k == 0 ? "AT+CHLD=%u" : ";+CHLD=%u", op);
        if (idx != 0) t.Add("%u", idx);
    }
    t.Add("\r\n");
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

int medrv_at_ctfr_set(ATCHANNEL* ch, const char* number, int type, ATRESULT* out) {
    if (!number) return Refused(out);
    Text t;
    if (type < 0)
        t.Add("AT+CTFR=\"%s\"\r", number);
    else
        t.Add("AT+CTFR=\"%s\",%d\r", number, type);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_FIXED(medrv_at_clcc, "AT+CLCC\r", "+CLCC", AT_TMO_DEFAULT, medrv_on_clcc)
MEDRV_FIXED(medrv_at_ceer, "AT+CEER\r", "+CEER", AT_TMO_DEFAULT, medrv_on_ceer)

int medrv_at_vts_set(ATCHANNEL* ch, char tone, ATRESULT* out) {
    if (tone == '\0') return Refused(out);
    Text t;
    t.Add("AT+VTS=%c\r", tone);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_INT1(medrv_at_clip_set, "AT+CLIP=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_INT1(medrv_at_clir_set, "AT+CLIR=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
// The caller-identity query goes to the network as a service string.
MEDRV_FIXED(medrv_at_clir_read, "AT+ECUSD=1,1,\"*#31#\"\r", "+CLIR", AT_TMO_DEFAULT,
            medrv_on_clir_read)

int medrv_at_cssn_set(ATCHANNEL* ch, int n, int m, ATRESULT* out) {
    Text t;
    t.Add("AT+CSSN=%d,%d\r", n, m);
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_INT1(medrv_at_ccwe_set, "AT+CCWE=%d\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)

// ---- supplementary-service senders: the caller's whole command text ----
MEDRV_TEXT1(medrv_send_ss_clck, "%s", nullptr, AT_TMO_NETWORK, medrv_on_clck_set)
MEDRV_TEXT1(medrv_query_ss_clck, "%s", "+CLCK", AT_TMO_NETWORK, medrv_on_clck_set)
MEDRV_TEXT1(medrv_send_ss_ccfc, "%s", nullptr, AT_TMO_NETWORK, medrv_on_ss_ccfc)
MEDRV_TEXT1(medrv_query_ss_ccfc, "%s", "+CCFC", AT_TMO_NETWORK, medrv_on_ss_ccfc)
MEDRV_TEXT1(medrv_send_ss_ccwa, "%s", nullptr, AT_TMO_NETWORK, medrv_on_ss_ccwa)
MEDRV_TEXT1(medrv_query_ss_ccwa, "%s", "+CCWA", AT_TMO_NETWORK, medrv_on_ss_ccwa)
