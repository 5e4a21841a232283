// Connection: every modem operation as one typed call over the AT port.
//
// Each operation sends its AT command(s) through the command builders, waits for the final
// result and hands back typed values. Every operation answers 0 for success, 100 (AT_RC_ERROR)
// for an answer it cannot use or a refused argument, or the engine's code unchanged: the number
// of a "+CME ERROR:"/"+CMS ERROR:", 0x7f00 (time-out) or 0x7f02 (cancelled). With the port
// closed an operation answers 100 and writes nothing.
//
// Text arguments are checked as they will be sent (8-bit, the low byte of every character): a
// character above 0xFF, a double quote, CR, LF, Ctrl-Z or NUL (and ';' in a dial string) is
// refused with 100 before anything is written, so no argument can end its field or the command
// line and add a command of its own.
//
// Threads: the typed operations run on one thread at a time (the agent's job thread). Close and
// AbortCommand may run on any other thread while an operation waits for the modem.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "CString.h"
#include "CommModule.h"
#include "ConnectionTypes.h"
#include "Handles.h"
#include "medrv.h"

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // ---- port life cycle ----
    // Open under the open/close lock; the entry the agent uses.
    bool OpenLocked(const char* path, MEDRV_URC_CALLBACK urcCallback);
    // Opens the AT port, creates the channel, installs the URC callback and sends "AT". On
    // success the URC callback is called once with null on this thread.
    bool Open(const char* path, MEDRV_URC_CALLBACK urcCallback);
    // Ends a running command (it answers 0x7f02), then frees the channel and the port.
    bool Close();
    bool Shutdown();
    int Ping();
    // Whether the modem echoed a command line since the last call (see medrv_take_echo).
    bool TakeEcho();
    // Ends the command in progress at once with 0x7f02; false without a channel.
    bool AbortCommand();
    bool IsOpen() const;
    // Whether the open AT port has ended (the other side closed, a read or write error).
    bool PortEnded() const;
    // Told the name of every character set the modem takes (AT+CSCS answered OK), on the thread
    // that sent it, so that text arriving on another thread is read in the set in force.
    using CharsetListener = void (*)(const char* name);
    void SetCharsetListener(CharsetListener listener) { m_charsetListener.store(listener); }

    // ---- voice port: raw bytes, independent of the AT side ----
    bool AttachVoicePort(const char* path, COMM_RECEIVE_CALLBACK callback, void* userData);
    bool ReleaseVoicePort();
    void WriteVoice(const void* data, unsigned length);

    // ---- SMS storage and settings ----
    int SelectSmsStorage(const CString& mem12, const CString& mem3);
    int GetSmsStorage(int group, CString& out);
    int GetSmsStorageUsage(const CString& mem, int* total, int* used);
    // out = {first, last, used}.
    int CountSms(const CString& mem, std::vector<int>& out);
    int GetSmsc(CString& out);
    int SetSmsc(const CString& address);
    int SetSmsFormat(int mode);
    int SetSmsStat(int n);
    int SetSmsIndication(int mode, int mt, int bm, int ds, int bfr);

    // SMS records: the answer rows stay in out.
    int ReadSms(int index, ATRESULT* out);
    int SendSmsPdu(int tpduLength, const std::string& pduHex, ATRESULT* out);
    int DeleteSms(int index, ATRESULT* out);
    int WriteSmsPdu(int tpduLength, int stat, const std::string& pduHex, ATRESULT* out);

    // ---- phonebook ----
    int SelectPbStorage(const CString& mem);
    // info = {capacity, used, number length, text length}; what 3 skips AT+CPBR=?, without the
    // bit 0x2 AT+CPBS? is not sent.
    int CountPbk(const CString& mem, int info[4], int what);
    int ListPbStorages(std::vector<CString>& out);
    int ReadPbEntry(int index, ATRESULT* out);
    // Records first to last in one command: a row per record in use.
    int ReadPbRange(int first, int last, ATRESULT* out);
    // index -1 writes the caller's parameter text; any other index erases that record.
    int WritePbEntry(int index, const std::string& text, ATRESULT* out);
    int WritePbEntry(int index, const CString& text, ATRESULT* out);

    // ---- character set ----
    int SetCharset(const char* name);
    int ProbeUcs2x81();

    // ---- SIM, PIN, identity ----
    int QuerySim(int* state);
    int QueryPin(std::string& state);
    int QueryPin2(std::string& state);
    // column 1 PIN1, 2 PIN2, 3 PUK1, 4 PUK2.
    int QueryPinCount(int* count, unsigned column);
    int PinValidate(const CString& pin, const CString& newPin);
    int Pin2Validate(const CString& pin2, const CString& newPin2);
    int UnblockPIN(const char* facility, const CString& puk, const CString& newPin);
    int ChangePwd(const CString& facility, const CString& oldPwd, const CString& newPwd);
    int GetSimLock(signed char* locked);
    int SetSimLock(bool lock, const CString& pin);
    int GetIMSI(CString& out);
    int GetSimOwner(CString& out);
    int GetIMEI(CString& out);
    int GetVersion(CString& out);
    int GetVERNO(CString& out);
    int SetDbgPort(bool on);
    int SetLogMode(bool on);

    // ---- power and initialisation ----
    int SetSleepMode(int n);
    int EchoOff();
    int SetErrorReport(int n);
    int PowerOn(int fun);
    int SetFunctionality(int fun);
    int PowerOff();
    int SetInd(int mask);
    int QueryInd(int* value);
    int SetRegReport(int creg, int cgreg);
    int SetSignalReport(int n);
    int SetBearerReport(int n);

    // ---- network ----
    int GetRegStatus(int* stat);
    int GetGprsRegStatus(int* stat);
    int GetOperator(int format, int* mode, CString& oper);
    int ListOperator(std::vector<OPERINFOEX>& out);
    int SetOperator(int mode, const CString& oper, int act);
    int QueryRatPs(int* c1, int* c2, int* c3, int* c4);
    int SetNetWorkType(int mode);
    int SetAPN(const CString& apn);

    // ---- supplementary services and USSD ----
    int GetFacLock(int* classes, const char* facility, int serviceClass);
    int SetFacLock(const char* facility, bool lock, const CString& password, int serviceClass);
    int ReadCF(CFSTRUCT* cf);
    int WriteCF(CFSTRUCT* cf);
    int ReadCW(int* classes, int serviceClass);
    int WriteCW(bool enable, int serviceClass);
    int SetCallWaitingReport(unsigned char n);
    int SetSsNotification(int n, int m);
    int GetClir(int* n, int* m);
    int SetClir(int n);
    int SetUssdMode(int n);
    int SendUssd(int n, const CString& text);
    // The password (four digits) a barring string carries when it names a class but the
    // caller gave none; false, setting unchanged, for anything else.
    bool SetBarringPassword(const CString& password);
    CString GetBarringPassword() const;

    // ---- calls ----
    int MakeCall(const CString& dial);
    int EndCall();
    int AnswerCall();
    int HoldCall(int ops, int indices);
    int DeflectCall(const CString& number, int type);
    int QueryCall(std::vector<CALL>& out);
    int SendDtmf(char tone);
    int ExtErr(unsigned* cause, CString& text);

    // ---- advice of charge ----
    int SetAocMode(unsigned char n);
    int SetAcmWarning(unsigned char n);
    int GetAoc(int* ccm);
    int GetAcm(int* acm);
    int ResetAcm(const CString& password);
    int GetAcmMax(int* max);
    int SetAcmMax(int max, const CString& password);
    int GetPuc(CString& currency, CString& pricePerUnit);
    int SetPuc(const CString& currency, const CString& pricePerUnit, const CString& password);

    // ---- audio settings of the modem ----
    int GetMute(int* n);
    int SetMute(int n);
    int GetVibrator(int* n);
    int SetVibrator(int n);
    int GetRingerLevel(int* n);
    int SetRingerLevel(int n);
    int GetSpeakerLevel(int* n);
    int SetSpeakerLevel(int n);

    // ---- SIM Toolkit ----
    int StkRespond(const CString& hex);
    int StkRespond(const std::string& hex);
    int StkEnvelope(const CString& hex);
    int StkCall(int n);
    int StkSS(int n);
    int StkUSSD(int n);
    int StkSMS(int n);
    int StkDTMF(int n);
    int StkATCmd(int n);

    // ---- cell broadcast and ETWS ----
    int GetCbDcs(std::string& dcss);
    int GetCbConfig(CBCONFIG& out);
    int SetCbConfig(bool mode, bool replace, const CString& dcss, const CString& mids);
    int GetEtwsMode(char flags[3]);
    int SetEtwsMode(bool b0, bool b1, bool b2);

    // ---- SIM files ----
    int SimFileInfo(int fileId, int* size, int* recordLength);
    int SimReadRecord(int fileId, int record, std::string& hex);
    int SimReadBinary(int fileId, std::string& hex);

    ATCHANNEL* m_medrv;
    CommModule* m_comm;
    CommModule* m_voice;
    std::atomic<bool> m_b0x81CharSet;
    std::atomic<bool> m_b_advpbitem;
    HANDLE m_hDeInitMutex;  // recursive; serialises opening and closing
    CString m_cur_memtype;
    CString m_cur_pbmemtype;
    std::string m_cur_charset;
    std::atomic<CharsetListener> m_charsetListener{nullptr};

