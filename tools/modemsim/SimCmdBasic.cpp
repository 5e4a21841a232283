// Basic control, identity, power, SIM and PIN, network selection and packet data commands.
#include <algorithm>

#include "SimCore.h"

namespace modemsim {

namespace {
using F = Reply::Final;

// Returns nothing, so a void handler can write "return err(r)" and leave in one statement; the
// same holds for cme.
void err(Reply& r) {
    r.final = F::Error;
}
// Only records the numeric code in the reply. Handlers hand over bare numbers here, such as 10
// when no SIM is present, 16 for a wrong password and 30 without network service.
void cme(Reply& r, int code) {
    r.final = F::Cme;
    r.code = code;
}

// On arguments that cannot be split, *ok is false and the list is empty. Together with at() this
// lets a handler read all its values first and test ok once afterwards.
std::vector<Param> params(const Cmd& c, bool* ok) {
    auto p = splitParams(c.args);
    *ok = p.has_value();
    return p.value_or(std::vector<Param>{});
}

// A position past the end yields a shared empty Param, so handlers need not check the size before
// reading optional values. Otherwise the reference points into p, which must therefore outlive it:
// never pass the result of params() directly and keep the reference.
const Param& at(const std::vector<Param>& p, size_t i) {
    static const Param none;
    return i < p.size() ? p[i] : none;
}

// Swaps each pair of digits, as packed BCD on a SIM puts the first digit in the low nibble. An odd
// count is padded with F: "12345" gives "2143F5". The result is still hex text, which callers pass
// to fromHex.
std::string swapBcd(const std::string& digits) {
    std::string out;
    for (size_t i = 0; i < digits.size(); i += 2) {
        char a = digits[i];
        char b = i + 1 < digits.size() ? digits[i + 1] : 'F';
        out += b;
        out += a;
    }
    return out;
}

// A PLMN code as the SIM keeps it: MCC digit 2 and 1, MNC digit 3 (F for two digits) and MCC
// digit 3, MNC digit 2 and 1.
std::vector<uint8_t> plmnOctets(const std::string& numeric) {
    // Any digit past the end becomes F, which is what fills the MNC digit 3 place of a five-digit
    // code. "00101" gives the octets 00 F1 10. The input must hold decimal digits only, since
    // nothing here checks them.
    auto d = [&](size_t i) { return uint8_t(i < numeric.size() ? numeric[i] - '0' : 0x0F); };
    return {uint8_t(d(1) << 4 | d(0)), uint8_t(d(5) << 4 | d(2)), uint8_t(d(4) << 4 | d(3))};
}

// The SIM's icon: a 24 x 24 colour image instance, 4 bits a point, its 16-colour table after
// the body. 342 octets, more than one READ BINARY can carry.
std::vector<uint8_t> iconInstance() {
    // The table starts after a 6-octet header and 24 * 24 * 4 / 8 = 288 octets of points, so at
    // 294, written in the header as 01 26. Sixteen colours of three octets add 48, which makes 342
    // in all.
    const int w = 24, h = 24, bits = 4, colours = 16;
    const int table = 6 + w * h * bits / 8;
    std::vector<uint8_t> d = {uint8_t(w),       uint8_t(h),          uint8_t(bits),
                              uint8_t(colours), uint8_t(table >> 8), uint8_t(table & 0xFF)};
    // Two neighbouring points share an octet, the left one in the high nibble, so the width has to
    // be even. The index is constant over blocks of 3 x 3 points: x = 12, y = 6 gives 4 + 2 = 6.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            auto index = [&](int px) { return uint8_t((px / 3 + y / 3) % colours); };
            d.push_back(uint8_t(index(x) << 4 | index(x + 1)));
        }
    // Three octets per colour, in index order, since a point refers to its colour by position.
    // Entry 4 is 68, 187, 84, the last from 4 * 85 = 340 modulo 256.
    for (int i = 0; i < colours; ++i) {
        d.push_back(uint8_t(i * 17));
        d.push_back(uint8_t(255 - i * 17));
        d.push_back(uint8_t(i * 85 % 256));
    }
    return d;
}
}  // namespace

// Fills the table that maps a command name to its handler. Several names may share one handler,
// which then answers under a fixed name unless it reads c.name: +GMI with prefixed identity is
// answered as +CGMI. A new command needs its entry here to be reachable by name.
void ModemCore::registerCommands() {
    auto& h = m_handlers;
    // The empty name stands for a bare "AT", which just gets its final result.
    h[""] = &ModemCore::cmdAt;
    h["E"] = &ModemCore::cmdE;
    h["V"] = &ModemCore::cmdV;
    h["Q"] = &ModemCore::cmdQ;
    h["Z"] = &ModemCore::cmdZ;
    h["&F"] = &ModemCore::cmdZ;
    h["I"] = &ModemCore::cmdI;
    h["S"] = &ModemCore::cmdS;
    // These settings are accepted with any argument and change nothing, so an application's usual
    // init string does not fail on them.
    for (const char* n : {"X", "L", "M", "&C", "&D", "&W", "&K", "&S"})
        h[n] = &ModemCore::cmdIgnoreBasic;
    h["+CMEE"] = &ModemCore::cmdCmee;
    h["+CGMI"] = &ModemCore::cmdCgmi;
    h["+GMI"] = &ModemCore::cmdCgmi;
    h["+CGMM"] = &ModemCore::cmdCgmm;
    h["+GMM"] = &ModemCore::cmdCgmm;
    h["+CGMR"] = &ModemCore::cmdCgmr;
    h["+GMR"] = &ModemCore::cmdCgmr;
    h["+CGSN"] = &ModemCore::cmdCgsn;
    h["+GSN"] = &ModemCore::cmdCgsn;
    h["+VERNO"] = &ModemCore::cmdVerno;
    h["+CFUN"] = &ModemCore::cmdCfun;
    h["+ESLP"] = &ModemCore::cmdEslp;
    h["+ESLN"] = &ModemCore::cmdEsln;
    h["+CMER"] = &ModemCore::cmdCmer;
    h["+CIND"] = &ModemCore::cmdCind;
    h["+EIND"] = &ModemCore::cmdEind;
    h["+CCLK"] = &ModemCore::cmdCclk;
    h["+CAPL"] = &ModemCore::cmdOkOnly;
    h["+ESWM"] = &ModemCore::cmdEswm;
    h["+EGTYPE"] = &ModemCore::cmdEgtype;
    h["+CPIN"] = &ModemCore::cmdCpin;
    h["+EPINC"] = &ModemCore::cmdEpinc;
    h["+EPIN1"] = &ModemCore::cmdEpin1;
    h["+EPIN2"] = &ModemCore::cmdEpin2;
    h["+ESIMS"] = &ModemCore::cmdEsims;
    h["+CIMI"] = &ModemCore::cmdCimi;
    h["+ICCID"] = &ModemCore::cmdIccid;
    h["+ESPN"] = &ModemCore::cmdEspn;
    h["+CNUM"] = &ModemCore::cmdCnum;
    h["+CLCK"] = &ModemCore::cmdClck;
    h["+CPWD"] = &ModemCore::cmdCpwd;
    h["+CRSM"] = &ModemCore::cmdCrsm;
    h["+CREG"] = &ModemCore::cmdCreg;
    h["+CGREG"] = &ModemCore::cmdCgreg;
    h["+COPS"] = &ModemCore::cmdCops;
    h["+CSQ"] = &ModemCore::cmdCsq;
    h["+ECSQ"] = &ModemCore::cmdEcsq;
    h["+PSBEARER"] = &ModemCore::cmdPsbearer;
    h["+EPSB"] = &ModemCore::cmdEpsb;
    h["+ERAT"] = &ModemCore::cmdErat;
    h["+CPOL"] = &ModemCore::cmdCpol;
    h["+EPBSE"] = &ModemCore::cmdEpbse;
    h["+CGDCONT"] = &ModemCore::cmdCgdcont;
    h["+CGQREQ"] = &ModemCore::cmdCgqreq;
    // Shares a handler with +CGQREQ, which uses c.name so that the answer carries the name that
    // was asked for.
    h["+CGQMIN"] = &ModemCore::cmdCgqreq;
    h["+CGEREP"] = &ModemCore::cmdCgerep;
    h["+CGPRCO"] = &ModemCore::cmdCgprco;
    h["+CGACT"] = &ModemCore::cmdCgact;
    h["+CGPADDR"] = &ModemCore::cmdCgpaddr;
    h["+CGDATA"] = &ModemCore::cmdCgdata;
    h["+CGATT"] = &ModemCore::cmdCgatt;
    // +MBPC is not offered by this modem: like every unknown command it gets ERROR.
    h["D"] = &ModemCore::cmdD;
    h["O"] = &ModemCore::cmdO;
    h["+CMGF"] = &ModemCore::cmdCmgf;
    h["+CSMS"] = &ModemCore::cmdCsms;
    h["+CSCA"] = &ModemCore::cmdCsca;
    h["+CNMI"] = &ModemCore::cmdCnmi;
    h["+CPMS"] = &ModemCore::cmdCpms;
    h["+EQSI"] = &ModemCore::cmdEqsi;
    h["+CMGR"] = &ModemCore::cmdCmgr;
    h["+CMGL"] = &ModemCore::cmdCmgl;
    h["+CMGD"] = &ModemCore::cmdCmgd;
    h["+CMGS"] = &ModemCore::cmdCmgs;
    h["+CMGW"] = &ModemCore::cmdCmgw;
    h["+CMSS"] = &ModemCore::cmdCmss;
    h["+CNMA"] = &ModemCore::cmdCnma;
    h["+ESMSS"] = &ModemCore::cmdEsmss;
    h["+CSCB"] = &ModemCore::cmdCscb;
    h["+ETWS"] = &ModemCore::cmdEtws;
    h["+CSCS"] = &ModemCore::cmdCscs;
    h["+CPBS"] = &ModemCore::cmdCpbs;
    h["+CPBR"] = &ModemCore::cmdCpbr;
    h["+CPBW"] = &ModemCore::cmdCpbw;
    h["+CPBF"] = &ModemCore::cmdCpbf;
    h["A"] = &ModemCore::cmdA;
    h["H"] = &ModemCore::cmdH;
    h["+CHUP"] = &ModemCore::cmdChup;
    h["+CHLD"] = &ModemCore::cmdChld;
    h["+CTFR"] = &ModemCore::cmdCtfr;
    h["+CLCC"] = &ModemCore::cmdClcc;
    h["+CEER"] = &ModemCore::cmdCeer;
    h["+VTS"] = &ModemCore::cmdVts;
    h["+CLIP"] = &ModemCore::cmdClip;
    h["+CLIR"] = &ModemCore::cmdClir;
    h["+COLP"] = &ModemCore::cmdColp;
    h["+CRC"] = &ModemCore::cmdCrc;
    h["+CSSN"] = &ModemCore::cmdCssn;
    h["+CCWE"] = &ModemCore::cmdCcwe;
    h["+CCWA"] = &ModemCore::cmdCcwa;
    h["+CCFC"] = &ModemCore::cmdCcfc;
    h["+CUSD"] = &ModemCore::cmdCusd;
    h["+ECUSD"] = &ModemCore::cmdEcusd;
    h["+CAOC"] = &ModemCore::cmdCaoc;
    h["+CACM"] = &ModemCore::cmdCacm;
    h["+CAMM"] = &ModemCore::cmdCamm;
    h["+CPUC"] = &ModemCore::cmdCpuc;
    for (const char* n : {"+CMUT", "+CVIB", "+CRSL", "+CLVL"}) h[n] = &ModemCore::cmdAudio;
    h["+STKTR"] = &ModemCore::cmdStktr;
    h["+STKENV"] = &ModemCore::cmdStkenv;
    for (const char* n : {"+STKCALL", "+STKSS", "+STKUSSD", "+STKSMS", "+STKDTMF", "+STKATCMD"})
        h[n] = &ModemCore::cmdStkDecision;
}

