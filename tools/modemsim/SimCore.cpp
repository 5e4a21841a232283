/*
 * Simulates an AT-command modem on three ports (command, modem, voice), with its SIM, registration
 * and switchable misbehaviour. Incoming bytes are gathered into lines by onData, then handleLine
 * logs or queues them, runLine applies any fault and parses, execute dispatches to a handler, and
 * sendReply formats the result for transmit. The loop's timers carry delayed output, and
 * endCommand then releases held messages and queued lines. Nearly all modem state sits in m_s,
 * which applyProfile replaces as a whole and powerOn starts up. Nothing is sent while m_plugged is
 * false. Only the transcript takes a lock, so another thread can wait on it.
 */
#include "SimCore.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SimStk.h"

namespace modemsim {

// ---------------------------------------------------------------------------------------------
// Transcript

void Transcript::add(TranscriptEntry e) {
    {
        // The inner scope releases the lock before notify_all, so a woken waiter does not run
        // straight into a mutex that is still held.
        std::lock_guard<std::mutex> g(m_lock);
        m_entries.push_back(std::move(e));
    }
    m_cv.notify_all();
}

// Returns a copy, so the caller can walk the entries without the lock while add goes on appending.
std::vector<TranscriptEntry> Transcript::entries() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

void Transcript::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
}

size_t Transcript::size() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries.size();
}

// Scans the log from index `from` first and again after each add, so an entry already there
// returns at once. Taking size() before an action and passing it here ignores older matches. If
// clear() has shortened the log below `from`, nothing matches until it grows past that index
// again.
bool Transcript::waitFor(const std::string& prefix, int timeoutMs, size_t from) const {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        for (size_t i = from; i < m_entries.size(); ++i)
            if (startsWithNoCase(m_entries[i].text, prefix)) return true;
        return false;
    });
}

// ---------------------------------------------------------------------------------------------
// Construction, ports

ModemCore::ModemCore(EventLoop& loop, Transcript& transcript)
    : m_loop(loop), m_transcript(transcript), m_start(Clock::now()) {
    m_at.kind = PortKind::At;
    m_modem.kind = PortKind::Modem;
    m_voice.kind = PortKind::Voice;
    // The callbacks capture the port kind by value and look the channel up through chan() on every
    // call, so they hold no reference to the loop variable.
    for (Channel* c : {&m_at, &m_modem, &m_voice}) {
        PortKind k = c->kind;
        c->port = std::make_unique<PtyPort>(
            loop, [this, k](std::string_view b) { onData(k, b); },
            [this, k](bool open) { onPeer(k, open); });
    }
    registerCommands();
    // Only fills m_s as long as the modem is not plugged; powerOn then waits for plug().
    applyProfile("ready");
}

ModemCore::~ModemCore() {
    for (Channel* c : {&m_at, &m_modem, &m_voice}) c->port->destroy();
}

Channel& ModemCore::chan(PortKind k) {
    switch (k) {
        case PortKind::At:
            return m_at;
        case PortKind::Modem:
            return m_modem;
        case PortKind::Voice:
            return m_voice;
    }
    // Reached only by a value outside the enumerators.
    return m_at;
}

// All or nothing: if one port cannot be created, all three are destroyed, including those not yet
// created, and m_plugged stays false. Calling it when already plugged succeeds without doing
// anything.
bool ModemCore::plug(std::string* error) {
    if (m_plugged) return true;
    for (Channel* c : {&m_at, &m_modem, &m_voice}) {
        if (!c->port->create(error)) {
            for (Channel* d : {&m_at, &m_modem, &m_voice}) d->port->destroy();
            return false;
        }
        resetChannel(*c);
    }
    // Must be set before powerOn, because sendUrc and transmit drop everything while it is false.
    m_plugged = true;
    if (m_portsChanged) m_portsChanged();
    powerOn();
    return true;
}

void ModemCore::unplug() {
    if (!m_plugged) return;
    // Cleared first, so whatever the steps below try to send is dropped, and a nested call returns
    // at once.
    m_plugged = false;
    stopVoice();
    for (Channel* c : {&m_at, &m_modem, &m_voice}) {
        c->port->destroy();
        resetChannel(*c);
    }
    m_loop.cancel(m_regTimer);
    m_loop.cancel(m_ringTimer);
    m_loop.cancel(m_busyTimer);
    for (auto& [id, t] : m_callTimers) m_loop.cancel(t);
    m_callTimers.clear();
    // A modem that leaves takes its calls with it.
    m_s.call.calls.clear();
    m_s.dataMode = false;
    if (m_portsChanged) m_portsChanged();
}

// Reboots without replacing the ports. Notification settings go back to their defaults, while the
// SIM, network settings, phonebooks and formatting switches in m_s are kept, unlike in
// applyProfile.
void ModemCore::restart() {
    if (!m_plugged) return;
    stopVoice();
    m_loop.cancel(m_regTimer);
    m_loop.cancel(m_ringTimer);
    for (auto& [id, t] : m_callTimers) m_loop.cancel(t);
    m_callTimers.clear();
    m_s.call.calls.clear();
    m_s.dataMode = false;
    // A default-constructed state supplies the values, so the defaults are written down only in
    // ModemState itself.
    const ModemState fresh;
    m_s.cregN = fresh.cregN;
    m_s.cgregN = fresh.cgregN;
    m_s.ecsqN = fresh.ecsqN;
    m_s.psbearerN = fresh.psbearerN;
    m_s.esimsN = fresh.esimsN;
    m_s.eindMask = fresh.eindMask;
    std::copy(std::begin(fresh.cmer), std::end(fresh.cmer), std::begin(m_s.cmer));
    // Comes before powerOn, since resetting a channel afterwards would throw away notifications
    // that powerOn had put on hold.
    for (Channel* c : {&m_at, &m_modem, &m_voice}) resetChannel(*c);
    powerOn();
}

bool ModemCore::plugged() const {
    return m_plugged;
}

std::string ModemCore::path(PortKind k) const {
    switch (k) {
        case PortKind::At:
            return m_at.port->path();
        case PortKind::Modem:
            return m_modem.port->path();
        case PortKind::Voice:
            return m_voice.port->path();
    }
    return {};
}

