// The modem itself: ports, command-line framing, the command table, unsolicited results,
// faults. Lives on the simulator's loop thread only.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimLoop.h"
#include "SimPdu.h"
#include "SimState.h"
#include "SimText.h"

namespace modemsim {

struct TranscriptEntry {
    double seconds = 0;  // since the simulator started
    PortKind port = PortKind::At;
    std::string text;  // the command line without its CR, or the PDU text after a prompt
    bool pdu = false;
};

enum class FaultKind {
    NoAnswer,         // the command is swallowed: no answer at all
    Late,             // the answer comes value ms late (after the system's time-out)
    Error,            // plain ERROR instead of the answer
    CmeError,         // +CME ERROR: value
    CmsError,         // +CMS ERROR: value
    Garbage,          // bytes sent before the answer
    Split,            // the answer in chunks of value bytes, value2 ms apart
    UnplugMidAnswer,  // half the answer, then the ports vanish
    StopReading,      // after this answer the modem stops reading the AT port
};

struct Fault {
    FaultKind kind = FaultKind::Error;
    std::string command;  // matched against the start of the command line ("+CSQ", "AT+CPIN?");
                          // empty matches every command
    int value = 0, value2 = 2;
    std::string bytes;
    int count = 1;  // times it applies; -1 for ever
};

// Thread-safe record of what the modem received, for tests to read and wait on.
class Transcript {
public:
    void add(TranscriptEntry e);
    std::vector<TranscriptEntry> entries() const;
    void clear();
    // Waits until an entry from index `from` on starts with prefix (case-insensitive).
    bool waitFor(const std::string& prefix, int timeoutMs, size_t from = 0) const;
    size_t size() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<TranscriptEntry> m_entries;
};

struct Cmd {
    enum Type { Exec, Set, Read, Test } type = Exec;
    std::string name;  // "+CREG", "E", "D", "&F", "S"
    std::string args;  // after '=' (or the dial string, or the basic command's number)
    std::string text;  // the command as received, for errors and faults
};

struct Reply {
    enum class Final { Ok, Error, Cme, Cms, Connect, NoCarrier, Busy, NoAnswer, None, Prompt };
    std::vector<std::string> lines;
    Final final = Final::Ok;
    int code = 0;
    int delayMs = 0;
    std::function<void()> after;  // runs once the final result has gone out
};

struct Channel {
    PortKind kind = PortKind::At;
    std::unique_ptr<PtyPort> port;
    std::string line;
    bool echo = true;
    int verbose = 1;
    bool quiet = false;
    int cmee = 0;
    enum class Mode { Command, Pdu, Data } mode = Mode::Command;
    bool busy = false;
    std::vector<std::string> held;         // unsolicited results waiting for the final result
    std::vector<std::string> queuedLines;  // command lines typed while busy
    Clock::time_point txFree{};
    Clock::time_point answerStart{};  // when the answer being sent begins
    std::string lastLine;
    // prompt exchange
    bool pduWrite = false;
    int pduLength = 0, pduStat = 2;
    std::string pduBuf;
    // data mode
    int plusCount = 0;
    Clock::time_point lastData{};
};

class ModemCore {
public:
    ModemCore(EventLoop& loop, Transcript& transcript);
    ~ModemCore();

    bool plug(std::string* error);
    void unplug();
    bool plugged() const;
    std::string path(PortKind k) const;
    // Whether the application has the port open (as far as the modem has noticed yet).
    bool peerOpen(PortKind k) { return chan(k).port->peerOpen(); }

    ModemState& state() { return m_s; }
    void applyProfile(const std::string& name);
    static bool knownProfile(const std::string& name);

    // Control actions (loop thread).
    void injectUrc(const std::string& text);
    void injectRaw(PortKind port, const std::string& bytes);
    bool deliverSms(const SmsDeliver& m, const std::string& mem, std::string* error);
    void deliverStatusReport(const StatusReport& r);
    bool broadcast(const CbPage& page, std::string* error);
    void etwsNotice(int warningType, int messageId, int serial, const std::string& plmn,
                    const std::string& security);
    int ring(const std::string& number, int type);
    bool remoteAnswer(int id);
    bool remoteHangup(int id);  // 0 = every call
    void remoteHold(int id, bool hold);
    void setSignal(int rssi, int ber);
    void setRegistration(int stat);
    void setPacketRegistration(int stat);
    void setAct(int act);
    void ssNotification(bool unsolicitedU, int code, int index, const std::string& number,
                        int type);
    void ussdNetwork(int m, const std::string& text, int dcs);
    void stkProactive(const std::string& hex, int type);
    void setStkScript(std::vector<StkStep> steps);
    void addFault(const Fault& f);
    void clearFaults();
    void setReading(PortKind port, bool on);
    // The modem restarts in place: its ports stay, calls end, every setting is back at its
    // power-on value (echo on among them) and the SIM asks for its PIN again where it has one.
    void restart();
    // Data after CONNECT goes to fd and what fd sends comes back; the descriptor is owned.
    void setPppPeer(int fd);
    // The SIM taken out or put back (+ESIMS when reported).
    void setSimPresent(bool present);
    // Called on the loop thread whenever the ports appear or vanish.
    void setPortsCallback(std::function<void()> fn) { m_portsChanged = std::move(fn); }

private:
    friend class Commands;
    using Handler = void (ModemCore::*)(Channel&, const Cmd&, Reply&);

