// Voice calls, the call lists, supplementary services, USSD, advice of charge, audio settings,
// and the voice port's tone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "SimCore.h"

namespace modemsim {

namespace {
using F = Reply::Final;

// Sets the final result and its code together. It returns void, so a handler can refuse and leave
// in one statement, return cme(r, 3).
void cme(Reply& r, int code) {
    r.final = F::Cme;
    r.code = code;
}

// An index past the end yields a shared empty Param, so handlers can read optional trailing
// parameters without checking the size. The returned reference points into p otherwise, so it must
// not outlive that vector.
const Param& at(const std::vector<Param>& p, size_t i) {
    static const Param none;
    return i < p.size() ? p[i] : none;
}

// The match is exact, so "+112" or "112p" does not count as an emergency number. cmdD uses this to
// let a call through without registration.
bool isEmergency(const std::string& n) {
    return n == "112" || n == "911" || n == "08";
}

// Keeps the low 24 bits and pads to six digits: 26 gives "00001A", and -1 would give "FFFFFF".
std::string hex6(int v) {
    char b[16];
    std::snprintf(b, sizeof b, "%06X", unsigned(v) & 0xFFFFFF);
    return b;
}

// Basic service codes of the control strings (TS 22.030 Annex C) to the class mask of
// +CCFC/+CLCK; a number that is no service code is taken as a class mask itself.
int classFromService(const std::string& s) {
    // An empty code gives 0, which the callers turn into their default mask 7.
    if (s.empty()) return 0;
    int v = std::atoi(s.c_str());
    // Two-digit codes are looked up first, so "16" means service 16 and gives mask 8, not mask 16.
    // "10" gives 13, which is 1 + 4 + 8. An unlisted pair such as "14" falls through and is taken
    // as mask 14.
    if (s.size() == 2) {
        switch (v) {
            case 10:
                return 13;
            case 11:
                return 1;
            case 12:
                return 12;
            case 13:
                return 4;
            case 16:
                return 8;
            case 19:
                return 5;
            case 20:
                return 2;
            case 21:
                return 32 | 128;
            case 22:
                return 16 | 64;
            case 24:
                return 16;
            case 25:
                return 32;
            default:
                break;
        }
    }
    return v > 0 && v < 256 ? v : 0;
}

std::string nowStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%y/%m/%d,%H:%M:%S", &tm);
    return b;
}
}  // namespace

// Hands out the lowest unused id from 1 to 7, or -1 when all seven are taken. Ids start at 1
// because 0 means "no particular call" in chldApply, remoteAnswer and remoteHangup.
int ModemCore::freeCallId() const {
    for (int id = 1; id <= 7; ++id)
        if (std::none_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                         [id](const Call& c) { return c.id == id; }))
            return id;
    return -1;
}

// Files a finished call by direction and outcome: outgoing calls go to LD, answered incoming ones
// to RC, the rest to MC. The number of slots in a list is its capacity, so the list keeps its size
// when an entry is added.
void ModemCore::logCall(const Call& c) {
    const char* list = c.dir == 0 ? "LD" : c.answered ? "RC" : "MC";
    Phonebook& b = m_s.pb.books[list];
    // A list without slots records nothing. This check also keeps size() - 1 in the shift below
    // from wrapping around.
    if (b.entries.empty()) return;
    PbEntry e;
    e.number = c.number;
    if (!e.number.empty() && e.number[0] == '+') e.number.erase(0, 1);
    e.type = c.type;
    e.time = nowStamp();
    // Takes the name from the first SM or ME entry with exactly the same digits. The number type
    // is not compared, and once a name is found the later matches are ignored.
    for (auto& [name, book] : m_s.pb.books) {
        if (name != "SM" && name != "ME") continue;
        for (auto& x : book.entries)
            if (x && x->number == e.number && e.name.empty()) e.name = x->name;
    }
    // Newest first: the list moves down by one and the oldest entry falls off.
    for (size_t i = b.entries.size() - 1; i > 0; --i) b.entries[i] = b.entries[i - 1];
    b.entries[0] = e;
}

// Single exit for a call: it removes it, logs it and brings ringing, conference flags and voice
// into line with what is left. index is a position in calls, not a call id, and a position past
// the end is ignored. Later calls move down by one, so a loop that ends calls must test the same
// index again. remote decides whether NO CARRIER is sent.
void ModemCore::endCall(size_t index, bool remote, int cause) {
    if (index >= m_s.call.calls.size()) return;
    // The copy is needed because the element is erased next, while its id is still used to find
    // the timer and its data to write the log entry.
    Call c = m_s.call.calls[index];
    m_s.call.calls.erase(m_s.call.calls.begin() + long(index));
    // A dial timer left running would look its call up by id later, and freeCallId may have given
    // that id to a new call by then.
    auto t = m_callTimers.find(c.id);
    if (t != m_callTimers.end()) {
        m_loop.cancel(t->second);
        m_callTimers.erase(t);
    }
    // Kept for +CEER. A cause other than 16, 17 or 19 gets the text "Call rejected", for example
    // the 21 from cmdCtfr.
    m_s.call.lastCause = cause;
    m_s.call.lastCauseText = cause == 16   ? "Normal call clearing"
                             : cause == 17 ? "User busy"
                             : cause == 19 ? "No answer from user"
                                           : "Call rejected";
    logCall(c);
    // The meter of the current call starts again once no call is left. The accumulated meter acm
    // is not touched.
    if (m_s.call.calls.empty()) m_s.call.ccm = 0;
    if (remote) sendUrc("NO CARRIER");
    // With no call left in progress the network offers a waiting call as an incoming one.
    const bool inProgress = std::any_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                                        [](const Call& x) { return x.stat != 5; });
    bool promoted = false;
    // Happens just when the far end cleared. With one active and one waiting call, a remote hangup
    // of the active one turns the waiting call from state 5 to 4 and it starts to ring. After a
    // local release chldApply decides itself what becomes of a waiting call.
    if (remote && !inProgress)
        for (Call& x : m_s.call.calls)
            if (x.stat == 5 && !promoted) {
                x.stat = 4;
                promoted = true;
            }
    // ringTick arms the next ring itself, so calling it while a timer runs would start a second
    // chain of RING reports.
    if (promoted && !m_ringTimer) ringTick();
    bool ringing = std::any_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                               [](const Call& x) { return x.stat == 4; });
    if (!ringing) {
        m_loop.cancel(m_ringTimer);
        m_ringTimer = 0;
    }
    // One call left of a conference is an ordinary call again.
    int inConf = int(std::count_if(m_s.call.calls.begin(), m_s.call.calls.end(),
                                   [](const Call& x) { return x.mpty; }));
    // When a conference of three loses one party, two flags remain and it stays a conference. When
    // it loses another, the count is 1 and the last flag is cleared.
    if (inConf == 1)
        for (Call& x : m_s.call.calls) x.mpty = false;
    updateVoice();
}