// Puts a channel back to its start-up settings. Echo and error mode come from m_s.sw, so a new m_s
// has to be in place before this is called.
void ModemCore::resetChannel(Channel& ch) {
    ch.line.clear();
    ch.echo = m_s.sw.echoAtStart;
    ch.verbose = 1;
    ch.quiet = false;
    ch.cmee = m_s.sw.errorModeAtStart;
    ch.mode = Channel::Mode::Command;
    ch.busy = false;
    ch.held.clear();
    ch.queuedLines.clear();
    // The clock's epoch lies in the past, so the next transmit is not made to wait for earlier
    // output.
    ch.txFree = Clock::time_point{};
    ch.pduBuf.clear();
    ch.plusCount = 0;
}

// Echo, verbose, quiet and error mode survive a close, so the next application finds them as the
// last one left them. Opening needs no action.
void ModemCore::onPeer(PortKind k, bool open) {
    Channel& ch = chan(k);
    if (!open) {
        // The application closed the port: a half-typed line or PDU is gone, and so is a data
        // call on the modem port.
        ch.line.clear();
        ch.pduBuf.clear();
        ch.held.clear();
        if (ch.mode == Channel::Mode::Data) m_s.dataMode = false;
        ch.mode = Channel::Mode::Command;
        ch.busy = false;
        ch.queuedLines.clear();
    }
}

// ---------------------------------------------------------------------------------------------
// Input

void ModemCore::onData(PortKind k, std::string_view bytes) {
    // Bytes on the voice port are never read as commands.
    if (k == PortKind::Voice) {
        onVoice(bytes);
        return;
    }
    Channel& ch = chan(k);
    if (ch.mode == Channel::Mode::Data) {
        onDataMode(ch, bytes);
        return;
    }
    std::string echo;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        // Checked again for each byte, because a command line in this same read may have switched
        // the port to data mode. The rest of the read then belongs to the data call.
        if (ch.mode == Channel::Mode::Data) {
            onDataMode(ch, bytes.substr(i));
            return;
        }
        // Echo is collected here and sent before a line or PDU is handled, so it comes out ahead
        // of the answer.
        if (ch.echo) echo += c;
        if (ch.mode == Channel::Mode::Pdu) {
            // Ctrl-Z (0x1A) ends the PDU and ESC (0x1B) abandons it; the flag tells finishPdu
            // which of the two it was. CR and LF inside the PDU are skipped.
            if (c == 0x1A || c == 0x1B) {
                if (!echo.empty()) transmit(ch, echo, 0, nullptr);
                echo.clear();
                finishPdu(ch, c == 0x1B);
            } else if (c != '\r' && c != '\n' && ch.pduBuf.size() < 2048) {
                ch.pduBuf += c;
            }
            continue;
        }
        // CR ends a command line; so does a line feed that follows text, for a person typing
        // into a terminal program that sends LF for Enter.
        if (c == '\r' || (c == '\n' && !ch.line.empty())) {
            if (!echo.empty()) transmit(ch, echo, 0, nullptr);
            echo.clear();
            // The swap empties ch.line before the command runs, so the next line starts clean even
            // if handling this one changes the channel.
            std::string line;
            line.swap(ch.line);
            handleLine(ch, line);
        } else if (c == 8 || c == 127) {
            // Backspace or DEL removes the last character; on an empty line it has no effect.
            if (!ch.line.empty()) ch.line.pop_back();
        } else if (c == '\n' && ch.line.empty()) {
            // A line feed after the previous CR (the hold command ends with CR LF).
        } else if (ch.line.size() < 2048) {
            // Characters beyond 2048 are echoed but not stored, and the shortened line still runs
            // when CR arrives.
            ch.line += c;
        }
    }
    if (!echo.empty()) transmit(ch, echo, 0, nullptr);
}

void ModemCore::onVoice(std::string_view bytes) {
    // The audio is only counted, not kept.
    m_s.voiceBytesIn += bytes.size();
}

// Passes data on to the PPP peer and watches for the escape sequence. "+++" counts only if it
// arrives as one read of exactly three bytes after at least a second without data.
void ModemCore::onDataMode(Channel& ch, std::string_view bytes) {
    auto now = Clock::now();
    bool quietBefore = now - ch.lastData >= std::chrono::milliseconds(1000);
    ch.lastData = now;
    if (bytes == "+++" && quietBefore) {
        // Escape to command mode after a further second of silence.
        m_loop.after(1000, [this, &ch, stamp = now] {
            // Any later byte changes lastData, so the stamp no longer matches and the escape
            // lapses. With "+++" at 5.0 s and more data at 5.4 s, the check at 6.0 s leaves the
            // port in data mode. On a match the peer descriptor stays open.
            if (ch.mode == Channel::Mode::Data && ch.lastData == stamp) {
                ch.mode = Channel::Mode::Command;
                transmit(ch, "\r\nOK\r\n", 0, nullptr);
            }
        });
        return;
    }
    m_s.dataBytesIn += bytes.size();
    // With no peer attached the bytes are still counted in dataBytesIn and go nowhere.
    if (m_pppFd >= 0) {
        ssize_t n = ::write(m_pppFd, bytes.data(), bytes.size());
        (void)n;
    }
}

void ModemCore::setSimPresent(bool present) {
    // Setting the state it already has sends no notification and does not disturb registration.
    if (m_s.sim.present == present) return;
    m_s.sim.present = present;
    // The second field, 10 for a missing card, is the same number that simStatus returns for it.
    if (m_s.esimsN) sendUrc(pfx("+ESIMS") + join({present ? "1" : "0", present ? "0" : "10"}));
    // Pulling the card ends the calls one by one. The loop relies on endCall taking the entry out
    // of the list.
    if (!present) {
        while (!m_s.call.calls.empty()) endCall(0, true, 16);
        // Clearing these makes simBecameReady announce storage and phonebook again after
        // reinsertion, and a locked card asks for its PIN again.
        m_s.sms.ready = false;
        m_s.pb.ready = false;
        m_s.sim.pinVerified = false;
        startRegistration();
        return;
    }
    if (simReady())
        simBecameReady();
    else
        startRegistration();
}