// --- basic -----------------------------------------------------------------------------------

void ModemCore::cmdAt(Channel&, const Cmd&, Reply&) {}

// Echo belongs to the port the command came in on; the other ports keep theirs. A missing number
// means 0, and an unknown value leaves the setting as it was.
void ModemCore::cmdE(Channel& ch, const Cmd& c, Reply& r) {
    if (c.args.empty() || c.args == "0")
        ch.echo = false;
    else if (c.args == "1")
        ch.echo = true;
    else
        err(r);
}

void ModemCore::cmdV(Channel& ch, const Cmd& c, Reply& r) {
    if (c.args.empty() || c.args == "0")
        ch.verbose = 0;
    else if (c.args == "1")
        ch.verbose = 1;
    else
        err(r);
}

void ModemCore::cmdQ(Channel& ch, const Cmd& c, Reply& r) {
    if (c.args.empty() || c.args == "0")
        ch.quiet = false;
    else if (c.args == "1")
        ch.quiet = true;
    else
        err(r);
}

// Restores four settings of this port only. Echo and the error mode come from the switches, so a
// test can choose what a reset port looks like; SIM, network and call state are not touched. "&F"
// runs the same code.
void ModemCore::cmdZ(Channel& ch, const Cmd&, Reply&) {
    ch.echo = m_s.sw.echoAtStart;
    ch.verbose = 1;
    ch.quiet = false;
    ch.cmee = m_s.sw.errorModeAtStart;
}

// "ATI" and "ATI0" give three lines, while any other number, such as "ATI3", gives the bare
// revision alone.
void ModemCore::cmdI(Channel&, const Cmd& c, Reply& r) {
    if (!c.args.empty() && c.args != "0") {
        r.lines.push_back(m_s.revision);
        return;
    }
    r.lines.push_back(m_s.manufacturer);
    r.lines.push_back(m_s.model);
    r.lines.push_back("Revision: " + m_s.revision);
}

void ModemCore::cmdS(Channel&, const Cmd& c, Reply& r) {
    // The map lives as long as the process, so values written through one port are seen through
    // the others. It is not part of the modem state and a reset of the port does not restore it.
    static std::map<int, int> regs = {{0, 0}, {3, 13}, {4, 10}, {5, 8}, {7, 50}, {10, 14}};
    auto eq = c.args.find('=');
    // atoi stops at the first character that is not a digit, so for "7=60" it yields register 7,
    // and the value is parsed separately from behind the equals sign.
    int reg = std::atoi(c.args.c_str());
    if (c.type == Cmd::Read) {
        char buf[8];
        // Register values are answered with at least three digits and no prefix: register 3 reads
        // "013" at first. A register that was never set reads "000", and the count() test keeps a
        // mere read from adding it to the map.
        std::snprintf(buf, sizeof buf, "%03d", regs.count(reg) ? regs[reg] : 0);
        r.lines.push_back(buf);
    } else if (eq != std::string::npos) {
        int v = std::atoi(c.args.c_str() + eq + 1);
        if (v > 255) return err(r);
        regs[reg] = v;
    }
}

void ModemCore::cmdIgnoreBasic(Channel&, const Cmd&, Reply&) {}

void ModemCore::cmdCmee(Channel& ch, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CMEE") + std::to_string(ch.cmee));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CMEE") + "(0-2)");
    } else {
        // "AT+CMEE" without a value means 0. An empty "AT+CMEE=" would also become 0 through atoi,
        // so the next line refuses it explicitly. A bad value gets plain ERROR, not a numbered
        // one.
        int n = c.type == Cmd::Exec ? 0 : std::atoi(c.args.c_str());
        if (n < 0 || n > 2 || (c.type == Cmd::Set && trim(c.args).empty())) return err(r);
        ch.cmee = n;
    }
}

void ModemCore::cmdCgmi(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return err(r);
    // The switch chooses between the two styles real modems use, with and without the command name
    // in front, so a parser can be tried against both. The other identity commands do the same.
    r.lines.push_back(m_s.sw.prefixedIdentity ? pfx("+CGMI") + m_s.manufacturer : m_s.manufacturer);
}

void ModemCore::cmdCgmm(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return err(r);
    r.lines.push_back(m_s.sw.prefixedIdentity ? pfx("+CGMM") + m_s.model : m_s.model);
}

void ModemCore::cmdCgmr(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return err(r);
    r.lines.push_back(m_s.sw.prefixedIdentity ? pfx("+CGMR") + m_s.revision : m_s.revision);
}

