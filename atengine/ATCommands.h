// The command builders: one function per AT command and purpose. Each forms the command text
// from its arguments, picks the line handler that reads the answer, the prefix the answer lines
// start with and the command's time-out, and hands them to the channel, blocking until the
// command has ended. It answers the channel's result code unchanged and never retries:
//   0 OK, 100 ERROR (also: channel absent or busy, failed write, an argument missing, a text too
//   long for the 256-byte command buffer, a form that does not exist, or an answer line that
//   could not be read), 0x7f00 time-out, 0x7f02 cancelled, or the +CME/+CMS ERROR number.
// The same code stands in out->nResult. Text arguments go into the command as they are: the
// callers refuse texts holding a double quote, CR, LF or Ctrl-Z before they get here.
#pragma once

#include "ATRecords.h"
#include "medrv.h"

// ---- time-out classes ----
enum ATTIMEOUTCLASS {
    AT_TMO_DEFAULT,     // 3 s: most commands, also dialling, answering and hanging up
    AT_TMO_RADIO,       // 9 s: switching the radio function, the final power-down
    AT_TMO_NETWORK,     // 180 s: network and service commands, deletes, long list reads
    AT_TMO_SELECT,      // 300 s: manual operator selection with an operator given
    AT_TMO_SMS_PROMPT,  // 3 s: the wait for the "> " prompt of an SMS send or write
    AT_TMO_SMS_PDU,     // 180 s: from the PDU write to the final result
};
// The class's value from the core's timing table (tests may scale it).
int medrv_timeout_ms(ATTIMEOUTCLASS c);

// ---- what a builder hands to the channel ----
struct ATSUBMISSION {
    const char* command;         // the whole text, closing CR included
    const char* prefix;          // expected prefix, null for none
    int timeoutMs;               // for the SMS exchange: the wait for the prompt
    MEDRV_LINE_HANDLER handler;  // line handler
    void* record;                // the record a record parser fills, or null
    const char* pduHex;          // SMS send and write: the PDU text sent after "> "; else null
    int finalMs;                 // SMS send and write: the wait after the PDU
};
// Tests replace the channel with a hook that sees each submission and answers for the channel;
// null restores the channel. Answers the previous hook.
typedef int (*MEDRV_SUBMIT_HOOK)(ATCHANNEL* ch, ATRESULT* out, const ATSUBMISSION& s);
MEDRV_SUBMIT_HOOK medrv_set_submit_hook(MEDRV_SUBMIT_HOOK hook);

