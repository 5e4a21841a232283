/*
 * Copies the handset's messages into the inbox and outbox folders, one index at a time, device
 * storage first and then the SIM. init() queues the counts, setTotalNumber() takes their answers,
 * and reading begins once startReading() has been called and the counts are complete. From there
 * each answer in OnMessage() leads through onJobStatus() and getNext() to the next read, the next
 * storage or finish(). The window class below owns the download, starts it and shows its progress
 * as its listener.
 */
#include "SmsDownload.h"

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
#include "SmsFolderMerge.h"
#include "SmsStorageJob.h"
#include "utility.h"

namespace {

constexpr WORD kStepRead = 10;

}  // namespace

SmsDownload::SmsDownload(const SmsJobContext& context)
    : m_ctx(context), m_Msg(std::make_unique<SMSMessage>()) {
    m_ranges[0].storage = CString(kSmsStorageDevice);
    m_ranges[1].storage = CString(kSmsStorageSim);
}

SmsDownload::~SmsDownload() {
    DetachTarget();
    // Still being filled by the agent's thread: freed when that thread has ended.
    if (m_waiting && m_ctx.agent) {
        m_ctx.agent->ReleaseAfterJobs([msg = m_Msg.release()] { delete msg; });
    }
}

bool SmsDownload::init(Folder* inbox, Folder* outbox) {
    // The new ticket enters before the assignment releases an old one, so a repeated init moves
    // the count 1, 2, 1 and never reports idle in between.
    m_ticket = SmsDialogMode::Ticket(m_ctx.dialogMode);
    m_pFolderInbox = inbox;
    m_pFolderOutbox = outbox;
    m_nIdx = m_nItem = m_nReadItem = m_nTotalRead = 0;
    m_bCancel = m_bMissed = m_finished = m_reading = m_startAsked = m_waiting = false;
    m_finalCounted = false;
    for (Range& r : m_ranges) {
        r.counted.reset();
        r.first = r.last = r.used = 0;
    }
    bool queued = m_ctx.agent && m_ctx.countOwner && inbox && outbox;
    const auto count = [&](const wchar_t* storage, long user) {
        // After one refused post the later counts are not tried, and init returns false with
        // dialog mode already left.
        if (queued)
            queued = m_ctx.agent->PostCountSms(m_ctx.countOwner, WM_RSP_CALLBACK, kStepCount,
                                               CString(storage), user) == 0;
    };
    count(kSmsStorageSim, kCountSim);
    count(kSmsStorageDevice, kCountDevice);
    count(kSmsStorageSim, kCountFinal);
    if (!queued) {
        m_finished = true;
        m_ticket.release();
    }
    return queued;
}

// Called with each count answer. A failed or malformed one stores false rather than nothing: the
// storage then counts as answered, so the download is not held up, and beginStorage skips it. An
// answer of {1, 20, 5} gives first 1, last 20 and used 5.
void SmsDownload::setTotalNumber(bool ok, long userValue, const std::vector<int>& v) {
    if (m_finished || m_reading) return;
    if (userValue == kCountFinal) {
        // Only the arrival of this last count matters; its numbers are not used.
        m_finalCounted = true;
    } else if (userValue == kCountSim || userValue == kCountDevice) {
        // Each range stays with the storage it was counted for.
        Range& r = m_ranges[userValue == kCountDevice ? 0 : 1];
        if (ok && v.size() >= 3 && v[0] >= 0 && v[1] >= v[0]) {
            r.counted = true;
            r.first = v[0];
            r.last = v[1];
            r.used = v[2] > 0 ? v[2] : 0;
        } else {
            r.counted = false;
        }
    }
    if (m_startAsked && countsComplete()) startReading();
}

bool SmsDownload::countsComplete() const {
    return m_finalCounted && m_ranges[0].counted.has_value() && m_ranges[1].counted.has_value();
}

CString SmsDownload::currentStorage() const {
    return m_nIdx < 2 ? m_ranges[m_nIdx].storage : CString();
}