// Takes ownership of fd: it is closed when another replaces it or when the peer leaves. A negative
// fd just detaches the current peer.
void ModemCore::setPppPeer(int fd) {
    if (m_pppFd >= 0) {
        // Unwatch comes before close, because a closed descriptor number can be reused at once and
        // the loop would then be watching something else.
        m_loop.unwatch(m_pppFd);
        ::close(m_pppFd);
    }
    m_pppFd = fd;
    if (fd < 0) return;
    m_loop.watch(fd, POLLIN, [this](short rev) {
        char buf[4096];
        ssize_t n = ::read(m_pppFd, buf, sizeof buf);
        if (n > 0) {
            // Outside data mode the bytes are read and dropped, which keeps the descriptor from
            // staying readable and waking the loop again and again.
            if (m_modem.mode == Channel::Mode::Data) m_modem.port->write(std::string_view(buf, n));
            return;
        }
        // The peer left: the data call ends.
        m_loop.unwatch(m_pppFd);
        ::close(m_pppFd);
        m_pppFd = -1;
        if (m_modem.mode == Channel::Mode::Data) {
            m_modem.mode = Channel::Mode::Command;
            m_s.dataMode = false;
            transmit(m_modem, "\r\nNO CARRIER\r\n", 0, nullptr);
        }
    });
}

void ModemCore::handleLine(Channel& ch, const std::string& raw) {
    // One command at a time per channel: a line that arrives during an answer waits here, and
    // endCommand passes it back to this method.
    if (ch.busy) {
        ch.queuedLines.push_back(raw);
        return;
    }
    // Everything before "AT" is noise (V.250); "A/" repeats the last line.
    size_t at = std::string::npos;
    // For "xxAT+CSQ" the match is at 2, so full becomes "AT+CSQ" and body "+CSQ".
    for (size_t i = 0; i + 1 < raw.size(); ++i) {
        char a = raw[i], b = raw[i + 1];
        if ((a == 'A' || a == 'a') && (b == 'T' || b == 't' || b == '/')) {
            at = i;
            break;
        }
    }
    // A line without the prefix gets no answer, not even ERROR.
    if (at == std::string::npos) return;
    std::string full = raw.substr(at);
    std::string body;
    // Index 1 exists because the search above matched two characters. For "A/" the line is rebuilt
    // from lastLine, so the transcript shows the command that really runs.
    if (full[1] == '/') {
        body = ch.lastLine;
        full = "AT" + body;
    } else {
        body = full.substr(2);
    }
    // Logged before faults are looked up, so a command that is deliberately left unanswered still
    // appears.
    m_transcript.add(TranscriptEntry{std::chrono::duration<double>(Clock::now() - m_start).count(),
                                     ch.kind, full, false});
    ch.lastLine = body;
    runLine(ch, body);
}

// Finds the first fault with uses left whose pattern begins the line, ignoring case. A count of 0
// is spent, a positive count drops by one per match, and a negative one never runs out. The
// pattern "+cops" becomes "AT+COPS" and matches both "AT+COPS?" and "AT+COPS=0"; an empty pattern
// matches every line.
const Fault* ModemCore::takeFault(const std::string& body) {
    std::string up = "AT" + upper(body);
    for (Fault& f : m_faults) {
        if (f.count == 0) continue;
        std::string pat = upper(f.command);
        if (!pat.empty() && !startsWithNoCase(pat, "AT")) pat = "AT" + pat;
        if (pat.empty() || up.compare(0, pat.size(), pat) == 0) {
            if (f.count > 0) --f.count;
            return &f;
        }
    }
    return nullptr;
}

void ModemCore::runLine(Channel& ch, const std::string& body) {
    const Fault* fp = takeFault(body);
    // A copy, because takeFault returns a pointer into m_faults, which would dangle if the list
    // changed while the command runs.
    Fault f;
    if (fp) f = *fp;
    const Fault* fault = fp ? &f : nullptr;
    // Leaves before busy is set, so the channel takes the next line at once.
    if (fault && fault->kind == FaultKind::NoAnswer) return;
    Reply r;
    // The error faults replace execution entirely: the command is neither parsed nor run, and
    // modem state does not change.
    if (fault && fault->kind == FaultKind::Error) {
        r.final = Reply::Final::Error;
    } else if (fault && fault->kind == FaultKind::CmeError) {
        r.final = Reply::Final::Cme;
        r.code = fault->value;
    } else if (fault && fault->kind == FaultKind::CmsError) {
        r.final = Reply::Final::Cms;
        r.code = fault->value;
    } else {
        std::vector<Cmd> cmds;
        // The whole line is parsed before anything runs, so a syntax error in the last command
        // keeps the earlier ones from taking effect.
        if (!parseLine(body, cmds)) {
            r.final = Reply::Final::Error;
        } else {
            // Merges the replies of all commands on the line into one: text lines are appended,
            // delays add up, and the last command run supplies the final result.
            for (const Cmd& c : cmds) {
                Reply one;
                execute(ch, c, one);
                r.lines.insert(r.lines.end(), one.lines.begin(), one.lines.end());
                r.final = one.final;
                r.code = one.code;
                r.delayMs += one.delayMs;
                // Chains the follow-up actions in command order. They are copied into the closure
                // because `one` is gone by the time it runs, and prev is empty for the first
                // action.
                if (one.after) {
                    auto prev = r.after;
                    auto next = one.after;
                    r.after = [prev, next] {
                        if (prev) prev();
                        next();
                    };
                }
                // Anything but Ok ends the line, including Connect and Prompt. Lines gathered so
                // far are still sent.
                if (r.final != Reply::Final::Ok) break;
            }
        }
    }
    r.delayMs += m_s.sw.answerDelayMs;
    if (fault && fault->kind == FaultKind::Late) r.delayMs += fault->value;
    // Sent before the reply with the same delay; transmit moves txFree, so the real answer follows
    // the garbage.
    if (fault && fault->kind == FaultKind::Garbage) transmit(ch, fault->bytes, r.delayMs, nullptr);
    // Set before sendReply, which may finish the command synchronously and clear it; setting it
    // afterwards would leave the channel busy for good. Handlers have already run by now, so a
    // notification they send directly is not held back by their own command. What must follow the
    // answer belongs in Reply::after.
    ch.busy = true;
    sendReply(ch, r, fault);
    // In force before the answer goes out, so whoever reads the answer finds it stopped.
    if (fault && fault->kind == FaultKind::StopReading) ch.port->setReading(false);
}

