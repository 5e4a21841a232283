/*
 * Follows the modem's state reports and keeps the SIM-lock, network and operator values for the
 * settings. OnMessage receives reports and answers alike. OnState reacts to a state by asking for
 * a password or posting queries; the step value sent with each query comes back in wParam and
 * picks the case in OnAnswer. Answers store their values, inform the host and may start the
 * automatic dial-up.
 */
#include "SettingsLogic.h"

#include "Requests.h"
#include "TextConv.h"
#include "UrcValue.h"
#include "WCharToString.h"

namespace {

// An answer is known only by its step, so the values must differ from each other and fit in 16
// bits.
enum : WORD {
    STEP_SIMLOCK = 0,
    STEP_OPERATOR = 32,
    STEP_RAT = 33,
    STEP_OPERATORS = 36,
};

// Password dialog jobs by SIM state 8 to 11.
int JobOfState(int state) {
    // The results are PwdJob values: PIN, PUK, PIN2 and, by default, PUK2. The default holds
    // because OnState calls this only for states from SYS_PINREQ to SYS_PUK2REQ.
    switch (state) {
        case SYS_PINREQ:
            return 2;
        case SYS_PUKREQ:
            return 5;
        case SYS_PIN2REQ:
            return 3;
        default:
            return 7;
    }
}

// Profiles hold UTF-8; a name beyond ASCII keeps its characters.
CString ServName(const ENTRYINFO& profile) {
    return WCharToString::NSStringToCString(QString::fromStdString(profile.servname));
}

}  // namespace

// The agent must outlive this object, since the destructor uses it again to unsubscribe.
SettingsLogic::SettingsLogic(CComAgent* agent, SettingsHost* host) : m_agent(agent), m_host(host) {
    m_agent->Subscribe(URC_UNIT_SYSSTATE, GetTargetHandle(), WM_URC_CALLBACK);
    m_agent->Subscribe(URC_UNIT_GPRSREG, GetTargetHandle(), WM_URC_CALLBACK);
}

SettingsLogic::~SettingsLogic() {
    DetachTarget();
    m_agent->Unsubscribe(URC_UNIT_SYSSTATE, GetTargetHandle());
    m_agent->Unsubscribe(URC_UNIT_GPRSREG, GetTargetHandle());
}

QString SettingsLogic::ParseAct(int act) {
    static const char* const kNames[] = {"GPRS/EDGE",
                                         "GPRS/EDGE(Compact)",
                                         "UMTS/HSPA",
                                         "GPRS/EDG(EGPRS)",
                                         "UMTS/HSPA(HSDPA)",
                                         "UMTS/HSPA(HSUPA)",
                                         "UMTS/HSPA(HSDPA&HSUPA)",
                                         "E-UTRAN"};
    // 7 gives "E-UTRAN"; values outside the table, such as the -1 set by Forget, give a null
    // string.
    return act >= 0 && act <= 7 ? QString(kNames[act]) : QString();
}

// Mode 2 with preference 2 gives 3, and with any other preference 2. Modes 0 and 1 count only with
// preference 0, so 0 with 1 gives -1, as do the unknown values after Forget.
int SettingsLogic::NetworkType(int ratMode, int preferRat) {
    if (ratMode == 0 && preferRat == 0) return 0;
    if (ratMode == 1 && preferRat == 0) return 1;
    if (ratMode == 2) return preferRat == 2 ? 3 : 2;
    return -1;
}

bool SettingsLogic::CanRegister(const OperatorRow& row, const QString& unknownName) {
    if (row.operName.compare(unknownName, Qt::CaseInsensitive) == 0) return false;
    // A PLMN code: three digits of country and two or three of network.
    if (row.operID.size() < 5 || row.operID.size() > 6) return false;
    // isDigit also accepts digits of other scripts, so the second test keeps to ASCII: "26201"
    // passes, "26a01" does not.
    for (QChar c : row.operID)
        if (!c.isDigit() || c.unicode() > '9') return false;
    return true;
}

void SettingsLogic::Forget() {
    // Cleared so that the lock is queried again once the state has come back up.
    m_bQuerySimlock = false;
    m_nAct = m_nRatMode = m_nPreferRat = -1;
    m_strCellID.Empty();
    m_strOperName.Empty();
}