    Channel& chan(PortKind k);
    void onData(PortKind k, std::string_view bytes);
    void onPeer(PortKind k, bool open);
    void onDataMode(Channel& ch, std::string_view bytes);
    void onVoice(std::string_view bytes);
    void handleLine(Channel& ch, const std::string& line);
    void runLine(Channel& ch, const std::string& body);
    bool parseLine(const std::string& body, std::vector<Cmd>& out);
    void execute(Channel& ch, const Cmd& c, Reply& r);
    void finishPdu(Channel& ch, bool abort);
    void sendReply(Channel& ch, Reply& r, const Fault* f);
    std::string finalText(Channel& ch, const Reply& r);
    void transmit(Channel& ch, const std::string& bytes, int delayMs, const Fault* f);
    void endCommand(Channel& ch);
    void sendUrc(const std::string& text);  // may hold two lines joined by CR LF
    void flushHeld(Channel& ch);
    const Fault* takeFault(const std::string& body);
    void registerCommands();

public:
    // Formatting helpers used by the command files.
    std::string pfx(const std::string& name) const;
    std::string sep() const;
    std::string hex(const std::string& upperHex) const;
    // A hex text, quoted unless the bare-hex switch is on.
    std::string qh(const std::string& s) const { return m_s.sw.bareHex ? s : q(s); }
    std::string q(const std::string& s) const {
        return std::string(1, '"').append(s).append(1, '"');
    }
    static std::string group(const std::string& s) {
        return std::string(1, '(').append(s).append(1, ')');
    }
    std::string join(const std::vector<std::string>& fields) const;
    static std::string cmeText(int code);
    static std::string cmsText(int code);

    // State helpers used by the command files.
    int simStatus() const;  // 0 ready, else the +CME error that blocks SIM access
    bool simReady() const { return simStatus() == 0; }
    std::string pinState() const;
    void startRegistration();
    void changeRegistration(int stat, int psStat);
    void reportSignal();
    void reportBearer();
    void simBecameReady();
    void powerOn();
    void powerOff();
    void resetChannel(Channel& ch);
    void stopVoice();
    void updateVoice();
    void voiceTick();
    void aocTick();
    std::vector<int> indicators() const;
    void reportIndicators();
    void ringTick();
    void endCall(size_t index, bool remote, int cause);
    void logCall(const Call& c);
    int freeCallId() const;
    std::u16string decodeText(const std::string& s, bool* ok) const;
    std::string encodeText(const std::u16string& s) const;
    std::optional<SmsRecord>* smsSlot(const std::string& mem, int index);
    std::pair<int, int> smsRange(const std::string& mem) const;
    int smsUsed(const std::string& mem) const;
    bool storeSms(const std::string& mem, const SmsRecord& rec, std::string* where, int* index);
    void scheduleUssd(const std::string& request);
    void stkAdvance();

    EventLoop& loop() { return m_loop; }

private:
    EventLoop& m_loop;
    Transcript& m_transcript;
    ModemState m_s;
    Channel m_at, m_modem, m_voice;
    std::map<std::string, Handler> m_handlers;
    std::vector<Fault> m_faults;
    Clock::time_point m_start;
    uint64_t m_regTimer = 0, m_voiceTimer = 0, m_busyTimer = 0;
    std::map<int, uint64_t> m_callTimers;  // call id -> pending progress timer
    uint64_t m_ringTimer = 0;
    bool m_simBusy = false;
    int m_pppFd = -1;
    bool m_plugged = false;
    uint32_t m_tonePhase = 0;
    std::function<void()> m_portsChanged;
    uint64_t m_aocTimer = 0;
    bool m_warned = false;
    std::vector<int> m_lastInd;

