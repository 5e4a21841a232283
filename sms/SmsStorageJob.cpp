/*
 * Runs one storage change as a chain of agent requests. doJob() or start() fills m_vMsg with
 * entries, func() posts the first request, and OnMessage() checks each answer against m_wait and
 * m_index before it runs the handler that posts the next one. finish() only marks the chain as
 * ended; endIfDone() announces that once, after the storages are recounted. A refused or failed
 * request ends the job, except a failed erase behind an insert-move. The window class at the end
 * owns one job, mirrors its progress and goes away on its end notification.
 */
#include "SmsStorageJob.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "AgentDefs.h"
#include "AppEnvironment.h"
#include "ComAgent.h"
#include "NotificationCenter.h"
#include "ProgressPanel.h"
#include "Requests.h"
#include "SmsConstants.h"
#include "SmsFolders.h"
#include "WCharToString.h"
#include "utility.h"

namespace {

// The recipients a stored copy is written for: every non-empty piece between ',' and ';'; an
// address without any keeps its one (possibly empty) piece.
std::vector<CString> RecipientsOf(const SMSMessage* m) {
    CString address;
    m->GetAddress(address);
    std::vector<CString> out;
    for (const QString& piece : utility::getMultiAddress(WCharToString::CStringToNSString(address)))
        if (!piece.trimmed().isEmpty())
            out.push_back(WCharToString::NSStringToCString(piece.trimmed()));
    // The list is never empty, which func() and writeNext() rely on when they take front() or
    // recipients[next].
    if (out.empty()) out.push_back(address);
    return out;
}

bool IsHandsetStorage(const CString& name) {
    return name == CString(kSmsStorageSim) || name == CString(kSmsStorageDevice);
}

}  // namespace

SmsStorageJob::SmsStorageJob(const SmsJobContext& context)
    : m_ctx(context), m_ticket(context.dialogMode) {}

SmsStorageJob::~SmsStorageJob() {
    DetachTarget();
    // A job dropped while a request is out (only at exit): the agent's thread may still be
    // working on the message, so it is freed once that thread has ended, not under it.
    if (m_wait != Wait::None && m_ctx.agent) {
        // The pointers are captured by value because the job is gone when this runs. Either may be
        // null, which delete accepts: during an erase no copy is outstanding.
        m_ctx.agent->ReleaseAfterJobs([cur = m_pCurMsg, msg = m_pMsg] {
            delete cur;
            delete msg;
        });
        return;
    }
    delete m_pCurMsg;
    delete m_pMsg;
}

// The parameters are copied, but not the vector behind pvMessage, so the caller keeps that alive
// until doJob() has read it. The two folders are used up to the last answer.
void SmsStorageJob::initWithParameter(const tagSmsJobPara& para) {
    m_para = para;
    m_pFolder = para.pFolderTo;
    m_sMemory = para.strMemory;
}

// A cancel acts between entries only, so it is offered while more than one entry is unfinished.
// With 3 entries, 2 remain after the first step and the result is true; after the second step 1
// remains and it is false.
bool SmsStorageJob::cancelEnabled() const {
    return !m_ended && !m_bCancel && m_progressMax - m_progress > 1.0;
}

// A job object runs once, as m_started is never reset. True means the chain was begun, not that it
// is still running: if the first request is refused, the job has already ended and said so by the
// time this returns.
bool SmsStorageJob::doJob() {
    if (!m_bFinish || m_started || !m_para.pvMessage || !m_para.pFolderTo) return false;
    if (m_para.nJob == 1) {
        m_nType = kCopy;
    } else if (m_para.nJob == 0) {
        if (!m_para.pFolderFrom) return false;
        // No storage name means nothing is written to the handset: the source is erased there and
        // the message object itself changes folders. With a name, a copy is written first and the
        // source goes afterwards.
        m_nType = m_sMemory.IsEmpty() ? kDeleteMove : kInsertMove;
    } else {
        return false;
    }
    m_vMsg.clear();
    for (SMSMessage* m : *m_para.pvMessage) {
        Entry e;
        e.source = m;
        // A delete-move writes nothing and needs no recipients. A null message still gets its
        // entry here and is passed over in runEntry().
        if (m && m_nType != kDeleteMove) e.recipients = RecipientsOf(m);
        m_vMsg.push_back(std::move(e));
    }
    m_progressMax = static_cast<double>(m_vMsg.size());
    func();
    return true;
}

