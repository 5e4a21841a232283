/*
 * Runs a ModemCore on an event loop with a thread of its own and lets other threads use it. Nearly
 * every operation passes through call(), which runs a function on the loop's thread and waits for
 * it, so the modem state needs no lock. The text commands take the same route: control() enters
 * the loop once and controlLocked() parses and carries out the line there. Port paths, ports
 * listeners and state waiters are also touched from outside the loop, and each of these has its
 * own mutex. start() builds loop, core and thread in that order, and stop() takes them down so
 * that the loop goes last.
 */
#include "ModemSim.h"

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <sstream>

namespace modemsim {

namespace {
// Splits at runs of whitespace, so no word is ever empty and w[i][0] can be read without a check.
// Arguments that may contain blanks are taken with rest() instead.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The rest of the line after the first n words.
std::string rest(const std::string& line, size_t n) {
    // Works on the original line so that blanks inside the text survive: for "ussd 1 Hello  you"
    // and n = 2 it steps over "ussd" and "1" and returns "Hello  you" with both blanks. With fewer
    // than n words the result is empty.
    size_t i = 0;
    for (size_t k = 0; k < n; ++k) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    return line.substr(i);
}

// "\r", "\n", "\xHH" and "\\" in control arguments.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash that ends the string has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'r') {
            out += '\r';
        } else if (c == 'n') {
            out += '\n';
        } else if (c == 'x' && i + 2 < s.size()) {
            // For "\x41" i stands on the x, the two digits after it give 'A', and i moves to the
            // last digit. A pair that is not hexadecimal is skipped and adds nothing.
            auto b = fromHex(s.substr(i + 1, 2));
            if (b) out += char((*b)[0]);
            i += 2;
        } else {
            // Any other escaped character stands for itself, which covers the double backslash and
            // also an x with fewer than two characters after it.
            out += c;
        }
    }
    return out;
}

// mkdir -p: every missing directory of the path; an existing directory is fine.
bool makeDirs(const std::string& dir, std::string* error) {
    // The search starts at 1 to step over a leading slash. "/tmp/a/b" is made as "/tmp", "/tmp/a"
    // and "/tmp/a/b"; the last pass has end == npos, so substr returns the whole path.
    for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        std::string part = dir.substr(0, end);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
        if (end == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file too, so the loop alone does not prove that the last
    // part is a directory.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a directory";
        return false;
    }
    return true;
}

// These names serve three purposes: the link names in the link directory, the port column of the
// transcript, and the lines that "ports" prints. Changing one changes what scripts see.
const char* portName(PortKind k) {
    switch (k) {
        case PortKind::At:
            return "at";
        case PortKind::Modem:
            return "modem";
        case PortKind::Voice:
            return "voice";
    }
    return "?";
}
}  // namespace

// The value is read both as a flag and as a number, and the name decides which reading counts.
// Only "1", "on", "true" and "yes" in lower case turn a flag on; any other text turns it off. A
// numeric switch given text without leading digits becomes 0. An unknown name returns false and
// leaves sw unchanged.
bool setSwitch(Switches& sw, const std::string& name, const std::string& value) {
    bool b = value == "1" || value == "on" || value == "true" || value == "yes";
    int n = std::atoi(value.c_str());
    if (name == "echo")
        sw.echoAtStart = b;
    else if (name == "copsact")
        sw.copsAct = b;
    else if (name == "regact")
        sw.regAct = b;
    else if (name == "spacecomma")
        sw.spaceAfterComma = b;
    else if (name == "spacecolon")
        sw.spaceAfterColon = b;
    else if (name == "lowerhex")
        sw.lowerHex = b;
    else if (name == "quote")
        sw.quoteOptional = b;
    else if (name == "barehex")
        sw.bareHex = b;
    else if (name == "interleave")
        sw.interleaveUrc = b;
    else if (name == "separatelines")
        sw.separateLines = b;
    else if (name == "prefixedid")
        sw.prefixedIdentity = b;
    else if (name == "epincblanks")
        sw.epincBlanks = b;
    else if (name == "combined")
        sw.combinedSmsNumbering = b;
    else if (name == "ucs2_0x81")
        sw.accept0x81 = b;
    else if (name == "pbucs2wide")
        sw.pbUcs2Wide = b;
    else if (name == "pbshorten")
        sw.pbShortenNames = b;
    else if (name == "cmee")
        sw.errorModeAtStart = n;
    else if (name == "delay")
        sw.answerDelayMs = n;
    else if (name == "chunk")
        sw.chunkSize = n;
    else if (name == "chunkdelay")
        sw.chunkDelayMs = n;
    else if (name == "connect")
        sw.connectText = value;
    else
        return false;
    return true;
}

