// Handles of the core: events, mutexes and threads with millisecond waits, and critical sections.
//
// The functions keep the names and argument orders the core is written against. Waits block on
// condition variables (an idle thread uses no CPU) and answer as soon as their object is signalled.
// Threads end cooperatively: there is no way to stop a thread from outside.
#pragma once

#include <mutex>

#include "BaseTypes.h"

struct HANDLEOBJ;
using HANDLE = HANDLEOBJ*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Kinds of handle (a bit set, as the record keeps it): thread 1, mutex 2, event 6.
constexpr BYTE HANDLE_KIND_THREAD = 1;
constexpr BYTE HANDLE_KIND_MUTEX = 2;
constexpr BYTE HANDLE_KIND_EVENT = 6;

// Answers the kind of a handle, 0 for a null handle.
BYTE GetHandleKind(HANDLE h);

// Security attributes and names are accepted and ignored throughout.
HANDLE CreateEvent(void* security, BOOL bManualReset, BOOL bInitialState, const wchar_t* name);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// A recursive mutex; the creator never owns it at creation.
HANDLE CreateMutex(void* security, BOOL bInitialOwner, const wchar_t* name);
// Only the owning thread can release; anything else answers 0.
BOOL ReleaseMutex(HANDLE hMutex);

using THREADPROC = unsigned (*)(void* arg);

// Starts start(arg) on a new thread at once. Security, stack size and init flag are not supported:
// a non-zero value prints a line and is ignored. outError receives the error number of the thread
// creation (0 on success); a thread that could not be created yields no handle (null).
HANDLE _beginthreadex(void* security, unsigned stackSize, THREADPROC start, void* arg,
                      unsigned initFlag, unsigned* outError);

// Threads cannot be killed: this logs that the thread runs on until its function returns and
// answers 0. Callers end threads with a stop event and a wait; a thread still running when its
// handle is closed keeps its record until it returns.
BOOL TerminateThread(HANDLE hThread, DWORD exitCode);

// The exit code of an ended thread; FALSE while it runs or for anything but a thread.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* exitCode);

// Releases the handle. Closing a thread handle neither stops nor waits for the thread.
// No wait may still be using the handle.
BOOL CloseHandle(HANDLE h);

// WAIT_OBJECT_0 once the object is signalled (a mutex: acquired; an auto-reset event: consumed),
// WAIT_TIMEOUT when ms passed first. A time-out of 0 only looks. A null handle answers 0 at once.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);

// Wait-any (low byte of bWaitAll 0) answers the index of the first signalled handle in array
// order, consuming only that one. Wait-all answers WAIT_OBJECT_0 when every handle is signalled
// at once, and consumes nothing otherwise. A null array answers WAIT_FAILED; an empty one
// WAIT_OBJECT_0; a null handle in the array counts as signalled.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL bWaitAll, DWORD ms);

// A recursive lock held by value in its owner. It also meets the standard lockable
// requirements, so std::lock_guard and std::unique_lock work on it.
struct CRITICAL_SECTION {
    void lock() { m.lock(); }
    void unlock() { m.unlock(); }
    bool try_lock() { return m.try_lock(); }

    std::recursive_mutex m;
};

void InitializeCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