void ModemCore::stopVoice() {
    if (m_voiceTimer) m_loop.cancel(m_voiceTimer);
    m_voiceTimer = 0;
}

// Brings the indicators, the charge timer and the voice tone into line with the call states. Code
// that changes a stat calls this afterwards. It may be called repeatedly, because the timer
// handles, zero when idle, keep a second chain from starting.
void ModemCore::updateVoice() {
    bool active = m_plugged && std::any_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                                           [](const Call& c) { return c.stat == 0; });
    reportIndicators();
    if (!active) {
        stopVoice();
        m_loop.cancel(m_aocTimer);
        m_aocTimer = 0;
        return;
    }
    // Charging runs while a call is active and aocMode is 2. aocTick clears the handle and comes
    // back here, so the timer is armed again for each unit. If the mode is changed to 1 during a
    // call, a tick already pending still counts once and is then not renewed.
    if (!m_aocTimer && m_s.call.aocMode == 2)
        m_aocTimer = m_loop.after(m_s.call.aocIntervalMs, [this] { aocTick(); });
    // A running timer means the next frame is already due. Going on would send an extra frame and
    // start a second chain of frames.
    if (m_voiceTimer) return;
    voiceTick();
}

void ModemCore::aocTick() {
    // One charging unit per interval: the current call meter and the accumulated one grow.
    m_aocTimer = 0;
    CallState& cs = m_s.call;
    ++cs.ccm;
    ++cs.acm;
    sendUrc(pfx("+CCCM") + qh(hex6(cs.ccm)));
    // With acmMax 10 the warning goes out when acm reaches 7. An acmMax of 0 means no limit, so
    // there is no warning, and m_warned keeps it from being repeated at the next unit.
    if (cs.ccwe && cs.acmMax > 0 && cs.acm + 3 >= cs.acmMax && !m_warned) {
        // 27.007: a warning shortly before the maximum is reached.
        m_warned = true;
        sendUrc("+CCWV");
    }
    updateVoice();
}

void ModemCore::voiceTick() {
    // 20 ms frames of 16 kHz 16-bit mono: a 1 kHz tone.
    std::string pcm(640, '\0');
    // 320 samples of two bytes, low byte first, fill the 640 bytes. One period is 16 samples, and
    // 16000 / 16 gives 1000 Hz. The phase lives in a member, so the wave goes on without a jump
    // from one frame to the next.
    for (int i = 0; i < 320; ++i) {
        double v = std::sin(2.0 * 3.14159265358979 * 1000.0 * double(m_tonePhase++ % 16) / 16000.0);
        int16_t s = int16_t(v * 8000);
        pcm[size_t(2 * i)] = char(s & 0xFF);
        pcm[size_t(2 * i + 1)] = char((s >> 8) & 0xFF);
    }
    // The byte counter grows just while the other end of the port is open, although the frame is
    // written in either case.
    if (m_voice.port->peerOpen()) m_s.voiceBytesOut += pcm.size();
    m_voice.port->write(pcm);
    // The handle must be cleared before updateVoice is called, since that returns early on a
    // nonzero handle and the tone would stop after one frame. Through this loop updateVoice, and
    // with it reportIndicators, runs about every 20 ms during an active call.
    m_voiceTimer = m_loop.after(20, [this] {
        m_voiceTimer = 0;
        updateVoice();
    });
}

// --- dialling and answering ---------------------------------------------------------------------

