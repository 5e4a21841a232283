// Builders: phonebook storages and records, character set.
#include "ATCmdMacros.h"

using atcmd::Ms;
using atcmd::Refused;
using atcmd::Run;
using atcmd::Text;

MEDRV_FIXED(medrv_at_cpbs_test, "AT+CPBS=?\r", "+CPBS", AT_TMO_DEFAULT, medrv_on_cpbs_test)
MEDRV_TEXT1(medrv_at_cpbs_set, "AT+CPBS=\"%s\"\r", nullptr, AT_TMO_DEFAULT, medrv_on_final)
MEDRV_FIXED(medrv_at_cpbs_read, "AT+CPBS?\r", "+CPBS", AT_TMO_DEFAULT, medrv_on_cpbs_read)
MEDRV_FIXED(medrv_at_cpbr_test, "AT+CPBR=?\r", "+CPBR", AT_TMO_DEFAULT, medrv_on_cpbr_test)
MEDRV_INT1(medrv_at_cpbr_set, "AT+CPBR=%d\r", "+CPBR", AT_TMO_DEFAULT, medrv_on_cpbr_set)

// The records first to last in one answer: one line per record in use.
int medrv_at_cpbr_range(ATCHANNEL* ch, int first, int last, ATRESULT* out) {
    if (first < 1 || last < first) return Refused(out);
    Text t;
    t.Add("AT+CPBR=%d,%d\r", first, last);
    return Run(ch, out, t, medrv_on_cpbr_set, "+CPBR", Ms(AT_TMO_NETWORK));
}

// index -1: params is the whole parameter text the phonebook item formed (its quoted fields
// already escaped); any other index erases that record.
int medrv_at_cpbw_set(ATCHANNEL* ch, int index, const char* params, ATRESULT* out) {
    Text t;
    if (index == -1) {
        if (!params) return Refused(out);
        t.Add("AT+CPBW=%s\r", params);
    } else {
        t.Add("AT+CPBW=%d\r", index);
    }
    return Run(ch, out, t, medrv_on_final, nullptr, Ms(AT_TMO_DEFAULT));
}

MEDRV_TEXT1(medrv_at_cscs_set, "AT+CSCS=\"%s\"\r", "+CSCS", AT_TMO_DEFAULT, medrv_on_final)