// ---- basic control, identity, power and reporting ----
int medrv_at(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_e0(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cmee_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_cgsn(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cgmi(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cgmm(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cgmr(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_verno_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cfun_set(ATCHANNEL* ch, int fun, int rst, ATRESULT* out);
int medrv_at_cfun_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_eslp_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_esln(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cmer_set(ATCHANNEL* ch, int m1, int m2, int m3, int m4, int m5, int m6, ATRESULT* out);
int medrv_at_eind(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_eind_alt(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_eind_set(ATCHANNEL* ch, int mask, ATRESULT* out);
int medrv_at_creg_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_creg_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cgreg_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_cgreg_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_ecsq_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_ecsq_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_psbearer_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_csq(ATCHANNEL* ch, ATRESULT* out, ATCSQRECORD* record = nullptr);
int medrv_at_epsb_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_eswm_set(ATCHANNEL* ch, int a, int b, ATRESULT* out);
int medrv_at_egtype_set(ATCHANNEL* ch, int a, int b, ATRESULT* out);
int medrv_at_cclk_set(ATCHANNEL* ch, const char* time, ATRESULT* out);
int medrv_at_capl(ATCHANNEL* ch, ATRESULT* out);

// ---- SIM, PIN and locks ----
int medrv_at_cpin_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cpin_set(ATCHANNEL* ch, const char* pin, const char* newPin, ATRESULT* out);
int medrv_at_epinc_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_epin2_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_epin2_set(ATCHANNEL* ch, const char* pin2, const char* newPin2, ATRESULT* out);
int medrv_at_epin_set(ATCHANNEL* ch, const char* puk, const char* newPin, const char* facility,
                      ATRESULT* out);
int medrv_at_esims_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_esims_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_cimi(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_iccid_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_espn_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cnum(ATCHANNEL* ch, ATRESULT* out, ATCNUMLIST* record = nullptr);
int medrv_at_clck_set(ATCHANNEL* ch, const char* facility, int mode, const char* password,
                      int classes, ATRESULT* out);
int medrv_at_cpwd_set(ATCHANNEL* ch, const char* facility, const char* oldPwd, const char* newPwd,
                      ATRESULT* out);
int medrv_at_crsm_set(ATCHANNEL* ch, int command, int fileId, int p1, int p2, int p3,
                      ATRESULT* out);
int medrv_at_crsm_read_binary(ATCHANNEL* ch, int fileId, int length, ATRESULT* out,
                              ATCRSMBINARY* record = nullptr);

// ---- network selection and radio ----
int medrv_at_cops_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cops_test(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cops_set(ATCHANNEL* ch, int mode, int format, const char* oper, int act,
                      ATRESULT* out);
int medrv_at_cpol_set(ATCHANNEL* ch, const ATPLMNENTRY* entry, ATRESULT* out);
int medrv_at_erat_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_erat_set(ATCHANNEL* ch, int mode, ATRESULT* out);

// ---- packet data ----
int medrv_at_cgdcont_set(ATCHANNEL* ch, const ATPDPCONTEXT* ctx, ATRESULT* out);
int medrv_at_cgqreq_set(ATCHANNEL* ch, const ATQOSPROFILE* qos, ATRESULT* out);
int medrv_at_cgqmin_set(ATCHANNEL* ch, const ATQOSPROFILE* qos, ATRESULT* out);
int medrv_at_cgerep_set(ATCHANNEL* ch, int mode, int bfr, ATRESULT* out);
int medrv_at_cgprco_set(ATCHANNEL* ch, const ATPCOPARAM* pco, ATRESULT* out);
int medrv_at_cgprco_read(ATCHANNEL* ch, ATRESULT* out, ATCGPRCOLIST* record = nullptr);
int medrv_at_cgact_set(ATCHANNEL* ch, int state, int cid, ATRESULT* out);
int medrv_at_cgact_read(ATCHANNEL* ch, ATRESULT* out, ATCGACTLIST* record = nullptr);
int medrv_at_cgpaddr_set(ATCHANNEL* ch, int cid, ATRESULT* out, ATCGPADDRRECORD* record = nullptr);
int medrv_at_cgdata_set(ATCHANNEL* ch, const char* l2p, int cid, ATRESULT* out);
int medrv_at_cgatt_set(ATCHANNEL* ch, int state, ATRESULT* out);
int medrv_at_cgatt_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_mbpc_test(ATCHANNEL* ch, ATRESULT* out, ATMBPCLIST* record = nullptr);
int medrv_at_mbpc_read(ATCHANNEL* ch, ATRESULT* out, ATMBPCLIST* record = nullptr);
int medrv_at_mbpc_set(ATCHANNEL* ch, const ATMBPCPROFILE* profile, ATRESULT* out);
int medrv_at_epbse_test(ATCHANNEL* ch, ATRESULT* out, ATEPBSERECORD* record = nullptr);

// ---- messages (SMS) ----
int medrv_at_cmgf_set(ATCHANNEL* ch, int mode, ATRESULT* out);
int medrv_at_esmss_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_csca_set(ATCHANNEL* ch, const char* address, ATRESULT* out);
int medrv_at_csca_set_typed(ATCHANNEL* ch, const ATSCADDRESS* sca, ATRESULT* out);
int medrv_at_csca_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cnmi_set(ATCHANNEL* ch, const ATCNMIPARAM* cnmi, ATRESULT* out);
int medrv_at_cpms_set(ATCHANNEL* ch, const char* mem, const char* mem3, ATRESULT* out);
int medrv_at_cpms_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_eqsi_set(ATCHANNEL* ch, const char* mem, ATRESULT* out);
int medrv_at_cmgr_set(ATCHANNEL* ch, int index, ATRESULT* out);
int medrv_at_cmgl_set(ATCHANNEL* ch, int stat, ATRESULT* out);
int medrv_at_cmgd_set(ATCHANNEL* ch, int index, int delflag, ATRESULT* out);
int medrv_at_cmgs_set(ATCHANNEL* ch, const char* pduHex, int length, ATRESULT* out);
int medrv_at_cmgw_set(ATCHANNEL* ch, const char* pduHex, int length, int stat, ATRESULT* out);

// ---- phonebook and character set ----
int medrv_at_cpbs_test(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cpbs_set(ATCHANNEL* ch, const char* mem, ATRESULT* out);
int medrv_at_cpbs_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cpbr_test(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cpbr_set(ATCHANNEL* ch, int index, ATRESULT* out);
int medrv_at_cpbr_range(ATCHANNEL* ch, int first, int last, ATRESULT* out);
int medrv_at_cpbw_set(ATCHANNEL* ch, int index, const char* params, ATRESULT* out);
int medrv_at_cscs_set(ATCHANNEL* ch, const char* charset, ATRESULT* out);

// ---- calls ----
int medrv_at_d(ATCHANNEL* ch, const char* dial, ATRESULT* out);
int medrv_at_a(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_h(ATCHANNEL* ch, ATRESULT* out);
// ops and indices each pack up to four byte values, byte 0 first: the operation of each hold
// command and its call index (0 = none); the first zero operation byte after byte 0 ends the list.
int medrv_at_chld_set(ATCHANNEL* ch, int ops, int indices, ATRESULT* out);
int medrv_at_ctfr_set(ATCHANNEL* ch, const char* number, int type, ATRESULT* out);
int medrv_at_clcc(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_ceer(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_vts_set(ATCHANNEL* ch, char tone, ATRESULT* out);
int medrv_at_clip_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_clir_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_clir_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cssn_set(ATCHANNEL* ch, int n, int m, ATRESULT* out);
int medrv_at_ccwe_set(ATCHANNEL* ch, int n, ATRESULT* out);

// ---- supplementary services, USSD, cell broadcast and warnings ----
// The senders take a whole command text that the caller formed, closing CR included.
int medrv_send_ss_clck(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_query_ss_clck(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_send_ss_ccfc(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_query_ss_ccfc(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_send_ss_ccwa(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_query_ss_ccwa(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_at_cusd_set(ATCHANNEL* ch, int n, const char* text, int dcs, ATRESULT* out);
int medrv_send_cscb(ATCHANNEL* ch, const char* command, ATRESULT* out);
int medrv_at_cscb_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_etws_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_etws_set(ATCHANNEL* ch, int n, ATRESULT* out);

// ---- audio settings ----
int medrv_at_cmut_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cmut_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_cvib_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cvib_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_crsl_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_crsl_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_clvl_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_clvl_set(ATCHANNEL* ch, int n, ATRESULT* out);

// ---- advice of charge ----
int medrv_at_caoc_set(ATCHANNEL* ch, int mode, ATRESULT* out);
int medrv_at_cacm_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cacm_set(ATCHANNEL* ch, const char* password, ATRESULT* out);
int medrv_at_camm_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_camm_set(ATCHANNEL* ch, int maximum, const char* password, ATRESULT* out);
int medrv_at_cpuc_read(ATCHANNEL* ch, ATRESULT* out);
int medrv_at_cpuc_set(ATCHANNEL* ch, const char* currency, const char* ppu, const char* password,
                      ATRESULT* out);

// ---- SIM Toolkit ----
int medrv_at_stktr_set(ATCHANNEL* ch, const char* hex, ATRESULT* out);
int medrv_at_stkenv_set(ATCHANNEL* ch, const char* hex, ATRESULT* out);
int medrv_at_stkcall_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_stkss_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_stkussd_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_stksms_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_stkdtmf_set(ATCHANNEL* ch, int n, ATRESULT* out);
int medrv_at_stkatcmd_set(ATCHANNEL* ch, int n, ATRESULT* out);
