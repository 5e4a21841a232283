// SMS storage, the prompt exchange of +CMGS/+CMGW, delivery of new messages, cell broadcast.
#include <algorithm>

#include "SimCore.h"

namespace modemsim {

namespace {
using F = Reply::Final;

// The counterpart of cme for message commands: it selects the CMS form of the final result, and
// handlers return through it.
void cms(Reply& r, int code) {
    r.final = F::Cms;
    r.code = code;
}

// Missing positions read as an absent parameter, so the toInt defaults at the call sites apply to
// short lists as well.
const Param& at(const std::vector<Param>& p, size_t i) {
    static const Param none;
    return i < p.size() ? p[i] : none;
}

// The comparison is case-sensitive, so callers convert the name with upper first.
bool knownMem(const std::string& m) {
    return m == "SM" || m == "ME" || m == "MT";
}

// Matches an id against a comma-separated list of single numbers and inclusive ranges. With
// "919,4370-4372" the id 4371 is found and 4373 is not. An empty list matches nothing.
bool inIdList(const std::string& list, int id) {
    size_t i = 0;
    while (i < list.size()) {
        size_t e = list.find(',', i);
        std::string item = trim(list.substr(i, e == std::string::npos ? std::string::npos : e - i));
        auto dash = item.find('-');
        if (!item.empty()) {
            int a = std::atoi(item.c_str());
            // The first atoi stops at the dash and gives the lower end; the upper end is read from
            // just after it.
            int b = dash == std::string::npos ? a : std::atoi(item.c_str() + dash + 1);
            if (id >= a && id <= b) return true;
        }
        if (e == std::string::npos) break;
        i = e + 1;
    }
    return false;
}
}  // namespace

// Gives the first and last valid index of a storage, both inclusive. With 10 places in sm and 50
// in me, ME runs from 11 to 60 under combined numbering and from 1 to 50 otherwise, while MT runs
// from 1 to 60 in both cases. A storage without places gives a last index below the first, so
// loops over it do nothing.
std::pair<int, int> ModemCore::smsRange(const std::string& mem) const {
    int sm = int(m_s.sms.sm.size()), me = int(m_s.sms.me.size());
    if (mem == "SM") return {1, sm};
    if (mem == "ME")
        return m_s.sw.combinedSmsNumbering ? std::make_pair(sm + 1, sm + me)
                                           : std::make_pair(1, me);
    return {1, sm + me};
}

// Maps an index to its place, or to nullptr when it is out of range. The pointer leads into the
// state itself, so changes through it persist, and it must not be kept across a resize of the
// vectors.
std::optional<SmsRecord>* ModemCore::smsSlot(const std::string& mem, int index) {
    auto [first, last] = smsRange(mem);
    if (index < first || index > last) return nullptr;
    int sm = int(m_s.sms.sm.size());
    if (mem == "SM") return &m_s.sms.sm[size_t(index - 1)];
    // Subtracting first serves both numberings: with 10 places in sm, index 11 under combined
    // numbering and index 1 otherwise both reach me[0].
    if (mem == "ME") return &m_s.sms.me[size_t(index - first)];
    // MT places the SIM records first. With 10 of them, index 10 is the last of sm and index 13 is
    // me[2].
    return index <= sm ? &m_s.sms.sm[size_t(index - 1)] : &m_s.sms.me[size_t(index - sm - 1)];
}

int ModemCore::smsUsed(const std::string& mem) const {
    auto count = [](const std::vector<std::optional<SmsRecord>>& v) {
        return int(std::count_if(v.begin(), v.end(), [](auto& x) { return x.has_value(); }));
    };
    if (mem == "SM") return count(m_s.sms.sm);
    if (mem == "ME") return count(m_s.sms.me);
    return count(m_s.sms.sm) + count(m_s.sms.me);
}

// Puts the record into the lowest free place and reports where it went. For MT this fills the SIM
// before the device. When it returns false, where and index are untouched.
bool ModemCore::storeSms(const std::string& mem, const SmsRecord& rec, std::string* where,
                         int* index) {
    auto [first, last] = smsRange(mem);
    for (int i = first; i <= last; ++i) {
        auto* slot = smsSlot(mem, i);
        if (slot && !slot->has_value()) {
            *slot = rec;
            *index = i;
            if (mem == "MT") {
                // With 10 SIM places, a record at MT index 13 is reported as ME 3, or as ME 13
                // under combined numbering. Both agree with what smsSlot expects for ME.
                int sm = int(m_s.sms.sm.size());
                *where = i <= sm ? "SM" : "ME";
                // Without the combined numbering a device record is reported by its own index.
                if (i > sm && !m_s.sw.combinedSmsNumbering) *index = i - sm;
            } else {
                *where = mem;
            }
            return true;
        }
    }
    return false;
}

void ModemCore::cmdCmgf(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read)
        r.lines.push_back(pfx("+CMGF") + std::to_string(m_s.sms.cmgf));
    else if (c.type == Cmd::Test)
        r.lines.push_back(pfx("+CMGF") + "(0)");
    else if (c.type == Cmd::Set && trim(c.args) == "0")
        m_s.sms.cmgf = 0;
    else if (c.type == Cmd::Set && trim(c.args) == "1")
        cms(r, 303);  // text mode is not offered
    else
        r.final = F::Error;
}

