/*
 * Assembles the application's or a test's services and publishes them through one process-wide
 * pointer. Each constructor points the base's plain pointers at objects the environment owns, then
 * makes itself current; the destructor puts the previous environment back. Environments therefore
 * have to end in the reverse order of their making.
 */
#include "AppEnvironment.h"

#include <QFile>
#include <atomic>

#include "DebugPrint.h"

namespace {
// Atomic for the pointer alone; it does not keep the environment alive for whoever fetched it.
std::atomic<AppEnvironment*> g_current{nullptr};
}

AppEnvironment* AppEnvironment::current() { return g_current.load(); }

AppEnvironment* AppEnvironment::setCurrent(AppEnvironment* env) { return g_current.exchange(env); }

bool LoadBundleStrings(const Bundle& bundle, StringsTable* table) {
    const QString path = bundle.pathForResource("InfoPlist", "strings");
    QString error;
    if (path.isEmpty()) {
        DebugPrintA("[Bundle] no strings table in the resources; texts show their keys\n");
        return false;
    }
    if (!table->loadFile(path, &error)) {
        DebugPrintA("[Bundle] %s\n", error.toLocal8Bit().constData());
        return false;
    }
    return true;
}

RealEnvironment::RealEnvironment(QWidget* window)
    : m_bundle(std::make_unique<Bundle>()),
      m_strings(std::make_unique<StringsTable>()),
      m_modal(std::make_unique<QtModalRunner>()),
      m_panels(std::make_unique<QtFilePanels>()),
      m_notes(std::make_unique<NotificationCenter>()),
      m_defaults(std::make_unique<QSettingsDefaults>()),
      m_clipboard(std::make_unique<QtClipboard>()),
      m_clock(std::make_unique<QtClock>()) {
    LoadBundleStrings(*m_bundle, m_strings.get());
    // Boxes and sound borrow the table and the bundle. They are declared after them in the class,
    // so they are destroyed first.
    m_boxes = std::make_unique<QtMessageBoxes>(m_strings.get(), window);
    m_sound = std::make_unique<AlsaSoundPlayer>(m_bundle.get());
    strings = m_strings.get();
    messageBoxes = m_boxes.get();
    modal = m_modal.get();
    filePanels = m_panels.get();
    notifications = m_notes.get();
    defaults = m_defaults.get();
    bundle = m_bundle.get();
    clipboard = m_clipboard.get();
    sound = m_sound.get();
    clock = m_clock.get();
    // Done last, so that current() never gives an environment with services still unset.
    m_previous = setCurrent(this);
}

RealEnvironment::~RealEnvironment() { setCurrent(m_previous); }

TestEnvironment::TestEnvironment() {
    LoadBundleStrings(realBundle, &table);
    // Looks up onUnexpected at each call, so a handler assigned after construction is still
    // reached.
    auto report = [this](const QString& what) {
        if (onUnexpected) onUnexpected(what);
    };
    boxes.onUnexpected = report;
    modalRuns.onUnexpected = report;
    panels.onUnexpected = report;
    strings = &table;
    messageBoxes = &boxes;
    modal = &modalRuns;
    filePanels = &panels;
    notifications = &notes;
    defaults = &memoryDefaults;
    bundle = &realBundle;
    clipboard = &memoryClipboard;
    sound = &sounds;
    clock = &manualClock;
    m_previous = setCurrent(this);
}

TestEnvironment::~TestEnvironment() {
    // Boxes are told one by one, runs and panels as a count, such as "2 expected modal runs did
    // not come". Without a handler nothing is told.
    if (onUnexpected) {
        for (const QString& what : boxes.pending()) onUnexpected(what);
        if (modalRuns.remaining() > 0)
            onUnexpected(QString("%1 expected modal runs did not come").arg(modalRuns.remaining()));
        if (panels.remaining() > 0)
            onUnexpected(QString("%1 expected file panels did not come").arg(panels.remaining()));
    }
    setCurrent(m_previous);
}

QStringList TestEnvironment::unexpected() const {
    // Grouped by kind, not in the order they happened.
    return boxes.unexpected() + modalRuns.unexpected() + panels.unexpected();
}