private:
    // Holds the channel for one command so that Close waits for the command to return before
    // it frees the channel and the port.
    class Use {
    public:
        explicit Use(Connection& c);
        ~Use();
        ATCHANNEL* ch;

    private:
        Connection& m_c;
    };
    friend class Use;

    // Runs one builder on the channel; 100 when there is none.
    template <class F>
    int Run(F&& builder) {
        Use u(*this);
        if (!u.ch) return AT_RC_ERROR;
        return builder(u.ch);
    }

    int ReadInt(int (*builder)(ATCHANNEL*, ATRESULT*), const char* prefix, int* value);
    int ReadHex(int (*builder)(ATCHANNEL*, ATRESULT*), const char* prefix, int* value);
    int SendSs(int (*sender)(ATCHANNEL*, const char*, ATRESULT*), const std::string& text,
               ATRESULT* out);

    mutable std::mutex m_useLock;  // m_nUsers, m_bClosing and the channel pointer
    std::condition_variable m_useIdle;
    int m_nUsers;
    bool m_bClosing;
    std::mutex m_voiceLock;
    mutable std::mutex m_settingLock;
    std::string m_strBarringPwd;
};

// The instance the agent opens and passes to every request.
extern Connection g_Connection;

// The default call-barring password of a new Connection.
extern const char* const kDefaultBarringPassword;