void ModemCore::cmdD(Channel& ch, const Cmd& c, Reply& r) {
    std::string dial = trim(c.args);
    NetworkState& n = m_s.net;
    // Packet data dial strings are tested before the semicolon rule, which would turn them away.
    // They need packet registration, psStat 1 or 5, whatever the state of the voice network.
    if (startsWithNoCase(dial, "*99") || startsWithNoCase(dial, "*98")) {
        if (n.psStat != 1 && n.psStat != 5) {
            r.final = F::NoCarrier;
            return;
        }
        r.final = F::Connect;
        // The channel enters data mode in the deferred step, not while the command is being
        // handled. The lambda holds ch by reference, so the channel must still exist when it runs.
        r.after = [this, &ch] {
            ch.mode = Channel::Mode::Data;
            ch.lastData = Clock::now();
            m_s.dataMode = true;
        };
        return;
    }
    if (dial.empty() || dial.back() != ';') {
        r.final = F::NoCarrier;  // circuit-switched data is not offered
        return;
    }
    dial.pop_back();
    while (!dial.empty() &&
           (dial.back() == 'I' || dial.back() == 'i' || dial.back() == 'G' || dial.back() == 'g'))
        dial.pop_back();
    std::string number;
    if (!dial.empty() && dial[0] == '>') {
        // Dialling from the current phonebook by index.
        Phonebook& b = m_s.pb.books[m_s.pb.current];
        // Index 1 is the first slot. atoi gives 0 for text that is no number, so dialling by name
        // after '>' ends in the same error as an empty or missing slot.
        int idx = std::atoi(dial.c_str() + 1);
        if (idx < 1 || idx > int(b.entries.size()) || !b.entries[size_t(idx - 1)])
            return cme(r, 22);
        const PbEntry& e = *b.entries[size_t(idx - 1)];
        // The plus is put back so that an entry takes the same path as a typed number: the code
        // further down reads type 145 from it and strips it again.
        number = (e.type == 145 ? "+" : "") + e.number;
    } else {
        // Spaces, hyphens and brackets are dropped, while pause and wait characters stay in the
        // number. The length limit below therefore applies to what is left, not to what was typed.
        for (char ch2 : dial) {
            if (ch2 == ' ' || ch2 == '-' || ch2 == '(' || ch2 == ')') continue;
            if (!(std::isdigit(static_cast<unsigned char>(ch2)) || ch2 == '+' || ch2 == '*' ||
                  ch2 == '#' || ch2 == 'p' || ch2 == 'P' || ch2 == 'w' || ch2 == 'W' || ch2 == ','))
                return cme(r, 27);
            number += ch2;
        }
    }
    if (number.empty()) return cme(r, 27);
    if (number.size() > 40) return cme(r, 26);
    bool reg = n.stat == 1 || n.stat == 5;
    // cfun must be 1 even for an emergency number; just the registration check makes an exception
    // for those. An ordinary number without registration gets 30 with a ready SIM and 32
    // otherwise.
    if (n.cfun != 1) return cme(r, 30);
    if (!reg && !isEmergency(number)) return cme(r, m_s.sim.present && simReady() ? 30 : 32);
    auto& calls = m_s.call.calls;
    // One outgoing call at a time may be dialling or alerting.
    if (std::any_of(calls.begin(), calls.end(),
                    [](const Call& x) { return x.stat == 2 || x.stat == 3; }))
        return cme(r, 3);
    int id = freeCallId();
    if (id < 0) return cme(r, 3);
    // Active calls are held after the last check that can refuse the dial, so a refused command
    // leaves the existing calls as they were.
    for (Call& x : calls)
        if (x.stat == 0) x.stat = 1;
    Call call;
    call.id = id;
    call.dir = 0;
    call.stat = 2;
    call.type = number[0] == '+' ? 145 : 129;
    call.number = number[0] == '+' ? number.substr(1) : number;
    calls.push_back(call);
    // The progress of the call is played by two timers in a row, which share the slot
    // m_callTimers[id]: after alertMs the call is busy or alerting, then answerMs or noAnswerMs
    // decides its end. The callbacks keep the id and look the call up again, because calls may
    // move in the vector or be gone by then.
    r.after = [this, id] {
        CallState& cs = m_s.call;
        auto find = [this](int cid) -> Call* {
            for (Call& x : m_s.call.calls)
                if (x.id == cid) return &x;
            return nullptr;
        };
        m_callTimers[id] = m_loop.after(cs.alertMs, [this, id, find] {
            Call* x = find(id);
            if (!x) return;
            CallState& cs = m_s.call;
            if (cs.outcome == DialOutcome::Busy) {
                auto it = std::find_if(cs.calls.begin(), cs.calls.end(),
                                       [id](const Call& c) { return c.id == id; });
                // The entry of the timer that has just fired is removed first, so that endCall
                // finds nothing to cancel. With remote false, endCall sends no NO CARRIER and BUSY
                // is the report of this ending.
                m_callTimers.erase(id);
                endCall(size_t(it - cs.calls.begin()), false, 17);
                sendUrc("BUSY");
                return;
            }
            x->stat = 3;
            // An outcome other than Answer or NoAnswer gives -1 here. No second timer is set then,
            // and the call stays in alerting until remoteAnswer or a hangup changes it.
            int wait = cs.outcome == DialOutcome::Answer     ? cs.answerMs
                       : cs.outcome == DialOutcome::NoAnswer ? cs.noAnswerMs
                                                             : -1;
            m_callTimers.erase(id);
            if (wait < 0) return;
            m_callTimers[id] = m_loop.after(wait, [this, id] {
                m_callTimers.erase(id);
                CallState& cs = m_s.call;
                // The outcome is read again when the timer fires, so a change made during alerting
                // still counts for NoAnswer.
                if (cs.outcome == DialOutcome::NoAnswer) {
                    auto it = std::find_if(cs.calls.begin(), cs.calls.end(),
                                           [id](const Call& c) { return c.id == id; });
                    if (it == cs.calls.end()) return;
                    endCall(size_t(it - cs.calls.begin()), false, 19);
                    sendUrc("NO ANSWER");
                    return;
                }
                remoteAnswer(id);
            });
        });
    };
}

// Connects an outgoing call that is dialling or alerting. Id 0 takes the first such call. Returns
// false when none fits, so a late answer to a call that is already gone does no harm.
bool ModemCore::remoteAnswer(int id) {
    for (Call& x : m_s.call.calls) {
        if ((id == 0 || x.id == id) && x.dir == 0 && (x.stat == 2 || x.stat == 3)) {
            x.stat = 0;
            x.answered = true;
            // Without the cancel, the pending timer could still end the connected call as busy or
            // unanswered.
            auto t = m_callTimers.find(x.id);
            if (t != m_callTimers.end()) {
                m_loop.cancel(t->second);
                m_callTimers.erase(t);
            }
            if (m_s.call.colp) sendUrc(pfx("+COLP") + join({q(x.number), std::to_string(x.type)}));
            updateVoice();
            return true;
        }
    }
    return false;
}

// Ends one call, or with id 0 all of them, as cleared by the far end. The index stays put after
// endCall because the next call has moved into its place. With id 0 and an active call ahead of a
// waiting one, ending the first makes the second ring briefly before the loop ends it too.
bool ModemCore::remoteHangup(int id) {
    bool any = false;
    for (size_t i = 0; i < m_s.call.calls.size();) {
        if (id == 0 || m_s.call.calls[i].id == id) {
            endCall(i, true, 16);
            any = true;
        } else {
            ++i;
        }
    }
    return any;
}

// Reports that the far end held or resumed the call. The stat of the call does not change, since
// it describes this side.
void ModemCore::remoteHold(int id, bool hold) {
    for (Call& x : m_s.call.calls)
        if (x.id == id && m_s.call.cssuN) sendUrc(pfx("+CSSU") + (hold ? "2" : "3"));
}

// Places an incoming call and returns its id, or -1 when the network would not deliver it. A
// negative type is derived from the number: 145 with a leading plus, otherwise 129.
int ModemCore::ring(const std::string& number, int type) {
    if (!m_plugged || (m_s.net.stat != 1 && m_s.net.stat != 5)) return -1;
    CallState& cs = m_s.call;
    bool others = !cs.calls.empty();
    if (others && !cs.waitingEnabled) return -1;  // the caller gets busy
    int id = freeCallId();
    if (id < 0) return -1;
    Call c;
    c.id = id;
    c.dir = 1;
    // With other calls present the new one is waiting, state 5. It is announced by +CCWA if that
    // is switched on, and does not ring until endCall promotes it.
    c.stat = others ? 5 : 4;
    c.number = number;
    c.type = type >= 0 ? type : (!number.empty() && number[0] == '+' ? 145 : 129);
    if (!c.number.empty() && c.number[0] == '+') c.number.erase(0, 1);
    cs.calls.push_back(c);
    if (others) {
        if (cs.ccwaN) sendUrc(pfx("+CCWA") + join({q(c.number), std::to_string(c.type), "1"}));
        return id;
    }
    if (!m_ringTimer) ringTick();
    return id;
}

// Announces the incoming call and arms itself for the next ring. When no call is in state 4 it
// returns with the handle at 0, so ringing stops by itself even if a call was answered without
// cancelling the timer.
void ModemCore::ringTick() {
    m_ringTimer = 0;
    const Call* in = nullptr;
    for (const Call& x : m_s.call.calls)
        if (x.stat == 4) in = &x;
    if (!in) return;
    sendUrc(m_s.call.crc ? "+CRING: VOICE" : "RING");
    if (m_s.call.clip) sendUrc(pfx("+CLIP") + join({q(in->number), std::to_string(in->type)}));
    m_ringTimer = m_loop.after(m_s.call.ringIntervalMs, [this] { ringTick(); });
}