// There are three answers for one number: the plain command follows the prefix switch, "=0" always
// gives bare digits and "=1" always gives a prefixed, quoted value.
void ModemCore::cmdCgsn(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGSN") + "(0-1)");
        return;
    }
    if (c.type == Cmd::Exec) {
        r.lines.push_back(m_s.sw.prefixedIdentity ? pfx("+CGSN") + m_s.imei : m_s.imei);
        return;
    }
    int snt = std::atoi(c.args.c_str());
    if (c.type != Cmd::Set || snt < 0 || snt > 1) return err(r);
    r.lines.push_back(snt == 0 ? m_s.imei : pfx("+CGSN") + q(m_s.imei));
}

void ModemCore::cmdVerno(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    r.lines.push_back(pfx("+VERNO") + m_s.verno);
}

void ModemCore::cmdCfun(Channel& ch, const Cmd& c, Reply& r) {
    NetworkState& n = m_s.net;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CFUN") + std::to_string(n.cfun));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CFUN") + "(0,1,4)" + sep() + "(0,1)");
        return;
    }
    bool ok;
    auto p = params(c, &ok);
    // The fallback -2 is not an accepted level, so a missing first value is refused with the wrong
    // ones; a missing second value means no reset.
    int fun = at(p, 0).toInt(-2), rst = at(p, 1).toInt(0);
    if (!ok || (fun != 0 && fun != 1 && fun != 4) || (rst != 0 && rst != 1)) return cme(r, 3);
    if (rst == 1) {
        // A reset is a fresh start: the port settings and the PIN go back to power-on.
        r.after = [this, fun, &ch] {
            // The channel is captured by reference, so it must still exist when the deferred work
            // runs. Its settings are put back first, then the level is stored and powerOn() runs
            // with it in place.
            resetChannel(ch);
            m_s.net.cfun = fun == 0 ? 0 : fun;
            powerOn();
        };
        return;
    }
    // Read before the level is overwritten, otherwise a repeated "AT+CFUN=1" could not be told
    // from a real switch-on and would start registration again.
    bool wasOn = n.cfun == 1;
    n.cfun = fun;
    m_s.poweredDown = false;
    // Switching on only starts registration when the radio was off. Any other level first ends the
    // calls one by one, here in the handler, and defers the loss of registration. The loop relies
    // on each endCall() removing a call from the list.
    if (fun == 1 && !wasOn) {
        r.after = [this] { startRegistration(); };
    } else if (fun != 1) {
        while (!m_s.call.calls.empty()) endCall(0, false, 16);
        r.after = [this] { changeRegistration(0, 0); };
    }
}

void ModemCore::cmdEslp(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+ESLP") + std::to_string(m_s.sleepMode));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ESLP") + "(0,1)");
    } else if (c.type == Cmd::Set && std::all_of(c.args.begin(), c.args.end(), ::isdigit) &&
               !c.args.empty()) {
        // all_of is true for an empty string, hence the separate test for one above: without it
        // "AT+ESLP=" would be read by atoi as mode 0.
        m_s.sleepMode = std::atoi(c.args.c_str());
    } else {
        err(r);
    }
}

void ModemCore::cmdEsln(Channel&, const Cmd& c, Reply& r) {
    if (c.type != Cmd::Exec) return err(r);
    // Power-off is left to r.after, not done inside the handler, which still has its reply to hand
    // back.
    r.after = [this] { powerOff(); };
}

void ModemCore::cmdCmer(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        std::vector<std::string> f;
        for (int v : m_s.cmer) f.push_back(std::to_string(v));
        r.lines.push_back(pfx("+CMER") + join(f));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CMER") + join({"(0-3)", "(0)", "(0)", "(0-2)", "(0,1)"}));
        return;
    }
    bool ok;
    auto p = params(c, &ok);
    // Five is the number of fields the test form lists, and the loop below uses the position
    // directly as the index into m_s.cmer, so a longer list must be refused before it.
    if (!ok || p.size() > 5) return cme(r, 3);
    for (size_t i = 0; i < p.size(); ++i) {
        // An omitted value keeps its old setting: "3,,,2" changes the first and fourth fields
        // only.
        if (!p[i].present) continue;
        if (!p[i].isInt()) return cme(r, 3);
        m_s.cmer[i] = p[i].toInt();
    }
    // Takes the present values as the baseline, so that only changes after this command are
    // reported, not those that piled up before it.
    m_lastInd = indicators();
}

// The order of the result is a contract. cmdCind pairs it with its names by position, and
// reportIndicators() sends the position plus one as the indicator number, so a new indicator must
// go in the same place in each.
std::vector<int> ModemCore::indicators() const {
    const NetworkState& n = m_s.net;
    // Scales the signal to 0..5 bars: 17 / 6 gives 2 and 31 / 6 gives 5. The unknown value 99 has
    // to be caught first, or the cap would turn it into full signal.
    int level = n.cfun != 1 || n.rssi == 99 ? 0 : std::min(5, n.rssi / 6);
    bool reg = n.stat == 1 || n.stat == 5;
    bool unread = false;
    // Either store can raise the message indicator, while the full flag below looks at the SIM
    // store alone. Slots are optional, so an empty one is skipped before its status is read.
    for (auto* v : {&m_s.sms.sm, &m_s.sms.me})
        for (auto& x : *v)
            if (x && x->stat == 0) unread = true;
    // Only active (0) and held (1) calls count; a call that is still dialling or ringing leaves
    // the indicator at 0.
    bool call = std::any_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                            [](const Call& c) { return c.stat == 0 || c.stat == 1; });
    bool full =
        std::all_of(m_s.sms.sm.begin(), m_s.sms.sm.end(), [](auto& x) { return x.has_value(); });
    // The battery value is a constant 5, so it never causes a change report.
    return {5, level, reg ? 1 : 0, unread ? 1 : 0, call ? 1 : 0, n.stat == 5 ? 1 : 0, full ? 1 : 0};
}

void ModemCore::reportIndicators() {
    std::vector<int> now = indicators();
    // On the first call there is no baseline of the right size, so the current values become it
    // and nothing is sent.
    if (m_lastInd.size() != now.size()) m_lastInd = now;
    // Reports need both the mode (first field) and the indicator setting (fourth field) of +CMER
    // to be above 0, and a plugged modem.
    bool on = m_s.cmer[0] > 0 && m_s.cmer[3] > 0 && m_plugged;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] == m_lastInd[i]) continue;
        // The baseline moves even while reporting is off, so old changes are not sent in a burst
        // once it is switched on. Indicator numbers start at 1: a change of roaming, at index 5,
        // is sent as number 6.
        m_lastInd[i] = now[i];
        if (on) sendUrc(pfx("+CIEV") + join({std::to_string(i + 1), std::to_string(now[i])}));
    }
}

void ModemCore::cmdCind(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        // Must stay in the order of the values that indicators() returns, since an application
        // finds a value by the position of its name here.
        static const char* names[] = {"battchg", "signal", "service", "message",
                                      "call",    "roam",   "smsfull"};
        static const char* ranges[] = {"(0-5)", "(0-5)", "(0,1)", "(0,1)",
                                       "(0,1)", "(0,1)", "(0,1)"};
        std::vector<std::string> f;
        for (int i = 0; i < 7; ++i) f.push_back(group(join({q(names[i]), ranges[i]})));
        r.lines.push_back(pfx("+CIND") + join(f));
    } else if (c.type == Cmd::Read) {
        std::vector<std::string> f;
        for (int v : indicators()) f.push_back(std::to_string(v));
        r.lines.push_back(pfx("+CIND") + join(f));
    } else {
        cme(r, 4);
    }
}

void ModemCore::cmdEind(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Exec) {
        // Bit 0 says that the SMS store is ready and bit 1 that the phonebook is, so 3 means both.
        // The plain command gives these flags, while the read form gives the stored mask.
        int flags = (m_s.sms.ready ? 1 : 0) | (m_s.pb.ready ? 2 : 0);
        r.lines.push_back(pfx("+EIND") + std::to_string(flags));
    } else if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+EIND") + std::to_string(m_s.eindMask));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+EIND") + "(0-255)");
    } else {
        int n = std::atoi(c.args.c_str());
        // atoi yields 0 for empty text, so an empty value is refused separately and does not
        // silently clear the mask.
        if (n < 0 || n > 255 || trim(c.args).empty()) return cme(r, 3);
        m_s.eindMask = n;
    }
}

