// Connection: the object, the AT port life cycle, ping, abort and the voice port.
#include "Connection.h"

#include <chrono>
#include <new>

#include "ATCommands.h"
#include "ConnectionUtil.h"
#include "DebugPrint.h"

Connection g_Connection;
const char* const kDefaultBarringPassword = "4827";

// ---- helpers ----

namespace conn {

namespace {
bool Refused(unsigned c, Wire kind) {
    if (c == 0 || c == '\r' || c == '\n' || c == 26) return true;
    if (kind != Wire::Unquoted && c == '"') return true;
    if (kind == Wire::Dial && c == ';') return true;
    return false;
}
}  // namespace

bool ToWire(const CString& text, std::string& out, Wire kind) {
    out.clear();
    std::string s;
    s.reserve(text.GetLength());
    for (int i = 0; i < text.GetLength(); ++i) {
        unsigned c = static_cast<unsigned>(text.GetAt(i));
        if (c > 0xFF || Refused(c, kind)) return false;
        s += static_cast<char>(c);
    }
    out.swap(s);
    return true;
}

bool WireOk(const std::string& text, Wire kind) {
    for (unsigned char c : text)
        if (Refused(c, kind)) return false;
    return true;
}

bool WireOk(const char* text, Wire kind) {
    return text && WireOk(std::string(text), kind);
}

bool IsHex(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!ok) return false;
    }
    return true;
}

bool HexValue(const std::string& text, int& value) {
    if (!IsHex(text) || text.size() > 8) return false;
    unsigned long v = std::stoul(text, nullptr, 16);
    if (v > 0x7FFFFFFFul) return false;
    value = static_cast<int>(v);
    return true;
}

bool CellInt(const ATRESULT& r, unsigned row, unsigned col, int& value) {
    if (row >= r.rows.size() || col >= r.rows[row].size()) return false;
    const ATPARAM& p = r.rows[row][col];
    if (p.nKind != AT_PARAM_INT) return false;
    value = p.nValue;
    return true;
}

bool CellText(const ATRESULT& r, unsigned row, unsigned col, std::string& text) {
    return r.GetStdString(text, row, col);
}

unsigned RowCols(const ATRESULT& r, unsigned row) {
    return row < r.rows.size() ? static_cast<unsigned>(r.rows[row].size()) : 0;
}

std::string RowPrefix(const ATRESULT& r, unsigned row) {
    std::string s;
    r.GetStdString(s, row, 0);
    return s;
}

}  // namespace conn

// ---- the object ----

namespace {
// Holds the open/close lock (an emulated recursive mutex) for a scope.
class DeInitLock {
public:
    explicit DeInitLock(HANDLE h) : m_h(h) { WaitForSingleObject(m_h, INFINITE); }
    ~DeInitLock() { ReleaseMutex(m_h); }
    DeInitLock(const DeInitLock&) = delete;
    DeInitLock& operator=(const DeInitLock&) = delete;

private:
    HANDLE m_h;
};
}  // namespace

Connection::Connection()
    : m_medrv(nullptr),
      m_comm(nullptr),
      m_voice(nullptr),
      m_b0x81CharSet(false),
      m_b_advpbitem(false),
      m_hDeInitMutex(CreateMutex(nullptr, FALSE, nullptr)),
      m_nUsers(0),
      m_bClosing(false),
      m_strBarringPwd(kDefaultBarringPassword) {}

Connection::~Connection() {
    ReleaseVoicePort();
    // A port left open would keep its reader thread running into a freed object.
    Close();
    CloseHandle(m_hDeInitMutex);
}

Connection::Use::Use(Connection& c) : ch(nullptr), m_c(c) {
    std::lock_guard<std::mutex> l(c.m_useLock);
    if (c.m_medrv && !c.m_bClosing) {
        ch = c.m_medrv;
        ++c.m_nUsers;
    }
}

Connection::Use::~Use() {
    if (!ch) return;
    std::lock_guard<std::mutex> l(m_c.m_useLock);
    if (--m_c.m_nUsers == 0) m_c.m_useIdle.notify_all();
}

bool Connection::IsOpen() const {
    std::lock_guard<std::mutex> l(m_useLock);
    return m_medrv != nullptr;
}

bool Connection::PortEnded() const {
    std::lock_guard<std::mutex> l(m_useLock);
    return m_medrv && m_comm && m_comm->PortEnded();
}

// ---- AT port ----

bool Connection::OpenLocked(const char* path, MEDRV_URC_CALLBACK urcCallback) {
    DeInitLock g(m_hDeInitMutex);
    return Open(path, urcCallback);
}