void ModemCore::cmdA(Channel&, const Cmd&, Reply& r) {
    auto& calls = m_s.call.calls;
    // ATA takes an incoming call, or a waiting one when nothing is active, as with one held and
    // one waiting call. While a call is active a waiting one is not accepted here and the result
    // is NO CARRIER.
    bool active =
        std::any_of(calls.begin(), calls.end(), [](const Call& x) { return x.stat == 0; });
    for (Call& x : calls) {
        if (x.stat == 4 || (x.stat == 5 && !active)) {
            x.stat = 0;
            x.answered = true;
            m_loop.cancel(m_ringTimer);
            m_ringTimer = 0;
            updateVoice();
            return;
        }
    }
    r.final = F::NoCarrier;
}

void ModemCore::cmdH(Channel& ch, const Cmd& c, Reply& r) {
    if (!c.args.empty() && c.args != "0") {
        r.final = F::Error;
        return;
    }
    while (!m_s.call.calls.empty()) endCall(0, false, 16);
    if (ch.kind == PortKind::Modem || m_s.dataMode) m_s.dataMode = false;
}

void ModemCore::cmdChup(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) {
        r.final = F::Error;
        return;
    }
    while (!m_s.call.calls.empty()) endCall(0, false, 16);
}

// Applies one +CHLD operation; idx 0 means that no call was named. Returns false, with the calls
// unchanged, when the operation does not fit their states. Several branches write stat directly,
// so the caller must run updateVoice afterwards.
bool ModemCore::chldApply(int op, int idx) {
    auto& calls = m_s.call.calls;
    auto has = [&](int stat) {
        return std::any_of(calls.begin(), calls.end(),
                           [stat](const Call& x) { return x.stat == stat; });
    };
    // endCall removes the element, so the index advances just for calls that stay. The release
    // counts as local, which keeps endCall from turning a waiting call into a ringing one in the
    // middle of an operation.
    auto releaseWhere = [&](auto pred) {
        for (size_t i = 0; i < calls.size();) {
            if (pred(calls[i]))
                endCall(i, false, 16);
            else
                ++i;
        }
    };
    auto find = [&](int id) -> Call* {
        for (Call& x : calls)
            if (x.id == id) return &x;
        return nullptr;
    };
    bool waiting = has(4) || has(5);
    switch (op) {
        case 0:
            if (idx) return false;
            // A waiting call takes precedence over held ones: with both present, operation 0
            // rejects the waiting call and leaves the held ones alone.
            if (waiting) {
                // User determined user busy for the waiting call.
                releaseWhere([](const Call& x) { return x.stat == 4 || x.stat == 5; });
                return true;
            }
            if (!has(1)) return false;
            releaseWhere([](const Call& x) { return x.stat == 1; });
            return true;
        case 1:
            if (idx) {
                Call* x = find(idx);
                if (!x) return false;
                auto it = std::find_if(calls.begin(), calls.end(),
                                       [idx](const Call& c) { return c.id == idx; });
                endCall(size_t(it - calls.begin()), false, 16);
                return true;
            }
            if (!has(0) && !waiting && !has(1)) return false;
            // With call 1 active, 2 held and 3 waiting, this ends 1, connects 3 and leaves 2 on
            // hold. Held calls are resumed just when nothing is waiting.
            releaseWhere([](const Call& x) { return x.stat == 0; });
            if (has(5) || has(4)) {
                for (Call& x : calls)
                    if (x.stat == 5 || x.stat == 4) {
                        x.stat = 0;
                        x.answered = true;
                        break;
                    }
            } else {
                for (Call& x : calls)
                    if (x.stat == 1) x.stat = 0;
            }
            return true;
        case 2:
            // Picks one party out for a private talk: the other active calls go on hold. From a
            // conference of 1, 2 and 3, "22" leaves 2 active and 1 and 3 held as a conference.
            // From 1 and 2 a single flag would remain, so it is cleared.
            if (idx) {
                Call* x = find(idx);
                if (!x || (x->stat != 0 && x->stat != 1)) return false;
                for (Call& y : calls)
                    if (y.stat == 0 && y.id != idx) y.stat = 1;
                x->stat = 0;
                x->mpty = false;
                int heldConf = int(std::count_if(calls.begin(), calls.end(),
                                                 [](const Call& y) { return y.mpty; }));
                if (heldConf == 1)
                    for (Call& y : calls) y.mpty = false;
                return true;
            }
            // Active calls must be held before the new one is accepted. In the other order the
            // call just accepted would be put on hold too.
            if (waiting) {
                for (Call& x : calls)
                    if (x.stat == 0) x.stat = 1;
                for (Call& x : calls)
                    if (x.stat == 5 || x.stat == 4) {
                        x.stat = 0;
                        x.answered = true;
                        break;
                    }
                return true;
            }
            if (!has(0) && !has(1)) return false;
            // Active and held calls change places in one pass. The else keeps a call from being
            // flipped twice. With just one of the two groups present, that group is held or
            // resumed.
            for (Call& x : calls) {
                if (x.stat == 0)
                    x.stat = 1;
                else if (x.stat == 1)
                    x.stat = 0;
            }
            return true;
        case 3: {
            if (idx || !has(0) || !has(1)) return false;
            for (Call& x : calls)
                if (x.stat == 0 || x.stat == 1) {
                    x.stat = 0;
                    x.mpty = true;
                }
            return true;
        }
        case 4: {
            if (idx) return false;
            int held = int(std::count_if(calls.begin(), calls.end(),
                                         [](const Call& x) { return x.stat == 1; }));
            int other = int(std::count_if(calls.begin(), calls.end(), [](const Call& x) {
                return x.stat == 0 || x.stat == 3;
            }));
            // Transfer needs exactly one held call and one that is active or alerting, so it is
            // refused for a conference of several active parties.
            if (held != 1 || other != 1) return false;
            // The two parties are connected to each other; this subscriber leaves both.
            releaseWhere([](const Call& x) { return x.stat == 0 || x.stat == 1 || x.stat == 3; });
            return true;
        }
        default:
            return false;
    }
}

void ModemCore::cmdChld(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CHLD") + group(join({"0", "1", "1x", "2", "2x", "3", "4"})));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    std::string a = trim(c.args);
    // One digit is the operation, a second one names the call: "21" is operation 2 on call 1.
    // Operations above 4 pass this check and are refused by chldApply.
    if (a.empty() || a.size() > 2 || !std::all_of(a.begin(), a.end(), ::isdigit)) return cme(r, 3);
    int op = a[0] - '0', idx = a.size() > 1 ? a[1] - '0' : 0;
    if (!chldApply(op, idx)) return cme(r, 3);
    updateVoice();
}