// Either service value is accepted and answered alike, but neither is stored, so the read form
// keeps reporting 0.
void ModemCore::cmdCsms(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read)
        r.lines.push_back(pfx("+CSMS") + join({"0", "1", "1", "1"}));
    else if (c.type == Cmd::Test)
        r.lines.push_back(pfx("+CSMS") + "(0,1)");
    else if (c.type == Cmd::Set && (trim(c.args) == "0" || trim(c.args) == "1"))
        r.lines.push_back(pfx("+CSMS") + join({"1", "1", "1"}));
    else
        cms(r, 302);
}

void ModemCore::cmdCsca(Channel&, const Cmd& c, Reply& r) {
    SmsState& s = m_s.sms;
    if (c.type == Cmd::Test) return;
    if (c.type == Cmd::Read) {
        if (!needSim(r, true)) return;
        std::string a = s.sca;
        // Type 145 already says that the number is international, so the plus sign is left out of
        // the answer. The set branch puts it back.
        if (s.scaType == 145 && !a.empty() && a[0] == '+') a.erase(0, 1);
        r.lines.push_back(pfx("+CSCA") + join({q(a), std::to_string(s.scaType)}));
        return;
    }
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    if (!p || !at(*p, 0).present) return cms(r, 304);
    std::string a = at(*p, 0).text;
    if (a.empty() || a.size() > 21) return cms(r, 304);
    for (size_t i = 0; i < a.size(); ++i)
        if (!((a[i] >= '0' && a[i] <= '9') || (i == 0 && a[i] == '+'))) return cms(r, 304);
    if (!needSim(r, true)) return;
    // A missing type follows from the plus sign. The address "4912345" with type 145 is stored as
    // "+4912345" and read back without the sign.
    int type = at(*p, 1).toInt(a[0] == '+' ? 145 : 129);
    if (type == 145 && a[0] != '+') a = "+" + a;
    s.sca = a;
    s.scaType = type;
}

void ModemCore::cmdCnmi(Channel&, const Cmd& c, Reply& r) {
    int* v = m_s.sms.cnmi;
    if (c.type == Cmd::Read) {
        std::vector<std::string> f;
        for (int i = 0; i < 5; ++i) f.push_back(std::to_string(v[i]));
        r.lines.push_back(pfx("+CNMI") + join(f));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CNMI") + join({"(0-2)", "(0-3)", "(0,2)", "(0-2)", "(0,1)"}));
        return;
    }
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    static const int maxv[5] = {2, 3, 2, 2, 1};
    if (!p || p->empty() || p->size() > 5) return cms(r, 302);
    int nv[5];
    // Changes are made on a copy, so a bad value leaves all five settings as they were. For
    // 2,1,0,3 the fourth value exceeds its maximum of 2, and the valid 2,1 is dropped too.
    std::copy(v, v + 5, nv);
    for (size_t i = 0; i < p->size(); ++i) {
        // An omitted position keeps its current value, as do the positions after the last one
        // given.
        if (!(*p)[i].present) continue;
        int x = (*p)[i].toInt(-1);
        // The third setting allows 0 and 2 but not 1, which a maximum alone cannot express.
        if (x < 0 || x > maxv[i] || (i == 2 && x == 1)) return cms(r, 303);
        nv[i] = x;
    }
    std::copy(nv, nv + 5, v);
}

