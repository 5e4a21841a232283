// Storage jobs: every change of messages stored on the SIM or the device runs as a chain of
// agent requests, one outstanding at a time, each answer running the next step on the main
// thread. Five kinds: insert one new message, update (replace) one changed message, copy
// messages into a handset folder, delete-move (handset to computer) and insert-move (into a
// handset folder, from a computer folder or from the other handset folder).
//
// A request's answer is judged by its value (1 written or erased), not by its result code.
// After every answer the storages are counted again ("SM", then "ME", for the view that keeps
// the counts), and only then does a finished job say so: the job window may be released from
// the "smsDestroyDialog" notification, and nothing of the job runs after it.
//
// A message with several recipients ("a;b") is stored once per recipient. A move removes its
// computer-side source only when every recipient was written; else the source stays.
//
// Messages written by a job are placed in their folders as soon as their write succeeds (a
// restored message by its delete origin, every other in the target), so nothing written is
// lost when the window goes early. Moved sources are unlinked and freed by the job.
//
// Notifications (object: the job), for the list to show the changes:
//   "smsThreadSave"     a single message's write answered (an insert, or the copy an update
//                        stores for a further recipient): "Item folder" and, when written,
//                        "Item message" (already in the folder)
//   "smsThreadUpdate"   update answered: "Item index" (the row, -1 on failure) and, on success,
//                        "Item message" (the row's message, which now holds the new content)
//   "smsDestroyDialog"  the job ended: "Item messageID" = the control type
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "CString.h"
#include "SmsDialogMode.h"
#include "SmsJobContext.h"

class QLXProgress;
class QProgressBar;
class QPushButton;
class QWidget;

constexpr UINT WM_SMS_ERASE_RSP = 1142;
constexpr UINT WM_SMS_WRITE_RSP = 1144;

// Refused because the SMS storage is not ready (the view's flag), before any request.
constexpr int ERR_SIM_NOT_READY = 1031;

// Steps of the job's requests (low word of the answer's wParam).
enum SmsJobStep : WORD {
    kStepEraseDeleteMove = 1,  // WM_SMS_ERASE_RSP
    kStepEraseInsertMove = 2,  // WM_SMS_ERASE_RSP
    kStepWrite = 12,           // WM_SMS_WRITE_RSP
    kStepReplace = 14,         // WM_SMS_WRITE_RSP
    kStepCount = 17,           // WM_RSP_CALLBACK, to the count owner
};

// Control types, echoed in "smsDestroyDialog".
enum SmsJobCtlType : int {
    kCtlSingle = 0,
    kCtlHandsetToPc = 1,
    kCtlPcToHandset = 2,
    kCtlCopyToHandset = 3,
    kCtlHandsetToHandset = 4,
};

struct tagSmsJobPara {
    QString strJobTitle;                                  // window title, already localised
    const std::vector<SMSMessage*>* pvMessage = nullptr;  // the messages (copied at start)
    int nJob = -1;                               // 1 copy, 0 move, -1 one message (start later)
    MFolder<SMSMessage>* pFolderFrom = nullptr;  // source (null for a copy)
    MFolder<SMSMessage>* pFolderTo = nullptr;    // target
    bool bIsInbox = false;                       // target is the handset inbox
    bool bIsFromPC = false;                      // messages come from a computer folder
    CString strMemory;                           // "SM" or "ME"; empty for a delete-move
    int nCtlType = kCtlSingle;
};

// The request chain, without a window.
class SmsStorageJob : public CMsgTarget {
public:
    using Folder = MFolder<SMSMessage>;
    enum Kind { kNone = 0, kInsert = 1, kUpdate = 2, kCopy = 3, kDeleteMove = 4, kInsertMove = 5 };

    // Told of the progress (value of max) and whether Cancel is still useful.
    struct Listener {
        virtual ~Listener() = default;
        virtual void jobProgress(double value, double maximum, bool cancelEnabled) = 0;
    };

    explicit SmsStorageJob(const SmsJobContext& context);
    ~SmsStorageJob() override;