bool SmsStorageJob::start(Folder* folder, SMSMessage* message, const CString& memory, int row,
                          SMSMessage* replaces) {
    if (!m_bFinish || m_started || !folder || !message) return false;
    // An update copies its new content into the row's message when the answer comes, so it cannot
    // start without that message.
    if (row >= 0 && !replaces) return false;
    m_nType = row < 0 ? kInsert : kUpdate;
    m_pFolder = folder;
    m_pMsg = message;
    m_pReplaces = replaces;
    m_nItem = row;
    // Any name other than the two handset storages, an empty one included, becomes the SIM. The
    // further copies of an update are written to this storage too.
    m_sMemory = IsHandsetStorage(memory) ? memory : CString(kSmsStorageSim);
    m_vMsg.clear();
    if (m_nType == kInsert) {
        Entry e;
        e.source = message;
        e.recipients = RecipientsOf(message);
        m_vMsg.push_back(std::move(e));
    }
    // Progress counts messages, not writes: an insert for "a;b" makes two writes but one step.
    m_progressMax = 1;
    func();
    return true;
}

void SmsStorageJob::func() {
    // While this is false endIfDone() does nothing. A chain that fails on its very first request
    // is therefore announced by the last line of this function, after the flag is set again.
    m_bFinish = false;
    m_bCancel = false;
    m_started = true;
    switch (m_nType) {
        case kInsert:
        case kCopy:
        case kDeleteMove:
        case kInsertMove:
            m_index = 0;
            runEntry();
            break;
        case kUpdate: {
            // One stored message holds one recipient: the row's message is rewritten for the
            // first, and each other recipient gets a stored copy of its own afterwards.
            Entry e;
            // Read before SetAddress() below replaces the full address. For "a;b" the replace
            // request carries a, and next = 1 leaves b to writeNext().
            e.recipients = RecipientsOf(m_pMsg);
            e.next = 1;
            m_pMsg->SetAddress(e.recipients.front());
            m_vMsg.assign(1, e);
            if (postReplace() == 0) {
                m_wait = Wait::Replace;
            } else {
                updateFailed();
            }
            break;
        }
        case kNone:
            finish();
            break;
    }
    m_bFinish = true;
    endIfDone();
}

// ---- the chain ----

SmsStorageJob::Folder* SmsStorageJob::acceptingFolder(const SMSMessage* m) const {
    if (m_nType == kInsertMove) {
        // A message restored from the trash goes back to the handset folder it came from.
        if (m->GetDeleteOrigin() == 0 && m_ctx.handsetInbox) return m_ctx.handsetInbox;
        if (m->GetDeleteOrigin() == 1 && m_ctx.handsetOutbox) return m_ctx.handsetOutbox;
    }
    // Every other kind or origin, and a handset folder the context does not have, leads to the
    // job's target.
    return m_pFolder;
}

// Posts the request for the next usable entry and returns; its answer comes back here through
// advance(). The loop goes round again only for skipped entries, and running off the end finishes
// the job.
void SmsStorageJob::runEntry() {
    while (m_index < m_vMsg.size()) {
        Entry& e = m_vMsg[m_index];
        SMSMessage* m = e.source;
        if (m_nType != kInsert && (!m || !utility::getState(m, acceptingFolder(m)))) {
            // Not for this folder: skipped, no progress step.
            ++m_index;
            continue;
        }
        if (m_nType == kDeleteMove) {
            // Kept for the answer, which drops the read marks of these slots.
            m_erasing = m->GetIndexList();
            const int rc = m_ctx.ready() ? m_ctx.agent->PostEraseSms(
                                               GetTargetHandle(), WM_SMS_ERASE_RSP,
                                               kStepEraseDeleteMove, m, static_cast<long>(m_index))
                                         : ERR_SIM_NOT_READY;
            // A refused request brings no answer that could drive the chain on, so the job ends
            // here. Messages moved before this one stay moved.
            if (rc != 0) {
                box("IDS_ERROR_MOVEMESSAGE2");
                finish();
                return;
            }
            m_wait = Wait::EraseDeleteMove;
            return;
        }
        writeNext();
        return;
    }
    finish();
}