void ModemCore::cmdCpms(Channel&, const Cmd& c, Reply& r) {
    SmsState& s = m_s.sms;
    if (c.type == Cmd::Test) {
        std::string l = group(join({q("SM"), q("ME"), q("MT")}));
        r.lines.push_back(pfx("+CPMS") + join({l, l, l}));
        return;
    }
    if (!needSim(r, true)) return;
    if (!s.ready) return cms(r, 314);
    // The size comes from the index range, so it is right for ME under combined numbering as well:
    // 11 to 60 gives 50.
    auto usage = [&](const std::string& m) {
        auto [a, b] = smsRange(m);
        return std::make_pair(smsUsed(m), b - a + 1);
    };
    if (c.type == Cmd::Read) {
        std::vector<std::string> f;
        for (const std::string& m : {s.mem1, s.mem2, s.mem3}) {
            auto [u, t] = usage(m);
            f.push_back(q(m));
            f.push_back(std::to_string(u));
            f.push_back(std::to_string(t));
        }
        r.lines.push_back(pfx("+CPMS") + join(f));
        return;
    }
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    if (!p || p->empty() || p->size() > 3) return cms(r, 302);
    // All names are checked on a copy before any is assigned, so an unknown third storage does not
    // change the first two.
    std::string m[3] = {s.mem1, s.mem2, s.mem3};
    for (size_t i = 0; i < p->size(); ++i) {
        if (!(*p)[i].present) continue;
        std::string v = upper((*p)[i].text);
        if (!knownMem(v)) return cms(r, 302);
        m[i] = v;
    }
    // The three choices serve different commands: mem1 is read, listed and deleted from, mem2 is
    // written to and sent from, and mem3 takes incoming messages and status reports.
    s.mem1 = m[0];
    s.mem2 = m[1];
    s.mem3 = m[2];
    std::vector<std::string> f;
    for (const std::string& x : m) {
        auto [u, t] = usage(x);
        f.push_back(std::to_string(u));
        f.push_back(std::to_string(t));
    }
    r.lines.push_back(pfx("+CPMS") + join(f));
}

void ModemCore::cmdEqsi(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    std::string mem = p ? upper(at(*p, 0).text) : "";
    if (!knownMem(mem)) return cms(r, 302);
    if (!needSim(r, true)) return;
    auto [first, last] = smsRange(mem);
    // Reports the same range that smsSlot accepts, so the terminal can learn from it whether ME
    // starts at 1 or after the SIM places.
    r.lines.push_back(pfx("+EQSI") +
                      join({m_s.sw.quoteOptional ? q(mem) : mem, std::to_string(first),
                            std::to_string(last), std::to_string(smsUsed(mem))}));
}

void ModemCore::smsListRow(const std::string&, int index, SmsRecord& rec, Reply& r) {
    r.lines.push_back(pfx("+CMGL") + join({std::to_string(index), std::to_string(rec.stat), "",
                                           std::to_string(rec.tpduLength)}));
    r.lines.push_back(hex(rec.pdu));
}

void ModemCore::cmdCmgr(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return cms(r, 302);
    if (!needSim(r, true)) return;
    // Text without a leading number gives 0. No range starts below 1, so it ends in the invalid
    // index error.
    int idx = std::atoi(c.args.c_str());
    auto* slot = smsSlot(m_s.sms.mem1, idx);
    if (!slot || !slot->has_value()) return cms(r, 321);
    SmsRecord& rec = **slot;
    r.lines.push_back(pfx("+CMGR") +
                      join({std::to_string(rec.stat), "", std::to_string(rec.tpduLength)}));
    r.lines.push_back(hex(rec.pdu));
    // The answer above was built first and so still shows the message as unread; the next read
    // shows 1.
    if (rec.stat == 0) rec.stat = 1;
}

