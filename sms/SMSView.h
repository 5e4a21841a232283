// The SMS view's widget: the button strip, the folder outline, the message list and the preview
// of the selected message. It shows the controller's state and hands the user's actions to it.
#pragma once

#include <QWidget>

class AppEnvironment;
class QLabel;
class QLXImageStrip;
class QLXRowTable;
class QSplitter;
class QLXOutline;
class QLXOutlineModel;
class QTextBrowser;
class SMSViewCtrl;
class treeNode;

class SMSView : public QWidget {
public:
    SMSView(SMSViewCtrl& ctrl, AppEnvironment& env, QWidget* parent = nullptr);

    // Takes the controller's state: enabled commands and controls, the preview, the folder.
    void refresh();

    QLXImageStrip* buttons() const { return m_buttons; }
    QLXOutline* outline() const { return m_outline; }
    QLXRowTable* list() const { return m_list; }
    QLabel* previewNumber() const { return m_number; }
    QLabel* previewTime() const { return m_time; }
    QTextBrowser* previewContent() const { return m_content; }
    // The strip's buttons by command: 0 new, 1 reply, 2 forward, 3 cut, 4 copy, 5 paste,
    // 6 delete, 7 read from the modem.
    enum Command { kNew = 0, kReply, kForward, kCut, kCopy, kPaste, kDelete, kDownload };

private:
    void addCommand(Command id, const char* key, const char* image, const QKeySequence& keys);
    void run(int id);

    SMSViewCtrl& m_ctrl;
    AppEnvironment& m_env;
    QLXImageStrip* m_buttons = nullptr;
    QLXOutline* m_outline = nullptr;
    QLXOutlineModel* m_outlineModel = nullptr;
    QLXRowTable* m_list = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_time = nullptr;
    QTextBrowser* m_content = nullptr;
};