    // Command handlers, one per command name.
#define MS_HANDLER(n) void n(Channel& ch, const Cmd& c, Reply& r)
    // basic, identity and power
    MS_HANDLER(cmdAt);
    MS_HANDLER(cmdE);
    MS_HANDLER(cmdV);
    MS_HANDLER(cmdQ);
    MS_HANDLER(cmdZ);
    MS_HANDLER(cmdI);
    MS_HANDLER(cmdS);
    MS_HANDLER(cmdIgnoreBasic);
    MS_HANDLER(cmdCmee);
    MS_HANDLER(cmdCgmi);
    MS_HANDLER(cmdCgmm);
    MS_HANDLER(cmdCgmr);
    MS_HANDLER(cmdCgsn);
    MS_HANDLER(cmdVerno);
    MS_HANDLER(cmdCfun);
    MS_HANDLER(cmdEslp);
    MS_HANDLER(cmdEsln);
    MS_HANDLER(cmdCmer);
    MS_HANDLER(cmdCind);
    MS_HANDLER(cmdEind);
    MS_HANDLER(cmdCclk);
    MS_HANDLER(cmdOkOnly);
    MS_HANDLER(cmdEswm);
    // SIM
    MS_HANDLER(cmdCpin);
    MS_HANDLER(cmdEpinc);
    MS_HANDLER(cmdEpin1);
    MS_HANDLER(cmdEpin2);
    MS_HANDLER(cmdEsims);
    MS_HANDLER(cmdCimi);
    MS_HANDLER(cmdIccid);
    MS_HANDLER(cmdEspn);
    MS_HANDLER(cmdCnum);
    MS_HANDLER(cmdClck);
    MS_HANDLER(cmdCpwd);
    MS_HANDLER(cmdCrsm);
    // network
    MS_HANDLER(cmdCreg);
    MS_HANDLER(cmdCgreg);
    MS_HANDLER(cmdCops);
    MS_HANDLER(cmdCsq);
    MS_HANDLER(cmdEcsq);
    MS_HANDLER(cmdPsbearer);
    MS_HANDLER(cmdEpsb);
    MS_HANDLER(cmdErat);
    MS_HANDLER(cmdCpol);
    MS_HANDLER(cmdEgtype);
    MS_HANDLER(cmdEpbse);
    // packet
    MS_HANDLER(cmdCgdcont);
    MS_HANDLER(cmdCgqreq);
    MS_HANDLER(cmdCgerep);
    MS_HANDLER(cmdCgprco);
    MS_HANDLER(cmdCgact);
    MS_HANDLER(cmdCgpaddr);
    MS_HANDLER(cmdCgdata);
    MS_HANDLER(cmdCgatt);
    MS_HANDLER(cmdD);
    MS_HANDLER(cmdO);
    // SMS and cell broadcast
    MS_HANDLER(cmdCmgf);
    MS_HANDLER(cmdCsms);
    MS_HANDLER(cmdCsca);
    MS_HANDLER(cmdCnmi);
    MS_HANDLER(cmdCpms);
    MS_HANDLER(cmdEqsi);
    MS_HANDLER(cmdCmgr);
    MS_HANDLER(cmdCmgl);
    MS_HANDLER(cmdCmgd);
    MS_HANDLER(cmdCmgs);
    MS_HANDLER(cmdCmgw);
    MS_HANDLER(cmdCmss);
    MS_HANDLER(cmdCnma);
    MS_HANDLER(cmdEsmss);
    MS_HANDLER(cmdCscb);
    MS_HANDLER(cmdEtws);
    // phonebook and character set
    MS_HANDLER(cmdCscs);
    MS_HANDLER(cmdCpbs);
    MS_HANDLER(cmdCpbr);
    MS_HANDLER(cmdCpbw);
    MS_HANDLER(cmdCpbf);
    // calls
    MS_HANDLER(cmdA);
    MS_HANDLER(cmdH);
    MS_HANDLER(cmdChup);
    MS_HANDLER(cmdChld);
    MS_HANDLER(cmdCtfr);
    MS_HANDLER(cmdClcc);
    MS_HANDLER(cmdCeer);
    MS_HANDLER(cmdVts);
    MS_HANDLER(cmdClip);
    MS_HANDLER(cmdClir);
    MS_HANDLER(cmdColp);
    MS_HANDLER(cmdCrc);
    MS_HANDLER(cmdCssn);
    MS_HANDLER(cmdCcwe);
    MS_HANDLER(cmdCcwa);
    MS_HANDLER(cmdCcfc);
    MS_HANDLER(cmdCusd);
    MS_HANDLER(cmdEcusd);
    MS_HANDLER(cmdCaoc);
    MS_HANDLER(cmdCacm);
    MS_HANDLER(cmdCamm);
    MS_HANDLER(cmdCpuc);
    MS_HANDLER(cmdAudio);
    // SIM Toolkit
    MS_HANDLER(cmdStktr);
    MS_HANDLER(cmdStkenv);
    MS_HANDLER(cmdStkDecision);
#undef MS_HANDLER

    // Shared pieces of the handlers.
    bool needSim(Reply& r, bool sms = false);
    bool checkPin2(const std::string& given, Reply& r);
    void runSsString(Channel& ch, const std::string& s, Reply& r, bool* handled);
    void clckNetwork(const std::string& fac, int mode, const std::string& pwd, int cls, Reply& r);
    void ccfcQuery(int reason, int cls, Reply& r);
    void ccfcSet(int reason, int mode, const std::string& number, int type, int cls, int time,
                 Reply& r);
    void ccwaQuery(int cls, Reply& r);
    bool chldApply(int op, int idx);
    void smsListRow(const std::string& mem, int index, SmsRecord& rec, Reply& r);
};

}  // namespace modemsim