void ModemCore::cmdCmgl(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CMGL") + "(0-4)");
        return;
    }
    // The bare command lists unread messages, status 0.
    int stat = c.type == Cmd::Exec ? 0 : std::atoi(c.args.c_str());
    if (c.type == Cmd::Read || stat < 0 || stat > 4 ||
        (c.type == Cmd::Set && !std::all_of(c.args.begin(), c.args.end(), ::isdigit)))
        return cms(r, 304);
    if (!needSim(r, true)) return;
    const std::string& mem = m_s.sms.mem1;
    auto [first, last] = smsRange(mem);
    for (int i = first; i <= last; ++i) {
        auto* slot = smsSlot(mem, i);
        if (!slot || !slot->has_value()) continue;
        SmsRecord& rec = **slot;
        // Status 4 stands for all messages and is not a value a record holds.
        if (stat != 4 && rec.stat != stat) continue;
        smsListRow(mem, i, rec, r);
        // Listing an unread message marks it as read, so repeating the bare command does not show
        // it again. The row has already been built with the old status.
        if (rec.stat == 0) rec.stat = 1;
    }
}

void ModemCore::cmdCmgd(Channel&, const Cmd& c, Reply& r) {
    const std::string& mem = m_s.sms.mem1;
    if (c.type == Cmd::Test) {
        std::vector<std::string> used;
        auto [first, last] = smsRange(mem);
        for (int i = first; i <= last; ++i) {
            auto* s = smsSlot(mem, i);
            // The indices listed are those the set form accepts for the current mem1.
            if (s && s->has_value()) used.push_back(std::to_string(i));
        }
        r.lines.push_back(pfx("+CMGD") + join({group(join(used)), "(0-4)"}));
        return;
    }
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    if (!p || !at(*p, 0).isInt()) return cms(r, 302);
    if (!needSim(r, true)) return;
    int idx = at(*p, 0).toInt(), flag = at(*p, 1).toInt(0);
    if (flag < 0 || flag > 4) return cms(r, 302);
    // Flag 0 deletes the one index. An empty place is not an error, but one out of range is. With
    // the other flags the index is not used.
    if (flag == 0) {
        auto* slot = smsSlot(mem, idx);
        if (!slot) return cms(r, 321);
        slot->reset();
        return;
    }
    auto [first, last] = smsRange(mem);
    for (int i = first; i <= last; ++i) {
        auto* slot = smsSlot(mem, i);
        if (!slot || !slot->has_value()) continue;
        int st = (*slot)->stat;
        // The flags build on one another: 1 deletes read messages, 2 also sent ones, 3 also unsent
        // ones and 4 unread ones too.
        bool del = flag == 4 || st == 1 || (flag >= 2 && st == 3) || (flag >= 3 && st == 2);
        if (del) slot->reset();
    }
}

void ModemCore::cmdCmgs(Channel& ch, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return cms(r, 304);
    auto p = splitParams(c.args);
    int len = p ? at(*p, 0).toInt(-1) : -1;
    if (len < 1 || len > 164) return cms(r, 304);
    if (!needSim(r, true)) return;
    // The command ends here with a prompt. The channel carries the length and the kind of
    // operation over to finishPdu, which does the work once the PDU has been entered.
    ch.mode = Channel::Mode::Pdu;
    ch.pduWrite = false;
    ch.pduLength = len;
    ch.pduBuf.clear();
    r.final = F::Prompt;
}