bool Connection::Open(const char* path, MEDRV_URC_CALLBACK urcCallback) {
    DeInitLock g(m_hDeInitMutex);
    if (m_comm || m_medrv) Close();
    if (!path) return false;

    CommModule* comm = new (std::nothrow) CommModule;
    if (!comm) return false;
    if (comm->Open(path) == -1) {
        delete comm;
        return false;
    }
    ATCHANNEL* ch = medrv_create(comm);
    if (!ch) {
        comm->Close();
        delete comm;
        return false;
    }
    comm->SetReceiveCallback(medrv_on_receive, ch);
    medrv_set_urc_callback(ch, urcCallback);
    // A command after a time-out or cancel must read its own answer, never the late one.
    medrv_set_resync(ch, true);
    {
        std::lock_guard<std::mutex> l(m_useLock);
        m_comm = comm;
        m_medrv = ch;
        m_bClosing = false;
    }
    m_cur_memtype.Empty();
    m_cur_pbmemtype.Empty();
    m_cur_charset.clear();

    if (Ping() == AT_RC_OK) {
        if (urcCallback) urcCallback(nullptr);
        return true;
    }
    Close();
    return false;
}

bool Connection::Close() {
    DeInitLock g(m_hDeInitMutex);
    ATCHANNEL* ch = nullptr;
    CommModule* comm = nullptr;
    {
        std::unique_lock<std::mutex> l(m_useLock);
        if (!m_medrv && !m_comm) return true;
        ch = m_medrv;
        comm = m_comm;
        // No new command starts from here on; the one in flight is ended. A command that was
        // about to start when the first cancel came is cancelled by a later round.
        m_bClosing = true;
        while (m_nUsers > 0) {
            l.unlock();
            if (ch) medrv_cancel(ch);
            l.lock();
            m_useIdle.wait_for(l, std::chrono::milliseconds(20), [&] { return m_nUsers == 0; });
        }
        m_medrv = nullptr;
        m_comm = nullptr;
    }
    if (comm) comm->Close();  // the reader thread has ended: nothing feeds the channel now
    if (ch && !medrv_free(ch)) {
        // Only a command sent past this object could still run; never free it under that one.
        DebugPrintA("\r\n[medrv] channel busy at close, left allocated\r\n");
    }
    delete comm;
    {
        std::lock_guard<std::mutex> l(m_useLock);
        m_bClosing = false;
    }
    return true;
}

bool Connection::Shutdown() {
    Close();
    return true;
}

int Connection::Ping() {
    ATRESULT r;
    return Run([&](ATCHANNEL* ch) { return medrv_at(ch, &r); });
}

bool Connection::TakeEcho() {
    std::lock_guard<std::mutex> l(m_useLock);
    return m_medrv && medrv_take_echo(m_medrv);
}

bool Connection::AbortCommand() {
    std::lock_guard<std::mutex> l(m_useLock);
    if (!m_medrv) return false;
    return medrv_cancel(m_medrv);
}

// ---- voice port ----

bool Connection::AttachVoicePort(const char* path, COMM_RECEIVE_CALLBACK callback, void* userData) {
    ReleaseVoicePort();
    if (!path) return false;
    CommModule* voice = new (std::nothrow) CommModule;
    if (!voice) return false;
    if (voice->Open(path) == -1) {
        delete voice;
        return false;
    }
    voice->SetReceiveCallback(callback, userData);
    std::lock_guard<std::mutex> l(m_voiceLock);
    m_voice = voice;
    return true;
}

bool Connection::ReleaseVoicePort() {
    // The port is taken out under the lock and closed outside it, so a receive callback that
    // writes voice data cannot hold up the end of its own reader thread.
    CommModule* voice = nullptr;
    {
        std::lock_guard<std::mutex> l(m_voiceLock);
        voice = m_voice;
        m_voice = nullptr;
    }
    if (voice) {
        voice->Close();
        delete voice;
    }
    return true;
}

namespace {
constexpr int kVoiceBlockMs = 80;
}  // namespace

void Connection::WriteVoice(const void* data, unsigned length) {
    std::lock_guard<std::mutex> l(m_voiceLock);
    // Audio that the port does not take within one block's time is late anyway: it is dropped,
    // so the caller (the audio thread) is never held up longer.
    if (m_voice && data && length) m_voice->Write(data, length, 1, kVoiceBlockMs);
}

// ---- shared reads ----

int Connection::ReadInt(int (*builder)(ATCHANNEL*, ATRESULT*), const char* prefix, int* value) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return builder(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    int v = 0;
    if (!r.HasPrefix(prefix) || !conn::CellInt(r, 0, 1, v)) return AT_RC_ERROR;
    if (value) *value = v;
    return AT_RC_OK;
}

int Connection::ReadHex(int (*builder)(ATCHANNEL*, ATRESULT*), const char* prefix, int* value) {
    ATRESULT r;
    int rc = Run([&](ATCHANNEL* ch) { return builder(ch, &r); });
    if (rc != AT_RC_OK) return rc;
    std::string text;
    int v = 0;
    if (!r.HasPrefix(prefix) || !conn::CellText(r, 0, 1, text) || !conn::HexValue(text, v))
        return AT_RC_ERROR;
    if (value) *value = v;
    return AT_RC_OK;
}