// Splits the text after "AT" into commands. "+CMGF=0;+CMGL=4" gives two Set commands with
// arguments "0" and "4", and "E0V1" gives E with "0" and V with "1". It returns false on a syntax
// error, when out may already hold some commands.
bool ModemCore::parseLine(const std::string& body, std::vector<Cmd>& out) {
    size_t i = 0;
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '!' || c == '%' || c == '-' ||
               c == '.' || c == '/' || c == ':' || c == '_';
    };
    while (i < body.size()) {
        char c = body[i];
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        Cmd cmd;
        size_t start = i;
        if (c == '+' || c == '^' || c == '$' || c == '%') {
            ++i;
            while (i < body.size() && isNameChar(body[i])) ++i;
            cmd.name = upper(body.substr(start, i - start));
            // Tested before the plain '=' branch, which would otherwise take "=?" as a Set with
            // the argument "?". At this point i may equal body.size(), which compare accepts.
            if (body.compare(i, 2, "=?") == 0) {
                cmd.type = Cmd::Test;
                i += 2;
            } else if (i < body.size() && body[i] == '?') {
                cmd.type = Cmd::Read;
                ++i;
            } else if (i < body.size() && body[i] == '=') {
                cmd.type = Cmd::Set;
                ++i;
                size_t a = i;
                bool inq = false;
                // A semicolon inside quotes belongs to the argument, so a quoted text such as
                // "a;b" stays in one piece.
                while (i < body.size() && (inq || body[i] != ';')) {
                    if (body[i] == '"') inq = !inq;
                    ++i;
                }
                // An unclosed quote rejects the whole line.
                if (inq) return false;
                cmd.args = body.substr(a, i - a);
            }
        } else if (c == 'D' || c == 'd') {
            cmd.name = "D";
            // Dialling takes the rest of the line as it stands, so a trailing ';' reaches the
            // handler in args and no further command can follow.
            cmd.args = body.substr(i + 1);
            i = body.size();
        } else if (c == '&') {
            if (i + 1 >= body.size()) return false;
            cmd.name = "&" + upper(std::string(1, body[i + 1]));
            i += 2;
            size_t a = i;
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
            cmd.args = body.substr(a, i - a);
        } else if (c == 'S' || c == 's') {
            // The arguments keep the register number together with the operator: "S0=1" gives
            // "0=1" and "S0?" gives "0?". A register without '=' or '?' is a syntax error.
            cmd.name = "S";
            ++i;
            size_t a = i;
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
            if (i < body.size() && body[i] == '?') {
                cmd.type = Cmd::Read;
                ++i;
            } else if (i < body.size() && body[i] == '=') {
                cmd.type = Cmd::Set;
                ++i;
                while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
            } else {
                return false;
            }
            cmd.args = body.substr(a, i - a);
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // A basic command is a single letter with optional digits, and the next letter starts
            // a new command without any separator.
            cmd.name = upper(std::string(1, c));
            ++i;
            size_t a = i;
            while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i;
            cmd.args = body.substr(a, i - a);
            if (i < body.size() && body[i] == '?') {
                cmd.type = Cmd::Read;
                ++i;
            }
        } else {
            return false;
        }
        // The command as typed, with its original case, whereas name is upper-case.
        cmd.text = body.substr(start, i - start);
        out.push_back(cmd);
    }
    // A bare "AT" still yields one command, so runLine sends it through execute like any other.
    if (out.empty()) out.push_back(Cmd{Cmd::Exec, "", "", ""});
    return true;
}

void ModemCore::execute(Channel& ch, const Cmd& c, Reply& r) {
    // Names arrive in upper case from parseLine, so the keys of m_handlers have to be upper-case
    // too.
    auto it = m_handlers.find(c.name);
    if (it == m_handlers.end()) {
        r.final = Reply::Final::Error;  // unknown command: plain ERROR as V.250 has it
        return;
    }
    (this->*(it->second))(ch, c, r);
}

// ---------------------------------------------------------------------------------------------
// Output

std::string ModemCore::finalText(Channel& ch, const Reply& r) {
    // Without verbose, results shrink to the V.250 digits; extended errors keep their "+CME" or
    // "+CMS" text in both modes.
    bool v = ch.verbose != 0;
    switch (r.final) {
        case Reply::Final::Ok:
            return v ? "OK" : "0";
        case Reply::Final::Error:
            return v ? "ERROR" : "4";
        case Reply::Final::Cme:
            // The channel's error mode picks the form. Code 11 reads "ERROR" in mode 0, "+CME
            // ERROR: SIM PIN required" in mode 2 and "+CME ERROR: 11" otherwise.
            if (ch.cmee == 0) return v ? "ERROR" : "4";
            if (ch.cmee == 2) return "+CME ERROR: " + cmeText(r.code);
            return "+CME ERROR: " + std::to_string(r.code);
        case Reply::Final::Cms:
            if (ch.cmee == 0) return v ? "ERROR" : "4";
            if (ch.cmee == 2) return "+CMS ERROR: " + cmsText(r.code);
            return "+CMS ERROR: " + std::to_string(r.code);
        case Reply::Final::Connect:
            return v ? m_s.sw.connectText : "1";
        case Reply::Final::NoCarrier:
            return v ? "NO CARRIER" : "3";
        case Reply::Final::Busy:
            return v ? "BUSY" : "7";
        case Reply::Final::NoAnswer:
            return v ? "NO ANSWER" : "8";
        case Reply::Final::None:
        case Reply::Final::Prompt:
            return {};
    }
    return {};
}