// Reached from the window and again from setTotalNumber. Whichever comes last starts the reading,
// and m_reading keeps it from starting twice.
void SmsDownload::startReading() {
    m_startAsked = true;
    if (m_finished || m_reading || !countsComplete()) return;
    m_reading = true;
    m_nIdx = 0;
    beginStorage();
}

// Reads the storage m_nIdx from its first index, or moves on past storages without a range.
void SmsDownload::beginStorage() {
    while (m_nIdx < 2 && !*m_ranges[m_nIdx].counted) ++m_nIdx;
    if (m_nIdx >= 2) {
        finish();
        return;
    }
    const Range& r = m_ranges[m_nIdx];
    m_nItem = r.first;
    // Restarts for each storage because getNext compares it with that storage's used count;
    // m_nTotalRead runs on across both.
    m_nReadItem = 0;
    m_progress = 0;
    tell();
    doJob();
}

void SmsDownload::doJob() {
    const Range& r = m_ranges[m_nIdx];
    *m_Msg = SMSMessage();
    // One buffer serves every read, so a second read must not be posted until the first is
    // answered.
    SMSMessage* buffer = m_Msg.get();
    const int rc =
        m_ctx.agent->PostReadSms(GetTargetHandle(), WM_RSP_CALLBACK, kStepRead, buffer, r.storage,
                                 m_nItem, static_cast<long>(reinterpret_cast<intptr_t>(buffer)));
    if (rc == 0) {
        m_waiting = true;
        return;
    }
    // The agent no longer takes requests (the modem went away): stop as if cancelled.
    m_bCancel = true;
    // With m_bCancel set this goes through getNext straight to finish, so the folders are still
    // merged and the end is still announced.
    onJobStatus(false);
}

void SmsDownload::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    auto* resp = reinterpret_cast<CResponse*>(lParam);
    bool ok = false;
    if (auto* c = dynamic_cast<RespChar*>(resp)) ok = c->m_Value != 0;
    // The result is taken out first, and the parameter is released before the filter so that
    // ignored messages do not leak it.
    ReleaseParam(lParam);
    if (message != WM_RSP_CALLBACK || (wParam & 0xFFFF) != kStepRead || !m_waiting) return;
    m_waiting = false;
    onJobStatus(ok);
}

// A failed read, such as an empty index, adds nothing to the counters and simply moves on to the
// next index.
void SmsDownload::onJobStatus(bool ok) {
    if (ok) {
        ++m_nReadItem;
        ++m_nTotalRead;
        SMSMessage& read = *m_Msg;
        const int status = read.GetStatus();
        Folder* target = m_pFolderOutbox;
        if (status == SMSMessage::kStatusUnread || status == SMSMessage::kStatusRead) {
            SmsApplyReadFlag(m_ctx.indexMap, &read, m_nItem);
            target = m_pFolderInbox;
        }
        // The folder gets its own copy because the next read overwrites the buffer.
        if (SMSMessage* copy = utility::newMessage()) {
            *copy = read;
            target->AddItem(copy);
        }
        m_progress += 1.0;
        tell();
    }
    getNext();
}

void SmsDownload::getNext() {
    // Cancelling takes effect between reads, so a message that has just arrived is kept.
    if (m_bCancel) {
        finish();
        return;
    }
    const Range& r = m_ranges[m_nIdx];
    const int k = m_nItem;
    m_nItem = k + 1;
    // Stops at the used count or the last index, whichever comes first. With first 1, last 10,
    // used 3 and messages at 1, 2 and 5, indexes 3 and 4 fail, 5 is the third success, and 6 to 10
    // are never read.
    if (m_nReadItem < r.used && k < r.last) {
        doJob();
        return;
    }
    ++m_nIdx;
    beginStorage();
}

