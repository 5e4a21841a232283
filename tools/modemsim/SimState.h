// Everything the simulated modem remembers. Plain copyable records, so tests can preset a
// state and read a snapshot of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace modemsim {

enum class PortKind { Modem = 1, At = 2, Voice = 3 };

// Where the standards allow more than one answer form, each is a switch; the defaults are
// the standard forms.
struct Switches {
    bool echoAtStart = true;           // E1 after power-on and ATZ (V.250 default)
    bool copsAct = true;               // access technology in +COPS? and +COPS=? entries
    bool regAct = true;                // access technology in the n=2 forms of +CREG/+CGREG
    bool spaceAfterComma = false;      // "1, 2" instead of "1,2"
    bool spaceAfterColon = true;       // "+CSQ: 20,99" (false: "+CSQ:20,99")
    bool lowerHex = false;             // PDUs, UCS-2 texts, area and cell codes
    bool quoteOptional = false;        // quote the values some modems quote (+EQSI mem, +CEER)
    bool bareHex = false;              // hex texts without quotes: +CREG/+CGREG area and cell,
                                       // +CAOC, +CACM, +CAMM and +CCCM values
    bool interleaveUrc = false;        // unsolicited results in the middle of a running command
    bool separateLines = false;        // every information line framed by its own CR LF pair
    bool prefixedIdentity = false;     // "+CGMI: x" instead of the bare text of +CGMI/+CGMM/+CGMR
    bool epincBlanks = true;           // the vendor's "+EPINC: 3, 2, 10, 9" (false: no blanks)
    bool combinedSmsNumbering = true;  // ME records numbered after the SIM's
    bool accept0x81 = true;            // character set "UCS2_0x81" known
    bool pbUcs2Wide = false;           // UCS2 SIM names kept wide though the alphabet holds them
    bool pbShortenNames = false;       // a name too long for the record is cut, not refused
    int errorModeAtStart = 0;          // +CMEE after power-on
    int answerDelayMs = 0;             // every answer delayed (the slow profile)
    int chunkSize = 0;                 // >0: every output split into chunks of this size
    int chunkDelayMs = 2;
    std::string connectText = "CONNECT";  // e.g. "CONNECT 7200000"
};

struct SimCard {
    bool present = true;
    std::string pin = "1234", puk = "12345678", pin2 = "5678", puk2 = "87654321";
    int pinTries = 3, pukTries = 10, pin2Tries = 3, puk2Tries = 10;
    bool pinLock = false;      // the SIM PIN lock ("SC")
    bool pinVerified = false;  // PIN entered since power-on
    bool pin2Verified = false;
    int pin2Pending = 0;  // 17 or 18 after a PIN2-protected command was refused
    int busyMsAfterPowerOn = 0;
    bool fdnEnabled = false;
    std::string imsi = "001010123456789";
    std::string iccid = "89001012345678901234";
    std::string spn = "Simnet";
    std::string msisdn = "+15550100001";
    std::string networkPassword = "0000";  // call barring
    // The user's preferred networks (file 6F60) and the entries that file has room for.
    std::vector<std::string> userPlmns = {"00102", "00101"};
    int userPlmnEntries = 60;
};

struct Operator {
    std::string numeric, longName, shortName;
    int stat = 1;  // 0 unknown, 1 available, 2 current, 3 forbidden
    int act = 2;
};

struct NetworkState {
    int cfun = 1;
    int target = 1;    // registration reached after searching: 1 home, 5 roaming, 3 denied, 0 none
    int searchMs = 0;  // time spent searching (stat 2) before the target is reached
    int stat = 0;      // current circuit registration
    int psStat = 0;    // current packet registration
    bool attached = true;
    std::string lac = "1A2B", ci = "0000C3F1";
    int act = 2;  // 0 GSM, 2 UTRAN, 3 EGPRS, 4 HSDPA, 5 HSUPA, 6 HSDPA+HSUPA
    int rssi = 20, ber = 99;
    int copsMode = 0, copsFormat = 0;
    std::string currentNumeric;  // operator registered on
    std::vector<Operator> operators = {
        {"00101", "Simnet", "SIMNET", 1, 2},
        {"00102", "Othernet", "OTHER", 1, 0},
        {"00103", "Barrednet", "BARRED", 3, 2},
    };
    std::string homeNumeric = "00101";
    std::string roamNumeric = "00102";
    int ratMode = 2, ratPref = 0;  // +ERAT: 0 GSM only, 1 UTRAN only, 2 dual
    int scanMs = 0;                // +COPS=? takes this long
};

struct SmsRecord {
    int stat = 0;     // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
    std::string pdu;  // upper-case hex, service-centre address first
    int tpduLength = 0;
};

struct SentSms {
    int reference = 0;
    std::string pdu;
    std::string destination;
    int dcs = 0;
    std::string textUtf8;
    int concatRef = -1, concatTotal = 0, concatSeq = 0;
};

struct SmsState {
    std::vector<std::optional<SmsRecord>> sm = std::vector<std::optional<SmsRecord>>(25);
    std::vector<std::optional<SmsRecord>> me = std::vector<std::optional<SmsRecord>>(50);
    std::string mem1 = "SM", mem2 = "SM", mem3 = "SM";
    int cmgf = 0;
    int cnmi[5] = {0, 0, 0, 0, 0};
    std::string sca = "+15550000000";
    int scaType = 145;
    int nextReference = 0;
    std::vector<SentSms> sent;
    int sendDelayMs = 0;
    int failSendWith = 0;       // a +CMS ERROR number for every send, 0 none
    bool statusReports = true;  // answer a requested report after a send
    // cell broadcast
    int cscbMode = 0;
    std::string mids, dcss;
    int etws = 0;
    int esmss = 0;
    bool ready = false;  // +EIND 1 sent (storage usable)
};