void ModemCore::sendReply(Channel& ch, Reply& r, const Fault* f) {
    std::string out;
    bool v = ch.verbose != 0;
    if (!r.lines.empty()) {
        // With separateLines, every line carries its own leading CR LF, which leaves a blank line
        // between two of them; otherwise one leading CR LF serves the block. Without verbose there
        // is no leading CR LF at all.
        if (!v || m_s.sw.separateLines) {
            for (auto& l : r.lines) out += (v ? "\r\n" : "") + l + "\r\n";
        } else {
            out += "\r\n";
            for (size_t i = 0; i < r.lines.size(); ++i) out += r.lines[i] + "\r\n";
        }
    }
    // endCommand is not called here, so busy stays set and notifications are held until the PDU
    // has been dealt with.
    if (r.final == Reply::Final::Prompt) {
        out += "\r\n> ";
        transmit(ch, out, r.delayMs, f);
        return;  // the command goes on with the PDU
    }
    std::string fin = finalText(ch, r);
    bool isError = r.final == Reply::Final::Error || r.final == Reply::Final::Cme ||
                   r.final == Reply::Final::Cms;
    // With quiet set, CONNECT still passes, other non-error results are left out, and errors are
    // appended here and cut off again below. A verbose result has CR LF on both sides.
    if (!fin.empty() && !(ch.quiet && !isError && r.final != Reply::Final::Connect))
        out += v ? "\r\n" + fin + "\r\n" : fin + (fin[0] == '+' ? "\r\n" : "\r");
    if (ch.quiet && isError && !fin.empty()) {
        // Q1 suppresses every result code.
        out.resize(out.size() - (v ? fin.size() + 4 : fin.size() + 1));
    }
    // Worked out before transmit moves txFree. sendUrc compares against it to tell whether the
    // answer has begun.
    ch.answerStart = std::max(Clock::now() + std::chrono::milliseconds(r.delayMs), ch.txFree);
    transmit(ch, out, r.delayMs, f);
    auto after = r.after;
    auto when = std::max(ch.txFree, Clock::now());
    // With nothing left to wait for, the command ends synchronously. The unplug fault always takes
    // the timer path, because transmit hands its half answer to the loop even without a delay.
    if (when <= Clock::now() && !(f && f->kind == FaultKind::UnplugMidAnswer)) {
        endCommand(ch);
        if (after) after();
    } else {
        // after is copied into the closure, since the reply lives on runLine's stack. endCommand
        // comes first, so held notifications go out ahead of anything the follow-up sends.
        m_loop.at(when, [this, &ch, after] {
            endCommand(ch);
            if (after) after();
        });
    }
}

void ModemCore::transmit(Channel& ch, const std::string& bytes, int delayMs, const Fault* f) {
    if (bytes.empty() || !m_plugged) return;
    auto now = Clock::now();
    // Never earlier than txFree, which keeps output on a channel in order: bytes sent with no
    // delay still wait behind an answer that is due in 800 ms.
    auto when = std::max(now + std::chrono::milliseconds(delayMs), ch.txFree);
    int chunk = m_s.sw.chunkSize, gap = m_s.sw.chunkDelayMs;
    if (f && f->kind == FaultKind::Split) {
        // A size of at least 1 is forced, because 0 would mean "do not split" further down.
        chunk = f->value > 0 ? f->value : 1;
        gap = f->value2;
    }
    PtyPort* port = ch.port.get();
    if (f && f->kind == FaultKind::UnplugMidAnswer) {
        // Writes the first half and pulls the modem 50 ms later, so the reader sees an answer that
        // breaks off.
        std::string half = bytes.substr(0, bytes.size() / 2);
        m_loop.at(when, [this, port, half] {
            port->write(half);
            m_loop.after(50, [this] { unplug(); });
        });
        ch.txFree = when;
        return;
    }
    if (chunk <= 0 || bytes.size() <= size_t(chunk)) {
        if (when <= now) {
            port->write(bytes);
        } else {
            // The session number is taken now and compared when the timer fires, so bytes
            // scheduled under one session are not written into another.
            m_loop.at(when, [port, bytes, s = port->session()] {
                if (port->session() == s) port->write(bytes);
            });
        }
        ch.txFree = when;
        return;
    }
    auto t = when;
    // With 10 bytes, a chunk of 4 and a gap of 20 ms, pieces of 4, 4 and 2 bytes go out at t, t+20
    // and t+40, and txFree becomes t+60.
    for (size_t i = 0; i < bytes.size(); i += size_t(chunk)) {
        std::string part = bytes.substr(i, size_t(chunk));
        m_loop.at(t, [port, part, s = port->session()] {
            if (port->session() == s) port->write(part);
        });
        t += std::chrono::milliseconds(gap);
    }
    ch.txFree = t;
}

void ModemCore::endCommand(Channel& ch) {
    // While a PDU is awaited the command is not over, so the channel stays busy.
    if (ch.mode == Channel::Mode::Pdu) return;
    ch.busy = false;
    // Held notifications leave before the next queued command can produce its answer.
    flushHeld(ch);
    reportIndicators();
    // handleLine may make the channel busy again, so that is checked on each pass. The line is
    // copied and erased before it is handled, because a command that finishes at once calls this
    // method again and works on the same queue.
    while (!ch.busy && !ch.queuedLines.empty()) {
        std::string l = ch.queuedLines.front();
        ch.queuedLines.erase(ch.queuedLines.begin());
        handleLine(ch, l);
    }
}

void ModemCore::flushHeld(Channel& ch) {
    std::vector<std::string> held;
    // Swapping empties the channel's list first, then the messages go out in the order they
    // arrived.
    held.swap(ch.held);
    for (auto& h : held) transmit(ch, h, 0, nullptr);
}