void ModemCore::cmdCtfr(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    auto p = splitParams(c.args);
    // The target number must be present but is not used further: deflecting the call simply ends
    // it here with cause 21. As it was never answered, logCall files it as missed.
    if (c.type != Cmd::Set || !p || !at(*p, 0).present) return cme(r, 3);
    auto& calls = m_s.call.calls;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].stat == 4 || calls[i].stat == 5) {
            endCall(i, false, 21);
            return;
        }
    cme(r, 3);
}

void ModemCore::cmdClcc(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (c.type != Cmd::Exec) return cme(r, 3);
    // calls is kept in order of arrival, and freed ids are used again: if call 1 ends while 2 goes
    // on, a new call gets id 1 behind it. The list is sorted on a copy so that positions in the
    // state do not change.
    std::vector<Call> sorted = m_s.call.calls;
    std::sort(sorted.begin(), sorted.end(),
              [](const Call& a, const Call& b) { return a.id < b.id; });
    for (const Call& x : sorted)
        r.lines.push_back(pfx("+CLCC") +
                          join({std::to_string(x.id), std::to_string(x.dir), std::to_string(x.stat),
                                std::to_string(x.mode), x.mpty ? "1" : "0", q(x.number),
                                std::to_string(x.type)}));
}

void ModemCore::cmdCeer(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    const CallState& cs = m_s.call;
    r.lines.push_back(pfx("+CEER") +
                      join({std::to_string(cs.lastCause),
                            m_s.sw.quoteOptional ? q(cs.lastCauseText) : cs.lastCauseText}));
}

void ModemCore::cmdVts(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+VTS") + join({"(0-9,#,*,A-D)", "(1-255)"}));
        return;
    }
    auto p = splitParams(c.args);
    std::string t = p ? at(*p, 0).text : "";
    // The length test comes first so that t[0] is read from a string of exactly one character.
    if (c.type != Cmd::Set || t.size() != 1 ||
        std::string("0123456789*#ABCDabcd").find(t[0]) == std::string::npos)
        return cme(r, 3);
    // Tones need an active call; a held or alerting one is not enough. Accepted digits are
    // collected in dtmf in upper case.
    if (std::none_of(m_s.call.calls.begin(), m_s.call.calls.end(),
                     [](const Call& x) { return x.stat == 0; }))
        return cme(r, 3);
    m_s.call.dtmf += char(std::toupper(static_cast<unsigned char>(t[0])));
}

namespace {
// The small on/off settings share one shape: set 0..max, read "+X: n[,extra]".
void setting(ModemCore& m, const Cmd& c, Reply& r, int& value, int max, const std::string& extra) {
    // value refers straight into the modem state and is written after the range check, so a
    // refused set keeps the old setting. The name in the reply comes from the command, which lets
    // one function serve several of them.
    if (c.type == Cmd::Read) {
        r.lines.push_back(m.pfx(c.name) + std::to_string(value) + extra);
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(m.pfx(c.name) + "(0-" + std::to_string(max) + ")");
    } else if (c.type == Cmd::Set) {
        auto p = splitParams(c.args);
        // A missing or unreadable parameter list sets 0. A parameter that is no number falls back
        // to -1 and is refused.
        int v = p && !p->empty() ? at(*p, 0).toInt(-1) : 0;
        if (v < 0 || v > max) return cme(r, 3);
        value = v;
    } else {
        r.final = F::Error;
    }
}
}  // namespace

void ModemCore::cmdClip(Channel&, const Cmd& c, Reply& r) {
    setting(*this, c, r, m_s.call.clip, 1, sep() + "1");
}
void ModemCore::cmdColp(Channel&, const Cmd& c, Reply& r) {
    setting(*this, c, r, m_s.call.colp, 1, sep() + "1");
}
void ModemCore::cmdCrc(Channel&, const Cmd& c, Reply& r) {
    setting(*this, c, r, m_s.call.crc, 1, "");
}
void ModemCore::cmdCcwe(Channel&, const Cmd& c, Reply& r) {
    setting(*this, c, r, m_s.call.ccwe, 1, "");
}

void ModemCore::cmdClir(Channel&, const Cmd& c, Reply& r) {
    setting(*this, c, r, m_s.call.clir, 2, sep() + std::to_string(m_s.ss.clirNetwork));
}

void ModemCore::cmdCssn(Channel&, const Cmd& c, Reply& r) {
    CallState& cs = m_s.call;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CSSN") +
                          join({std::to_string(cs.cssiN), std::to_string(cs.cssuN)}));
    } else if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CSSN") + join({"(0,1)", "(0,1)"}));
    } else if (c.type == Cmd::Set) {
        auto p = splitParams(c.args);
        // The second value keeps its present setting when omitted. Both are checked before either
        // is stored, so a refused command changes neither.
        int n = p ? at(*p, 0).toInt(-1) : -1, m = p ? at(*p, 1).toInt(cs.cssuN) : 0;
        if (n < 0 || n > 1 || m < 0 || m > 1) return cme(r, 3);
        cs.cssiN = n;
        cs.cssuN = m;
    } else {
        r.final = F::Error;
    }
}

// Sends +CSSU when u is set and +CSSI otherwise, provided that report is switched on.
void ModemCore::ssNotification(bool u, int code, int index, const std::string& number, int type) {
    const CallState& cs = m_s.call;
    if (u && cs.cssuN) {
        std::vector<std::string> f{std::to_string(code)};
        // A number without an index still needs an empty field in the index position. Code 2 with
        // no index and a number of unknown type gives the fields 2, empty, number, 129.
        if (index >= 0 || !number.empty()) f.push_back(index >= 0 ? std::to_string(index) : "");
        if (!number.empty()) {
            f.push_back(q(number));
            f.push_back(std::to_string(type < 0 ? 129 : type));
        }
        sendUrc(pfx("+CSSU") + join(f));
    } else if (!u && cs.cssiN) {
        std::vector<std::string> f{std::to_string(code)};
        if (index >= 0) f.push_back(std::to_string(index));
        sendUrc(pfx("+CSSI") + join(f));
    }
}

// --- supplementary services
// -----------------------------------------------------------------------