void ModemCore::cmdCclk(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CCLK") + q(m_s.clock));
    } else if (c.type == Cmd::Set) {
        bool ok;
        auto p = params(c, &ok);
        // 17 is the length of "yy/MM/dd,hh:mm:ss" without a time zone. Only the quotes and the
        // length are checked, and the text is stored as given. The value has to be quoted because
        // it contains a comma, which would otherwise split it.
        if (!ok || !at(p, 0).quoted || at(p, 0).text.size() < 17) return cme(r, 3);
        m_s.clock = at(p, 0).text;
    } else if (c.type != Cmd::Test) {
        err(r);
    }
}

void ModemCore::cmdOkOnly(Channel&, const Cmd&, Reply&) {}

void ModemCore::cmdEswm(Channel&, const Cmd& c, Reply& r) {
    bool ok;
    auto p = params(c, &ok);
    // Only the set form is checked, for an integer first value, which is then not stored; the
    // other forms simply succeed.
    if (c.type == Cmd::Set && (!ok || !at(p, 0).isInt())) cme(r, 3);
}

void ModemCore::cmdEgtype(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+EGTYPE") + "0");
        return;
    }
    bool ok;
    auto p = params(c, &ok);
    if (c.type == Cmd::Set && (!ok || !at(p, 0).isInt())) cme(r, 3);
}

// --- SIM and PIN ------------------------------------------------------------------------------

bool ModemCore::checkPin2(const std::string& given, Reply& r) {
    SimCard& s = m_s.sim;
    // Blocked comes before everything else, so not even the right PIN2 is accepted once the tries
    // are used up. pin2Pending tells cmdCpin what a following +CPIN should be taken as: 17 for
    // PIN2, 18 for PUK2, 0 for neither.
    if (s.pin2Tries <= 0) {
        s.pin2Pending = 18;
        cme(r, 18);
        return false;
    }
    // Leaving out the PIN2 is fine once it has been verified. Before that the caller is told to
    // supply it, and no try is lost.
    if (given.empty() && !s.pin2Verified) {
        s.pin2Pending = 17;
        cme(r, 17);
        return false;
    }
    if (!given.empty()) {
        if (given != s.pin2) {
            // From 3 tries, the third wrong value leaves 0 and marks the PUK2 as wanted, yet that
            // answer is still 16; only the next attempt gets 18.
            --s.pin2Tries;
            if (s.pin2Tries <= 0) s.pin2Pending = 18;
            cme(r, 16);
            return false;
        }
        // A right value gives all tries back and is remembered, so later commands may omit it.
        s.pin2Tries = 3;
        s.pin2Verified = true;
    }
    s.pin2Pending = 0;
    return true;
}

void ModemCore::cmdCpin(Channel&, const Cmd& c, Reply& r) {
    SimCard& s = m_s.sim;
    if (c.type == Cmd::Test) return;
    if (c.type == Cmd::Read) {
        int st = simStatus();
        // Waiting for PIN (11) or PUK (12) is a valid state that the read form has to name in its
        // answer. Anything else that is not ready, such as a missing SIM, is returned as an error
        // with the status as its code.
        if (st != 0 && st != 11 && st != 12) return cme(r, st);
        r.lines.push_back(pfx("+CPIN") + pinState());
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    if (!ok || !at(p, 0).present) return cme(r, 3);
    std::string a = at(p, 0).text, b = at(p, 1).text;
    // The status decides which secret the first value is compared with: PIN, PUK, or a PIN2 or
    // PUK2 that an earlier command asked for. It is read once, before any counter changes.
    int st = simStatus();
    if (st == 11) {
        if (a != s.pin) {
            --s.pinTries;
            return cme(r, 16);
        }
        s.pinTries = 3;
        s.pinVerified = true;
        // With the right PIN, a second value replaces it at once. This happens only after the
        // check, so a wrong PIN can never change the stored one.
        if (at(p, 1).present) s.pin = b;
        r.after = [this] { simBecameReady(); };
    } else if (st == 12) {
        // The missing new PIN is reported before the PUK is compared, so an incomplete command
        // does not use up a PUK try.
        if (!at(p, 1).present) return cme(r, 3);
        if (a != s.puk) {
            --s.pukTries;
            return cme(r, 16);
        }
        // The right PUK sets the new PIN, restores both counters to 3 and 10, and counts as
        // entering the PIN, so the SIM goes straight on to ready.
        s.pin = b;
        s.pinTries = 3;
        s.pukTries = 10;
        s.pinVerified = true;
        r.after = [this] { simBecameReady(); };
    } else if (st == 0 && s.pin2Pending == 17) {
        // checkPin2() has already filled in the error when it fails. On success it clears
        // pin2Pending and marks the PIN2 verified, so the command that was refused with 17 can be
        // repeated without a password.
        if (!checkPin2(a, r)) return;
        if (at(p, 1).present) s.pin2 = b;
    } else if (st == 0 && s.pin2Pending == 18) {
        // As with the PUK, a command without the new PIN2 costs no try.
        if (!at(p, 1).present) return cme(r, 3);
        if (a != s.puk2) {
            --s.puk2Tries;
            return cme(r, 16);
        }
        s.pin2 = b;
        s.pin2Tries = 3;
        s.puk2Tries = 10;
        s.pin2Verified = true;
        // Without this a later +CPIN would still be taken as an answer to the PUK2 request.
        s.pin2Pending = 0;
    } else if (st == 0) {
        cme(r, 3);  // nothing asked for
    } else {
        cme(r, st);
    }
}

void ModemCore::cmdEpinc(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Read) return err(r);
    const SimCard& s = m_s.sim;
    if (!s.present) return cme(r, 10);
    // The order is PIN, PIN2, PUK, PUK2. Wrong entries elsewhere subtract from some counters
    // without a lower bound, so each is cut off at 0 here. The switch puts a blank after the
    // commas for parsers that must cope with it.
    std::string sp = m_s.sw.epincBlanks ? ", " : sep();
    r.lines.push_back(pfx("+EPINC") + std::to_string(std::max(0, s.pinTries)) + sp +
                      std::to_string(std::max(0, s.pin2Tries)) + sp +
                      std::to_string(std::max(0, s.pukTries)) + sp +
                      std::to_string(std::max(0, s.puk2Tries)));
}

void ModemCore::cmdEpin1(Channel&, const Cmd& c, Reply& r) {
    SimCard& s = m_s.sim;
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    if (!ok || !at(p, 0).present || !at(p, 1).present) return cme(r, 3);
    if (!s.present) return cme(r, 10);
    // The PUK itself is used up, so neither value is looked at and the answer is 262.
    if (s.pukTries <= 0) return cme(r, 262);
    // The first value is the PUK and the second the new PIN, whether or not the SIM is blocked at
    // the moment.
    if (at(p, 0).text != s.puk) {
        --s.pukTries;
        return cme(r, 16);
    }
    // Must be read before the fields below change, as they clear the very state it looks at. Ready
    // handling then runs only if the SIM was not ready before; otherwise changing the PIN of a
    // working SIM would start it a second time.
    bool wasBlocked = simStatus() != 0;
    s.pin = at(p, 1).text;
    s.pinTries = 3;
    s.pukTries = 10;
    s.pinVerified = true;
    if (wasBlocked) r.after = [this] { simBecameReady(); };
}

void ModemCore::cmdEpin2(Channel&, const Cmd& c, Reply& r) {
    SimCard& s = m_s.sim;
    if (c.type == Cmd::Test) return;
    if (c.type == Cmd::Read) {
        if (!needSim(r)) return;
        // The counters are looked at before the verified flag, so a PIN2 that was verified earlier
        // and blocked since is shown as needing the PUK2.
        std::string st = s.pin2Tries <= 0 ? (s.puk2Tries <= 0 ? "SIM PUK2 BLOCKED" : "SIM PUK2")
                         : s.pin2Verified ? "READY"
                                          : "SIM PIN2";
        r.lines.push_back(pfx("+EPIN2") + q(st));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    if (!ok || !at(p, 0).present) return cme(r, 3);
    if (!needSim(r)) return;
    if (s.pin2Tries <= 0) {
        // Blocked: the first value is the PUK2.
        if (!at(p, 1).present) return cme(r, 18);
        // An exhausted PUK2 is final: 262 is given without comparing, so the counter does not drop
        // below 0 on this path.
        if (s.puk2Tries <= 0) return cme(r, 262);
        if (at(p, 0).text != s.puk2) {
            --s.puk2Tries;
            return cme(r, 16);
        }
        s.pin2 = at(p, 1).text;
        s.pin2Tries = 3;
        s.puk2Tries = 10;
        s.pin2Verified = true;
        s.pin2Pending = 0;
        return;
    }
    // Follows the same counting as checkPin2(), including the PUK2 request after the last try, but
    // here a value is required even if the PIN2 was verified before.
    if (at(p, 0).text != s.pin2) {
        --s.pin2Tries;
        if (s.pin2Tries <= 0) s.pin2Pending = 18;
        return cme(r, 16);
    }
    s.pin2Tries = 3;
    s.pin2Verified = true;
    s.pin2Pending = 0;
    // The new PIN2 is stored only once the old one has matched; without a second value the command
    // just verifies.
    if (at(p, 1).present) s.pin2 = at(p, 1).text;
}

void ModemCore::cmdEsims(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+ESIMS") + (m_s.sim.present ? "1" : "0"));
    } else if (c.type == Cmd::Set) {
        m_s.esimsN = std::atoi(c.args.c_str());
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ESIMS") + "(0,1)");
    } else {
        err(r);
    }
}