// Notifications always go to the AT port, whichever channel the current command came from.
void ModemCore::sendUrc(const std::string& text) {
    if (!m_plugged) return;
    Channel& ch = m_at;
    std::string bytes = ch.verbose ? "\r\n" + text + "\r\n" : text + "\r\n";
    // While a command or PDU is in progress the message waits for flushHeld, unless interleaving
    // is switched on.
    if ((ch.busy || ch.mode == Channel::Mode::Pdu) && !m_s.sw.interleaveUrc) {
        ch.held.push_back(bytes);
        return;
    }
    if (m_s.sw.interleaveUrc && ch.busy && Clock::now() < ch.answerStart) {
        // Interleaved: ahead of an answer that has not begun, never inside one.
        ch.port->write(bytes);
        return;
    }
    transmit(ch, bytes, 0, nullptr);
}

void ModemCore::injectUrc(const std::string& text) {
    sendUrc(text);
}

void ModemCore::injectRaw(PortKind port, const std::string& bytes) {
    // Adds no framing and ignores held output and busy, but still waits for txFree like other
    // transmissions.
    transmit(chan(port), bytes, 0, nullptr);
}

void ModemCore::addFault(const Fault& f) {
    // Order matters: takeFault uses the first entry that matches, so an earlier broad pattern
    // hides a later specific one.
    m_faults.push_back(f);
}
void ModemCore::clearFaults() {
    m_faults.clear();
}

void ModemCore::setReading(PortKind port, bool on) {
    // Also the way to resume after a StopReading fault, since runLine only turns reading off.
    chan(port).port->setReading(on);
}

// ---------------------------------------------------------------------------------------------
// Formatting

std::string ModemCore::pfx(const std::string& name) const {
    // The space is configurable so that clients can be tried against both "+CREG: 1" and
    // "+CREG:1".
    return name + (m_s.sw.spaceAfterColon ? ": " : ":");
}

std::string ModemCore::sep() const {
    return m_s.sw.spaceAfterComma ? ", " : ",";
}

std::string ModemCore::hex(const std::string& h) const {
    std::string out = h;
    for (char& c : out)
        c = m_s.sw.lowerHex ? char(std::tolower(static_cast<unsigned char>(c)))
                            : char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string ModemCore::join(const std::vector<std::string>& fields) const {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += sep();
        out += fields[i];
    }
    return out;
}

// Used when the channel's error mode is 2. An unlisted code reads "unknown", so the number is
// visible only in the numeric mode.
std::string ModemCore::cmeText(int code) {
    switch (code) {
        case 0:
            return "phone failure";
        case 3:
            return "operation not allowed";
        case 4:
            return "operation not supported";
        case 10:
            return "SIM not inserted";
        case 11:
            return "SIM PIN required";
        case 12:
            return "SIM PUK required";
        case 13:
            return "SIM failure";
        case 14:
            return "SIM busy";
        case 15:
            return "SIM wrong";
        case 16:
            return "incorrect password";
        case 17:
            return "SIM PIN2 required";
        case 18:
            return "SIM PUK2 required";
        case 20:
            return "memory full";
        case 21:
            return "invalid index";
        case 22:
            return "not found";
        case 24:
            return "text string too long";
        case 25:
            return "invalid characters in text string";
        case 26:
            return "dial string too long";
        case 27:
            return "invalid characters in dial string";
        case 30:
            return "no network service";
        case 31:
            return "network timeout";
        case 32:
            return "network not allowed - emergency calls only";
        case 100:
            return "unknown";
        case 257:
            return "network rejected request";
        case 262:
            return "SIM blocked";
        default:
            return "unknown";
    }
}

// The counterpart for SMS errors, with its own number range; needSim converts SIM states into it.
std::string ModemCore::cmsText(int code) {
    switch (code) {
        case 300:
            return "ME failure";
        case 302:
            return "operation not allowed";
        case 303:
            return "operation not supported";
        case 304:
            return "invalid PDU mode parameter";
        case 310:
            return "SIM not inserted";
        case 311:
            return "SIM PIN required";
        case 313:
            return "SIM failure";
        case 314:
            return "SIM busy";
        case 316:
            return "SIM PUK required";
        case 320:
            return "memory failure";
        case 321:
            return "invalid memory index";
        case 322:
            return "memory full";
        case 330:
            return "SMSC address unknown";
        case 331:
            return "no network service";
        case 332:
            return "network timeout";
        case 340:
            return "no +CNMA acknowledgement expected";
        default:
            return "unknown error";
    }
}

// ---------------------------------------------------------------------------------------------
// SIM, power and registration

int ModemCore::simStatus() const {
    // Returns 0 for a usable card, otherwise the CME code. The order of checks decides which
    // problem shows: with both counters at 0, as in the "blocked" profile, the result is 262,
    // while "puk" leaves PUK tries and gives 12.
    const SimCard& s = m_s.sim;
    if (!s.present) return 10;
    if (m_simBusy) return 14;
    if (s.pukTries <= 0) return 262;
    if (s.pinTries <= 0) return 12;
    if (s.pinLock && !s.pinVerified) return 11;
    return 0;
}

std::string ModemCore::pinState() const {
    // An empty string means there is no state to name (card missing, busy or blocked). A pending
    // PIN2 or PUK2 shows only once the main PIN is out of the way.
    switch (simStatus()) {
        case 11:
            return "SIM PIN";
        case 12:
            return "SIM PUK";
        case 0:
            if (m_s.sim.pin2Pending == 17) return "SIM PIN2";
            if (m_s.sim.pin2Pending == 18) return "SIM PUK2";
            return "READY";
        default:
            return {};
    }
}

// Guard for handlers: true leaves the reply untouched, false has already filled in the error. For
// SMS commands, status 11 becomes 311, and statuses without a case of their own, such as 262,
// become 313.
bool ModemCore::needSim(Reply& r, bool sms) {
    int st = simStatus();
    if (st == 0) return true;
    if (sms) {
        r.final = Reply::Final::Cms;
        switch (st) {
            case 10:
                r.code = 310;
                break;
            case 11:
                r.code = 311;
                break;
            case 12:
                r.code = 316;
                break;
            case 14:
                r.code = 314;
                break;
            default:
                r.code = 313;
                break;
        }
    } else {
        r.final = Reply::Final::Cme;
        r.code = st;
    }
    return false;
}