void ModemCore::ccwaQuery(int cls, Reply& r) {
    // Class 0 asks for mask 7, that is bits 1, 2 and 4. If waitingClasses is 5, this gives one
    // line for class 1 and one for class 4. If no requested class is on, a single line with status
    // 0 carries the whole mask.
    int ask = cls > 0 ? cls : 7;
    bool any = false;
    for (int bit = 1; bit < 256; bit <<= 1) {
        if ((ask & bit) && (m_s.ss.waitingClasses & bit)) {
            r.lines.push_back(pfx("+CCWA") + join({"1", std::to_string(bit)}));
            any = true;
        }
    }
    if (!any) r.lines.push_back(pfx("+CCWA") + join({"0", std::to_string(ask)}));
}

void ModemCore::cmdCcwa(Channel&, const Cmd& c, Reply& r) {
    CallState& cs = m_s.call;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CCWA") + std::to_string(cs.ccwaN));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CCWA") + "(0,1)");
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    if (!p) return cme(r, 3);
    int n = at(*p, 0).toInt(cs.ccwaN), mode = at(*p, 1).toInt(-1), cls = at(*p, 2).toInt(0);
    if (n < 0 || n > 1 || mode < -1 || mode > 2) return cme(r, 3);
    cs.ccwaN = n;
    // An omitted mode changes just the reporting switch ccwaN, which belongs to the terminal and
    // needs no network. The service itself is reached below and needs registration.
    if (mode < 0) return;
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
    int mask = cls > 0 ? cls : 7;
    if (mode == 2) return ccwaQuery(cls, r);
    if (mode == 1)
        m_s.ss.waitingClasses |= mask;
    else
        m_s.ss.waitingClasses &= ~mask;
    // Only the voice bit decides whether ring accepts a second call. Enabling class 2 alone leaves
    // callers getting busy.
    cs.waitingEnabled = m_s.ss.waitingClasses & 1;
}

void ModemCore::ccfcQuery(int reason, int cls, Reply& r) {
    int ask = cls > 0 ? cls : 7;
    bool any = false;
    auto& rules = m_s.ss.forwarding[reason];
    for (int bit = 1; bit < 256; bit <<= 1) {
        if (!(ask & bit)) continue;
        // find is used instead of operator[] so that a query does not create empty rules.
        auto it = rules.find(bit);
        if (it == rules.end() || !it->second.active) continue;
        const ForwardRule& fr = it->second;
        std::vector<std::string> f{"1", std::to_string(bit), q(fr.number), std::to_string(fr.type)};
        // Only reason 2, no reply, has a time. The empty subaddress and its type 128 fill the two
        // positions before it.
        if (reason == 2) {
            f.push_back(q(""));
            f.push_back("128");
            f.push_back(std::to_string(fr.time));
        }
        r.lines.push_back(pfx("+CCFC") + join(f));
        any = true;
    }
    if (!any) r.lines.push_back(pfx("+CCFC") + join({"0", std::to_string(ask)}));
}

void ModemCore::ccfcSet(int reason, int mode, const std::string& number, int type, int cls,
                        int time, Reply& r) {
    // Reasons 4 and 5 are groups: 4 covers 0 to 3 and 5 covers 1 to 3. The rules are stored under
    // the single reasons, one per class bit.
    std::vector<int> reasons;
    if (reason == 4)
        reasons = {0, 1, 2, 3};
    else if (reason == 5)
        reasons = {1, 2, 3};
    else
        reasons = {reason};
    int mask = cls > 0 ? cls : 7;
    if ((mode == 3 || mode == 1) && number.empty()) {
        // Enabling needs a number, either given now or registered before.
        bool known = false;
        // One stored number among the selected reasons and classes is enough to go on. The classes
        // that have none stay inactive, because active is set from the number below.
        for (int rs : reasons)
            for (auto& [bit, fr] : m_s.ss.forwarding[rs])
                if ((mask & bit) && !fr.number.empty()) known = true;
        if (!known) return cme(r, 3);
    }
    for (int rs : reasons) {
        auto& rules = m_s.ss.forwarding[rs];
        for (int bit = 1; bit < 256; bit <<= 1) {
            if (!(mask & bit)) continue;
            ForwardRule& fr = rules[bit];
            // Mode 0 switches a rule off but keeps its number, so mode 1 can enable it later
            // without one. Mode 4 erases the rule, and fr must not be used after that.
            switch (mode) {
                case 0:
                    fr.active = false;
                    break;
                case 1:
                case 3:
                    if (!number.empty()) {
                        fr.number = number[0] == '+' ? number.substr(1) : number;
                        // A leading plus decides the type and overrides the one passed in. Without
                        // it a positive type is used, otherwise 129.
                        fr.type = number[0] == '+' ? 145 : (type > 0 ? type : 129);
                    }
                    if (time > 0) fr.time = time;
                    fr.active = !fr.number.empty();
                    break;
                case 4:
                    rules.erase(bit);
                    break;
                default:
                    break;
            }
        }
    }
}

void ModemCore::cmdCcfc(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CCFC") + "(0-5)");
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    if (!p) return cme(r, 3);
    int reason = at(*p, 0).toInt(-1), mode = at(*p, 1).toInt(-1);
    if (reason < 0 || reason > 5 || mode < 0 || mode > 4) return cme(r, 3);
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
    int cls = at(*p, 4).toInt(0);
    if (mode == 2) return ccfcQuery(reason, cls, r);
    // Parameters 5 and 6 are the subaddress and its type, which are skipped; the no-reply time is
    // parameter 7.
    ccfcSet(reason, mode, at(*p, 2).text, at(*p, 3).toInt(-1), cls, at(*p, 7).toInt(0), r);
}

void ModemCore::clckNetwork(const std::string& fac, int mode, const std::string& pwd, int cls,
                            Reply& r) {
    static const char* out[] = {"AO", "OI", "OX"};
    static const char* in[] = {"AI", "IR"};
    bool known = fac == "AB" || fac == "AG" || fac == "AC";
    for (const char* f : out) known = known || fac == f;
    for (const char* f : in) known = known || fac == f;
    if (!known) return cme(r, 4);
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
    auto& bar = m_s.ss.barring;
    int mask = cls > 0 ? cls : 7;
    // Queries are answered before the password check, so they need none. The group codes cannot be
    // queried.
    if (mode == 2) {
        if (fac == "AB" || fac == "AG" || fac == "AC") return cme(r, 3);
        int active = bar[fac] & mask;
        if (!active) {
            r.lines.push_back(pfx("+CLCK") + "0");
            return;
        }
        for (int bit = 1; bit < 256; bit <<= 1)
            if (active & bit) r.lines.push_back(pfx("+CLCK") + join({"1", std::to_string(bit)}));
        return;
    }
    if (pwd != m_s.sim.networkPassword) return cme(r, 16);
    if (fac == "AB" || fac == "AG" || fac == "AC") {
        if (mode == 1) return cme(r, 3);  // the group codes only deactivate
        // AB clears both lists, AG the outgoing one and AC the incoming one; each loop skips the
        // one group that does not concern it.
        for (const char* f : out)
            if (fac != "AC") bar[f] &= ~mask;
        for (const char* f : in)
            if (fac != "AG") bar[f] &= ~mask;
        return;
    }
    if (mode == 1)
        bar[fac] |= mask;
    else
        bar[fac] &= ~mask;
}

