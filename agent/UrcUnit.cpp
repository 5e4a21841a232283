/*
 * Turns modem result lines into typed values and posts them to subscribed windows. Feed hands a
 * line to the unit's worker, whose UrcTraits parse refuses it with -1 or writes the unit's value;
 * Notify then posts one shared copy, with one reference per message. The agent's own stores pass
 * through Store to the same Notify. One lock, shared by the units, guards values and client lists.
 */
#include "UrcUnit.h"

#include <type_traits>

namespace {

// Column n of the line's first row as a number, when it is there and is one.
bool ColumnInt(const ATRESULT& line, unsigned col, int& out) {
    // Both the row list and the row length are checked before indexing. On failure out keeps the
    // value the caller gave it.
    if (line.rows.empty() || line.rows[0].size() <= col) return false;
    const ATPARAM& p = line.rows[0][col];
    if (p.nKind != AT_PARAM_INT) return false;
    out = p.nValue;
    return true;
}

CString ColumnText(const ATRESULT& line, unsigned col) {
    CString s;
    line.GetCString(s, 0, col);
    return s;
}

std::string ColumnBytes(const ATRESULT& line, unsigned col) {
    std::string s;
    line.GetStdString(s, 0, col);
    return s;
}

// A line of another kind gives -1, which matches none of the codes that units 1, 8 and 9 compare
// with.
int EindValue(const ATRESULT& line) {
    return line.HasPrefix("+EIND") ? line.GetInt(0, 1) : -1;
}

// Signal level 0..5 from the +ECSQ column (minus the level in quarter dBm). A column that is
// missing, not a number or not negative is no measurement: no signal.
int SignalLevel(const ATRESULT& line) {
    int v = 0;
    if (!ColumnInt(line, 1, v) || v >= 0) return 0;
    const long x = -static_cast<long>(v);
    // The limits rise, so the first one that fits decides: a column of -380 gives x = 380, not
    // below 364 but below 396, hence level 3.
    if (x < 344) return 5;
    if (x < 364) return 4;
    if (x < 396) return 3;
    if (x < 428) return 2;
    if (x < 444) return 1;
    return 0;
}

// Only V is deduced; v takes the type of m_Value, so arguments convert to it. Gives 1 for a first
// or changed value and 0 for an equal one, leaving -1 to the prefix checks.
template <class V>
int Stored(V& value, const typename std::remove_reference_t<decltype(value.m_Value)>& v) {
    return value.Assign(v) ? 1 : 0;
}

}  // namespace

// Per unit: the value class, whether it is an event unit, and the parse of its lines.
template <unsigned N>
struct UrcTraits;

// Declares the specialisation and then opens the definition of its Parse, so the braces after each
// use are the function body, with line and value in scope.
#define URC_TRAITS(N, VALUE, EVENT)                           \
    template <>                                               \
    struct UrcTraits<N> {                                     \
        using Value = VALUE;                                  \
        static constexpr bool kEvent = EVENT;                 \
        static int Parse(const ATRESULT& line, Value& value); \
    };                                                        \
    int UrcTraits<N>::Parse(const ATRESULT& line, UrcTraits<N>::Value& value)

URC_TRAITS(0, CUrcType<int>, false) {
    if (!line.HasPrefix("+ECSQ")) return -1;
    // The level is compared, not the raw column: -350 and -360 both give 4, so the second is no
    // change.
    return Stored(value, SignalLevel(line));
}

URC_TRAITS(1, CUrcType<DualWord>, false) {
    if (EindValue(line) != 128) return -1;
    // Once the state is past SYS_CMUX, the line is recognised but must not set the system back to
    // SYS_ATREADY.
    if (value.m_Value.wFirst > SYS_CMUX) return 0;
    // Written without Assign, so the result is 1 even when SYS_ATREADY was already stored.
    value.m_bInvalid = 0;
    value.m_Value = DualWord(SYS_ATREADY, 0);
    return 1;
}