void ModemCore::cmdCmgw(Channel& ch, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return cms(r, 304);
    auto p = splitParams(c.args);
    int len = p ? at(*p, 0).toInt(-1) : -1;
    // Without a status the message is stored as unsent, 2.
    int stat = p ? at(*p, 1).toInt(2) : 2;
    if (len < 1 || len > 164 || stat < 0 || stat > 3) return cms(r, 304);
    if (!needSim(r, true)) return;
    ch.mode = Channel::Mode::Pdu;
    // This flag makes finishPdu store the PDU instead of sending it.
    ch.pduWrite = true;
    ch.pduLength = len;
    ch.pduStat = stat;
    ch.pduBuf.clear();
    r.final = F::Prompt;
}

// Completes the exchange begun by cmdCmgs or cmdCmgw. On abort nothing is parsed, sent or stored.
void ModemCore::finishPdu(Channel& ch, bool abort) {
    // The channel returns to command mode before anything can fail, so every outcome leaves it
    // ready for the next command.
    ch.mode = Channel::Mode::Command;
    std::string pdu = ch.pduBuf;
    ch.pduBuf.clear();
    // Recorded before parsing, so rejected and aborted entries appear in the transcript as well.
    m_transcript.add(TranscriptEntry{std::chrono::duration<double>(Clock::now() - m_start).count(),
                                     ch.kind, abort ? pdu + "<ESC>" : pdu, true});
    Reply r;
    r.delayMs = m_s.sw.answerDelayMs;
    if (abort) {
        sendReply(ch, r, nullptr);
        return;
    }
    std::string why;
    auto info = parseSmsPdu(pdu, ch.pduLength, &why);
    SmsState& s = m_s.sms;
    if (!info) {
        cms(r, 304);
    } else if (!ch.pduWrite) {
        // Message type 1 is a submit, the one kind a terminal may send. The write branch has no
        // such test and stores other types too.
        if (info->mti != 1) {
            cms(r, 304);
        } else if (m_s.net.stat != 1 && m_s.net.stat != 5) {
            cms(r, 331);
        } else if (s.failSendWith) {
            cms(r, s.failSendWith);
        } else {
            // A reference is used up only by a message that gets past all the checks above. After
            // 255 the count returns to 0.
            int mr = s.nextReference;
            s.nextReference = (s.nextReference + 1) & 0xFF;
            s.sent.push_back(SentSms{mr, upper(pdu), info->address, info->dcs, toUtf8(info->text),
                                     info->concatRef, info->concatTotal, info->concatSeq});
            r.lines.push_back(pfx("+CMGS") + std::to_string(mr));
            r.delayMs += s.sendDelayMs;
            // A report needs three things: the message asks for it, the simulated network gives
            // reports, and the fourth +CNMI value is not 0.
            if (info->statusReportRequest && s.statusReports && s.cnmi[3] != 0) {
                StatusReport rep;
                rep.messageReference = mr;
                rep.recipient = info->address;
                rep.sca = s.sca;
                // The report is captured by value because the locals of this method are gone when
                // the timer fires. deliverStatusReport reads the +CNMI value again then, so a
                // change made in between takes effect.
                r.after = [this, rep] {
                    m_loop.after(200, [this, rep] { deliverStatusReport(rep); });
                };
            }
        }
    } else {
        // The text is kept in upper case, and the length is the one announced in the command.
        SmsRecord rec{ch.pduStat, upper(pdu), ch.pduLength};
        std::string where;
        int index = 0;
        if (!storeSms(s.mem2, rec, &where, &index)) {
            cms(r, 322);
        } else {
            r.lines.push_back(pfx("+CMGW") + std::to_string(index));
        }
    }
    sendReply(ch, r, nullptr);
}

