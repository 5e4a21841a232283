// The services every controller stands on, handed over as one object: strings table, message
// boxes, modal runs, file panels, notifications, user defaults, bundle, clipboard, sound and
// clock. RealEnvironment holds the working ones; TestEnvironment holds the test doubles (scripted
// boxes, panels and runs, in-memory defaults and clipboard, a recording sound player and a
// manual clock) and the real strings table and bundle of the resources.
//
// Code that has no environment handed to it (the static utility class) reaches the one made
// current: the application's, or a test's while it lives.
#pragma once

#include <memory>

#include "Bundle.h"
#include "Clipboard.h"
#include "Clock.h"
#include "MessageBoxes.h"
#include "ModalRuns.h"
#include "NotificationCenter.h"
#include "Sound.h"
#include "StringsTable.h"
#include "UserDefaults.h"

class QWidget;

struct AppEnvironment {
    StringsTable* strings = nullptr;
    MessageBoxes* messageBoxes = nullptr;
    ModalRunner* modal = nullptr;
    FilePanels* filePanels = nullptr;
    NotificationCenter* notifications = nullptr;
    UserDefaults* defaults = nullptr;
    Bundle* bundle = nullptr;
    Clipboard* clipboard = nullptr;
    SoundPlayer* sound = nullptr;
    Clock* clock = nullptr;

    // The text of a strings-table key (the key itself without a table).
    QString tr(const QString& key) const { return strings ? strings->localizedString(key) : key; }

    // The environment made current, or null.
    static AppEnvironment* current();
    // Makes env current and answers the one before.
    static AppEnvironment* setCurrent(AppEnvironment* env);
};

// Loads the strings table of the bundle ("InfoPlist.strings"); a failure is logged and leaves
// the keys showing as themselves.
bool LoadBundleStrings(const Bundle& bundle, StringsTable* table);

class RealEnvironment : public AppEnvironment {
public:
    // Makes itself current until destroyed. window: the parent of the message boxes.
    explicit RealEnvironment(QWidget* window = nullptr);
    ~RealEnvironment();

private:
    std::unique_ptr<Bundle> m_bundle;
    std::unique_ptr<StringsTable> m_strings;
    std::unique_ptr<QtMessageBoxes> m_boxes;
    std::unique_ptr<QtModalRunner> m_modal;
    std::unique_ptr<QtFilePanels> m_panels;
    std::unique_ptr<NotificationCenter> m_notes;
    std::unique_ptr<QSettingsDefaults> m_defaults;
    std::unique_ptr<QtClipboard> m_clipboard;
    std::unique_ptr<AlsaSoundPlayer> m_sound;
    std::unique_ptr<QtClock> m_clock;
    AppEnvironment* m_previous;
};

class TestEnvironment : public AppEnvironment {
public:
    // Makes itself current until destroyed. Unexpected boxes, runs and panels go to
    // onUnexpected and are listed in unexpected(); expected boxes that never came are told to
    // onUnexpected when the environment ends. A test fails on both with
    //   env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    TestEnvironment();
    ~TestEnvironment();

    ScriptedMessageBoxes boxes;
    ScriptedModalRunner modalRuns;
    ScriptedFilePanels panels;
    NotificationCenter notes;
    MemoryDefaults memoryDefaults;
    MemoryClipboard memoryClipboard;
    RecordingSoundPlayer sounds;
    ManualClock manualClock;
    Bundle realBundle;
    StringsTable table;

    std::function<void(const QString&)> onUnexpected;
    QStringList unexpected() const;
    // Expected boxes, runs and panels that did not come.
    int remaining() const { return boxes.remaining() + modalRuns.remaining() + panels.remaining(); }

private:
    AppEnvironment* m_previous;
};