    void initWithParameter(const tagSmsJobPara& para);
    // Starts a copy or move job from its parameters (nJob 1 or 0); false when nothing started.
    bool doJob();
    // One message: an insert (row < 0) of a new message the job takes over, or an update of
    // the row's message replaces by message's content (message is taken over and freed).
    // False (message untouched) when a job runs or an argument is missing.
    bool start(Folder* folder, SMSMessage* message, const CString& memory, int row,
               SMSMessage* replaces = nullptr);

    void onButtonCancel() { m_bCancel = true; }
    bool getFinish() const { return m_bFinish; }
    bool ended() const { return m_ended; }
    Kind kind() const { return m_nType; }
    int ctlType() const { return m_para.nCtlType; }
    // Messages written or moved, in order (they belong to their folders).
    std::vector<SMSMessage*> getResultMsgVec() const { return m_pvResultMessage; }
    double progress() const { return m_progress; }
    double progressMax() const { return m_progressMax; }
    bool cancelEnabled() const;

    void setListener(Listener* listener) { m_listener = listener; }

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // One entry of the job: a source message and the recipients still to be written.
    struct Entry {
        SMSMessage* source = nullptr;
        std::vector<CString> recipients;  // one write each
        size_t next = 0;                  // next recipient
        bool allWritten = true;
    };
    enum class Wait { None, Write, Replace, EraseDeleteMove, EraseInsertMove };

    void func();
    void runEntry();
    void writeNext();
    int postWrite(SMSMessage* m);
    int postReplace();
    void onWriteAnswer(bool ok);
    void onReplaceAnswer(bool ok);
    void updateFailed();
    void onEraseAnswer(bool ok);
    void removeSource(Entry& e, bool free);
    void step();
    void advance();
    void finish();
    void endIfDone();
    Folder* acceptingFolder(const SMSMessage* m) const;
    void recount();
    void box(const char* key);
    void note(const char* name, const QVariantMap& info);

    SmsJobContext m_ctx;
    tagSmsJobPara m_para;
    Kind m_nType = kNone;
    std::vector<Entry> m_vMsg;
    size_t m_index = 0;
    Wait m_wait = Wait::None;
    std::list<int> m_erasing;  // the storage indices of the message being erased
    SMSMessage* m_pCurMsg = nullptr;  // the copy whose write is outstanding
    SMSMessage* m_pMsg = nullptr;     // the single message of an insert or update
    SMSMessage* m_pReplaces = nullptr;
    Folder* m_pFolder = nullptr;
    CString m_sMemory;
    int m_nItem = -1;
    bool m_bFinish = true;
    bool m_bCancel = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_endNoted = false;
    bool m_inAnswer = false;
    std::vector<SMSMessage*> m_pvResultMessage;
    double m_progress = 0;
    double m_progressMax = 0;
    Listener* m_listener = nullptr;
    SmsDialogMode::Ticket m_ticket;
};

// The job's window: its title, a progress bar and Cancel. The job holds the view in dialog mode
// until it ends; the window then hides and releases itself on a later turn of the event loop,
// so its owner only drops its pointer on "smsDestroyDialog" (closeAndRelease() may still be
// called, also from inside that notification).
class smsJobThreadDlg : public QObject, private SmsStorageJob::Listener {
public:
    smsJobThreadDlg(const SmsJobContext& context, QWidget* parent = nullptr);
    ~smsJobThreadDlg() override;

    void initWithParameter(const tagSmsJobPara& para);
    // Shows the window and starts a copy or move job (not a single-message one).
    bool showAndStart();
    // Shows the window and starts one insert or update (see SmsStorageJob::start).
    bool showAndStart(MFolder<SMSMessage>* folder, SMSMessage* message, const CString& memory,
                      int row, SMSMessage* replaces = nullptr);
    // Hides the window and releases it on a later turn of the event loop.
    void closeAndRelease();

    SmsStorageJob& job() { return *m_job; }
    QWidget* window() const { return m_window; }
    QLXProgress* progress() const { return m_progress; }
    QPushButton* cancelButton() const;
    QProgressBar* progressBar() const;

private:
    void jobProgress(double value, double maximum, bool cancelEnabled) override;
    void build(QWidget* parent);

    std::unique_ptr<SmsStorageJob> m_job;
    QWidget* m_window = nullptr;
    QLXProgress* m_progress = nullptr;
    AppEnvironment* m_env = nullptr;
};