void ModemCore::cmdCmss(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Set) return cms(r, 302);
    if (!needSim(r, true)) return;
    auto p = splitParams(c.args);
    // Unreadable arguments and an index out of range both end as a null slot and share one error.
    auto* slot = p ? smsSlot(m_s.sms.mem2, at(*p, 0).toInt(-1)) : nullptr;
    if (!slot || !slot->has_value()) return cms(r, 321);
    auto info = parseSmsPdu((*slot)->pdu, (*slot)->tpduLength, nullptr);
    if (!info || info->mti != 1) return cms(r, 302);
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cms(r, 331);
    SmsState& s = m_s.sms;
    int mr = s.nextReference;
    s.nextReference = (s.nextReference + 1) & 0xFF;
    // A destination in the command takes precedence over the one inside the stored message.
    std::string dest = at(*p, 1).present ? at(*p, 1).text : info->address;
    s.sent.push_back(SentSms{mr, (*slot)->pdu, dest, info->dcs, toUtf8(info->text), info->concatRef,
                             info->concatTotal, info->concatSeq});
    (*slot)->stat = 3;
    r.lines.push_back(pfx("+CMSS") + std::to_string(mr));
}

void ModemCore::cmdCnma(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    cms(r, 340);
}

void ModemCore::cmdEsmss(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+ESMSS") + std::to_string(m_s.sms.esmss));
    } else if (c.type == Cmd::Set) {
        auto p = splitParams(c.args);
        if (!p || !at(*p, 0).isInt()) return cms(r, 302);
        m_s.sms.esmss = at(*p, 0).toInt();
    }
}

void ModemCore::cmdCscb(Channel&, const Cmd& c, Reply& r) {
    SmsState& s = m_s.sms;
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CSCB") + "(0,1)");
        return;
    }
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CSCB") + join({std::to_string(s.cscbMode), q(s.mids), q(s.dcss)}));
        return;
    }
    if (c.type != Cmd::Set) return cms(r, 302);
    auto p = splitParams(c.args);
    int mode = p ? at(*p, 0).toInt(-1) : -1;
    if (mode != 0 && mode != 1) return cms(r, 302);
    // Both lists are checked before the mode is stored, so a refused command changes nothing.
    for (size_t i = 1; i < 3 && p && i < p->size(); ++i)
        for (char ch : (*p)[i].text)
            if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == ',' || ch == '-' ||
                  ch == ' '))
                return cms(r, 302);
    s.cscbMode = mode;
    // The list p is known to exist here, since without it mode would be -1 and the command
    // refused.
    if (p->size() >= 2 && (*p)[1].present) s.mids = (*p)[1].text;
    if (p->size() >= 3 && (*p)[2].present) s.dcss = (*p)[2].text;
    // An empty pair of quotes clears the list, whereas an omitted parameter leaves it alone.
    if (p->size() >= 2 && (*p)[1].quoted && (*p)[1].text.empty()) s.mids.clear();
    if (p->size() >= 3 && (*p)[2].quoted && (*p)[2].text.empty()) s.dcss.clear();
}

void ModemCore::cmdEtws(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+ETWS") + std::to_string(m_s.sms.etws));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ETWS") + "(0-7)");
    } else if (c.type == Cmd::Set) {
        // atoi reads a blank argument as 0, which is a valid setting, so blank is turned into -1
        // and refused.
        int v = trim(c.args).empty() ? -1 : std::atoi(c.args.c_str());
        if (v < 0 || v > 7) return cms(r, 302);
        m_s.sms.etws = v;
    } else {
        r.final = F::Error;
    }
}

// --- network side -------------------------------------------------------------------------------