Simulator::Simulator(std::string profile) : m_profile(std::move(profile)) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string* error) {
    // A second start() is a success without effect; the running modem keeps its state.
    if (running()) return true;
    if (!ModemCore::knownProfile(m_profile)) {
        if (error) *error = "unknown profile " + m_profile;
        return false;
    }
    // The core is handed a reference to the loop, so the loop is made first here and released last
    // in stop().
    m_loop = std::make_unique<EventLoop>();
    m_core = std::make_unique<ModemCore>(*m_loop, m_transcript);
    // Looking after each turn lets waitState() notice a change without polling the state.
    m_loop->setAfterTurn([this] { checkWaiters(); });
    m_core->applyProfile(m_profile);
    m_core->setPortsCallback([this] {
        publishPaths();
        // The ports made by start() itself are not a change.
        if (m_loop->inLoop()) notifyPorts();
    });
    std::string why;
    // The loop's thread does not exist yet, so plug runs on the caller's thread. On failure core
    // and loop are both released, and a later start() begins from nothing.
    if (!m_core->plug(&why)) {
        if (error) *error = why;
        m_core.reset();
        m_loop.reset();
        return false;
    }
    m_thread = std::thread([this] { m_loop->run(); });
    refreshPaths();
    return true;
}

void Simulator::stop() {
    if (!running()) return;
    // Unplugging needs the loop still running, because call() posts the work there and waits for
    // it. For the same reason as the join below, stop() belongs on a thread other than the loop's.
    call([](ModemCore& c) { c.unplug(); });
    m_loop->stop();
    m_thread.join();
    m_core.reset();
    // With the core gone, publishPaths() finds no ports, so it empties the stored paths and
    // removes the links.
    publishPaths();
    m_loop.reset();
}

// Without a core fn does not run at all, and callers return what they set beforehand: ring() gives
// -1, deliverSms() gives false and control() gives an empty string.
void Simulator::call(const std::function<void(ModemCore&)>& fn) {
    if (!m_core) return;
    // On the loop's own thread, posting and waiting would block for ever, since the waiting thread
    // is the one that must run the work. Running fn directly also lets calls nest.
    if (!running() || m_loop->inLoop()) {
        fn(*m_core);
        return;
    }
    std::promise<void> done;
    auto fut = done.get_future();
    // The lambda captures by reference. That holds because this function does not go on until
    // set_value() has been called.
    m_loop->post([&] {
        fn(*m_core);
        done.set_value();
    });
    fut.wait();
}

// The copy is made on the loop's thread, so the caller gets one consistent moment that later turns
// do not change.
ModemState Simulator::state() {
    ModemState s;
    call([&](ModemCore& c) { s = c.state(); });
    return s;
}

// fn works on the live state in the loop, so a test can change several fields with no turn in
// between. A reference to the state must not be kept after fn returns.
void Simulator::modify(const std::function<void(ModemState&)>& fn) {
    call([&](ModemCore& c) { fn(c.state()); });
}

// Runs on the loop's thread after a turn. Once set, met stays set, so a state that held after just
// one turn still counts even if it has passed by the time the waiting thread wakes. The predicates
// run with m_waitLock held, so a predicate must not call waitState() itself.
void Simulator::checkWaiters() {
    std::lock_guard<std::mutex> lk(m_waitLock);
    bool any = false;
    for (StateWaiter* w : m_waiters)
        if (!w->met && (*w->pred)(m_core->state())) any = w->met = true;
    // Every waiting thread shares this one condition variable, so all are woken and each checks
    // its own met.
    if (any) m_waitCv.notify_all();
}