void ModemCore::powerOn() {
    m_s.poweredDown = false;
    m_s.sim.pinVerified = false;
    m_s.sim.pin2Verified = false;
    m_s.sim.pin2Pending = 0;
    m_s.sms.ready = false;
    m_s.pb.ready = false;
    // Set directly rather than through changeRegistration, so the reset itself sends nothing and
    // the first new state counts as a change.
    m_s.net.stat = 0;
    m_s.net.psStat = 0;
    m_loop.cancel(m_busyTimer);
    m_simBusy = false;
    if (m_s.sim.present && m_s.sim.busyMsAfterPowerOn > 0) {
        // simStatus reports 14 until the timer fires. The timer then checks simReady again,
        // because the card may still be waiting for its PIN.
        m_simBusy = true;
        m_busyTimer = m_loop.after(m_s.sim.busyMsAfterPowerOn, [this] {
            m_simBusy = false;
            if (simReady()) simBecameReady();
        });
    }
    // A negative delay turns the boot message off. The mask is read when the timer fires, so a
    // change made in the meantime counts.
    if (m_s.bootUrcDelayMs >= 0)
        m_loop.after(m_s.bootUrcDelayMs, [this] {
            if (m_s.eindMask & 128) sendUrc(pfx("+EIND") + "128");
        });
    if (simReady()) {
        simBecameReady();
    } else {
        startRegistration();
    }
}

void ModemCore::powerOff() {
    m_s.net.cfun = 0;
    m_s.poweredDown = true;
    // A search still running would otherwise register the modem after it was switched off.
    m_loop.cancel(m_regTimer);
    m_s.net.stat = 0;
    m_s.net.psStat = 0;
    while (!m_s.call.calls.empty()) endCall(0, false, 16);
}

void ModemCore::simBecameReady() {
    // The SIM's files become readable a little after the PIN: storage, then phonebook.
    m_loop.after(m_s.readyDelayMs, [this] {
        // The card can be pulled or locked during the delay, so its state is checked again.
        if (!simReady()) return;
        // The ready flags keep a second call from announcing the same thing twice.
        if (!m_s.sms.ready) {
            m_s.sms.ready = true;
            if (m_s.eindMask & 1) sendUrc(pfx("+EIND") + "1");
        }
        if (!m_s.pb.ready) {
            m_s.pb.ready = true;
            if (m_s.eindMask & 2) sendUrc(pfx("+EIND") + "2");
        }
        if (m_s.stk.enabled && !m_s.stk.script.empty() && m_s.stk.pos == 0) stkAdvance();
    });
    // Registration starts at once and does not wait for the storage delay above.
    startRegistration();
}

void ModemCore::startRegistration() {
    // Every call starts over, so a pending search cannot finish with an outdated result.
    m_loop.cancel(m_regTimer);
    m_regTimer = 0;
    NetworkState& n = m_s.net;
    if (n.cfun != 1 || !simReady() || m_s.poweredDown) {
        changeRegistration(0, 0);
        return;
    }
    // Shared by the immediate and the delayed path. It captures only `this` and reads the network
    // state when it runs, so settings changed during the search take effect.
    auto reach = [this] {
        NetworkState& n = m_s.net;
        int stat = n.target;
        // copsMode 2 forces 0. With copsMode 1 and an operator already set, the result is 1 if
        // that is the home network and 5 if not. Otherwise the target decides, and the operator
        // follows from it.
        if (n.copsMode == 2) stat = 0;
        if (n.copsMode == 1 && !n.currentNumeric.empty()) {
            stat = n.currentNumeric == n.homeNumeric ? 1 : 5;
        } else if (stat == 1) {
            n.currentNumeric = n.homeNumeric;
        } else if (stat == 5) {
            n.currentNumeric = n.roamNumeric;
        } else {
            n.currentNumeric.clear();
        }
        // Packet registration follows the main state while attached. Denied (3) is passed on even
        // when not attached, and everything else gives 0.
        changeRegistration(stat,
                           n.attached && (stat == 1 || stat == 5) ? stat : (stat == 3 ? 3 : 0));
    };
    // The "searching" profile shows 2 for 3000 ms and then its target. A target of 2 gets no
    // timer, so that search never ends.
    if (n.searchMs > 0 && n.target != 2) {
        changeRegistration(2, 2);
        m_regTimer = m_loop.after(n.searchMs, reach);
    } else if (n.target == 2) {
        changeRegistration(2, 2);
    } else {
        reach();
    }
}

void ModemCore::changeRegistration(int stat, int psStat) {
    NetworkState& n = m_s.net;
    bool reg = stat == 1 || stat == 5;
    // Mode 2 adds the quoted lac and ci, and the access type if regAct is set, but only when
    // registered. Other modes, and states such as 2 or 3, give the bare number.
    auto form = [&](int mode, int st) {
        std::vector<std::string> f{std::to_string(st)};
        if (mode == 2 && (st == 1 || st == 5)) {
            f.push_back(qh(hex(n.lac)));
            f.push_back(qh(hex(n.ci)));
            if (m_s.sw.regAct) f.push_back(std::to_string(n.act));
        }
        return join(f);
    };
    // Only a real change is reported, so repeated calls with the same values are silent.
    if (stat != n.stat) {
        // Stored before the reports below, which read the state from m_s.
        n.stat = stat;
        if (!reg) n.currentNumeric.clear();
        if (m_s.cregN > 0) sendUrc(pfx("+CREG") + form(m_s.cregN, stat));
        if (reg) {
            reportSignal();
            // psStat still holds its old value here, so a move from 2 to 1 may report bearer 0
            // first and the real bearer once psStat is updated.
            reportBearer();
        }
        reportIndicators();
    }
    if (psStat != n.psStat) {
        n.psStat = psStat;
        if (m_s.cgregN > 0) sendUrc(pfx("+CGREG") + form(m_s.cgregN, psStat));
        reportBearer();
    }
}

void ModemCore::setRegistration(int stat) {
    NetworkState& n = m_s.net;
    // Without this, a pending search would overwrite the state set here when its timer fires.
    m_loop.cancel(m_regTimer);
    if (stat == 1) n.currentNumeric = n.homeNumeric;
    if (stat == 5) n.currentNumeric = n.roamNumeric;
    changeRegistration(stat, n.attached && (stat == 1 || stat == 5) ? stat : 0);
}