void ModemCore::cmdCimi(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return err(r);
    // needSim() fills in the error itself when it answers false, so its callers only have to
    // return.
    if (!needSim(r)) return;
    r.lines.push_back(m_s.sim.imsi);
}

void ModemCore::cmdIccid(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    // Asks only whether a card is present, not whether it is unlocked, so the number can be read
    // while the PIN is still outstanding.
    if (!m_s.sim.present) return cme(r, 10);
    r.lines.push_back(pfx("+ICCID") + m_s.sim.iccid);
}

void ModemCore::cmdEspn(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (!needSim(r)) return;
    r.lines.push_back(pfx("+ESPN") + q(encodeText(fromUtf8(m_s.sim.spn))));
}

void ModemCore::cmdCnum(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return err(r);
    if (!needSim(r)) return;
    std::string n = m_s.sim.msisdn;
    // The plus sign is not sent in the number but expressed by the type: "+15550123" is answered
    // as "15550123" with 145, and a number without it gets 129.
    bool intl = !n.empty() && n[0] == '+';
    if (intl) n.erase(0, 1);
    // A SIM without an own number still gets OK, just with no line before it.
    if (n.empty()) return;
    r.lines.push_back(pfx("+CNUM") + join({"", q(n), intl ? "145" : "129"}));
}

void ModemCore::cmdClck(Channel&, const Cmd& c, Reply& r) {
    static const char* kFacilities[] = {"SC", "FD", "PN", "AO", "OI", "OX",
                                        "AI", "IR", "AB", "AG", "AC"};
    if (c.type == Cmd::Test) {
        std::vector<std::string> f;
        for (const char* n : kFacilities) f.push_back(q(n));
        r.lines.push_back(pfx("+CLCK") + group(join(f)));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    std::string fac = upper(at(p, 0).text);
    // The fallback -1 makes a missing mode fail the range check below. The class falls back to 0
    // and is used only by the network facilities.
    int mode = at(p, 1).toInt(-1);
    std::string pwd = at(p, 2).text;
    int cls = at(p, 3).toInt(0);
    if (!ok || fac.empty() || mode < 0 || mode > 2) return cme(r, 3);
    SimCard& s = m_s.sim;
    if (fac == "SC") {
        if (!s.present) return cme(r, 10);
        int st = simStatus();
        // While the SIM waits for its PIN or PUK even the query is refused, with the status itself
        // as the code.
        if (st != 0) return cme(r, st);
        if (mode == 2) {
            r.lines.push_back(pfx("+CLCK") + (s.pinLock ? "1" : "0"));
            return;
        }
        // Reported before the comparison, so that a forgotten password does not cost a PIN try.
        // The counter is the same one that +CPIN and +CPWD use.
        if (!at(p, 2).present) return cme(r, 3);
        if (pwd != s.pin) {
            --s.pinTries;
            return cme(r, 16);
        }
        s.pinTries = 3;
        // Mode 1 switches the lock on and mode 0 off; mode 2, the query, has already returned.
        s.pinLock = mode == 1;
        s.pinVerified = true;
        return;
    }
    if (fac == "FD") {
        if (!needSim(r)) return;
        if (mode == 2) {
            r.lines.push_back(pfx("+CLCK") + (s.fdnEnabled ? "1" : "0"));
            return;
        }
        // An empty password passes here if the PIN2 was verified earlier. If not, the refusal
        // leaves pin2Pending at 17, and the next +CPIN is taken as the PIN2.
        if (!checkPin2(pwd, r)) return;
        s.fdnEnabled = mode == 1;
        return;
    }
    // The personalisation locks are always reported as off, and any attempt to set or clear them
    // is refused as a wrong password.
    if (fac == "PN" || fac == "PU" || fac == "PP" || fac == "PC" || fac == "PS") {
        if (mode == 2) {
            r.lines.push_back(pfx("+CLCK") + "0");
            return;
        }
        return cme(r, 16);
    }
    // Everything not handled above goes there, with the facility already in upper case.
    clckNetwork(fac, mode, pwd, cls, r);
}

void ModemCore::cmdCpwd(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CPWD") +
                          join({group(join({q("SC"), "8"})), group(join({q("P2"), "8"})),
                                group(join({q("AB"), "4"}))}));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    // With at least three values guaranteed, the next line may index the list directly.
    if (!ok || p.size() < 3) return cme(r, 3);
    std::string fac = upper(p[0].text), oldp = p[1].text, newp = p[2].text;
    SimCard& s = m_s.sim;
    if (fac == "SC") {
        int st = simStatus();
        if (st != 0) return cme(r, st);
        // Changing the PIN uses up the same tries as entering it. A match restores them before the
        // new PIN is stored.
        if (oldp != s.pin) {
            --s.pinTries;
            return cme(r, 16);
        }
        s.pinTries = 3;
        s.pin = newp;
    } else if (fac == "P2") {
        if (!needSim(r)) return;
        // A blocked PIN2 cannot be changed even with the right old value; the PUK2 is needed
        // first.
        if (s.pin2Tries <= 0) return cme(r, 18);
        if (oldp != s.pin2) {
            --s.pin2Tries;
            return cme(r, 16);
        }
        s.pin2Tries = 3;
        s.pin2 = newp;
    } else if (fac == "AB" || fac == "AO" || fac == "OI" || fac == "OX" || fac == "AI" ||
               fac == "IR" || fac == "AG" || fac == "AC") {
        // The barring password is kept by the network, so it can be changed only while registered
        // at home (1) or roaming (5). A wrong old password costs no try.
        if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
        if (oldp != s.networkPassword) return cme(r, 16);
        s.networkPassword = newp;
    } else {
        cme(r, 4);
    }
}