// Writes a copy for one recipient and leaves the source as it is, since the next recipient's copy
// is made from it again and a failed write must not change it.
void SmsStorageJob::writeNext() {
    Entry& e = m_vMsg[m_index];
    SMSMessage* m = e.source;
    auto* copy = new SMSMessage(*m);
    copy->SetAddress(e.recipients[e.next]);
    // A plain copy takes the status its target calls for, whatever the source had. Inserts and
    // updates keep the status of their message.
    if (m_nType == kCopy) {
        copy->SetStatus(m_para.bIsInbox ? SMSMessage::kStatusRead : SMSMessage::kStatusUnsent);
    } else if (m_nType == kInsertMove && m->GetDeleteOrigin() > 1) {
        // A message restored to its own handset folder keeps its status.
        copy->SetStatus(m_para.bIsInbox ? SMSMessage::kStatusRead : SMSMessage::kStatusUnsent);
    }
    const int rc = postWrite(copy);
    // Only an accepted request makes the copy the job's outstanding one; a refused copy is freed
    // below.
    if (rc == 0) {
        m_pCurMsg = copy;
        m_wait = Wait::Write;
        return;
    }
    delete copy;
    box("IDS_ERROR_WRITEMESSAGE");
    if (m_nType == kInsert) note(kNoteSmsThreadSave, UserInfo().setFolder(kItemFolder, m_pFolder));
    if (m_nType == kInsertMove) box("IDS_ERROR_MOVEMESSAGE2");
    finish();
}

int SmsStorageJob::postWrite(SMSMessage* m) {
    if (!m_ctx.ready()) return ERR_SIM_NOT_READY;
    if (!m_ctx.agent) return ERR_SYS_STATE;
    // The entry number travels with the request, and OnMessage() compares it with m_index when the
    // answer arrives.
    return m_ctx.agent->PostWriteSms(GetTargetHandle(), WM_SMS_WRITE_RSP, kStepWrite, m, m_sMemory,
                                     static_cast<long>(m_index));
}

int SmsStorageJob::postReplace() {
    if (!m_ctx.ready()) return ERR_SIM_NOT_READY;
    if (!m_ctx.agent) return ERR_SYS_STATE;
    return m_ctx.agent->PostReplaceSms(GetTargetHandle(), WM_SMS_WRITE_RSP, kStepReplace, m_pMsg,
                                       0);
}

