// The table of unsolicited-result parsers. Every completed line is offered to the entries in
// order; the first that claims it ends the walk, and a claimed line never reaches the running
// command. A claiming parser builds an ATRESULT and hands it to the callback in the channel's
// slot of its id, when one is set.
#pragma once

#include "medrv.h"

// Engine URC ids, also the index of the channel's callback slot.
enum {
    AT_URC_ESIMS = 0,
    AT_URC_CREG = 1,
    AT_URC_ECSQ = 2,
    AT_URC_CGREG = 3,
    AT_URC_CGEV = 4,
    AT_URC_EIND = 5,
    AT_URC_CMTI = 6,
    AT_URC_CMT = 7,
    AT_URC_CDS = 8,
    AT_URC_RING = 9,
    AT_URC_NO_CARRIER = 10,
    AT_URC_CSSI = 11,
    AT_URC_CSSU = 12,
    AT_URC_CUSD = 13,
    AT_URC_CCCM = 14,
    AT_URC_CCWV = 15,
    AT_URC_CCWA = 16,
    AT_URC_STKPCI = 17,
    // 18 is not assigned
    AT_URC_ETWS = 19,
    AT_URC_PSBEARER = 20,
    AT_URC_CBM = 21,
    AT_URC_CIEV = 22,
};

struct ATURCENTRY {
    int nId;
    MEDRV_URC_PARSER pfnParse;
};
// In walking order, ended by {AT_URC_COUNT, nullptr}.
extern const ATURCENTRY g_atUrcTable[];

int medrv_urc_ecsq(ATCHANNEL* ch);
int medrv_urc_creg(ATCHANNEL* ch);
int medrv_urc_cgreg(ATCHANNEL* ch);
int medrv_urc_reg(ATCHANNEL* ch, int id, const char* prefix);
int medrv_urc_psbearer(ATCHANNEL* ch);
int medrv_urc_cgev(ATCHANNEL* ch);
int medrv_urc_eind(ATCHANNEL* ch);
int medrv_urc_cmti(ATCHANNEL* ch);
int medrv_urc_ring(ATCHANNEL* ch);
int medrv_urc_no_carrier(ATCHANNEL* ch);
int medrv_urc_cssi(ATCHANNEL* ch);
int medrv_urc_cssu(ATCHANNEL* ch);
int medrv_urc_cusd(ATCHANNEL* ch);
int medrv_urc_cccm(ATCHANNEL* ch);
int medrv_urc_ccwv(ATCHANNEL* ch);
int medrv_urc_ccwa(ATCHANNEL* ch);
int medrv_urc_ciev(ATCHANNEL* ch);
int medrv_urc_cmt(ATCHANNEL* ch);
int medrv_urc_cds(ATCHANNEL* ch);
int medrv_urc_etws(ATCHANNEL* ch);
int medrv_urc_cbm(ATCHANNEL* ch);
int medrv_urc_esims(ATCHANNEL* ch);
int medrv_urc_stkpci(ATCHANNEL* ch);
// The two-line results +CMT, +CDS, +CBM: a header, then the PDU line.
int medrv_urc_pdu(ATCHANNEL* ch, int id, const char* prefix);