void ModemCore::runSsString(Channel&, const std::string& s, Reply& r, bool* handled) {
    *handled = false;
    // Control strings of TS 22.030: prefix, service code, *-separated fields, '#'.
    std::string prefix;
    size_t i = 0;
    // Longer prefixes come first. If "*" were tried earlier, "*#43#" would be read as an
    // activation and not as a query.
    for (const char* pf : {"**", "*#", "##", "*", "#"}) {
        if (s.compare(0, std::strlen(pf), pf) == 0) {
            prefix = pf;
            break;
        }
    }
    // Leaving here with handled still false tells cmdEcusd to send the string as USSD.
    if (prefix.empty() || s.size() < prefix.size() + 2 || s.back() != '#') return;
    i = prefix.size();
    std::string body = s.substr(i, s.size() - i - 1);
    // "**61*5551234*11*20#" gives the fields 61, 5551234, 11 and 20: register forwarding on no
    // reply to that number, class 1, after 20 seconds. The loop pushes at least one field, so f[0]
    // exists.
    std::vector<std::string> f;
    size_t a = 0;
    while (true) {
        size_t b = body.find('*', a);
        f.push_back(body.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    const std::string& sc = f[0];
    auto field = [&](size_t k) { return k < f.size() ? f[k] : std::string(); };
    static const std::map<std::string, std::string> barring = {
        {"33", "AO"},  {"331", "OI"}, {"332", "OX"}, {"35", "AI"},
        {"351", "IR"}, {"330", "AB"}, {"333", "AG"}, {"353", "AC"}};
    static const std::map<std::string, int> forwarding = {{"21", 0}, {"67", 1},  {"61", 2},
                                                          {"62", 3}, {"002", 4}, {"004", 5}};
    bool reg = m_s.net.stat == 1 || m_s.net.stat == 5;
    auto bc = barring.find(sc);
    auto fc = forwarding.find(sc);
    if (bc != barring.end()) {
        *handled = true;
        if (!reg) return cme(r, 30);
        // Barring is queried, activated or deactivated; "**" and "##" have no meaning for it and
        // are refused. Field 1 is the password and field 2 the service. handled is already set, so
        // an error here does not send the string on as USSD.
        int mode = prefix == "*#" ? 2 : prefix == "*" ? 1 : prefix == "#" ? 0 : -1;
        if (mode < 0) return cme(r, 3);
        clckNetwork(bc->second, mode, field(1), classFromService(field(2)), r);
        return;
    }
    if (fc != forwarding.end()) {
        *handled = true;
        if (!reg) return cme(r, 30);
        int mode = prefix == "*#"   ? 2
                   : prefix == "**" ? 3
                   : prefix == "*"  ? 1
                   : prefix == "#"  ? 0
                                    : 4;
        int cls = classFromService(field(2));
        if (mode == 2) return ccfcQuery(fc->second, cls, r);
        ccfcSet(fc->second, mode, field(1), -1, cls, std::atoi(field(3).c_str()), r);
        return;
    }
    if (sc == "43") {
        *handled = true;
        if (!reg) return cme(r, 30);
        // This service has neither number nor password, so the class is in field 1. "*43#" has
        // none and switches on mask 7, which includes voice.
        int cls = classFromService(field(1));
        if (prefix == "*#") return ccwaQuery(cls, r);
        int mask = cls > 0 ? cls : 7;
        if (prefix == "*")
            m_s.ss.waitingClasses |= mask;
        else if (prefix == "#")
            m_s.ss.waitingClasses &= ~mask;
        else
            return cme(r, 3);
        m_s.call.waitingEnabled = m_s.ss.waitingClasses & 1;
        return;
    }
    if (sc == "31" || sc == "30" || sc == "76") {
        *handled = true;
        if (!reg) return cme(r, 30);
        // Other prefixes are accepted for these three services without any effect; just the query
        // reports something.
        if (prefix != "*#") return;
        if (sc == "31")
            r.lines.push_back(pfx("+CLIR") + join({std::to_string(m_s.call.clir),
                                                   std::to_string(m_s.ss.clirNetwork)}));
        else if (sc == "30")
            r.lines.push_back(pfx("+CLIP") + join({std::to_string(m_s.call.clip), "1"}));
        else
            r.lines.push_back(pfx("+COLP") + join({std::to_string(m_s.call.colp), "1"}));
        return;
    }
    if (sc == "03" && (prefix == "**" || prefix == "*")) {
        *handled = true;
        if (!reg) return cme(r, 30);
        // Field 2 is the old password, and fields 3 and 4 must hold the same new one. Field 1, the
        // group of services, is not looked at.
        if (field(2) != m_s.sim.networkPassword) return cme(r, 16);
        if (field(3).empty() || field(3) != field(4)) return cme(r, 3);
        m_s.sim.networkPassword = field(3);
        return;
    }
}

void ModemCore::cmdEcusd(Channel& ch, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+ECUSD") + join({"(1,2)", "(1-4)"}));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    if (!p || !at(*p, 2).present) return cme(r, 3);
    std::string s = at(*p, 2).text;
    bool handled = false;
    // A control string is tried first and carries its own registration check and result. What it
    // does not recognise goes out as USSD, and the check for that follows below.
    runSsString(ch, s, r, &handled);
    if (handled) return;
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
    m_s.ss.ussdSent.push_back(s);
    r.after = [this, s] { scheduleUssd(s); };
}

void ModemCore::cmdCusd(Channel&, const Cmd& c, Reply& r) {
    ServiceState& ss = m_s.ss;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CUSD") + std::to_string(ss.cusdN));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CUSD") + "(0-2)");
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    if (!p) return cme(r, 3);
    int n = at(*p, 0).present ? at(*p, 0).toInt(-1) : 0;
    if (n < 0 || n > 2) return cme(r, 3);
    // Ends the session and leaves the reporting setting cusdN as it was.
    if (n == 2) {
        ss.ussdSession.clear();
        ss.ussdStep = 0;
        return;
    }
    ss.cusdN = n;
    if (!at(*p, 1).present) return;
    if (m_s.net.stat != 1 && m_s.net.stat != 5) return cme(r, 30);
    std::string text = at(*p, 1).text;
    // The mask 0xFC in the test below ignores the two lowest bits, so schemes 72 to 75 count as
    // UCS-2. The default 15 does not.
    int dcs = at(*p, 2).toInt(15);
    // The string is in the character set of the terminal, or UCS-2 hex for a UCS-2 scheme;
    // plain text is taken as it is when it is no such hex.
    if ((dcs & 0xFC) == 0x48 || m_s.pb.charset.rfind("UCS2", 0) == 0) {
        auto u = fromUcs2Hex(text);
        if (u) text = toUtf8(*u);
    }
    ss.ussdSent.push_back(text);
    r.after = [this, text] { scheduleUssd(text); };
}