void SmsStorageJob::onWriteAnswer(bool ok) {
    SMSMessage* copy = m_pCurMsg;
    // Cleared first: the copy is about to be deleted or handed to a folder, and the destructor
    // must not free it again.
    m_pCurMsg = nullptr;
    Entry& e = m_vMsg[m_index];
    if (!ok) {
        delete copy;
        e.allWritten = false;
        box("IDS_ERROR_WRITEMESSAGE");
        if (m_nType == kInsert || m_nType == kUpdate)
            note(kNoteSmsThreadSave, UserInfo().setFolder(kItemFolder, m_pFolder));
        // Copies already written for earlier recipients stay in their folder, and the source is
        // kept.
        finish();
        return;
    }
    // The folder is chosen by the source's origin; the copy loses its own origin on the next line.
    Folder* to = acceptingFolder(e.source);
    copy->SetDeleteOrigin(kOriginNone);
    if (to == m_ctx.handsetInbox) SmsMarkIndexRead(m_ctx.indexMap, copy);
    to->AddItem(copy);
    m_pvResultMessage.push_back(copy);
    if (m_nType == kInsert || m_nType == kUpdate)
        note(kNoteSmsThreadSave,
             UserInfo().setFolder(kItemFolder, to).setMessage(kItemMessage, copy));
    // With two recipients next goes from 0 to 1 and the second copy is written; at the second
    // answer it becomes 2 and the entry is complete.
    if (++e.next < e.recipients.size()) {
        writeNext();
        return;
    }
    switch (m_nType) {
        case kInsert:
            // The new message was the pattern for every copy, so it can go only after the last
            // recipient.
            delete m_pMsg;
            m_pMsg = nullptr;
            step();
            finish();
            return;
        case kCopy:
            step();
            advance();
            return;
        case kInsertMove:
            // A computer-side source occupies no slot on the handset, so it is removed at once
            // without an erase request.
            if (m_para.bIsFromPC) {
                removeSource(e, true);
                step();
                advance();
                return;
            }
            // A handset source must be erased in its storage first; onEraseAnswer() then completes
            // this entry.
            m_erasing = e.source->GetIndexList();
            if (m_ctx.agent->PostEraseSms(GetTargetHandle(), WM_SMS_ERASE_RSP, kStepEraseInsertMove,
                                          e.source, static_cast<long>(m_index)) != 0) {
                box("IDS_ERROR_MOVEMESSAGE2");
                finish();
                return;
            }
            m_wait = Wait::EraseInsertMove;
            return;
        case kUpdate:
        // An update arrives here after its last further recipient. Its progress step was already
        // made when the replace was answered.
        case kDeleteMove:
        case kNone:
            finish();
            return;
    }
}

void SmsStorageJob::onReplaceAnswer(bool ok) {
    // The content is copied into the row's own message instead of exchanging the pointer, so
    // whoever holds that pointer keeps a valid message.
    if (ok && m_pReplaces) {
        *m_pReplaces = *m_pMsg;
        delete m_pMsg;
        m_pMsg = nullptr;
        step();
        note(kNoteSmsThreadUpdate,
             UserInfo().set(kItemIndex, m_nItem).setMessage(kItemMessage, m_pReplaces));
        Entry& e = m_vMsg.front();
        if (e.next < e.recipients.size()) {
            // The changed message has been freed, so further copies are made from the row's
            // message, which now has the same content.
            e.source = m_pReplaces;
            writeNext();
            return;
        }
        finish();
    } else {
        updateFailed();
    }
}

// The changed message is dropped; the row keeps its old content.
void SmsStorageJob::updateFailed() {
    delete m_pMsg;
    m_pMsg = nullptr;
    box("IDS_ERROR_UPDATEMESSAGE");
    note(kNoteSmsThreadUpdate, UserInfo().set(kItemIndex, -1));
    finish();
}

void SmsStorageJob::onEraseAnswer(bool ok) {
    Entry& e = m_vMsg[m_index];
    // The slots are empty now: a message the modem stores there later is a new one and must
    // not take this one's read mark.
    if (ok) SmsForgetIndexMarks(m_ctx.indexMap, m_erasing);
    m_erasing.clear();
    if (m_wait == Wait::EraseDeleteMove) {
        if (!ok) {
            box("IDS_ERROR_MOVEMESSAGE2");
            finish();
            return;
        }
        SMSMessage* m = e.source;
        Folder* from = m_para.pFolderFrom;
        // The same object moves to the computer folder, so its storage type is changed and the
        // clipboard lets go of it before the move.
        m->SetMemType(CString(kSmsStorageComputer));
        if (m_ctx.offClipboard) m_ctx.offClipboard(m);
        from->MoveItem(m, m_pFolder);
        m_pvResultMessage.push_back(m);
        // The message belongs to the target folder now; the entry must not touch it again.
        e.source = nullptr;
        step();
        advance();
        return;
    }
    // Insert-move from the other handset folder: the copy is written; a source that cannot be
    // erased stays next to it and the job goes on.
    if (ok)
        removeSource(e, true);
    else
        box("IDS_ERROR_MOVEMESSAGE2");
    step();
    advance();
}

