// The slot pool: 20000 records' worth of text buffers and per-segment arrays
// reserved once, so taking and giving back a slot allocates nothing. A slot's
// memory is first written when the slot is taken, so an idle pool costs address
// space, not resident memory.
#include "ems_init.h"

#include <atomic>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ems_obj_proc.h"
#include "ems_position_proc.h"
#include "ems_segment_proc.h"

namespace {

constexpr size_t kMaxAlloc = 2048;

struct EMSSlot {
    EMSInternalData internal;
    uint8_t segDataLen[EMS_MAX_SEG_NUM];
    uint8_t segUdhLen[EMS_MAX_SEG_NUM];
    alignas(4) char text[EMS_TEXT_BUFFER_BYTES];
};

// The pool lives in zero-initialised static storage with no constructor to run, so
// it is usable from any static initialiser of another file and is never reset by
// one.
constexpr int kUsedWords = (EMS_MAX_EMS_DATA + 63) / 64;

struct EMSPool {
    int initialised;
    uint16_t concatRefCounter;
    uint16_t (*concatRefFunc)();
    uint8_t maxSegNum;
    // One bit per slot in use. Every word below firstFree is full, so taking the lowest free
    // slot starts there instead of at slot 0.
    uint64_t used[kUsedWords];
    int firstFree;
    EMSSlot slots[EMS_MAX_EMS_DATA];
};

EMSPool g_pool;
// Slots are taken and given back from the main thread and the job thread, and
// the reference counter is shared the same way: one lock covers both.
constinit std::mutex g_poolLock;
constinit std::atomic<int> g_allocBudget{-1};

std::atomic_ref<uint64_t> UsedWord(int word) {
    return std::atomic_ref<uint64_t>(g_pool.used[word]);
}
bool SlotUsed(int id) {
    return (UsedWord(id / 64).load(std::memory_order_acquire) >> (id % 64)) & 1;
}

// The lowest free slot, marked used; -1 when every slot is taken. Under g_poolLock.
int TakeLowestFree() {
    for (int w = g_pool.firstFree; w < kUsedWords; ++w) {
        const uint64_t bits = UsedWord(w).load(std::memory_order_relaxed);
        if (bits == ~uint64_t{0}) continue;
        const int bit = std::countr_one(bits);
        const int id = w * 64 + bit;
        if (id >= EMS_MAX_EMS_DATA) break;
        UsedWord(w).store(bits | (uint64_t{1} << bit), std::memory_order_release);
        g_pool.firstFree = w;
        return id;
    }
    g_pool.firstFree = kUsedWords;
    return -1;
}

// Under g_poolLock.
void GiveBack(int id) {
    const int w = id / 64;
    UsedWord(w).store(UsedWord(w).load(std::memory_order_relaxed) & ~(uint64_t{1} << (id % 64)),
                      std::memory_order_release);
    if (w < g_pool.firstFree) g_pool.firstFree = w;
}
std::atomic_ref<int> InitialisedFlag() {
    return std::atomic_ref<int>(g_pool.initialised);
}

bool TakeAllocation() {
    int budget = g_allocBudget.load(std::memory_order_relaxed);
    while (budget >= 0) {
        if (budget == 0) return false;
        if (g_allocBudget.compare_exchange_weak(budget, budget - 1)) return true;
    }
    return true;
}

}  // namespace

bool EMSPoolIsInitialised() {
    return InitialisedFlag().load(std::memory_order_acquire) != 0;
}

int EMSInitPool() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    if (InitialisedFlag().load(std::memory_order_relaxed)) return EMS_ALREADY_INIT;
    g_pool.concatRefCounter = 0;
    g_pool.maxSegNum = EMSGetMaxSegNum();
    for (int w = 0; w < kUsedWords; ++w) UsedWord(w).store(0, std::memory_order_relaxed);
    g_pool.firstFree = 0;
    InitialisedFlag().store(1, std::memory_order_release);
    return EMS_OK;
}

int EMSDeinitPool() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    if (!InitialisedFlag().load(std::memory_order_relaxed)) return EMS_NOT_INIT;
    InitialisedFlag().store(0, std::memory_order_release);
    return EMS_OK;
}

uint8_t EMSGetMaxSegNum() {
    return EMS_MAX_SEG_NUM;
}

int EMSCheckRecord(const EMSMessageData* msg) {
    if (!EMSPoolIsInitialised()) return EMS_NOT_INIT;
    if (!msg) return EMS_NULL_PARAM;
    if (msg->id < 0 || msg->id >= EMS_MAX_EMS_DATA) return EMS_INVALID_ID;
    if (!SlotUsed(msg->id)) return EMS_INVALID_ID;
    // A record whose buffers are not its slot's (a stale or garbled record) is refused
    // rather than let loose on another record's slot.
    const EMSSlot& slot = g_pool.slots[msg->id];
    if (msg->internal != &slot.internal || msg->textBuffer != slot.text) return EMS_INVALID_ID;
    return EMS_OK;
}