// Returns true once pred has held after some turn, or false on time-out. Call it from a thread
// other than the loop's: there it would hold up the very turns that could change the state.
bool Simulator::waitState(const std::function<bool(const ModemState&)>& pred, int timeoutMs) {
    // Nothing changes the state while no loop runs, so one look decides and the time-out is not
    // used.
    if (!running()) return pred(m_core ? m_core->state() : ModemState());
    // The waiter lives on this stack while the loop holds a pointer to it, so it has to leave
    // m_waiters before this function returns.
    StateWaiter w{&pred};
    call([&](ModemCore&) {
        std::lock_guard<std::mutex> lk(m_waitLock);
        m_waiters.push_back(&w);
    });
    bool met;
    {
        std::unique_lock<std::mutex> lk(m_waitLock);
        // The turn that registered it ends with a look, so a state already met is seen too.
        met = m_waitCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return w.met; });
    }
    // Removal happens on the loop's thread, where checkWaiters() runs too, so no later look can
    // reach w.
    call([&](ModemCore&) {
        std::lock_guard<std::mutex> lk(m_waitLock);
        m_waiters.erase(std::remove(m_waiters.begin(), m_waiters.end(), &w), m_waiters.end());
        // The state may have been met between the time-out and this removal; that still counts as
        // success.
        met = met || w.met;
    });
    return met;
}

// Reads the published copy under its own lock and makes no trip through the loop, so it does not
// wait for a busy modem. Without a plugged modem the path is empty.
std::string Simulator::path(PortKind kind) const {
    std::lock_guard<std::mutex> g(m_pathLock);
    // The port kinds are numbered 1 to 3 and the array from 0 to 2.
    return m_paths[int(kind) - 1];
}

void Simulator::refreshPaths() {
    call([&](ModemCore&) { publishPaths(); });
}

// Touches the core, so it must run on the loop's thread or while no such thread exists. The core
// is asked before the lock is taken, which keeps readers in path() from waiting on it.
void Simulator::publishPaths() {
    std::string p[3];
    if (m_core && m_core->plugged())
        for (int i = 0; i < 3; ++i) p[i] = m_core->path(PortKind(i + 1));
    std::lock_guard<std::mutex> g(m_pathLock);
    for (int i = 0; i < 3; ++i) m_paths[i] = p[i];
    // Each publication starts without an error and keeps the first one it meets, so setLinkDir()
    // reads the outcome of the latest attempt only.
    m_linkError.clear();
    if (!m_linkDir.empty()) {
        for (int i = 0; i < 3; ++i) {
            std::string link = m_linkDir + "/" + portName(PortKind(i + 1));
            // symlink fails when the name is taken, so the old link goes first. A missing link is
            // no error, and with no port to point to the link simply stays removed.
            if (::unlink(link.c_str()) != 0 && errno != ENOENT && m_linkError.empty())
                m_linkError = "cannot replace " + link + ": " + std::strerror(errno);
            if (!p[i].empty() && ::symlink(p[i].c_str(), link.c_str()) != 0) {
                if (m_linkError.empty())
                    m_linkError = "cannot link " + link + ": " + std::strerror(errno);
                // Printed only when no caller is there to receive the error, as when the modem is
                // plugged in again later.
                if (!m_linkQuiet) std::fprintf(stderr, "modemsim: %s\n", m_linkError.c_str());
            }
        }
    }
}

int Simulator::addPortsListener(PortsListener fn) {
    std::lock_guard<std::mutex> g(m_listenLock);
    m_listeners.emplace_back(++m_nextListener, std::move(fn));
    // Read while the lock is still held, so a listener added by another thread cannot change the
    // id returned here.
    return m_nextListener;
}