URC_TRAITS(2, CUrcEmpty, true) {
    // Nothing is stored; returning 1 makes Feed notify, and the message's arrival is itself the
    // news.
    return line.HasPrefix("RING") ? 1 : -1;
}

URC_TRAITS(3, CUrcEmpty, true) {
    return line.HasPrefix("NO CARRIER") ? 1 : -1;
}

URC_TRAITS(4, CUrcType<CMsgInd>, true) {
    if (!line.HasPrefix("+CMTI")) return -1;
    return Stored(value, CMsgInd(line.GetInt(0, 2), ColumnText(line, 1)));
}

URC_TRAITS(5, CUrcEmpty, true) {
    return line.HasPrefix("+CCWA") ? 1 : -1;
}

URC_TRAITS(6, CUrcType<CSsnCode>, true) {
    if (!line.HasPrefix("+CSSI")) return -1;
    return Stored(value, CSsnCode(line.GetInt(0, 1), line.GetInt(0, 2), 0, CString()));
}

URC_TRAITS(7, CUrcType<CSsnCode>, true) {
    if (!line.HasPrefix("+CSSU")) return -1;
    return Stored(value, CSsnCode(line.GetInt(0, 1), line.GetInt(0, 2), line.GetInt(0, 4),
                                  ColumnText(line, 3)));
}

URC_TRAITS(8, CUrcType<signed char>, false) {
    if (EindValue(line) != 1) return -1;
    // Latches at 1: the first such line is a change, later ones give 0 until the unit is reset or
    // another value is set.
    return Stored(value, static_cast<signed char>(1));
}

URC_TRAITS(9, CUrcType<signed char>, false) {
    if (EindValue(line) != 2) return -1;
    return Stored(value, static_cast<signed char>(1));
}

URC_TRAITS(10, CUrcType<CUssdCode>, false) {
    if (!line.HasPrefix("+CGREG")) return -1;
    // CUssdCode serves here as a plain record, its text left undecoded. As its values never
    // compare equal, each +CGREG line is posted although this is a state unit.
    value.Assign(CUssdCode(line.GetInt(0, 1), line.GetInt(0, 4), ColumnText(line, 3)));
    return 1;
}

URC_TRAITS(11, CUrcType<DualWord>, false) {
    if (!line.HasPrefix("+PSBEARER")) return -1;
    return Stored(value, DualWord(line.GetInt(0, 1), line.GetInt(0, 2)));
}

URC_TRAITS(12, CUrcType<CUssdCode>, true) {
    if (!line.HasPrefix("+CUSD")) return -1;
    CUssdCode code(line.GetInt(0, 1), line.GetInt(0, 3), CString());
    // Decoded before the store, so subscribers receive finished text. The modem's character set
    // matters only when the scheme selects the default alphabet.
    code.SetText(ColumnBytes(line, 2), code.m_nDcs, GetUssdTeCharset());
    return Stored(value, code);
}

URC_TRAITS(13, CUrcType<int>, true) {
    // A bare ERROR carries no cause and is stored as 100; +CME ERROR must bring a number of 0 or
    // more, otherwise the line is refused.
    int n = -1;
    if (line.HasPrefix("ERROR")) {
        n = 100;
    } else if (line.HasPrefix("+CME ERROR")) {
        if (!ColumnInt(line, 1, n) || n < 0) return -1;
    } else {
        return -1;
    }
    return Stored(value, n);
}

URC_TRAITS(14, CUrcType<CMsgInd>, true) {
    if (!line.HasPrefix("+STKPCI")) return -1;
    return Stored(value, CMsgInd(line.GetInt(0, 1), ColumnText(line, 2)));
}

URC_TRAITS(15, CUrcType<int>, true) {
    if (!line.HasPrefix("+CCCM")) return -1;
    return Stored(value, 1);
}

