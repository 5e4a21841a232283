// Line handlers and the parsers they bind, as the channel calls them.
//
// Every handler is the channel's common line handling (medrv_on_line) with one parser, or with
// none (medrv_on_final, medrv_on_final_2: only the final result counts). A parser reads the
// channel's current line, cuts it with the pure parser of ATParsers.h and appends one row to the
// running command's result; column 0 is the command's expected prefix, not the line's name.
//
// A line a parser cannot read adds no row and marks the result unreadable: the builder then
// answers AT_RC_ERROR instead of a final "OK" (see medrv_take_unreadable), so a reader never
// takes a half-read answer for the modem's word.
#pragma once

#include "medrv.h"

// ---- unreadable answers ----
// Marks out: a line of its command could not be read. Logged with the line. rowOnly: the line
// is one row of a list (calls, phonebook entries), and the rows read beside it
// still stand; the answer fails only when none could be read.
void medrv_mark_unreadable(const ATRESULT* out, const char* line, const char* field,
                           bool rowOnly = false);
// Forgets an old mark (before a command starts).
void medrv_clear_unreadable(const ATRESULT* out);
constexpr int MEDRV_UNREADABLE_ROW = 1;
constexpr int MEDRV_UNREADABLE_ANSWER = 2;
// Answers how out was marked (0 not at all, or one of the two above), and forgets the mark.
int medrv_take_unreadable(const ATRESULT* out);

// ---- parsers ----
void medrv_parse_text(ATCHANNEL* ch, void* record);
void medrv_parse_int(ATCHANNEL* ch, void* record);
void medrv_parse_quoted(ATCHANNEL* ch, void* record);
void medrv_parse_cgsn(ATCHANNEL* ch, void* record);
void medrv_parse_cimi(ATCHANNEL* ch, void* record);
void medrv_parse_creg_read(ATCHANNEL* ch, void* record);
void medrv_parse_epinc_read(ATCHANNEL* ch, void* record);
void medrv_parse_clck(ATCHANNEL* ch, void* record);
void medrv_parse_clir(ATCHANNEL* ch, void* record);
void medrv_parse_cops_read(ATCHANNEL* ch, void* record);
void medrv_parse_cops_test(ATCHANNEL* ch, void* record);
void medrv_parse_erat_read(ATCHANNEL* ch, void* record);
void medrv_parse_crsm(ATCHANNEL* ch, void* record);
void medrv_parse_csca_read(ATCHANNEL* ch, void* record);
void medrv_parse_cpms_set(ATCHANNEL* ch, void* record);
void medrv_parse_cpms_read(ATCHANNEL* ch, void* record);
void medrv_parse_eqsi(ATCHANNEL* ch, void* record);
// Phase 0: the header row; phase 1: the PDU line joins that row as column 4.
void medrv_parse_cmgr(ATCHANNEL* ch, void* record);
// record: the ATCMGLENTRY the channel made for this header.
void medrv_parse_cmgl(ATCHANNEL* ch, void* record);
void medrv_parse_cscb_read(ATCHANNEL* ch, void* record);
void medrv_parse_cpbs_test(ATCHANNEL* ch, void* record);
void medrv_parse_cpbs_read(ATCHANNEL* ch, void* record);
void medrv_parse_cpbr_test(ATCHANNEL* ch, void* record);
void medrv_parse_cpbr(ATCHANNEL* ch, void* record);
void medrv_parse_clcc(ATCHANNEL* ch, void* record);
void medrv_parse_ccfc(ATCHANNEL* ch, void* record);
void medrv_parse_ccwa(ATCHANNEL* ch, void* record);
void medrv_parse_ceer(ATCHANNEL* ch, void* record);
void medrv_parse_cpuc_read(ATCHANNEL* ch, void* record);
// Record parsers: they fill the record given to medrv_submit_record and write nothing without
// one.
void medrv_parse_epbse_test(ATCHANNEL* ch, void* record);        // ATEPBSERECORD
void medrv_parse_csq(ATCHANNEL* ch, void* record);               // ATCSQRECORD
void medrv_parse_cgpaddr(ATCHANNEL* ch, void* record);           // ATCGPADDRRECORD
void medrv_parse_cgact_read(ATCHANNEL* ch, void* record);        // ATCGACTLIST
void medrv_parse_cgprco_read(ATCHANNEL* ch, void* record);       // ATCGPRCOLIST
void medrv_parse_mbpc(ATCHANNEL* ch, void* record);              // ATMBPCLIST
void medrv_parse_cnum(ATCHANNEL* ch, void* record);              // ATCNUMLIST
void medrv_parse_crsm_read_binary(ATCHANNEL* ch, void* record);  // ATCRSMBINARY