void ModemCore::cmdCrsm(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    if (!ok || !at(p, 0).isInt() || !at(p, 1).isInt()) return cme(r, 3);
    if (!needSim(r)) return;
    // Both numbers come in decimal, as +CRSM takes them: 12258 is file 2FE2 and 28423 is file
    // 6F07. The file is looked up before the command, so an unknown file is reported even for
    // commands that do not read it.
    int command = p[0].toInt(), file = p[1].toInt();
    int p1 = at(p, 2).toInt(0), p2 = at(p, 3).toInt(0), p3 = at(p, 4).toInt(0);
    const SimCard& s = m_s.sim;
    // Elementary files of the SIM (TS 51.011): contents as octets, record length 0 for a
    // transparent file.
    std::vector<uint8_t> data;
    // Decides which read fits the file: READ BINARY needs 0 here and READ RECORD needs a length. A
    // file given a wrong value would refuse the command meant for it.
    int recLen = 0;
    std::string iccidHex = swapBcd(s.iccid);
    switch (file) {
        case 0x2FE2:
            data = fromHex(iccidHex).value_or(std::vector<uint8_t>{});
            break;
        case 0x6F07: {
            // For 001010123456789 the digits become 9001010123456789, so the length octet is 8 and
            // the rest is 09 10 10 10 32 54 76 98. An even IMSI starts with 1 and is filled up
            // with F by swapBcd(); (size + 1) / 2 counts that half octet too.
            std::string imsi = s.imsi;
            // Length octet, then parity nibble 9 (odd) and the digits.
            std::string digits = ((imsi.size() % 2) ? "9" : "1") + imsi;
            data = {uint8_t((digits.size() + 1) / 2)};
            auto b = fromHex(swapBcd(digits)).value_or(std::vector<uint8_t>{});
            data.insert(data.end(), b.begin(), b.end());
            break;
        }
        case 0x6F46: {
            // One octet of display condition comes before the name. The resize then does two jobs:
            // it fills a short name with FF up to 17 octets and cuts a longer one to 16.
            data = {0x00};
            for (char ch : s.spn) data.push_back(uint8_t(ch));
            data.resize(17, 0xFF);
            break;
        }
        case 0x6F40: {
            // The first 14 octets are the name of the entry, left empty as FF. For "+15550123" the
            // number takes 4 octets, so the length is 5 because it includes the type octet,
            // followed by 91 and 51 55 10 32.
            recLen = 28;
            data.assign(28, 0xFF);
            std::string n = s.msisdn;
            bool intl = !n.empty() && n[0] == '+';
            if (intl) n.erase(0, 1);
            auto b = fromHex(swapBcd(n)).value_or(std::vector<uint8_t>{});
            data[14] = uint8_t(b.size() + 1);
            data[15] = intl ? 0x91 : 0x81;
            // The number field holds ten octets, or 20 digits. The limit keeps a longer number out
            // of the last two octets of the record, which stay FF.
            for (size_t i = 0; i < b.size() && i < 10; ++i) data[16 + i] = b[i];
            break;
        }
        case 0x6FAD:
            // The last octet is the number of MNC digits, here 2.
            data = {0x00, 0x00, 0x00, 0x02};
            break;
        case 0x6F60:
            // User controlled PLMN selector with access technology: 5 octets an entry.
            for (int i = 0; i < s.userPlmnEntries; ++i) {
                // The file always has userPlmnEntries entries: free ones are filled with FF and no
                // technology bits, and codes beyond that number do not appear. Its size therefore
                // does not depend on how many are set.
                if (size_t(i) < s.userPlmns.size()) {
                    auto b = plmnOctets(s.userPlmns[size_t(i)]);
                    data.insert(data.end(), b.begin(), b.end());
                    data.insert(data.end(), {0x80, 0x80});  // UTRAN and GSM
                } else {
                    data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0x00, 0x00});
                }
            }
            break;
        case 0x4F20: {
            // The image record of the icon: one instance, colour, whole file 4F01.
            recLen = 10;
            // Taken from the built image so that the record cannot disagree with file 4F01. 342 is
            // written as 01 56, and the two octets before it are the offset 0.
            size_t size = iconInstance().size();
            data = {0x01, 24, 24, 0x21, 0x4F, 0x01, 0x00, 0x00};
            data.push_back(uint8_t(size >> 8));
            data.push_back(uint8_t(size & 0xFF));
            break;
        }
        case 0x4F01:
            data = iconInstance();
            break;
        default:
            // Status 94 04 in decimal, file not found. The card refused, but the AT command itself
            // worked, so the final result is still OK.
            r.lines.push_back(pfx("+CRSM") + join({"148", "4"}));
            return;
    }
    // Status words are sent in decimal, so 90 00 appears as 144,0. The data field is left out
    // altogether when empty, not sent as an empty string.
    auto answer = [&](int sw1, int sw2, const std::vector<uint8_t>& d) {
        std::vector<std::string> f{std::to_string(sw1), std::to_string(sw2)};
        if (!d.empty()) f.push_back(q(hex(toHex(d))));
        r.lines.push_back(pfx("+CRSM") + join(f));
    };
    // GET RESPONSE describes the file without its contents. Only the size, the file number and the
    // last two octets vary: for 6F40 the size is 00 1C and the end is 01 1C, one record of 28
    // octets, while a transparent file ends in 00 00.
    if (command == 192) {
        size_t size = data.size();
        std::vector<uint8_t> resp = {0x00,
                                     0x00,
                                     uint8_t(size >> 8),
                                     uint8_t(size & 0xFF),
                                     uint8_t(file >> 8),
                                     uint8_t(file & 0xFF),
                                     0x04,
                                     0x00,
                                     0x11,
                                     0xF4,
                                     0x44,
                                     0x01,
                                     0x02,
                                     uint8_t(recLen ? 0x01 : 0x00),
                                     uint8_t(recLen)};
        answer(144, 0, resp);
    } else if (command == 176) {
        // 94 08: the command does not fit the kind of file. READ RECORD answers the same for a
        // transparent file below.
        if (recLen) return answer(148, 8, {});
        // 6B 00: the offset lies outside the file; 67 00: the length runs past its end.
        size_t off = size_t(p1) * 256 + size_t(p2), len = p3 ? size_t(p3) : 256;
        // The offset is checked first, so the length test works on a valid start. A length of 0
        // means 256, so the 342-octet icon needs two reads: one with 0,0,0 and one with 1,0,86, as
        // 256 + 86 = 342. Asking for 256 octets of a smaller file is refused, not shortened.
        if (p1 < 0 || p2 < 0 || p2 > 255 || off >= data.size()) return answer(107, 0, {});
        if (p3 < 0 || p3 > 255 || off + len > data.size()) return answer(103, 0, {});
        answer(144, 0,
               std::vector<uint8_t>(data.begin() + long(off), data.begin() + long(off + len)));
    } else if (command == 178) {
        if (!recLen) return answer(148, 8, {});
        int records = int(data.size()) / recLen;
        // Record numbers start at 1, which is why the copy begins at (p1 - 1) * recLen. Number 0
        // and those past the last record get 94 02.
        if (p1 < 1 || p1 > records) return answer(148, 2, {});
        answer(144, 0,
               std::vector<uint8_t>(data.begin() + (p1 - 1) * recLen, data.begin() + p1 * recLen));
    } else if (command == 242) {
        // STATUS succeeds with no data for any file known above.
        answer(144, 0, {});
    } else {
        // 6D 00, an instruction the card does not know. Writing commands end up here too, so the
        // files can only be read.
        answer(109, 0, {});
    }
}

// --- network ------------------------------------------------------------------------------------

void ModemCore::cmdCreg(Channel&, const Cmd& c, Reply& r) {
    const NetworkState& n = m_s.net;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CREG") + "(0-2)");
    } else if (c.type == Cmd::Read) {
        std::vector<std::string> f{std::to_string(m_s.cregN), std::to_string(n.stat)};
        // Area and cell are added only in mode 2 and while registered, so an application has to
        // cope with both the short and the long form.
        if (m_s.cregN == 2 && (n.stat == 1 || n.stat == 5)) {
            f.push_back(qh(hex(n.lac)));
            f.push_back(qh(hex(n.ci)));
            if (m_s.sw.regAct) f.push_back(std::to_string(n.act));
        }
        r.lines.push_back(pfx("+CREG") + join(f));
    } else if (c.type == Cmd::Set) {
        int v = trim(c.args).empty() ? 0 : std::atoi(c.args.c_str());
        // The digit test refuses what atoi would let through, such as "1,2" or "2x". An empty
        // value counts as 0 and turns reports off.
        if (v < 0 || v > 2 || !std::all_of(c.args.begin(), c.args.end(), ::isdigit))
            return cme(r, 3);
        m_s.cregN = v;
    } else {
        err(r);
    }
}

void ModemCore::cmdCgreg(Channel&, const Cmd& c, Reply& r) {
    const NetworkState& n = m_s.net;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGREG") + "(0-2)");
    } else if (c.type == Cmd::Read) {
        // Same layout as +CREG, but with the packet registration and its own report mode, so the
        // two can differ, for example after a detach.
        std::vector<std::string> f{std::to_string(m_s.cgregN), std::to_string(n.psStat)};
        if (m_s.cgregN == 2 && (n.psStat == 1 || n.psStat == 5)) {
            f.push_back(qh(hex(n.lac)));
            f.push_back(qh(hex(n.ci)));
            if (m_s.sw.regAct) f.push_back(std::to_string(n.act));
        }
        r.lines.push_back(pfx("+CGREG") + join(f));
    } else if (c.type == Cmd::Set) {
        int v = trim(c.args).empty() ? 0 : std::atoi(c.args.c_str());
        if (v < 0 || v > 2 || !std::all_of(c.args.begin(), c.args.end(), ::isdigit))
            return cme(r, 3);
        m_s.cgregN = v;
    } else {
        err(r);
    }
}

