// What the SMS view hands to its storage jobs and its download: the agent, the window that keeps
// the storage counts, the shared services and the handset folders. Nothing here is owned.
#pragma once

#include <functional>
#include <list>

#include "BaseTypes.h"
#include "MFolder.h"
#include "SMSMessage.h"
#include "Wnd.h"

class AppEnvironment;
class CComAgent;
class SmsDialogMode;
class SmsIndexMap;

struct SmsJobContext {
    CComAgent* agent = nullptr;
    // Owner of the storage counts (the SMS view controller): answers come to it as
    // WM_RSP_CALLBACK, step 17, user value 0 for "SM" and 1 for "ME".
    HWND countOwner = nullptr;
    // Strings, message boxes and notifications; null keeps a job silent (no boxes, no notes).
    AppEnvironment* env = nullptr;
    // SMS storage ready (the view's unit-8 flag); unset counts as ready.
    std::function<bool()> smsReady;
    // The read marks of the handset inbox; may be null.
    SmsIndexMap* indexMap = nullptr;
    // Takes a message off the view's clipboard before it moves or goes away; may be unset.
    std::function<void(SMSMessage*)> offClipboard;
    // Child-window count of the view; every job and download enters it once while it lives.
    SmsDialogMode* dialogMode = nullptr;
    MFolder<SMSMessage>* handsetInbox = nullptr;
    MFolder<SMSMessage>* handsetOutbox = nullptr;

    bool ready() const { return !smsReady || smsReady(); }
};

// The read mark of a handset inbox message: a mark kept from an earlier download wins over the
// modem's status; a message seen the first time has its status recorded. index is its storage
// index (the first part's).
void SmsApplyReadFlag(SmsIndexMap* map, SMSMessage* message, int index);
// Marks the message's index read unless the map holds a mark already.
void SmsMarkIndexRead(SmsIndexMap* map, SMSMessage* message);
// The marks of storage slots a message was erased from.
void SmsForgetIndexMarks(SmsIndexMap* map, const std::list<int>& indices);