void ModemCore::setPacketRegistration(int stat) {
    // Passing the current stat back leaves the circuit side unchanged, so only the packet part can
    // be reported.
    changeRegistration(m_s.net.stat, stat);
}

void ModemCore::setSignal(int rssi, int ber) {
    m_s.net.rssi = rssi;
    m_s.net.ber = ber;
    reportSignal();
    reportIndicators();
}

void ModemCore::setAct(int act) {
    m_s.net.act = act;
    reportBearer();
}

void ModemCore::reportSignal() {
    if (!m_s.ecsqN) return;
    const NetworkState& n = m_s.net;
    // 99 stands for an unknown signal, used whenever the radio is not fully on. For rssi 20, dbm
    // is -113 + 40 = -73 and rscp -83, sent multiplied by four as -292 and -332.
    int rssi = n.cfun == 1 ? n.rssi : 99;
    int dbm = rssi == 99 ? -115 : -113 + 2 * rssi;
    int rscp = dbm - 10;
    int ecno = rssi == 99 ? -96 : -24;
    sendUrc(pfx("+ECSQ") +
            join({std::to_string(rssi), std::to_string(n.ber), std::to_string(dbm * 4),
                  std::to_string(rscp * 4), std::to_string(ecno)}));
}

void ModemCore::reportBearer() {
    if (!m_s.psbearerN) return;
    const NetworkState& n = m_s.net;
    // Stays 0 without packet registration, whatever the access type is.
    int bearer = 0;
    if (n.psStat == 1 || n.psStat == 5) {
        switch (n.act) {
            case 0:
                bearer = 1;
                break;  // GPRS
            case 3:
                bearer = 2;
                break;  // EDGE
            case 2:
                bearer = 3;
                break;  // UMTS
            case 4:
                bearer = 4;
                break;  // HSDPA
            case 5:
                bearer = 5;
                break;  // HSUPA
            default:
                bearer = 6;
                break;  // HSDPA and HSUPA
        }
    }
    sendUrc(pfx("+PSBEARER") + join({std::to_string(bearer), std::to_string(bearer)}));
}

// ---------------------------------------------------------------------------------------------
// Profiles

bool ModemCore::knownProfile(const std::string& name) {
    // Has to be kept in step with applyProfile, which does not reject a name it lacks but applies
    // the plain base state under it. "ready" is that base state and has no branch there.
    static const char* names[] = {"ready",     "pin",       "puk",  "nosim",  "roaming",
                                  "nonetwork", "searching", "slow", "denied", "blocked"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

void ModemCore::applyProfile(const std::string& name) {
    ModemState fresh;
    // Formatting switches survive a change of profile. The answer delay is reset because the
    // "slow" profile sets it and would otherwise leak into the next one.
    fresh.sw = m_s.sw;
    fresh.sw.answerDelayMs = 0;
    fresh.profile = name;
    auto book = [](int cap, int nl, int tl, bool writable, bool onSim) {
        Phonebook b;
        // Each book is created at full capacity, so a slot exists for every index and an unused
        // one is just an empty entry.
        b.entries.resize(size_t(cap));
        b.numberLength = nl;
        b.textLength = tl;
        b.writable = writable;
        b.onSim = onSim;
        return b;
    };
    fresh.pb.books["SM"] = book(250, 40, 14, true, true);
    fresh.pb.books["ME"] = book(500, 40, 30, true, false);
    fresh.pb.books["FD"] = book(10, 40, 14, true, true);
    fresh.pb.books["FD"].needsPin2 = true;
    fresh.pb.books["ON"] = book(2, 40, 14, true, true);
    fresh.pb.books["EN"] = book(5, 40, 14, false, true);
    fresh.pb.books["EN"].entries[0] = PbEntry{"112", 129, u"Emergency", ""};
    fresh.pb.books["EN"].entries[1] = PbEntry{"911", 129, u"Emergency", ""};
    fresh.pb.books["MC"] = book(20, 40, 14, false, false);
    fresh.pb.books["RC"] = book(20, 40, 14, false, false);
    fresh.pb.books["LD"] = book(20, 40, 14, false, true);
    fresh.contexts.push_back(PdpContext{1, "IP", "internet", "", 0, 0, false});
    if (name == "pin") {
        fresh.sim.pinLock = true;
    } else if (name == "puk") {
        fresh.sim.pinLock = true;
        // With no PIN tries left simStatus returns 12, which pinState shows as "SIM PUK".
        fresh.sim.pinTries = 0;
    } else if (name == "blocked") {
        fresh.sim.pinLock = true;
        fresh.sim.pinTries = 0;
        fresh.sim.pukTries = 0;
    } else if (name == "nosim") {
        fresh.sim.present = false;
    } else if (name == "roaming") {
        fresh.net.target = 5;
    } else if (name == "nonetwork") {
        fresh.net.target = 0;
    } else if (name == "denied") {
        fresh.net.target = 3;
    } else if (name == "searching") {
        fresh.net.searchMs = 3000;
    } else if (name == "slow") {
        fresh.sw.answerDelayMs = 800;
    }
    // Pending timers belong to the old state.
    m_loop.cancel(m_regTimer);
    m_loop.cancel(m_ringTimer);
    m_loop.cancel(m_busyTimer);
    for (auto& [id, t] : m_callTimers) m_loop.cancel(t);
    m_callTimers.clear();
    stopVoice();
    // The complete state is swapped in only after the old timers and voice are stopped, so nothing
    // from before acts on the new one.
    m_s = fresh;
    m_lastInd.clear();
    // While plugged, the ports stay and the modem just starts again. The channels are reset after
    // m_s is replaced because resetChannel reads its switches. When unplugged, the state waits for
    // plug().
    if (m_plugged) {
        for (Channel* c : {&m_at, &m_modem, &m_voice}) resetChannel(*c);
        powerOn();
    }
}

}  // namespace modemsim