URC_TRAITS(16, CUrcType<signed char>, true) {
    if (!line.HasPrefix("+CCWV")) return -1;
    return Stored(value, static_cast<signed char>(1));
}

URC_TRAITS(17, CUrcType<CCallList>, false) {
    return -1;  // set by the agent from call-list answers only
}

URC_TRAITS(18, CUrcType<CCbMsgInd>, true) {
    if (!line.HasPrefix("+CBM")) return -1;
    return Stored(value, CCbMsgInd(line.GetInt(0, 1), ColumnBytes(line, 2)));
}

URC_TRAITS(19, CUrcType<CEtwsMsgInd>, true) {
    if (!line.HasPrefix("+ETWS")) return -1;
    CEtwsMsgInd e;
    e.m_nParam1 = static_cast<short>(line.GetInt(0, 1));
    e.m_nParam2 = static_cast<short>(line.GetInt(0, 2));
    e.m_nParam3 = static_cast<short>(line.GetInt(0, 3));
    e.m_strParam4 = ColumnBytes(line, 4);
    e.m_strParam5 = ColumnBytes(line, 5);
    return Stored(value, e);
}

URC_TRAITS(20, CUrcType<CMsgStatusInd>, true) {
    if (!line.HasPrefix("+CIEV")) return -1;
    return Stored(value, CMsgStatusInd(line.GetInt(0, 1), ColumnText(line, 2)));
}

#undef URC_TRAITS

// Adapts the static traits to the virtual interface. The casts to Value are unchecked, so a value
// passed in must come from a worker of the same N; CUrcUnit keeps to this by creating its value
// through its own worker.
template <unsigned N>
class CUrcConcreteWorker : public CUrcWorker {
public:
    using Traits = UrcTraits<N>;
    using Value = typename Traits::Value;

    CUrcValue* NewValue(const CUrcValue* from) const override {
        if (!from) return new Value;
        const auto* f = static_cast<const Value*>(from);
        // Built from the data alone, so the copy starts with a count of 1 whatever the source's
        // count is. The constructor leaves m_bInvalid at 1, hence the separate copy of the flag.
        auto* v = new Value(f->m_Value);
        v->m_bInvalid = f->m_bInvalid;
        return v;
    }
    bool IsEvent() const override { return Traits::kEvent; }
    int Parse(const ATRESULT* line, CUrcValue* value) const override {
        if (!line) return -1;
        return Traits::Parse(*line, *static_cast<Value*>(value));
    }
};

namespace {
// Turns a run-time id into a template argument: the fold compares id with each of Ns and stops at
// the first match, so id 3 creates CUrcConcreteWorker<3>. Without a match the result is null.
template <unsigned... Ns>
CUrcWorker* MakeWorker(unsigned id, std::integer_sequence<unsigned, Ns...>) {
    CUrcWorker* w = nullptr;
    ((id == Ns ? (w = new CUrcConcreteWorker<Ns>, true) : false) || ...);
    return w;
}
}  // namespace

CUrcWorker* CreateUrcWorker(unsigned id) {
    return MakeWorker(id, std::make_integer_sequence<unsigned, URC_UNIT_COUNT>{});
}

// ---- CUrcUnit ----

std::recursive_mutex& CUrcUnit::Lock() {
    static std::recursive_mutex lock;
    return lock;
}

CUrcUnit::CUrcUnit(unsigned id) : m_uID(id), m_pWorker(CreateUrcWorker(id)) {
    if (!m_pWorker) m_pWorker = CreateUrcWorker(URC_UNIT_CALLLIST);  // a unit that takes no line
    // Created in the body because m_pValue is declared before m_pWorker: an initialiser for it
    // would run before the worker exists.
    m_pValue = m_pWorker->NewValue(nullptr);
}

CUrcUnit::~CUrcUnit() {
    {
        std::lock_guard<std::recursive_mutex> l(Lock());
        m_Clients.clear();
    }
    // Posted messages carry their own copies, so those still queued outlive the unit.
    m_pValue->Release();
    delete m_pWorker;
}