struct PbEntry {
    std::string number;
    int type = 129;
    std::u16string name;
    std::string time;  // "yy/MM/dd,hh:mm:ss" for call lists
};

struct Phonebook {
    int numberLength = 40, textLength = 14;
    bool writable = true;
    bool needsPin2 = false;
    bool onSim = true;
    std::vector<std::optional<PbEntry>> entries;
};

struct PhonebookState {
    std::map<std::string, Phonebook> books;
    std::string current = "SM";
    std::string charset = "IRA";
    bool ready = false;
};

struct Call {
    int id = 1;
    int dir = 0;   // 0 mobile originated, 1 mobile terminated
    int stat = 2;  // 0 active, 1 held, 2 dialing, 3 alerting, 4 incoming, 5 waiting
    int mode = 0;  // 0 voice
    bool mpty = false;
    std::string number;
    int type = 129;
    bool answered = false;
};

// What the far end does with a call the modem places.
enum class DialOutcome { Answer, Busy, NoAnswer, Manual };

struct CallState {
    std::vector<Call> calls;
    DialOutcome outcome = DialOutcome::Answer;
    int alertMs = 100, answerMs = 300, noAnswerMs = 5000;
    int ringIntervalMs = 3000;
    int clip = 0, clir = 0, colp = 0, crc = 0, ccwaN = 0;
    bool waitingEnabled = true;  // call waiting active in the network
    int cssiN = 0, cssuN = 0;
    std::string dtmf;  // tones sent with +VTS
    int lastCause = 16;
    std::string lastCauseText = "Normal call clearing";
    int ccm = 0, acm = 0, acmMax = 0;
    int aocMode = 0;  // +CAOC: 0 query, 1 deactivate, 2 activate
    int ccwe = 0;
    int aocIntervalMs = 10000;  // one charging unit per interval of an active call
    std::string currency = "EUR", ppu = "0.10";
    int mute = 0, vib = 0, ringer = 3, speaker = 3;
};

struct ForwardRule {
    bool active = false;
    std::string number;
    int type = 129;
    int time = 20;
};

struct ServiceState {
    std::map<std::string, int> barring;                    // facility -> active class mask
    std::map<int, std::map<int, ForwardRule>> forwarding;  // reason -> class bit -> rule
    int waitingClasses = 1;
    int clirNetwork = 4;  // +CLIR <m>: 4 temporary mode presentation allowed
    int cusdN = 0;
    // Scripted network answers to USSD strings: request -> steps of a session.
    struct UssdStep {
        int m = 0;  // 0 no further action, 1 further action required
        std::string text;
        int dcs = 15;
    };
    std::map<std::string, std::vector<UssdStep>> ussdScript = {
        {"*100#", {{0, "Your balance is 12.34", 15}}},
        {"*101#", {{1, "1 Balance\n2 Offers", 15}, {0, "No offers today", 15}}},
    };
    std::string ussdSession;  // request that opened the running session
    size_t ussdStep = 0;
    int ussdDelayMs = 50;
    std::vector<std::string> ussdSent;
};

struct StkStep {
    enum Kind { Proactive, ExpectResponse, ExpectMenuSelection, ExpectEnvelope, EndSession };
    Kind kind = Proactive;
    std::string hex;  // proactive command, or the expected envelope's prefix
    int type = 0;     // +STKPCI type of a proactive command
    int value = -1;   // expected general result, or the menu item
};

struct StkState {
    bool enabled = true;
    std::vector<StkStep> script;
    size_t pos = 0;
    std::string pendingCommand;  // the proactive command awaiting its terminal response
    std::vector<std::string> responses, envelopes;
    std::vector<std::string> mismatches;
    std::map<std::string, int> decisions;  // +STKCALL etc. -> last value
};

struct PdpContext {
    int cid = 1;
    std::string type = "IP", apn, addr;
    int dcomp = 0, hcomp = 0;
    bool active = false;
};

struct ModemState {
    Switches sw;
    std::string manufacturer = "SIMULATED";
    std::string model = "QSIM-3G";
    std::string revision = "QSIM_1.0.0";
    std::string imei = "490154203237518";
    std::string verno = "QSIM_V1.0_MAIN_BUILD01";
    int sleepMode = 0;
    bool poweredDown = false;  // after +ESLN
    int eindMask = 255;
    int cmer[5] = {0, 0, 0, 0, 0};
    int ecsqN = 0, psbearerN = 0, esimsN = 0;
    int cregN = 0, cgregN = 0;
    std::string clock = "24/01/01,12:00:00+00";
    int bootUrcDelayMs = -1;  // >=0: "+EIND: 128" this long after the ports appear
    int readyDelayMs = 0;     // SIM files ready (+EIND 1 and 2) this long after the PIN
    SimCard sim;
    NetworkState net;
    SmsState sms;
    PhonebookState pb;
    CallState call;
    ServiceState ss;
    StkState stk;
    std::vector<PdpContext> contexts;
    std::string profile = "ready";
    uint64_t voiceBytesIn = 0, voiceBytesOut = 0;
    uint64_t dataBytesIn = 0;
    bool dataMode = false;
};

}  // namespace modemsim