uint8_t EMSNextConcatRef() {
    std::lock_guard<std::mutex> guard(g_poolLock);
    if (g_pool.concatRefFunc) return static_cast<uint8_t>(g_pool.concatRefFunc() & 0xFF);
    g_pool.concatRefCounter = static_cast<uint16_t>((g_pool.concatRefCounter + 1) & 0xFF);
    return static_cast<uint8_t>(g_pool.concatRefCounter);
}

void EMSSetConcatRefFunc(uint16_t (*func)()) {
    std::lock_guard<std::mutex> guard(g_poolLock);
    g_pool.concatRefFunc = func;
}

int EMSInitMessageData(EMSMessageData* msg, uint8_t dcs) {
    if (!EMSPoolIsInitialised()) return EMS_NOT_INIT;
    if (!msg) return EMS_NULL_PARAM;
    if (dcs != EMS_DCS_DEFAULT && dcs != EMS_DCS_8BIT && dcs != EMS_DCS_UCS2)
        return EMS_INVALID_DCS;
    int id = -1;
    {
        std::lock_guard<std::mutex> guard(g_poolLock);
        id = TakeLowestFree();
    }
    if (id < 0) return EMS_NO_FREE_SLOT;

    // Bound here, when taken: the pool's initialisation never touches a slot.
    EMSSlot& slot = g_pool.slots[id];
    std::memset(&slot.internal, 0, sizeof(slot.internal));
    slot.internal.segDataLen = slot.segDataLen;
    slot.internal.segUdhLen = slot.segUdhLen;
    msg->id = id;
    msg->internal = &slot.internal;
    msg->textBuffer = slot.text;
    msg->textBufferSize = EMS_MAX_TEXT_BYTES;

    msg->CurrentTextFormatObj = nullptr;
    msg->listHead = nullptr;
    msg->listTail = nullptr;
    msg->textLength = 0;
    msg->dcs = dcs;
    msg->ps_dcs = dcs;
    msg->udhi = 0;
    msg->isConcat = 0;
    msg->PortNum.isPortNumSet = 0;
    msg->PortNum.src_port = 0;
    msg->PortNum.dst_port = 0;

    EMSInternalData* in = &slot.internal;
    in->tfUdhLen = 0;
    in->objUdhLen = 0;
    in->numOfEMSObject = 0;
    in->concatRef = 0;
    in->segStartOffset = 0;
    in->textOffset = 0;
    in->segIndex = 0;
    in->pendingInList = 0;
    in->pendingTfObj = nullptr;
    in->segments = nullptr;
    in->packStatus = 0;
    std::memset(slot.segDataLen, 0, sizeof(slot.segDataLen));
    std::memset(slot.segUdhLen, 0, sizeof(slot.segUdhLen));

    std::memset(&msg->Reminder, 0, sizeof(msg->Reminder));
    msg->Reminder.isSegChange = 0;
    msg->Reminder.requiredSegment = 1;
    EMSResetReminder(msg);
    ResetCurrentPosition(msg);
    EMSTerminateText(reinterpret_cast<uint16_t*>(msg->textBuffer));
    return EMS_OK;
}

int ReleaseEMSData(EMSMessageData* msg) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    EMSInternalData* in = EMSInternal(msg);
    EMSReleaseObjectList(msg);
    if (in->pendingTfObj) {
        ReleaseEMSObject(in->pendingTfObj);
        in->pendingTfObj = nullptr;
    }
    const int id = msg->id;
    msg->internal = nullptr;
    msg->CurrentTextFormatObj = nullptr;
    msg->CurrentPosition.Object = nullptr;
    msg->listHead = nullptr;
    msg->listTail = nullptr;
    msg->textBuffer = nullptr;
    msg->textLength = 0;
    msg->textBufferSize = 0;
    std::lock_guard<std::mutex> guard(g_poolLock);
    GiveBack(id);
    return EMS_OK;
}

void* EMS_malloc(size_t size) {
    if (size == 0 || size > kMaxAlloc) return nullptr;
    if (!TakeAllocation()) return nullptr;
    return std::calloc(1, size);
}

void EMS_free(void* p) {
    std::free(p);
}

void* EMS_malloc_buffer(size_t size) {
    return EMS_malloc(size);
}

int EMS_free_buffer(void* p) {
    assert(p);
    std::free(p);
    return 1;
}

int EMS_free_buffer_null_ok(void* p) {
    if (p) std::free(p);
    return 1;
}

void* EMS_asm_malloc(size_t size) {
    return EMS_malloc(size);
}

void EMS_asm_free(void* p) {
    std::free(p);
}

void EMSFailAllocAfter(int count) {
    g_allocBudget.store(count < 0 ? -1 : count);
}