bool ModemCore::deliverSms(const SmsDeliver& m, const std::string& memGiven, std::string* error) {
    if (!m_plugged) {
        if (error) *error = "unplugged";
        return false;
    }
    if (!simReady() || (m_s.net.stat != 1 && m_s.net.stat != 5)) {
        if (error) *error = "not registered";
        return false;
    }
    SmsState& s = m_s.sms;
    // The caller can force a storage; otherwise the terminal's mem3 decides.
    std::string mem = memGiven.empty() ? s.mem3 : upper(memGiven);
    if (!knownMem(mem)) {
        if (error) *error = "unknown storage";
        return false;
    }
    SmsDeliver whole = m;
    if (whole.sca.empty()) whole.sca = s.sca;
    auto parts = splitDeliver(whole, uint8_t(s.nextReference * 7 + 1));
    // All parts are encoded before the first is delivered, so a text that cannot be coded leaves
    // no half message behind.
    std::vector<EncodedPdu> encoded;
    for (auto& p : parts) {
        auto e = encodeDeliver(p);
        if (!e) {
            if (error) *error = "text has no form in that coding";
            return false;
        }
        encoded.push_back(*e);
    }
    // Extracts the message class from the two coding groups that carry one, or -1 for none. Coding
    // 0x10 gives class 0, 0xF2 gives class 2 and 0x00 gives -1.
    int cls = (m.dcs & 0xD0) == 0x10 || (m.dcs & 0xF0) == 0xF0 ? (m.dcs & 3) : -1;
    for (auto& e : encoded) {
        int mt = s.cnmi[1];
        // Setting 2 sends messages straight to the terminal except class 2, which is stored.
        // Setting 3 does so for class 3 and stores the rest.
        bool route = (mt == 2 && cls != 2) || (mt == 3 && cls == 3);
        // Class 0 is meant for immediate display, so it is passed on directly whenever indications
        // are on.
        if (cls == 0 && mt >= 1) route = true;
        if (route) {
            sendUrc(pfx("+CMT") + join({"", std::to_string(e.tpduLength)}) + "\r\n" + hex(e.hex));
            continue;
        }
        std::string where;
        int index = 0;
        // When the memory fills up midway, the parts already stored stay there.
        if (!storeSms(mem, SmsRecord{0, e.hex, e.tpduLength}, &where, &index)) {
            if (error) *error = "memory full";
            return false;
        }
        // With setting 0 the message is stored silently and the terminal has to look for it.
        if (mt >= 1) sendUrc(pfx("+CMTI") + join({q(where), std::to_string(index)}));
    }
    reportIndicators();
    return true;
}

// Setting 1 sends the report itself, setting 2 stores it in mem3 and announces its place, and 0
// drops it. A report that finds the memory full is dropped without an indication.
void ModemCore::deliverStatusReport(const StatusReport& rep) {
    auto e = encodeStatusReport(rep);
    int ds = m_s.sms.cnmi[3];
    if (ds == 1) {
        sendUrc(pfx("+CDS") + std::to_string(e.tpduLength) + "\r\n" + hex(e.hex));
    } else if (ds == 2) {
        std::string where;
        int index = 0;
        if (storeSms(m_s.sms.mem3, SmsRecord{0, e.hex, e.tpduLength}, &where, &index))
            sendUrc(pfx("+CDSI") + join({q(where), std::to_string(index)}));
    }
}

bool ModemCore::broadcast(const CbPage& page, std::string* error) {
    SmsState& s = m_s.sms;
    bool listed = inIdList(s.mids, page.messageId);
    // Mode 0 accepts the listed identifiers and mode 1 all but those. With an empty list mode 0
    // therefore accepts none and mode 1 accepts every one.
    bool accepted = s.cscbMode == 0 ? listed : !listed;
    if (!accepted) {
        if (error) *error = "message identifier not accepted";
        return false;
    }
    if (s.cnmi[2] != 2) {
        if (error) *error = "broadcast indications are off";
        return false;
    }
    // Each page is sent as soon as it is encoded, so pages before one that fails have already gone
    // out.
    for (const CbPage& p : splitCb(page)) {
        auto pdu = encodeCbPage(p);
        if (!pdu) {
            if (error) *error = "text has no form in the default alphabet";
            return false;
        }
        sendUrc(pfx("+CBM") + "88\r\n" + hex(*pdu));
    }
    return true;
}

void ModemCore::etwsNotice(int warningType, int messageId, int serial, const std::string& plmn,
                           const std::string& security) {
    // Bit 0 of the setting enables the notice: 1, 3, 5 and 7 let it through, 0, 2, 4 and 6 do not.
    if (!(m_s.sms.etws & 1)) return;
    std::vector<std::string> f{std::to_string(warningType), std::to_string(messageId),
                               std::to_string(serial), q(plmn)};
    // The security field is left out when empty, so the line then has four fields instead of five.
    if (!security.empty()) f.push_back(q(security));
    sendUrc(pfx("+ETWS") + join(f));
}

}  // namespace modemsim
