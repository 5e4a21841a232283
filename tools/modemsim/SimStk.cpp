/*
 * Builds and reads the hex TLV messages of a SIM toolkit session and plays a script of such a
 * session against the terminal. stkAdvance sends steps until it meets one that waits; a matching
 * terminal response or envelope then moves pos on and hands stkAdvance to the reply's after hook.
 * All of this shares m_s.stk, where pendingCommand holds the command still to be answered and pos
 * the next step. Input that does not fit the script is noted in mismatches, so a test can inspect
 * it afterwards.
 */
#include "SimStk.h"

#include "SimCore.h"
#include "SimText.h"

namespace modemsim {

namespace {
using F = Reply::Final;

// Lengths up to 127 take one octet, longer ones a leading 81: 200 octets give tag, 81, C8. One
// length octet follows the 81, so a value may have at most 255 octets.
std::vector<uint8_t> tlv(uint8_t tag, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> out{tag};
    if (value.size() > 127) out.push_back(0x81);
    out.push_back(uint8_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The command number is fixed at 1, so a response is told apart by type and qualifier. Display
// text "Hi" becomes D0 0E, 81 03 01 21 80, 82 02 81 02, 8D 03 04 48 69.
std::string proactive(uint8_t type, uint8_t qualifier, uint8_t dest,
                      const std::vector<std::vector<uint8_t>>& objects) {
    std::vector<uint8_t> body = tlv(0x81, {0x01, type, qualifier});
    auto dev = tlv(0x82, {0x81, dest});
    body.insert(body.end(), dev.begin(), dev.end());
    for (const auto& o : objects) body.insert(body.end(), o.begin(), o.end());
    return toHex(tlv(0xD0, body));
}

// Walks the simple TLVs inside an optional outer BER-TLV.
bool findTag(const std::vector<uint8_t>& d, uint8_t want, std::vector<uint8_t>* value) {
    size_t i = 0;
    // A terminal response has no outer tag and is walked from octet 0. With one, the walk starts
    // at 2, or at 3 when the length is written as 81 xx; the outer length itself is not compared
    // with the data.
    if (!d.empty() && (d[0] == 0xD0 || d[0] == 0xD3)) {
        i = 1;
        if (i < d.size() && d[i] == 0x81) ++i;
        ++i;
    }
    while (i + 1 < d.size()) {
        // The top bit is only a flag on the tag, so 81 and 01 name the same object and callers may
        // pass either.
        uint8_t tag = d[i] & 0x7F;
        size_t len = d[i + 1];
        size_t off = i + 2;
        if (len == 0x81 && off < d.size()) {
            len = d[off];
            ++off;
        }
        // An object running past the end fails the whole search, and value stays untouched.
        if (off + len > d.size()) return false;
        if (tag == (want & 0x7F)) {
            value->assign(d.begin() + long(off), d.begin() + long(off + len));
            return true;
        }
        i = off + len;
    }
    return false;
}
}  // namespace

std::string stkSetUpMenu(const std::string& title, const std::vector<std::string>& items) {
    std::vector<std::vector<uint8_t>> objs{tlv(0x85, bytes(title))};
    for (size_t i = 0; i < items.size(); ++i) {
        auto v = bytes(items[i]);
        // Item identifiers count from 1 in list order; stkMenuItem returns this number when the
        // terminal picks the item.
        v.insert(v.begin(), uint8_t(i + 1));
        objs.push_back(tlv(0x8F, v));
    }
    return proactive(0x25, 0x00, 0x82, objs);
}

std::string stkSelectItem(const std::string& title, const std::vector<std::string>& items) {
    std::vector<std::vector<uint8_t>> objs{tlv(0x85, bytes(title))};
    for (size_t i = 0; i < items.size(); ++i) {
        auto v = bytes(items[i]);
        v.insert(v.begin(), uint8_t(i + 1));
        objs.push_back(tlv(0x8F, v));
    }
    return proactive(0x24, 0x00, 0x82, objs);
}

std::string stkDisplayText(const std::string& text) {
    auto v = bytes(text);
    v.insert(v.begin(), 0x04);  // 8-bit default alphabet
    return proactive(0x21, 0x80, 0x02, {tlv(0x8D, v)});
}

std::string stkGetInput(const std::string& prompt, int minLen, int maxLen) {
    auto v = bytes(prompt);
    v.insert(v.begin(), 0x04);
    return proactive(0x23, 0x00, 0x82,
                     {tlv(0x8D, v), tlv(0x91, {uint8_t(minLen), uint8_t(maxLen)})});
}

// Works on commands and responses alike, since findTag skips the outer tag if there is one. The
// outputs are written only on success.
bool stkCommandDetails(const std::string& hex, int* number, int* type, int* qualifier) {
    auto d = fromHex(hex);
    std::vector<uint8_t> v;
    if (!d || !findTag(*d, 0x01, &v) || v.size() != 3) return false;
    *number = v[0];
    *type = v[1];
    *qualifier = v[2];
    return true;
}

int stkGeneralResult(const std::string& hex) {
    auto d = fromHex(hex);
    std::vector<uint8_t> v;
    if (!d || !findTag(*d, 0x03, &v) || v.empty()) return -1;
    return v[0];
}

// Only an envelope with outer tag D3 counts: D3 07 82 02 01 81 90 01 02 gives item 2. Anything
// else gives -1.
int stkMenuItem(const std::string& hex) {
    auto d = fromHex(hex);
    std::vector<uint8_t> v;
    if (!d || d->empty() || (*d)[0] != 0xD3 || !findTag(*d, 0x10, &v) || v.size() != 1) return -1;
    return v[0];
}

std::vector<StkStep> defaultStkScript() {
    std::vector<StkStep> s;
    s.push_back({StkStep::Proactive, stkSetUpMenu("Simnet", {"Balance", "News"}), 0, -1});
    s.push_back({StkStep::ExpectResponse, "", 0, 0});
    // The value -1 accepts whichever item is chosen.
    s.push_back({StkStep::ExpectMenuSelection, "", 0, -1});
    s.push_back({StkStep::Proactive, stkDisplayText("Hello from the SIM"), 0, -1});
    s.push_back({StkStep::ExpectResponse, "", 0, 0});
    s.push_back({StkStep::EndSession, "", 2, -1});
    return s;
}

// --- the modem's side -----------------------------------------------------------------------

void ModemCore::stkProactive(const std::string& hex, int type) {
    // Only type 0 carries a command that needs an answer; another type drops the pending one, so a
    // later response is refused.
    m_s.stk.pendingCommand = type == 0 ? upper(hex) : "";
    sendUrc(pfx("+STKPCI") + join({std::to_string(type), q(this->hex(upper(hex)))}));
}

void ModemCore::setStkScript(std::vector<StkStep> steps) {
    m_s.stk.script = std::move(steps);
    m_s.stk.pos = 0;
    m_s.stk.pendingCommand.clear();
    // Until these conditions hold the script rests at step 0, and a later stkAdvance must start
    // it. Recorded responses, envelopes and mismatches survive the change of script.
    if (m_plugged && simReady() && m_s.pb.ready) stkAdvance();
}

void ModemCore::stkAdvance() {
    StkState& st = m_s.stk;
    while (st.pos < st.script.size()) {
        const StkStep& step = st.script[st.pos];
        // Proactive steps in a row go out without a pause, the later replacing the pending
        // command, so a step to be answered needs an expecting step after it.
        if (step.kind == StkStep::Proactive) {
            ++st.pos;
            stkProactive(step.hex, step.type);
            continue;
        }
        if (step.kind == StkStep::EndSession) {
            ++st.pos;
            st.pendingCommand.clear();
            // Type 0 would announce a command, so an end step left at 0 is sent as 2.
            sendUrc(pfx("+STKPCI") + std::to_string(step.type ? step.type : 2));
            continue;
        }
        return;  // waits for the terminal
    }
}

void ModemCore::cmdStktr(Channel&, const Cmd& c, Reply& r) {
    if (c.type != Cmd::Set) {
        if (c.type != Cmd::Test) r.final = F::Error;
        return;
    }
    StkState& st = m_s.stk;
    auto p = splitParams(c.args);
    std::string hex = p && !p->empty() ? upper((*p)[0].text) : "";
    int n, t, qf, pn, pt, pq;
    if (!fromHex(hex) || !stkCommandDetails(hex, &n, &t, &qf)) {
        r.final = F::Cme;
        r.code = 3;
        return;
    }
    // Recorded before matching, so a well-formed response is kept even when it is refused below.
    st.responses.push_back(hex);
    if (st.pendingCommand.empty() || !stkCommandDetails(st.pendingCommand, &pn, &pt, &pq)) {
        st.mismatches.push_back("terminal response without a proactive command: " + hex);
        r.final = F::Cme;
        r.code = 3;
        return;
    }
    // A refused response leaves pendingCommand in place, so the terminal can still send the right
    // one.
    if (n != pn || t != pt || qf != pq) {
        st.mismatches.push_back("terminal response for another command: " + hex);
        r.final = F::Cme;
        r.code = 3;
        return;
    }
    st.pendingCommand.clear();
    if (st.pos < st.script.size() && st.script[st.pos].kind == StkStep::ExpectResponse) {
        const StkStep& step = st.script[st.pos];
        int result = stkGeneralResult(hex);
        // A wrong result is only noted: the command succeeds and the script moves on. A negative
        // expected value accepts any result.
        if (step.value >= 0 && result != step.value)
            st.mismatches.push_back("general result " + std::to_string(result) + " instead of " +
                                    std::to_string(step.value));
        ++st.pos;
        // Deferred through the reply, so the next +STKPCI is not sent from inside this handler.
        r.after = [this] { stkAdvance(); };
    }
}

void ModemCore::cmdStkenv(Channel&, const Cmd& c, Reply& r) {
    if (c.type != Cmd::Set) {
        if (c.type != Cmd::Test) r.final = F::Error;
        return;
    }
    StkState& st = m_s.stk;
    auto p = splitParams(c.args);
    std::string hex = p && !p->empty() ? upper((*p)[0].text) : "";
    if (hex.empty() || !fromHex(hex)) {
        r.final = F::Cme;
        r.code = 3;
        return;
    }
    st.envelopes.push_back(hex);
    // With the script finished, an envelope is merely recorded and accepted; the same happens
    // below while another kind of step is waiting.
    if (st.pos >= st.script.size()) return;
    const StkStep& step = st.script[st.pos];
    if (step.kind == StkStep::ExpectMenuSelection) {
        int item = stkMenuItem(hex);
        // Unlike a wrong general result, a wrong envelope holds the script at this step, yet the
        // command itself still succeeds.
        if (item < 0 || (step.value >= 0 && item != step.value)) {
            st.mismatches.push_back("unexpected envelope: " + hex);
            return;
        }
        ++st.pos;
        r.after = [this] { stkAdvance(); };
    } else if (step.kind == StkStep::ExpectEnvelope) {
        // Only the beginning must match, so an empty step.hex accepts any envelope.
        if (hex.compare(0, step.hex.size(), upper(step.hex)) != 0) {
            st.mismatches.push_back("unexpected envelope: " + hex);
            return;
        }
        ++st.pos;
        r.after = [this] { stkAdvance(); };
    }
}

void ModemCore::cmdStkDecision(Channel&, const Cmd& c, Reply& r) {
    if (c.type == Cmd::Test) return;
    auto p = splitParams(c.args);
    if (c.type != Cmd::Set || !p || p->empty() || !(*p)[0].isInt()) {
        r.final = F::Cme;
        r.code = 3;
        return;
    }
    // Keyed by command name, so one handler can serve several commands; a repeat overwrites the
    // earlier value, and the range is not checked.
    m_s.stk.decisions[c.name] = (*p)[0].toInt();
}

}  // namespace modemsim