void SmsStorageJob::removeSource(Entry& e, bool free) {
    SMSMessage* m = e.source;
    if (!m) return;
    // The clipboard has to drop the pointer before DeleteItem() frees the message.
    if (m_ctx.offClipboard) m_ctx.offClipboard(m);
    e.source = nullptr;
    if (free) m_para.pFolderFrom->DeleteItem(m);
}

void SmsStorageJob::step() {
    m_progress += 1.0;
    if (m_listener) m_listener->jobProgress(m_progress, m_progressMax, cancelEnabled());
}

// The only place that acts on a cancel. An entry once begun is completed, with all its recipients
// and its erase, so no message is left half moved by it.
void SmsStorageJob::advance() {
    if (m_bCancel) {
        finish();
        return;
    }
    ++m_index;
    runEntry();
}

// Marks the end without telling anyone, because the handlers above it are still running and the
// recount has to go out first.
void SmsStorageJob::finish() {
    m_wait = Wait::None;
    m_ended = true;
}

void SmsStorageJob::endIfDone() {
    if (!m_ended || m_endNoted || !m_bFinish) return;
    // Set before the listener and the notification are called, so that a call coming back in from
    // them cannot announce the end twice.
    m_endNoted = true;
    m_ticket.release();
    if (m_listener) m_listener->jobProgress(m_progress, m_progressMax, false);
    // Last: the window may be released from inside this notification.
    note(kNoteSmsDestroyDialog, UserInfo().set(kItemMessageID, m_para.nCtlType));
}

// The answers go to the count owner, not to this job, so the chain never waits for them.
void SmsStorageJob::recount() {
    if (!m_ctx.agent || !m_ctx.countOwner) return;
    m_ctx.agent->PostCountSms(m_ctx.countOwner, WM_RSP_CALLBACK, kStepCount,
                              CString(kSmsStorageSim), 0);
    m_ctx.agent->PostCountSms(m_ctx.countOwner, WM_RSP_CALLBACK, kStepCount,
                              CString(kSmsStorageDevice), 1);
}

void SmsStorageJob::box(const char* key) {
    if (m_ctx.env && m_ctx.env->messageBoxes)
        m_ctx.env->messageBoxes->run("MSGBOX_CAPTION", key, MB_TYPE_OK);
}

void SmsStorageJob::note(const char* name, const QVariantMap& info) {
    if (m_ctx.env && m_ctx.env->notifications)
        m_ctx.env->notifications->postNotificationName(name, this, info);
}

void SmsStorageJob::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    auto* resp = reinterpret_cast<CResponse*>(lParam);
    const WORD stepOf = static_cast<WORD>(wParam & 0xFFFF);
    // A missing answer object, or one of another type, counts as a failure.
    bool ok = false;
    long user = -1;
    if (resp) {
        // Every answer of ours is a signed char: 1 done, 0 not.
        if (auto* c = dynamic_cast<RespChar*>(resp)) ok = c->m_Value != 0;
        user = resp->m_lExtValue;
    }
    // The value and the entry number were copied out above because the answer must not be read
    // after this.
    ReleaseParam(lParam);
    if (message != WM_SMS_WRITE_RSP && message != WM_SMS_ERASE_RSP) return;

    // An answer for another entry, or one that arrives after the end, runs no step. An update
    // expects 0 throughout, as it has a single entry.
    const bool ours = !m_ended && user == static_cast<long>(m_nType == kUpdate ? 0 : m_index);
    if (ours) {
        if (m_wait == Wait::Write && message == WM_SMS_WRITE_RSP && stepOf == kStepWrite) {
            m_wait = Wait::None;
            onWriteAnswer(ok);
        } else if (m_wait == Wait::Replace && message == WM_SMS_WRITE_RSP &&
                   stepOf == kStepReplace) {
            m_wait = Wait::None;
            onReplaceAnswer(ok);
        } else if (m_wait == Wait::EraseDeleteMove && message == WM_SMS_ERASE_RSP &&
                   stepOf == kStepEraseDeleteMove) {
            // Unlike for writes, m_wait stays set: onEraseAnswer() tells its two cases apart by
            // it, and the next request or finish() replaces it.
            onEraseAnswer(ok);
        } else if (m_wait == Wait::EraseInsertMove && message == WM_SMS_ERASE_RSP &&
                   stepOf == kStepEraseInsertMove) {
            onEraseAnswer(ok);
        }
    }
    // The modem's contents changed (or may have): the view counts again, before the job says
    // it is over.
    recount();
    endIfDone();
}