void Simulator::removePortsListener(int id) {
    {
        std::lock_guard<std::mutex> g(m_listenLock);
        std::erase_if(m_listeners, [id](const auto& l) { return l.first == id; });
    }
    // A round trip through the loop: a notice under way there has ended.
    if (running() && !m_loop->inLoop()) call([](ModemCore&) {});
}

// Listeners are copied and then called without the lock, so a listener may add or remove
// listeners, itself included. One that is added during a notice is first called at the next.
void Simulator::notifyPorts() {
    std::vector<PortsListener> listeners;
    {
        std::lock_guard<std::mutex> g(m_listenLock);
        for (const auto& l : m_listeners) listeners.push_back(l.second);
    }
    for (const PortsListener& fn : listeners) fn();
}

bool Simulator::portOpen(PortKind kind) {
    bool open = false;
    // Without a plugged modem the answer is false and peerOpen() is not asked.
    call([&](ModemCore& c) { open = c.plugged() && c.peerOpen(kind); });
    return open;
}

bool Simulator::setLinkDir(const std::string& dir, std::string* error) {
    std::string why;
    // An empty dir needs no directory: it turns linking off for later publications.
    if (!dir.empty() && !makeDirs(dir, &why)) {
        if (error) *error = why;
        return false;
    }
    {
        std::lock_guard<std::mutex> g(m_pathLock);
        m_linkDir = dir;
        m_linkQuiet = true;  // the caller hears of a failure here
    }
    // publishPaths() takes m_pathLock itself, so the lock above is released before this call and
    // taken again for the result. Before start() there is no core and this does nothing; the links
    // are then made when start() publishes the ports.
    refreshPaths();
    std::lock_guard<std::mutex> g(m_pathLock);
    m_linkQuiet = false;
    if (m_linkError.empty()) return true;
    if (error) *error = m_linkError;
    return false;
}

// The name goes to the core without a check, whereas the "profile" command asks knownProfile()
// first.
void Simulator::setProfile(const std::string& name) {
    call([&](ModemCore& c) { c.applyProfile(name); });
}

void Simulator::injectUrc(const std::string& line) {
    call([&](ModemCore& c) { c.injectUrc(line); });
}

bool Simulator::deliverSms(const std::string& sender, const std::string& text, int dcs,
                           const std::string& mem, std::string* error) {
    bool ok = false;
    call([&](ModemCore& c) {
        SmsDeliver m;
        m.sender = sender;
        m.dcs = dcs;
        // The mask keeps only the alphabet bits, so a message class in the low two bits does not
        // affect the choice. For 8-bit data the bytes of text are sent as they are; otherwise text
        // is read as UTF-8.
        if ((dcs & 0x0C) == kDcs8bit)
            m.data.assign(text.begin(), text.end());
        else
            m.text = fromUtf8(text);
        ok = c.deliverSms(m, mem, error);
    });
    return ok;
}

int Simulator::ring(const std::string& number, int type) {
    int id = -1;
    call([&](ModemCore& c) { id = c.ring(number, type); });
    return id;
}

bool Simulator::remoteHangup(int id) {
    bool ok = false;
    call([&](ModemCore& c) { ok = c.remoteHangup(id); });
    return ok;
}

bool Simulator::remoteAnswer(int id) {
    bool ok = false;
    call([&](ModemCore& c) { ok = c.remoteAnswer(id); });
    return ok;
}

void Simulator::setSignal(int rssi, int ber) {
    call([&](ModemCore& c) { c.setSignal(rssi, ber); });
}

void Simulator::setRegistration(int stat) {
    call([&](ModemCore& c) { c.setRegistration(stat); });
}

void Simulator::addFault(const Fault& f) {
    call([&](ModemCore& c) { c.addFault(f); });
}

void Simulator::clearFaults() {
    call([](ModemCore& c) { c.clearFaults(); });
}

void Simulator::unplug() {
    call([](ModemCore& c) { c.unplug(); });
}

bool Simulator::plug(std::string* error) {
    bool ok = false;
    call([&](ModemCore& c) { ok = c.plug(error); });
    return ok;
}

void Simulator::setReading(bool on) {
    call([&](ModemCore& c) { c.setReading(PortKind::At, on); });
}

