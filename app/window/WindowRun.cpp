#include "WindowRun.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "AppEnvironment.h"
#include "CredentialStore.h"
#include "DebugPrint.h"
#include "DialupAlerts.h"
#include "DialupMgr.h"
#include "IdleSleepInhibitor.h"
#include "MainWindow.h"
#include "PowerEvents.h"
#include "QLXAppDelegate.h"
#include "QtBridge.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"
#include "VoiceMgr.h"

namespace {

// Milliseconds since the process was started (its exec), from the kernel's record of it.
long MsSinceExec() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); the start time is field 22.
    for (int i = 3; i < 22 && rest >> field; ++i) {
    }
    unsigned long long ticks = 0;
    if (!(rest >> ticks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double started = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double up = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
    return static_cast<long>((up - started) * 1000.0);
}

// The dial-up manager's alerts go to the application's window, which exists only once the
// delegate does: until then there is nothing to tell (the manager starts with the delegate).
class DialupUiOfTheWindow : public DialupUi {
public:
    std::unique_ptr<DialupAlerts> alerts;
    void ShowErrorDialog(const std::string& title, const std::string& message) override {
        if (alerts) alerts->ShowErrorDialog(title, message);
    }
    std::optional<std::string> AskPassword(const std::string& servname) override {
        return alerts ? alerts->AskPassword(servname) : std::nullopt;
    }
    void ShowLinkEnded(int exitCode, const std::string& reason) override {
        if (alerts) alerts->ShowLinkEnded(exitCode, reason);
    }
};

}  // namespace

int RunWindowApplication(int& argc, char** argv, const PortOptions& options,
                         std::unique_ptr<PortSource> source, SignalWatcher& quitSignals) {
    // Without any display Qt would abort; say what to do instead.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "quorvel-dialer: no display to open the window on (DISPLAY is not set).\n"
                     "To run without the window: quorvel-dialer --console %s\n",
                     options.source == PortOptions::Source::Simulated ? "--simulate" : "");
        return 1;
    }
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("Quorvel Dialer");
    QApplication::setQuitOnLastWindowClosed(false);  // the end is decided by the delegate

    SingleInstance instance;
    bool reached = false;
    if (instance.Claim(&reached) == SingleInstance::Role::Secondary) {
        DebugPrintA("[App]: already running%s\n",
                    reached ? "; its window has been raised" : ", but it did not answer");
        return 0;
    }

    CQtBridge bridge;
    auto ownedEnv = std::make_unique<RealEnvironment>();
    AppEnvironment& env = *ownedEnv;

    std::unique_ptr<CredentialStore> credentials = CreateSecretServiceStore();
    DialupUiOfTheWindow prompts;
    DialupMgrConfig dialupConfig;
    dialupConfig.credentials = credentials.get();
    dialupConfig.ui = &prompts;

    QLXAppDelegate::Parts parts;
    parts.ownedEnv = std::move(ownedEnv);
    std::string error;
    parts.profile = QLXProfile::ForUser(&error);
    if (!parts.profile)
        DebugPrintA("[App]: the messages and contacts of this computer are not kept: %s\n",
                    error.c_str());
    parts.dialup = std::make_unique<DialupMgr>(std::move(dialupConfig));
    parts.voice = std::make_unique<VoiceMgr>(VoiceOptions::FromBundle(*env.bundle));
    parts.power = std::make_unique<PowerEvents>(QDBusConnection::systemBus());
    parts.idle = std::make_unique<IdleSleepInhibitor>(QDBusConnection::systemBus());

    int code = 0;
    {
        QLXAppDelegate app(env, std::move(parts));
        prompts.alerts = std::make_unique<DialupAlerts>(app);
        app.onTerminate = [&qapp] {
            QMetaObject::invokeMethod(&qapp, &QCoreApplication::quit, Qt::QueuedConnection);
        };
        app.onEndBegan = [&quitSignals] { quitSignals.Rule().BeginEnd(QuitRule::Clock::now()); };
        app.start();
        QObject::connect(&instance, &SingleInstance::raiseRequested, &app,
                         [&app] { app.raiseWindow(); });

        QSocketNotifier signalNotes(quitSignals.Descriptor(), QSocketNotifier::Read);
        QObject::connect(&signalNotes, &QSocketNotifier::activated, &app, [&] {
            switch (quitSignals.Take()) {
                case QuitRule::Decision::BeginOrderlyEnd:
                    app.requestQuit(QuitSource::Signal);
                    break;
                case QuitRule::Decision::EndNow:
                    EndAtOnceAfterSignal();
                case QuitRule::Decision::None:
                    NoteSignalWhileEnding();
                    break;
            }
        });
        QObject::connect(&qapp, &QGuiApplication::commitDataRequest, &app,
                         [&app](QSessionManager&) { app.requestQuit(QuitSource::SessionEnd); });

        MainWindow* window = app.mainWindow();
        window->onFirstPaint = [] {
            DebugPrintA("[App]: window painted, %ld ms after the start\n", MsSinceExec());
        };
        window->show();

        if (!source->Start(app.PortReportCallback(), &error)) {
            DebugPrintA("[App]: no modem ports: %s\n", error.c_str());
            env.messageBoxes->run("MSGBOX_CAPTION", QString::fromStdString(error), MB_TYPE_OK);
            return 1;
        }
        app.setPortSource(source.get());
        DebugPrintA("[App]: ports from the %s\n", source->Describe().c_str());
        if (options.source == PortOptions::Source::Devices)
            DebugPrintA(
                "[App]: looking for the USB modem; to try the built-in simulated modem "
                "instead: quorvel-dialer --simulate\n");
        QTimer::singleShot(0, &app, [&app] { app.didFinishLaunching(); });

        code = qapp.exec();
        source->Stop();
        if (!app.terminated()) code = 1;
    }
    return code;
}