// ---- the window ----

smsJobThreadDlg::smsJobThreadDlg(const SmsJobContext& context, QWidget* parent)
    : m_job(std::make_unique<SmsStorageJob>(context)), m_env(context.env) {
    build(parent);
    m_job->setListener(this);
    // The observer is bound to this job as sender, so the end of another job does not close this
    // window.
    if (m_env && m_env->notifications)
        m_env->notifications->addObserver(
            this, kNoteSmsDestroyDialog, [this](const Notification&) { closeAndRelease(); },
            m_job.get());
}

smsJobThreadDlg::~smsJobThreadDlg() {
    if (m_env && m_env->notifications) m_env->notifications->removeObserver(this);
    // The job goes before the window, because its progress calls reach into the window's widgets.
    m_job.reset();
    delete m_window;
}

void smsJobThreadDlg::build(QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setModal(false);
    dialog->setObjectName("smsJobThreadDlg");
    m_window = dialog;
    m_progress = new QLXProgress(dialog);
    m_progress->bar()->setFormat("%v / %m");
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_progress);
    QObject::connect(m_progress, &QLXProgress::cancelled, [this] { m_job->onButtonCancel(); });
    // Closing the window asks the same as Cancel; the job still ends with its answer.
    QObject::connect(dialog, &QDialog::rejected, m_progress, &QLXProgress::requestCancel);
}

QPushButton* smsJobThreadDlg::cancelButton() const {
    return m_progress->cancelButton();
}

QProgressBar* smsJobThreadDlg::progressBar() const {
    return m_progress->bar();
}

void smsJobThreadDlg::initWithParameter(const tagSmsJobPara& para) {
    m_job->initWithParameter(para);
    m_window->setWindowTitle(para.strJobTitle);
    m_progress->setText(para.strJobTitle);
    const int count = para.pvMessage ? static_cast<int>(para.pvMessage->size()) : 1;
    m_progress->setRange(count);
    m_progress->setValue(0);
    // The same rule as cancelEnabled() in the job: a single message leaves nothing to cancel, two
    // or more do.
    m_progress->setCancelEnabled(count > 1);
}

bool smsJobThreadDlg::showAndStart() {
    // Shown before the start, because a job that fails at once hides the window again from inside
    // doJob(); the other order would bring it back.
    m_window->show();
    return m_job->doJob();
}

bool smsJobThreadDlg::showAndStart(MFolder<SMSMessage>* folder, SMSMessage* message,
                                   const CString& memory, int row, SMSMessage* replaces) {
    m_progress->setRange(1);
    m_progress->setCancelEnabled(false);
    m_window->show();
    return m_job->start(folder, message, memory, row, replaces);
}

void smsJobThreadDlg::closeAndRelease() {
    if (m_window) m_window->hide();
    // This runs inside the job's own notification, so deleting directly would destroy the job
    // while its code is still on the stack.
    deleteLater();
}

void smsJobThreadDlg::jobProgress(double value, double maximum, bool cancelEnabled) {
    m_progress->setRange(static_cast<int>(maximum));
    m_progress->setValue(static_cast<int>(value));
    m_progress->setCancelEnabled(cancelEnabled);
}
