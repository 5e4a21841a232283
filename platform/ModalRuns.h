// Modal runs of windows opened from another window's action (the SMS save window, the contact
// picker), and the open and save file panels. A modal run answers kModalStopped (-1000) when the
// window was ended with OK and kModalAborted (-1001) when it was cancelled or closed.
// Each has a test double that answers from a script and reports runs it did not expect.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QDialog;

inline constexpr int kModalStopped = -1000;
inline constexpr int kModalAborted = -1001;

class ModalRunner {
public:
    virtual ~ModalRunner() = default;
    virtual int runModalForWindow(QDialog* window) = 0;
};

class QtModalRunner : public ModalRunner {
public:
    int runModalForWindow(QDialog* window) override;
};

class ScriptedModalRunner : public ModalRunner {
public:
    // The next run calls act with the window (to fill its fields as a user would; may be empty)
    // and answers answer.
    void expect(std::function<void(QDialog*)> act, int answer);
    int runModalForWindow(QDialog* window) override;
    int remaining() const { return static_cast<int>(m_script.size()); }
    QStringList unexpected() const { return m_unexpected; }
    std::function<void(const QString&)> onUnexpected;

private:
    std::deque<std::pair<std::function<void(QDialog*)>, int>> m_script;
    QStringList m_unexpected;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // The chosen path, or an empty text when the user cancelled. filter: "CSV files (*.csv)".
    virtual QString openFile(const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString saveFile(const QString& title, const QString& folder, const QString& name,
                             const QString& filter) = 0;
};

class QtFilePanels : public FilePanels {
public:
    QString openFile(const QString& title, const QString& folder, const QString& filter) override;
    QString saveFile(const QString& title, const QString& folder, const QString& name,
                     const QString& filter) override;
};

class ScriptedFilePanels : public FilePanels {
public:
    // Answers for the next panels, in order ("" = cancelled).
    void expectOpen(const QString& path) { m_script.push_back({true, path}); }
    void expectSave(const QString& path) { m_script.push_back({false, path}); }
    QString openFile(const QString& title, const QString& folder, const QString& filter) override;
    QString saveFile(const QString& title, const QString& folder, const QString& name,
                     const QString& filter) override;
    int remaining() const { return static_cast<int>(m_script.size()); }
    QStringList unexpected() const { return m_unexpected; }
    std::function<void(const QString&)> onUnexpected;

private:
    QString next(bool open, const QString& title);
    std::deque<std::pair<bool, QString>> m_script;
    QStringList m_unexpected;
};