void ModemCore::cmdCops(Channel&, const Cmd& c, Reply& r) {
    NetworkState& n = m_s.net;
    // Format 0 is the long name, 1 the short name and 2 the numeric code. Both the answer and the
    // manual selection use it, so an operator can be chosen by the text it was listed with.
    auto name = [&](const Operator& o, int fmt) {
        return fmt == 0 ? o.longName : fmt == 1 ? o.shortName : o.numeric;
    };
    if (c.type == Cmd::Read) {
        std::vector<std::string> f{std::to_string(n.copsMode)};
        // Without registration, or when the current code is not in the operator list, the answer
        // consists of the mode alone.
        if ((n.stat == 1 || n.stat == 5) && !n.currentNumeric.empty()) {
            for (const Operator& o : n.operators)
                if (o.numeric == n.currentNumeric) {
                    f.push_back(std::to_string(n.copsFormat));
                    f.push_back(q(name(o, n.copsFormat)));
                    if (m_s.sw.copsAct) f.push_back(std::to_string(n.act));
                }
        }
        r.lines.push_back(pfx("+COPS") + join(f));
        return;
    }
    if (c.type == Cmd::Test) {
        std::vector<std::string> groups;
        if (n.cfun == 1 && m_s.sim.present) {
            for (const Operator& o : n.operators) {
                int stat = o.stat;
                // The operator in use is shown as current (2) whatever its stored status says; the
                // stored value is left alone.
                if ((n.stat == 1 || n.stat == 5) && o.numeric == n.currentNumeric) stat = 2;
                std::vector<std::string> g{std::to_string(stat), q(o.longName), q(o.shortName),
                                           q(o.numeric)};
                if (m_s.sw.copsAct) g.push_back(std::to_string(o.act));
                groups.push_back(group(join(g)));
            }
        }
        // The empty item yields the doubled comma that separates the operators from the lists of
        // supported modes and formats.
        groups.push_back("");
        groups.push_back("(0-4)");
        groups.push_back("(0-2)");
        r.lines.push_back(pfx("+COPS") + join(groups));
        // A network scan is slow on a real modem. The time is added, not assigned, so a delay
        // already set in the reply is kept.
        r.delayMs += n.scanMs;
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    int mode = at(p, 0).toInt(-1), fmt = at(p, 1).toInt(-1);
    // A missing format is allowed and stays -1, which later means the stored one; a format that is
    // present must be in range.
    if (!ok || mode < 0 || mode > 4 || (at(p, 1).present && (fmt < 0 || fmt > 2))) return cme(r, 3);
    // Stored before the mode is looked at, because mode 3 does nothing else: "3,2" only switches
    // the answers to numeric codes.
    if (fmt >= 0) n.copsFormat = fmt;
    if (mode == 3) return;
    if (mode == 0) {
        n.copsMode = 0;
        r.after = [this] { startRegistration(); };
        return;
    }
    if (mode == 2) {
        n.copsMode = 2;
        // A registration still waiting on the timer would otherwise bring the modem back onto the
        // network after it was told to leave.
        m_loop.cancel(m_regTimer);
        r.after = [this] { changeRegistration(0, 0); };
        return;
    }
    // Manual selection (1) or manual with automatic fall-back (4).
    if (!at(p, 2).present) return cme(r, 3);
    if (n.cfun != 1 || !simReady()) return cme(r, 30);
    const Operator* found = nullptr;
    // The text is compared in the format given, or in the stored one when none was.
    for (const Operator& o : n.operators)
        if (name(o, fmt < 0 ? n.copsFormat : fmt) == at(p, 2).text) found = &o;
    // An unknown or forbidden (3) operator makes mode 4 fall back to automatic selection. In mode
    // 1 the error tells the two apart: 32 for forbidden, 30 for not found.
    if (!found || found->stat == 3) {
        if (mode == 4) {
            n.copsMode = 0;
            r.after = [this] { startRegistration(); };
            return;
        }
        return cme(r, found ? 32 : 30);
    }
    n.copsMode = 1;
    n.currentNumeric = found->numeric;
    if (at(p, 3).isInt()) n.act = at(p, 3).toInt();
    // The home network registers as 1 and any other as 5, roaming.
    int stat = found->numeric == n.homeNumeric ? 1 : 5;
    m_loop.cancel(m_regTimer);
    r.after = [this, stat] {
        // A manual selection re-registers even when it names the current operator.
        std::string keep = m_s.net.currentNumeric;
        // Going through searching (2) makes the registration change visible even if it ends where
        // it began. The chosen code is put back after each call, so it is in place for the second
        // one and afterwards, whatever changeRegistration() does to it.
        changeRegistration(2, 2);
        m_s.net.currentNumeric = keep;
        changeRegistration(stat, m_s.net.attached ? stat : 0);
        m_s.net.currentNumeric = keep;
    };
}

void ModemCore::cmdCsq(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CSQ") + join({"(0-31,99)", "(0-7,99)"}));
        return;
    }
    if (c.type != Cmd::Exec) return err(r);
    const NetworkState& n = m_s.net;
    // With the radio off both values are 99, not known; the stored signal is kept for when it
    // comes back.
    bool on = n.cfun == 1;
    r.lines.push_back(pfx("+CSQ") +
                      join({std::to_string(on ? n.rssi : 99), std::to_string(on ? n.ber : 99)}));
}

void ModemCore::cmdEcsq(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+ECSQ") + std::to_string(m_s.ecsqN));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ECSQ") + "(0,1)");
    } else if (c.type == Cmd::Set) {
        int v = std::atoi(c.args.c_str());
        if (v < 0 || v > 1) return cme(r, 3);
        m_s.ecsqN = v;
        // Switching the reports on also sends the present value, so the application need not wait
        // for the first change. +PSBEARER does the same.
        if (v) r.after = [this] { reportSignal(); };
    } else {
        err(r);
    }
}

void ModemCore::cmdPsbearer(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+PSBEARER") + std::to_string(m_s.psbearerN));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+PSBEARER") + "(0,1)");
    } else if (c.type == Cmd::Set) {
        int v = std::atoi(c.args.c_str());
        if (v < 0 || v > 1) return cme(r, 3);
        m_s.psbearerN = v;
        if (v) r.after = [this] { reportBearer(); };
    } else {
        err(r);
    }
}

void ModemCore::cmdEpsb(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    const NetworkState& n = m_s.net;
    // 0 means no packet registration. Otherwise technology 0 gives 1, 3 gives 2, 2 gives 3 and the
    // rest 4. cmdErat repeats this table, so a change has to be made in both.
    int bearer = 0;
    if (n.psStat == 1 || n.psStat == 5)
        bearer = n.act == 0 ? 1 : n.act == 3 ? 2 : n.act == 2 ? 3 : 4;
    r.lines.push_back(pfx("+EPSB") + std::to_string(bearer));
}

void ModemCore::cmdErat(Channel&, const Cmd& c, Reply& r) {
    NetworkState& n = m_s.net;
    if (c.type == Cmd::Read) {
        bool reg = n.stat == 1 || n.stat == 5;
        // 255 stands for not registered. Technologies 0 and 3 count as the second generation and
        // give 0; all others give 2.
        int cur = !reg ? 255 : (n.act == 0 || n.act == 3) ? 0 : 2;
        int ps = 0;
        if (n.psStat == 1 || n.psStat == 5)
            ps = n.act == 0 ? 1 : n.act == 3 ? 2 : n.act == 2 ? 3 : 4;
        r.lines.push_back(pfx("+ERAT") +
                          join({std::to_string(cur), std::to_string(ps), std::to_string(n.ratMode),
                                std::to_string(n.ratPref)}));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ERAT") + join({"(0-2)", "(0-2)"}));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    int mode = at(p, 0).toInt(-1), pref = at(p, 1).toInt(0);
    if (!ok || mode < 0 || mode > 2 || pref < 0 || pref > 2) return cme(r, 3);
    n.ratMode = mode;
    n.ratPref = pref;
    // The technology in use has to fit the new mode: mode 0 moves a 3G one to 0, mode 1 moves 0 or
    // 3 to 2, and mode 2 leaves it. With act at 2, "AT+ERAT=0" therefore sets it to 0.
    if (mode == 0 && n.act != 0 && n.act != 3) n.act = 0;
    if (mode == 1 && (n.act == 0 || n.act == 3)) n.act = 2;
    r.after = [this] { reportBearer(); };
}

void ModemCore::cmdCpol(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CPOL") + join({"(1-10)", "(0-2)"}));
        return;
    }
    if (c.type == Cmd::Set) {
        bool ok;
        auto p = params(c, &ok);
        if (!ok) return cme(r, 3);
        if (!needSim(r)) return;
    }
}