void SettingsLogic::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RSP_CALLBACK) {
        OnAnswer(wParam, lParam);
    } else if (message == WM_URC_CALLBACK) {
        auto* h = reinterpret_cast<CHeapObject*>(lParam);
        if (wParam == URC_UNIT_SYSSTATE) {
            if (auto* v = dynamic_cast<const CUrcType<DualWord>*>(h); v && !v->m_bInvalid)
                OnState(v->m_Value.wFirst);
        } else if (wParam == URC_UNIT_GPRSREG) {
            if (auto* v = dynamic_cast<const CUrcType<CUssdCode>*>(h); v && !v->m_bInvalid) {
                m_nAct = v->m_Value.m_nDcs;
                m_strCellID = v->m_Value.m_strText;
                m_host->refreshPages();
            }
        }
    }
    // Reached for every message, also one of an unknown kind. The handlers only borrow the object,
    // so they must copy what they keep.
    ReleaseParam(lParam);
}

// The ranges rely on the state constants rising in this order: below SYS_PINREQ, the password
// states, those before SYS_NETREADY, and the registered ones.
void SettingsLogic::OnState(int state) {
    m_host->setStatusInd(state);
    const HWND me = GetTargetHandle();
    // The automatic dial-up runs once for each registration.
    if (state < SYS_NETREADY) m_bAutoDialed = false;
    if (state < SYS_PINREQ) {
        Forget();
    } else if (state <= SYS_PUK2REQ) {
        m_host->showPwdDialog(JobOfState(state));
    } else if (state < SYS_NETREADY) {
        // Several states fall in this range; the flag keeps them to one query until Forget clears
        // it.
        if (!m_bQuerySimlock) {
            m_agent->PostGetSimLock(me, WM_RSP_CALLBACK, STEP_SIMLOCK, 0);
            m_bQuerySimlock = true;
        }
    } else {
        m_agent->PostGetOperator(me, WM_RSP_CALLBACK, STEP_OPERATOR, 0, 0);
        m_agent->PostListOperator(me, WM_RSP_CALLBACK, STEP_OPERATORS, 0);
        m_agent->PostQueryRatPs(me, WM_RSP_CALLBACK, STEP_RAT, 0);
    }
    m_host->refreshPages();
}

void SettingsLogic::OnAnswer(WPARAM wParam, LPARAM lParam) {
    // Bits above the low 16 mark a failure: 0x20 is a good STEP_OPERATOR answer, 0x10020 a failed
    // one for the same step.
    const bool ok = wParam <= 0xFFFF;
    const WORD step = static_cast<WORD>(wParam & 0xFFFF);
    auto* h = reinterpret_cast<CHeapObject*>(lParam);
    switch (step) {
        case STEP_SIMLOCK: {
            const auto* v = dynamic_cast<const RespChar*>(h);
            // A failed answer or one of another type counts as not locked.
            m_bSimLock = ok && v && v->m_Value != 0;
            break;
        }
        case STEP_OPERATOR: {
            const auto* v = dynamic_cast<const RespOper*>(h);
            if (!ok || !v) break;
            // Emptied before the lookup, so an operator without a profile does not keep the
            // previous name.
            m_strOperName.Empty();
            ENTRYINFO profile;
            if (m_host->findOperInfor(v->m_Value.strOper, &profile)) {
                m_strOperName = ServName(profile);
                m_host->setStatusText(m_strOperName);
                m_host->operatorProfile(profile);
            }
            break;
        }
        case STEP_RAT: {
            const auto* v = dynamic_cast<const RespInts*>(h);
            // Indexes 2 and 3 are read below; a shorter list leaves the old values standing.
            if (ok && v && v->m_Value.size() >= 4) {
                m_nRatMode = v->m_Value[2];
                m_nPreferRat = v->m_Value[3];
            }
            break;
        }
        case STEP_OPERATORS: {
            const auto* v = dynamic_cast<const RespOpers*>(h);
            if (!ok || !v) break;
            for (const OPERINFOEX& e : v->m_Value) {
                if (e.nStat != 2) continue;
                ENTRYINFO profile;
                if (!m_host->findOperInfor(e.strNumeric, &profile)) {
                    m_host->setStatusText(e.strNumeric);
                    continue;
                }
                m_host->setStatusText(ServName(profile));
                m_host->addOpList(profile);
                // Connects, never toggles: a live or starting link is left as it is, and a later
                // list, a recovery or roaming does not dial again.
                const int status = m_host->connectionStatus();
                if (!m_bAutoDialed && m_host->autoDialAfterStartup() &&
                    (status == -1 || status == 0)) {
                    // Set before the call, so that a list handled while it runs does not dial
                    // again. OnState clears it when the state drops below SYS_NETREADY.
                    m_bAutoDialed = true;
                    m_host->connectDialup();
                }
            }
            break;
        }
        default:
            break;
    }
    // Runs after failed answers too.
    m_host->refreshPages();
}