// The whole command runs inside one call(), so no other work on the loop comes between its parts.
std::string Simulator::control(const std::string& line) {
    std::string out;
    call([&](ModemCore& c) { out = controlLocked(c, line); });
    return out;
}

// Expects to be on the loop's thread, which control() sees to; no mutex is held, whatever the name
// suggests. Conditions are tried from top to bottom, and several also demand a number of words, so
// a known command with too few falls through to the last line.
std::string Simulator::controlLocked(ModemCore& c, const std::string& line) {
    auto w = words(line);
    if (w.empty()) return "ERROR empty command";
    const std::string& cmd = w[0];
    ModemState& s = c.state();
    // def applies only to a missing word. A word that is present but not a number gives 0: "ring
    // 123" passes type -1, while "ring 123 x" passes 0.
    auto num = [&](size_t i, int def) { return i < w.size() ? std::atoi(w[i].c_str()) : def; };
    if (cmd == "help") {
        return "ports | profile NAME | urc TEXT | raw BYTES | sms [-ucs2|-8bit] [-class N] "
               "[-mem M] SENDER TEXT | cbm [-id N] TEXT | etws TYPE ID SERIAL PLMN [SEC] | "
               "ring NUMBER [TYPE] | answer [ID] | hangup [ID] | hold ID | retrieve ID | "
               "outcome answer|busy|noanswer|manual | signal RSSI [BER] | reg STAT | greg STAT | "
               "act N | operator NUMERIC LONG SHORT [STAT] | home NUMERIC | sim out|in | ppp "
               "SOCKET | cssi CODE [INDEX] | cssu CODE [INDEX] [NUMBER] | ussd M TEXT | "
               "stk TYPE HEX | stk menu | stk clear | stk add proactive HEX [TYPE]|response "
               "[N]|menu [N]|envelope PREFIX|end | stk run | stk mismatches | ussdscript REQUEST M "
               "TEXT | smsfail N | switch NAME VALUE | fault KIND COMMAND|* [VALUE] "
               "[VALUE2] "
               "[count=N] | faults clear | read stop|start | unplug | plug | transcript | "
               "transcript clear | sent | state | reset\nOK";
    }
    if (cmd == "ports") {
        if (!c.plugged()) return "ERROR unplugged";
        return "at " + c.path(PortKind::At) + "\nmodem " + c.path(PortKind::Modem) + "\nvoice " +
               c.path(PortKind::Voice) + "\nOK";
    }
    if (cmd == "profile" && w.size() == 2) {
        if (!ModemCore::knownProfile(w[1])) return "ERROR unknown profile";
        c.applyProfile(w[1]);
        return "OK";
    }
    if (cmd == "urc" && w.size() >= 2) {
        c.injectUrc(unescape(rest(line, 1)));
        return "OK";
    }
    if (cmd == "raw" && w.size() >= 2) {
        c.injectRaw(PortKind::At, unescape(rest(line, 1)));
        return "OK";
    }
    if (cmd == "sms") {
        SmsDeliver m;
        std::string mem;
        size_t i = 1;
        // Options end at the first word that does not start with a dash or has a digit after it.
        // In "sms -class 1 -mem SM 123 Hi there" the two options take words 1 to 4, the sender is
        // word 5, and rest(line, 6) gives "Hi there".
        for (; i < w.size() && w[i][0] == '-' && w[i].size() > 1 && !std::isdigit(w[i][1]); ++i) {
            // The alphabet options overwrite dcs while -class adds bits to it, so -class has to
            // come after them. "-class 1" adds 0x11. An option whose value is missing ends up as
            // an unknown option.
            if (w[i] == "-ucs2")
                m.dcs = kDcsUcs2;
            else if (w[i] == "-8bit")
                m.dcs = kDcs8bit;
            else if (w[i] == "-class" && i + 1 < w.size())
                m.dcs |= 0x10 | (std::atoi(w[++i].c_str()) & 3);
            else if (w[i] == "-mem" && i + 1 < w.size())
                mem = w[++i];
            else
                return "ERROR unknown option " + w[i];
        }
        if (i >= w.size()) return "ERROR no sender";
        m.sender = w[i];
        std::string text = unescape(rest(line, i + 1));
        if ((m.dcs & 0x0C) == kDcs8bit)
            m.data.assign(text.begin(), text.end());
        else
            m.text = fromUtf8(text);
        std::string why;
        return c.deliverSms(m, mem, &why) ? "OK" : "ERROR " + why;
    }
    if (cmd == "cbm") {
        CbPage p;
        size_t i = 1;
        if (i + 1 < w.size() && w[i] == "-id") {
            p.messageId = std::atoi(w[i + 1].c_str());
            i += 2;
        }
        // i is 1 without -id and 3 with it, which is the number of words to drop. Unlike the SMS
        // text, this text is not unescaped.
        p.text = fromUtf8(rest(line, i));
        std::string why;
        return c.broadcast(p, &why) ? "OK" : "ERROR " + why;
    }
    if (cmd == "etws" && w.size() >= 5) {
        // Numbers are read as decimal, so an identifier known as 0x1100 is written 4352.
        c.etwsNotice(num(1, 0), num(2, 4352), num(3, 0), w[4], w.size() > 5 ? w[5] : "");
        return "OK";
    }
    if (cmd == "ring" && w.size() >= 2) {
        // The id in the answer is the one that "answer", "hangup", "hold" and "retrieve" take.
        int id = c.ring(w[1], num(2, -1));
        return id < 0 ? "ERROR cannot ring now" : "OK " + std::to_string(id);
    }
    if (cmd == "answer") return c.remoteAnswer(num(1, 0)) ? "OK" : "ERROR no such call";
    if (cmd == "hangup") return c.remoteHangup(num(1, 0)) ? "OK" : "ERROR no such call";
    if ((cmd == "hold" || cmd == "retrieve") && w.size() >= 2) {
        c.remoteHold(num(1, 0), cmd == "hold");
        return "OK";
    }
    if (cmd == "outcome" && w.size() == 2) {
        if (w[1] == "answer")
            s.call.outcome = DialOutcome::Answer;
        else if (w[1] == "busy")
            s.call.outcome = DialOutcome::Busy;
        else if (w[1] == "noanswer")
            s.call.outcome = DialOutcome::NoAnswer;
        else if (w[1] == "manual")
            s.call.outcome = DialOutcome::Manual;
        else
            return "ERROR unknown outcome";
        return "OK";
    }
    if (cmd == "signal" && w.size() >= 2) {
        c.setSignal(num(1, 20), num(2, 99));
        return "OK";
    }
    if (cmd == "reg" && w.size() == 2) {
        c.setRegistration(num(1, 1));
        return "OK";
    }
    if (cmd == "greg" && w.size() == 2) {
        c.setPacketRegistration(num(1, 1));
        return "OK";
    }
    if (cmd == "act" && w.size() == 2) {
        c.setAct(num(1, 2));
        return "OK";
    }
    if ((cmd == "cssi" || cmd == "cssu") && w.size() >= 2) {
        c.ssNotification(cmd == "cssu", num(1, 0), num(2, -1), w.size() > 3 ? w[3] : "", -1);
        return "OK";
    }
    if (cmd == "ussd" && w.size() >= 3) {
        c.ussdNetwork(num(1, 0), unescape(rest(line, 2)), 15);
        return "OK";
    }
    if (cmd == "stk" && w.size() >= 2 && w[1] == "clear") {
        c.setStkScript({});
        return "OK";
    }
    if (cmd == "stk" && w.size() >= 3 && w[1] == "add") {
        // Builds a script step by step; "stk run" starts it.
        StkStep st;
        // Hex that does not decode matches none of the branches, so it is reported as an unknown
        // step and the script stays as it was.
        if (w[2] == "proactive" && w.size() >= 4 && fromHex(w[3])) {
            st.kind = StkStep::Proactive;
            st.hex = w[3];
            st.type = num(4, 0);
        } else if (w[2] == "response") {
            st.kind = StkStep::ExpectResponse;
            st.value = num(3, -1);
        } else if (w[2] == "menu") {
            st.kind = StkStep::ExpectMenuSelection;
            st.value = num(3, -1);
        } else if (w[2] == "envelope" && w.size() >= 4) {
            st.kind = StkStep::ExpectEnvelope;
            st.hex = w[3];
        } else if (w[2] == "end") {
            st.kind = StkStep::EndSession;
            st.type = 2;
        } else {
            return "ERROR unknown step";
        }
        s.stk.script.push_back(st);
        return "OK";
    }
    if (cmd == "stk" && w.size() == 2 && w[1] == "run") {
        // Passing a copy keeps the argument separate from the script stored in the state that
        // setStkScript() works on.
        auto steps = s.stk.script;
        c.setStkScript(steps);
        return "OK";
    }
    if (cmd == "stk" && w.size() == 2 && w[1] == "mismatches") {
        std::string out;
        for (auto& m : s.stk.mismatches) out += m + "\n";
        return out + "OK";
    }
    if (cmd == "ussdscript" && w.size() >= 4) {
        // ussdscript REQUEST M TEXT: one more network answer in the session of REQUEST.
        s.ss.ussdScript[w[1]].push_back({num(2, 0), unescape(rest(line, 3)), 15});
        return "OK";
    }
    if (cmd == "smsfail" && w.size() == 2) {
        s.sms.failSendWith = num(1, 0);
        return "OK";
    }
    if (cmd == "stk" && w.size() == 2 && w[1] == "menu") {
        c.setStkScript(defaultStkScript());
        return "OK";
    }
    // This general form has to follow the named subcommands: "stk add end" also has three words
    // and would be taken here as a type and its hex.
    if (cmd == "stk" && w.size() >= 3) {
        if (!fromHex(w[2])) return "ERROR not hexadecimal";
        c.stkProactive(w[2], num(1, 0));
        return "OK";
    }
    if (cmd == "sim" && w.size() == 2 && (w[1] == "out" || w[1] == "in")) {
        c.setSimPresent(w[1] == "in");
        return "OK";
    }
    if (cmd == "operator" && w.size() >= 4) {
        // A known numeric code is updated in place and keeps its stat when none is given; a new
        // one is appended with stat 1. Names are single words here, as the line is split at
        // blanks.
        bool found = false;
        for (Operator& o : s.net.operators)
            if (o.numeric == w[1]) {
                o.longName = w[2];
                o.shortName = w[3];
                if (w.size() > 4) o.stat = std::atoi(w[4].c_str());
                found = true;
            }
        if (!found)
            s.net.operators.push_back(
                Operator{w[1], w[2], w[3], w.size() > 4 ? std::atoi(w[4].c_str()) : 1, 2});
        return "OK";
    }
    if (cmd == "home" && w.size() == 2) {
        s.net.homeNumeric = w[1];
        return "OK";
    }
    if (cmd == "ppp" && w.size() == 2) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The strict comparison leaves room for the terminating zero that strcpy writes.
        if (fd < 0 || w[1].size() >= sizeof a.sun_path) {
            if (fd >= 0) ::close(fd);
            return "ERROR bad socket path";
        }
        std::strcpy(a.sun_path, w[1].c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return "ERROR cannot connect";
        }
        // The open descriptor is handed to the core here; only the failed attempts above close it.
        c.setPppPeer(fd);
        return "OK";
    }
    if (cmd == "switch" && w.size() >= 3) {
        // The rest of the line is the value, so "switch connect CONNECT 7200" sets a text with a
        // blank in it.
        return setSwitch(s.sw, w[1], rest(line, 2)) ? "OK" : "ERROR unknown switch";
    }
    if (cmd == "fault" && w.size() >= 3) {
        static const std::pair<const char*, FaultKind> kinds[] = {
            {"noanswer", FaultKind::NoAnswer},   {"late", FaultKind::Late},
            {"error", FaultKind::Error},         {"cme", FaultKind::CmeError},
            {"cms", FaultKind::CmsError},        {"garbage", FaultKind::Garbage},
            {"split", FaultKind::Split},         {"unplug", FaultKind::UnplugMidAnswer},
            {"stopread", FaultKind::StopReading}};
        Fault f;
        bool known = false;
        for (auto& [n, k] : kinds)
            if (w[1] == n) {
                f.kind = k;
                known = true;
            }
        if (!known) return "ERROR unknown fault";
        f.command = w[2] == "*" ? "" : w[2];
        std::vector<std::string> vals;
        for (size_t i = 3; i < w.size(); ++i) {
            // count= may stand anywhere after the command, and the other words keep their order.
            // "fault late AT+CSQ count=2 500" gives count 2 and value 500.
            if (w[i].rfind("count=", 0) == 0)
                f.count = std::atoi(w[i].c_str() + 6);
            else
                vals.push_back(w[i]);
        }
        if (f.kind == FaultKind::Garbage) {
            // The bytes are a single word, so a blank among them is written \x20.
            f.bytes = unescape(vals.empty() ? "\\x00\\xFF#garbage#" : vals[0]);
        } else {
            if (!vals.empty()) f.value = std::atoi(vals[0].c_str());
            if (vals.size() > 1) f.value2 = std::atoi(vals[1].c_str());
        }
        // A value of 0 counts as not given, even when typed, so "late" falls back to 4000 and
        // "split" below to 1.
        if (f.kind == FaultKind::Late && f.value == 0) f.value = 4000;
        if (f.kind == FaultKind::Split && f.value == 0) f.value = 1;
        c.addFault(f);
        return "OK";
    }
    if (cmd == "faults" && w.size() == 2 && w[1] == "clear") {
        c.clearFaults();
        return "OK";
    }
    if (cmd == "read" && w.size() == 2) {
        // Any word other than "stop" turns reading on again.
        c.setReading(PortKind::At, w[1] != "stop");
        return "OK";
    }
    if (cmd == "reset") {
        c.restart();
        return "OK";
    }
    if (cmd == "unplug") {
        c.unplug();
        return "OK";
    }
    if (cmd == "plug") {
        std::string why;
        return c.plug(&why) ? "OK" : "ERROR " + why;
    }
    if (cmd == "transcript") {
        if (w.size() == 2 && w[1] == "clear") {
            m_transcript.clear();
            return "OK";
        }
        std::string out;
        char buf[32];
        // An entry at 1.5 seconds on the AT port starts "1.500 at ", with "pdu " added for a PDU.
        // The transcript belongs to the Simulator and not to the core, so stop() does not discard
        // it.
        for (const TranscriptEntry& e : m_transcript.entries()) {
            std::snprintf(buf, sizeof buf, "%.3f ", e.seconds);
            out += buf + std::string(portName(e.port)) + (e.pdu ? " pdu " : " ") + e.text + "\n";
        }
        return out + "OK";
    }
    if (cmd == "sent") {
        std::string out;
        for (const SentSms& m : s.sms.sent)
            out += std::to_string(m.reference) + " " + m.destination + " " + m.textUtf8 + "\n";
        return out + "OK";
    }
    if (cmd == "state") {
        std::ostringstream o;
        o << "profile " << s.profile << "\ncfun " << s.net.cfun << "\npin " << c.pinState()
          << "\npintries " << s.sim.pinTries << "\npuktries " << s.sim.pukTries << "\ncreg "
          << s.net.stat << "\ncgreg " << s.net.psStat << "\noperator " << s.net.currentNumeric
          << "\nrssi " << s.net.rssi << "\nsm " << c.smsUsed("SM") << "/" << s.sms.sm.size()
          << "\nme " << c.smsUsed("ME") << "/" << s.sms.me.size() << "\ncalls "
          << s.call.calls.size() << "\ndata " << (s.dataMode ? 1 : 0) << "\nOK";
        return o.str();
    }
    // Also the answer to a known command with the wrong number of words, such as "profile" alone.
    return "ERROR unknown command (try help)";
}

}  // namespace modemsim