void CUrcUnit::Subscribe(HWND hWnd, UINT msg) {
    {
        std::lock_guard<std::recursive_mutex> l(Lock());
        // Listed before the known value is sent, so a change arriving in between is not missed;
        // the client may then receive the same value twice.
        m_Clients.push_back(WINCLIENT{hWnd, msg});
    }
    SendValueTo(hWnd, msg);
}

bool CUrcUnit::SendValueTo(HWND hWnd, UINT msg) {
    if (m_pWorker->IsEvent()) return false;
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (m_pValue->m_bInvalid) return false;
    // With a single receiver, the copy's first reference travels with the message; it is released
    // here only if posting fails.
    CUrcValue* copy = m_pWorker->NewValue(m_pValue);
    if (!PostMessage(hWnd, msg, m_uID, reinterpret_cast<LPARAM>(copy), ReleaseHeapObjectParam)) {
        copy->Release();
        return false;
    }
    return true;
}

void CUrcUnit::Unsubscribe(HWND hWnd) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    m_Clients.remove_if([hWnd](const WINCLIENT& c) { return c.hWnd == hWnd; });
}

void CUrcUnit::RemoveAllClients() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    m_Clients.clear();
}

size_t CUrcUnit::ClientCount() const {
    std::lock_guard<std::recursive_mutex> l(Lock());
    return m_Clients.size();
}

bool CUrcUnit::Feed(const ATRESULT* line) {
    int rc;
    {
        std::lock_guard<std::recursive_mutex> l(Lock());
        rc = m_pWorker->Parse(line, m_pValue);
    }
    // An event unit also notifies on 0: a second +CCCM line stores 1 over 1, which is no change,
    // yet is posted.
    if (rc == 1 || (rc == 0 && m_pWorker->IsEvent())) Notify();
    return rc != -1;
}

template <class T>
bool CUrcUnit::Store(const T& value) {
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> l(Lock());
        // T must match the unit's value type: a DualWord offered to unit 0, which holds an int, is
        // neither stored nor posted. Units 2, 3 and 5 take a signed char, since CUrcEmpty derives
        // from that CUrcType.
        auto* v = dynamic_cast<CUrcType<T>*>(m_pValue);
        if (!v) return false;
        changed = v->Assign(value);
    }
    if (changed || m_pWorker->IsEvent()) Notify();
    return changed;
}

bool CUrcUnit::SetValue(const DualWord& value) {
    return Store(value);
}
bool CUrcUnit::SetValue(signed char value) {
    return Store(value);
}
bool CUrcUnit::SetValue(const CCallList& value) {
    return Store(value);
}

bool CUrcUnit::Reset() {
    if (m_pWorker->IsEvent()) return false;
    bool changed;
    {
        std::lock_guard<std::recursive_mutex> l(Lock());
        // A value equal to its default becomes invalid silently; otherwise subscribers get a copy
        // with m_bInvalid set.
        changed = m_pValue->Reset();
    }
    if (changed) Notify();
    return changed;
}

void CUrcUnit::Notify() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    // The reference held here keeps the copy alive through the loop, even if early receivers
    // release theirs before the later posts.
    CUrcValue* copy = m_pWorker->NewValue(m_pValue);
    for (const WINCLIENT& c : m_Clients) {
        // Taken before posting, because the receiver may release its reference on another thread
        // before PostMessage returns.
        copy->AddRef();
        if (!PostMessage(c.hWnd, c.uMsg, m_uID, reinterpret_cast<LPARAM>(copy),
                         ReleaseHeapObjectParam))
            copy->Release();
    }
    copy->Release();
}

CUrcValue* CUrcUnit::GetValueCopy() const {
    std::lock_guard<std::recursive_mutex> l(Lock());
    return m_pWorker->NewValue(m_pValue);
}
