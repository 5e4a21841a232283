// The download of the handset messages: every message stored on the device ("ME") and on the
// SIM ("SM") is read, one request at a time, into the handset inbox (received messages) and the
// handset outbox (all others); concatenated parts are joined at the end.
//
// The storages are counted first, for the SMS view controller, which hands each answer back
// (setTotalNumber, with the storage the count was for). Each storage is read from its first to
// its last index and stops early once its used count of messages has been read; a storage
// whose count failed counts as empty. The reading starts once the counts of both storages and
// the final count have arrived, in whatever order. Cancel (or closing the window) stops after
// the read in progress; a read the agent refuses (the modem went away) stops the same way.
// Either way what was read is kept, joined and reported, and the download ends with
// "onDestroyDlg" ("Item messageID" 2).
//
// The download holds the view in dialog mode from init to its end, once.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "CString.h"
#include "SmsDialogMode.h"
#include "SmsJobContext.h"

class QLXProgress;
class QProgressBar;
class QPushButton;
class QWidget;

// User values of the count requests of a download (step 17, owner the count owner).
enum SmsCountUser : long {
    kCountSim = 0,
    kCountDevice = 1,
    kCountFinal = 2,
};

class SmsDownload : public CMsgTarget {
public:
    using Folder = MFolder<SMSMessage>;

    struct Listener {
        virtual ~Listener() = default;
        // The storage being read ("ME" or "SM"), the progress and whether Cancel is useful.
        virtual void downloadProgress(const CString& storage, double value, double maximum,
                                      bool cancelEnabled) = 0;
    };

    explicit SmsDownload(const SmsJobContext& context);
    ~SmsDownload() override;

    // Keeps the folders and posts the counts ("SM" 0, "ME" 1, then the final "SM" 2) for the
    // count owner. False when a count could not be queued; the download is then over (dialog
    // mode left, no notification).
    bool init(Folder* inbox, Folder* outbox);
    // A count answer handed on by the count owner: user value 0 "SM", 1 "ME", 2 the final one.
    void setTotalNumber(bool ok, long userValue, const std::vector<int>& vector);
    // The window is up: the reading starts (now, or once the counts are complete).
    void startReading();
    // A +CMTI during the download: whether that message is missed by the reading.
    void setRcvMsgFlag(int index, const CString& storage);
    bool getRcvMsgFlag() const { return m_bMissed; }
    void onCancel() { m_bCancel = true; }

    bool finished() const { return m_finished; }
    bool countsComplete() const;
    int readCount() const { return m_nTotalRead; }
    CString currentStorage() const;
    void setListener(Listener* listener) { m_listener = listener; }

    void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Range {
        CString storage;
        std::optional<bool> counted;  // answered: true with a range, false failed
        int first = 0, last = 0, used = 0;
    };

    void beginStorage();
    void doJob();
    void onJobStatus(bool ok);
    void getNext();
    void finish();
    void tell();

    SmsJobContext m_ctx;
    Folder* m_pFolderInbox = nullptr;
    Folder* m_pFolderOutbox = nullptr;
    // The buffer each read fills; on the heap so that a download dropped while a read is out
    // can leave it to the agent's thread.
    std::unique_ptr<SMSMessage> m_Msg;
    Range m_ranges[2];  // read in this order: "ME", then "SM"
    bool m_finalCounted = false;
    bool m_startAsked = false;
    bool m_reading = false;
    bool m_finished = false;
    bool m_bCancel = false;
    bool m_bMissed = false;
    bool m_waiting = false;
    int m_nIdx = 0;
    int m_nItem = 0;
    int m_nReadItem = 0;
    int m_nTotalRead = 0;
    double m_progress = 0;
    Listener* m_listener = nullptr;
    SmsDialogMode::Ticket m_ticket;
};

// The download's window: a status label naming the storage, a progress bar and Cancel. The
// view creates it, gives it the folders (init) and, on the final count, shows it (or keeps it
// ordered out while another view is shown) and starts the reading.
class smsReadDlg : public QObject, private SmsDownload::Listener {
public:
    smsReadDlg(const SmsJobContext& context, QWidget* parent = nullptr);
    ~smsReadDlg() override;

    bool init(MFolder<SMSMessage>* inbox, MFolder<SMSMessage>* outbox) {
        return m_download->init(inbox, outbox);
    }
    void setTotalNumber(bool ok, long userValue, const std::vector<int>& vector) {
        m_download->setTotalNumber(ok, userValue, vector);
    }
    // Loads the window (shown when visible is true, else kept ordered out) and starts reading.
    void loadWindow(bool visible);
    void setRcvMsgFlag(int index, const CString& storage) {
        m_download->setRcvMsgFlag(index, storage);
    }
    bool getRcvMsgFlag() const { return m_download->getRcvMsgFlag(); }
    // Hides the window and releases it on a later turn of the event loop.
    void closeAndRelease();

    SmsDownload& download() { return *m_download; }
    QWidget* window() const { return m_window; }
    QLXProgress* progress() const { return m_progress; }
    QPushButton* cancelButton() const;
    QProgressBar* progressBar() const;

private:
    void downloadProgress(const CString& storage, double value, double maximum,
                          bool cancelEnabled) override;

    std::unique_ptr<SmsDownload> m_download;
    AppEnvironment* m_env = nullptr;
    QWidget* m_window = nullptr;
    QLXProgress* m_progress = nullptr;
};