void SmsDownload::finish() {
    if (m_finished) return;
    m_finished = true;
    m_reading = false;
    for (Folder* f : {m_pFolderInbox, m_pFolderOutbox}) {
        if (!f) continue;
        f->MergeConcatenated();
        // Each message's content is rebuilt from its text alone. One that cannot be rebuilt
        // keeps what it has; the others are still done (and no iteration is left open).
        MFolderLock lock(f->hRWMutex);
        for (SMSMessage* m : f->item_list) utility::deleteEmsObject(m);
    }
    if (m_listener) m_listener->downloadProgress(currentStorage(), m_progress, m_progress, false);
    // Dialog mode is left before the notification, so its observers find this download's entry
    // already gone.
    m_ticket.release();
    if (m_ctx.env && m_ctx.env->notifications)
        m_ctx.env->notifications->postNotificationName(kNoteOnDestroyDlg, this,
                                                       UserInfo().set(kItemMessageID, 2));
}

void SmsDownload::tell() {
    if (!m_listener || m_nIdx >= 2) return;
    const double max = m_ranges[m_nIdx].used;
    // Cancel is offered only while more than one message remains: with 5 used it is enabled at 0
    // to 3 and disabled from 4 on.
    m_listener->downloadProgress(m_ranges[m_nIdx].storage, m_progress, max, max - m_progress > 1.0);
}

void SmsDownload::setRcvMsgFlag(int index, const CString& storage) {
    if (m_bMissed) return;
    const CString current = currentStorage();
    if (!m_reading && !m_finished) return;  // not read yet: the reading will find it
    // While index 7 is being read, an arrival at 9 leaves the flag clear and one at 5 sets it.
    if (storage == current && index > m_nItem) return;
    // The SIM is read after the device, so its turn is still to come.
    if (storage == CString(kSmsStorageSim) && current == CString(kSmsStorageDevice)) return;
    m_bMissed = true;
}

// ---- the window ----

smsReadDlg::smsReadDlg(const SmsJobContext& context, QWidget* parent)
    : m_download(std::make_unique<SmsDownload>(context)), m_env(context.env) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("smsRead");
    m_window = dialog;
    dialog->setWindowTitle(m_env ? m_env->tr("ID_SMS_DOWNLOAD") : QString("ID_SMS_DOWNLOAD"));
    m_progress = new QLXProgress(dialog);
    m_progress->setText(m_env ? m_env->tr("IDS_SMS_DOWNLOADING") : QString());
    m_progress->bar()->setFormat("%v / %m");
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(m_progress);
    QObject::connect(m_progress, &QLXProgress::cancelled, [this] { m_download->onCancel(); });
    // Closing the window is Cancel: the read in flight still completes.
    QObject::connect(dialog, &QDialog::rejected, m_progress, &QLXProgress::requestCancel);
    m_download->setListener(this);
}

smsReadDlg::~smsReadDlg() {
    // The download goes first because it reports to this object, which passes the progress on to
    // widgets inside the window.
    m_download.reset();
    delete m_window;
}

QPushButton* smsReadDlg::cancelButton() const {
    return m_progress->cancelButton();
}

QProgressBar* smsReadDlg::progressBar() const {
    return m_progress->bar();
}

void smsReadDlg::loadWindow(bool visible) {
    if (visible) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    } else {
        m_window->hide();
    }
    // Reading starts even when the window stays hidden.
    m_download->startReading();
}

void smsReadDlg::closeAndRelease() {
    if (m_window) m_window->hide();
    // Deferred to the event loop, so a call still running in this object or its download can
    // return first.
    deleteLater();
}

void smsReadDlg::downloadProgress(const CString& storage, double value, double maximum,
                                  bool cancelEnabled) {
    // Any storage other than the SIM gets the device text, including the empty name finish passes
    // once both storages are done.
    const char* key =
        storage == CString(kSmsStorageSim) ? "IDS_SMS_DOWNLOAD_SIM" : "IDS_SMS_DOWNLOAD_ME";
    m_progress->setText(m_env ? m_env->tr(key) : QString(key));
    m_progress->setRange(static_cast<int>(maximum));
    m_progress->setValue(static_cast<int>(value));
    m_progress->setCancelEnabled(cancelEnabled);
}