// ---- line handlers ----
int medrv_on_final(ATCHANNEL* ch);
int medrv_on_final_2(ATCHANNEL* ch);
int medrv_on_cgsn(ATCHANNEL* ch);
int medrv_on_cgmi(ATCHANNEL* ch);
int medrv_on_cgmm(ATCHANNEL* ch);
int medrv_on_cgmr(ATCHANNEL* ch);
int medrv_on_verno_read(ATCHANNEL* ch);
int medrv_on_cfun_read(ATCHANNEL* ch);
int medrv_on_eind(ATCHANNEL* ch);
int medrv_on_eind_alt(ATCHANNEL* ch);
int medrv_on_creg_read(ATCHANNEL* ch);
int medrv_on_cgreg_read(ATCHANNEL* ch);
int medrv_on_ecsq_read(ATCHANNEL* ch);
int medrv_on_csq(ATCHANNEL* ch);
int medrv_on_epsb_read(ATCHANNEL* ch);
int medrv_on_cpin_read(ATCHANNEL* ch);
int medrv_on_epinc_read(ATCHANNEL* ch);
int medrv_on_epin2_read(ATCHANNEL* ch);
int medrv_on_cimi(ATCHANNEL* ch);
int medrv_on_iccid_read(ATCHANNEL* ch);
int medrv_on_espn_read(ATCHANNEL* ch);
int medrv_on_cnum(ATCHANNEL* ch);
int medrv_on_clck_set(ATCHANNEL* ch);
int medrv_on_crsm_set(ATCHANNEL* ch);
int medrv_on_crsm_read_binary(ATCHANNEL* ch);
int medrv_on_cops_read(ATCHANNEL* ch);
int medrv_on_cops_test(ATCHANNEL* ch);
int medrv_on_erat_read(ATCHANNEL* ch);
int medrv_on_cgprco_read(ATCHANNEL* ch);
int medrv_on_cgact_read(ATCHANNEL* ch);
int medrv_on_cgpaddr_set(ATCHANNEL* ch);
int medrv_on_cgatt_read(ATCHANNEL* ch);
int medrv_on_mbpc_test(ATCHANNEL* ch);
int medrv_on_mbpc_read(ATCHANNEL* ch);
int medrv_on_epbse_test(ATCHANNEL* ch);
int medrv_on_csca_read(ATCHANNEL* ch);
int medrv_on_cpms_set(ATCHANNEL* ch);
int medrv_on_cpms_read(ATCHANNEL* ch);
int medrv_on_eqsi_set(ATCHANNEL* ch);
int medrv_on_cpbs_test(ATCHANNEL* ch);
int medrv_on_cpbs_read(ATCHANNEL* ch);
int medrv_on_cpbr_test(ATCHANNEL* ch);
int medrv_on_cpbr_set(ATCHANNEL* ch);
int medrv_on_clcc(ATCHANNEL* ch);
int medrv_on_ceer(ATCHANNEL* ch);
int medrv_on_clir_read(ATCHANNEL* ch);
int medrv_on_ss_ccfc(ATCHANNEL* ch);
int medrv_on_ss_ccwa(ATCHANNEL* ch);
int medrv_on_cscb_read(ATCHANNEL* ch);
int medrv_on_etws_read(ATCHANNEL* ch);
int medrv_on_cmut_read(ATCHANNEL* ch);
int medrv_on_cvib_read(ATCHANNEL* ch);
int medrv_on_crsl_read(ATCHANNEL* ch);
int medrv_on_clvl_read(ATCHANNEL* ch);
int medrv_on_caoc_set(ATCHANNEL* ch);
int medrv_on_cacm_read(ATCHANNEL* ch);
int medrv_on_camm_read(ATCHANNEL* ch);
int medrv_on_cpuc_read(ATCHANNEL* ch);
// medrv_on_cmgs_set, medrv_on_cmgw_set, medrv_on_cmgr_set and medrv_on_cmgl_set are declared in
// medrv.h and defined with the others.