void ModemCore::scheduleUssd(const std::string& request) {
    ServiceState& ss = m_s.ss;
    // Picks the answer and moves the session on. In an open session the next step of its script is
    // used whatever the request says; once the script is used up, the request is tried as the
    // start of a new one. With steps of m 1 and then 0, the first request opens the session and
    // any reply gets the second step and closes it.
    ServiceState::UssdStep step{4, "", 15};
    bool have = false;
    if (!ss.ussdSession.empty()) {
        auto it = ss.ussdScript.find(ss.ussdSession);
        if (it != ss.ussdScript.end() && ss.ussdStep < it->second.size()) {
            step = it->second[ss.ussdStep++];
            have = true;
        }
    }
    if (!have) {
        auto it = ss.ussdScript.find(request);
        if (it != ss.ussdScript.end() && !it->second.empty()) {
            ss.ussdSession = request;
            ss.ussdStep = 1;
            step = it->second[0];
            have = true;
        }
    }
    // Only an answer with m 1 expects a reply. In other cases the session name and the step
    // counter are reset together, so the next request starts at the beginning.
    if (!have || step.m != 1) {
        ss.ussdSession.clear();
        ss.ussdStep = 0;
    }
    // The step is copied into the callback, so later requests or a cancelled session do not change
    // the answer already chosen. Without a script the answer is a bare 4.
    m_loop.after(ss.ussdDelayMs, [this, step, have] {
        if (!have) {
            sendUrc(pfx("+CUSD") + "4");
            return;
        }
        ussdNetwork(step.m, step.text, step.dcs);
    });
}

void ModemCore::ussdNetwork(int m, const std::string& text, int dcs) {
    std::u16string u = fromUtf8(text);
    std::string str = (dcs & 0xFC) == 0x48 ? ucs2Hex(u, m_s.sw.lowerHex) : encodeText(u);
    // A question sent by the network opens a session under the fixed name "network", so the reply
    // is answered from the script of that name if there is one.
    if (m == 1 && m_s.ss.ussdSession.empty()) m_s.ss.ussdSession = "network";
    sendUrc(pfx("+CUSD") + join({std::to_string(m), q(str), std::to_string(dcs)}));
}

// --- advice of charge, audio
// -----------------------------------------------------------------------

void ModemCore::cmdCaoc(Channel&, const Cmd& c, Reply& r) {
    CallState& cs = m_s.call;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CAOC") + std::to_string(cs.aocMode));
        return;
    }
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CAOC") + "(0-2)");
        return;
    }
    int mode = c.type == Cmd::Exec ? 0 : std::atoi(c.args.c_str());
    if (mode < 0 || mode > 2 || (c.type == Cmd::Set && trim(c.args).empty())) return cme(r, 3);
    if (!needSim(r)) return;
    // Mode 0, also used when the command has no value, reads the meter and leaves aocMode alone.
    // Reports are stopped with mode 1, since updateVoice runs the charge timer for mode 2.
    if (mode == 0) {
        r.lines.push_back(pfx("+CAOC") + qh(hex6(cs.ccm)));
        return;
    }
    cs.aocMode = mode;
}

void ModemCore::cmdCacm(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (!needSim(r)) return;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CACM") + qh(hex6(m_s.call.acm)));
        return;
    }
    auto p = splitParams(c.args);
    // Reading the meter needs no PIN2, resetting it does. checkPin2 gets r to put its error in, so
    // the handler just returns.
    if (!checkPin2(p ? at(*p, 0).text : "", r)) return;
    m_s.call.acm = 0;
}

void ModemCore::cmdCamm(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (!needSim(r)) return;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CAMM") + qh(hex6(m_s.call.acmMax)));
        return;
    }
    auto p = splitParams(c.args);
    if (!p || !at(*p, 0).present) return cme(r, 3);
    // fromHex gets whole bytes, so an odd number of digits is padded: "1F4" becomes "01F4", the
    // bytes 01 and F4, and then 500. More than three bytes are refused, which fits the six digits
    // that hex6 prints.
    auto v = fromHex(at(*p, 0).text.size() % 2 ? "0" + at(*p, 0).text : at(*p, 0).text);
    if (!v || v->size() > 3) return cme(r, 3);
    if (!checkPin2(at(*p, 1).text, r)) return;
    int x = 0;
    for (uint8_t b : *v) x = x << 8 | b;
    m_s.call.acmMax = x;
}

void ModemCore::cmdCpuc(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    if (!needSim(r)) return;
    CallState& cs = m_s.call;
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CPUC") + join({q(encodeText(fromUtf8(cs.currency))), q(cs.ppu)}));
        return;
    }
    auto p = splitParams(c.args);
    if (!p || !at(*p, 0).present || !at(*p, 1).present) return cme(r, 3);
    bool ok;
    // The currency is converted from the character set of the terminal and kept as UTF-8, at most
    // three UTF-16 units long. The price per unit is kept as the text given. Both are stored after
    // PIN2 has been accepted.
    std::u16string cur = decodeText(at(*p, 0).text, &ok);
    if (!ok || cur.size() > 3) return cme(r, 25);
    if (!checkPin2(at(*p, 2).text, r)) return;
    cs.currency = toUtf8(cur);
    cs.ppu = at(*p, 1).text;
}

void ModemCore::cmdAudio(Channel&, const Cmd& c, Reply& r) {
    CallState& cs = m_s.call;
    // A name not listed here ends up as the speaker volume with range 0 to 7. A further command
    // needs a branch both here and in the choice of max below.
    int* v = c.name == "+CMUT"   ? &cs.mute
             : c.name == "+CVIB" ? &cs.vib
             : c.name == "+CRSL" ? &cs.ringer
                                 : &cs.speaker;
    int max = c.name == "+CMUT" || c.name == "+CVIB" ? 1 : c.name == "+CRSL" ? 5 : 7;
    setting(*this, c, r, *v, max, "");
}

}  // namespace modemsim