void ModemCore::cmdEpbse(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test || c.type == Cmd::Read) {
        r.lines.push_back(pfx("+EPBSE") + join({"154", "33"}));
        return;
    }
    bool ok;
    auto p = params(c, &ok);
    if (!ok || !at(p, 0).isInt()) cme(r, 3);
}

// --- packet data ------------------------------------------------------------------------------

void ModemCore::cmdCgdcont(Channel&, const Cmd& c, Reply& r) {
    auto& ctx = m_s.contexts;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGDCONT") + join({"(1-10)", q("IP"), "", "", "(0,1)", "(0,1)"}));
        return;
    }
    if (c.type == Cmd::Read) {
        // A context without a fixed address is listed with the all-zero one, as the address field
        // is never left empty here.
        for (const PdpContext& x : ctx)
            r.lines.push_back(pfx("+CGDCONT") +
                              join({std::to_string(x.cid), q(x.type), q(x.apn),
                                    q(x.addr.empty() ? "0.0.0.0" : x.addr), std::to_string(x.dcomp),
                                    std::to_string(x.hcomp)}));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    int cid = at(p, 0).toInt(-1);
    if (!ok || cid < 1 || cid > 10) return cme(r, 3);
    auto it =
        std::find_if(ctx.begin(), ctx.end(), [&](const PdpContext& x) { return x.cid == cid; });
    // A context number alone deletes the definition; deleting one that does not exist also
    // succeeds.
    if (p.size() == 1) {
        if (it != ctx.end()) ctx.erase(it);
        return;
    }
    std::string type = upper(at(p, 1).text);
    if (type != "IP" && type != "IPV6" && type != "IPV4V6" && type != "PPP") return cme(r, 3);
    if (at(p, 2).text.size() > 100) return cme(r, 3);
    // The new definition starts inactive, so redefining an active context also deactivates it.
    PdpContext x{cid,  type, at(p, 2).text, at(p, 3).text, at(p, 4).toInt(0), at(p, 5).toInt(0),
                 false};
    // All values are checked before the list is touched, so a refused command leaves the old
    // definition in place.
    if (x.dcomp < 0 || x.dcomp > 3 || x.hcomp < 0 || x.hcomp > 4) return cme(r, 3);
    if (it != ctx.end())
        *it = x;
    else
        ctx.push_back(x);
    // Keeps the list in order of context number however they were defined, and the read forms of
    // the other packet commands follow that order.
    std::sort(ctx.begin(), ctx.end(), [](auto& a, auto& b) { return a.cid < b.cid; });
}

void ModemCore::cmdCgqreq(Channel&, const Cmd& c, Reply& r) {
    std::string name = c.name;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx(name) +
                          join({q("IP"), "(0-3)", "(0-4)", "(0-5)", "(0-9)", "(0-18,31)"}));
    } else if (c.type == Cmd::Read) {
        // Requested values are checked but not kept, so each defined context reads back as all
        // zeros.
        for (const PdpContext& x : m_s.contexts)
            r.lines.push_back(pfx(name) + join({std::to_string(x.cid), "0", "0", "0", "0", "0"}));
    } else if (c.type == Cmd::Set) {
        bool ok;
        auto p = params(c, &ok);
        if (!ok || !at(p, 0).isInt()) return cme(r, 3);
    } else {
        err(r);
    }
}

void ModemCore::cmdCgerep(Channel&, const Cmd& c, Reply& r) {
    // The set form has no branch and so succeeds without effect.
    if (c.type == Cmd::Read)
        r.lines.push_back(pfx("+CGEREP") + join({"0", "0"}));
    else if (c.type == Cmd::Test)
        r.lines.push_back(pfx("+CGEREP") + join({"(0-2)", "(0,1)"}));
}

void ModemCore::cmdCgprco(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Set) {
        bool ok;
        auto p = params(c, &ok);
        if (!ok || !at(p, 0).isInt()) return cme(r, 3);
    }
}

void ModemCore::cmdCgact(Channel&, const Cmd& c, Reply& r) {
    auto& ctx = m_s.contexts;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGACT") + "(0,1)");
        return;
    }
    if (c.type == Cmd::Read) {
        for (const PdpContext& x : ctx)
            r.lines.push_back(pfx("+CGACT") + join({std::to_string(x.cid), x.active ? "1" : "0"}));
        return;
    }
    if (c.type != Cmd::Set) return err(r);
    bool ok;
    auto p = params(c, &ok);
    int state = at(p, 0).toInt(-1), cid = at(p, 1).toInt(-1);
    if (!ok || (state != 0 && state != 1)) return cme(r, 3);
    // Activation needs packet registration; deactivation is possible without it.
    if (state == 1 && m_s.net.psStat != 1 && m_s.net.psStat != 5) return cme(r, 30);
    bool any = false;
    // Without a context number, all defined contexts are switched together.
    for (PdpContext& x : ctx)
        if (cid < 0 || x.cid == cid) {
            x.active = state == 1;
            any = true;
        }
    // Only a number that names no context is an error; switching all of them when none is defined
    // succeeds.
    if (!any && cid >= 0) cme(r, 3);
}

void ModemCore::cmdCgpaddr(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        std::vector<std::string> ids;
        for (const PdpContext& x : m_s.contexts) ids.push_back(std::to_string(x.cid));
        r.lines.push_back(pfx("+CGPADDR") + group(join(ids)));
        return;
    }
    // -1 selects every context, as with the plain command. Active ones are listed with an address
    // whose last part is the context number plus one, so context 1 ends in 2; inactive ones give
    // the number alone.
    int cid = c.type == Cmd::Set ? std::atoi(c.args.c_str()) : -1;
    for (const PdpContext& x : m_s.contexts) {
        if (cid >= 0 && x.cid != cid) continue;
        if (x.active)
            r.lines.push_back(pfx("+CGPADDR") + join({std::to_string(x.cid),
                                                      q("10.64.0." + std::to_string(x.cid + 1))}));
        else
            r.lines.push_back(pfx("+CGPADDR") + std::to_string(x.cid));
    }
}

void ModemCore::cmdCgdata(Channel& ch, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGDATA") + group(q("PPP")));
        return;
    }
    bool ok;
    auto p = params(c, &ok);
    // A missing protocol is taken as PPP, the only one offered.
    if (!ok || (at(p, 0).present && upper(at(p, 0).text) != "PPP")) return cme(r, 3);
    if (m_s.net.psStat != 1 && m_s.net.psStat != 5) return cme(r, 30);
    r.final = F::Connect;
    // The switch to data is deferred, so the handler still returns CONNECT while the port is in
    // command mode. dataMode belongs to the modem, not the port, and is what cmdO checks before it
    // lets an application return to data.
    r.after = [this, &ch] {
        ch.mode = Channel::Mode::Data;
        m_s.dataMode = true;
    };
}

void ModemCore::cmdCgatt(Channel&, const Cmd& c, Reply& r) {
    NetworkState& n = m_s.net;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CGATT") + (n.attached ? "1" : "0"));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CGATT") + "(0,1)");
    } else if (c.type == Cmd::Set) {
        // An empty value becomes -1 and is refused; atoi alone would make it 0 and detach the
        // modem.
        int v = trim(c.args).empty() ? -1 : std::atoi(c.args.c_str());
        if (v != 0 && v != 1) return cme(r, 3);
        // Attaching needs circuit registration first, because the packet status is copied from it:
        // at home gives 1 and roaming 5. Detaching sets it to 0 and leaves the circuit side
        // unchanged.
        if (v == 1 && n.stat != 1 && n.stat != 5) return cme(r, 30);
        n.attached = v == 1;
        int ps = n.attached ? n.stat : 0;
        r.after = [this, ps] { changeRegistration(m_s.net.stat, ps); };
    } else {
        err(r);
    }
}

void ModemCore::cmdO(Channel& ch, const Cmd&, Reply& r) {
    // Going back to data needs a data connection that was opened before, and works only on the
    // modem port; everywhere else the answer is NO CARRIER.
    if (!m_s.dataMode || ch.kind != PortKind::Modem) {
        r.final = F::NoCarrier;
        return;
    }
    r.final = F::Connect;
    r.after = [&ch] { ch.mode = Channel::Mode::Data; };
}

}  // namespace modemsim
