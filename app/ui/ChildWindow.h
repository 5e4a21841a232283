// The base of the views' child windows (editor, reader, download window, storage-job window,
// save window, contact picker): a dialog built on first use, shown, hidden, closed as its close
// button would, or run modally through the environment's modal runner (so tests script the
// run). It is a message target of the bridge, so the agent's answers come to it.
//
// Release is deferred: release() leaves the bridge's registry at once, so an answer still on
// its way is dropped (and its response freed) instead of reaching the window, hides it, and
// deletes the object once control is back in the event loop, so a window may release itself
// from its own handler or button. The owner forgets its pointer when it calls release() (or
// holds a QPointer to lifetime(), which clears itself).
//
// Not a QObject itself: the message map's handlers are called through CWnd, which must be the
// first base. lifetime() is the QObject that lives exactly as long as the window, the context
// for its connections.
//
//   class smsReadDlg : public QLXChildWindow {
//       void loadWindow(QDialog* window) override { /* layouts and controls */ }
//       void windowWillClose() override { /* post "onDestroyDlg" */ }
//   };
//   m_dlgRead = new smsReadDlg(app.env(), view());  m_dlgRead->showWindow();
//   ...  m_dlgRead->release();  m_dlgRead = nullptr;
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <memory>

#include "Wnd.h"

struct AppEnvironment;

class QLXChildWindow : public CWnd {
public:
    // owner: the window the dialog stays above (may be null).
    explicit QLXChildWindow(AppEnvironment& env, QWidget* owner = nullptr);
    ~QLXChildWindow() override;

    // The context of the window's connections; a QPointer to it tells whether the window is
    // still there.
    QObject* lifetime() { return m_lifetime.get(); }

    // The dialog, built (loadWindow) on the first call without being shown.
    QDialog* window();
    bool isLoaded() const { return m_dialog != nullptr; }
    bool isVisible() const { return m_dialog && m_dialog->isVisible(); }

    // Loads, shows, raises and activates the window.
    void showWindow();
    // Hides the window; it stays loaded with its contents.
    void orderOut();
    // As the close button: asks windowShouldClose, then hides and calls windowWillClose.
    // Answers whether it closed. Escape and the title bar's close button come here too.
    bool performClose();

    // Runs the window modally: kModalStopped (-1000) after stopModal(kModalStopped) or accept,
    // kModalAborted (-1001) after Cancel, Escape, the close button or a release.
    int runModal();
    bool isRunningModal() const { return m_inModal; }
    void stopModal(int response);

    // Deferred release; see above. Safe to call more than once.
    void release();
    bool isReleased() const { return m_released; }

protected:
    // Builds the dialog's contents (its layout, controls and title).
    virtual void loadWindow(QDialog* window) = 0;
    virtual bool windowShouldClose() { return true; }
    virtual void windowWillClose() {}

    AppEnvironment& env() const { return m_env; }

private:
    friend class QLXChildDialog;
    void deleteLater();

    std::unique_ptr<QObject> m_lifetime = std::make_unique<QObject>();
    AppEnvironment& m_env;
    QPointer<QWidget> m_owner;
    QPointer<QDialog> m_dialog;
    bool m_inModal = false;
    bool m_released = false;
    bool m_deleteAfterRun = false;
};
