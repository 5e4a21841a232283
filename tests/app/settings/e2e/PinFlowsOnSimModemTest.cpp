// The PIN and PUK flows end to end: the real agent on the simulated modem, the delegate's core,
// the settings controller and its password dialog in this process. The dialog is driven as a
// person would, typing into its fields and clicking; what the whole run logged is checked for
// the codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

#include "AppEnvironment.h"
#include "AppPaths.h"
#include "ComAgent.h"
#include "DebugPrint.h"
#include "FakeDelegate.h"
#include "ModemSim.h"
#include "PwdDialogLogic.h"
#include "QtBridge.h"
#include "ShellCore.h"
#include "SimulatedPortSource.h"
#include "Timing.h"
#include "settingsController.h"
#include "verifyPwdDialog.h"

namespace {

constexpr std::chrono::seconds kBound(30);
// Codes no other line of the run could hold by chance.
const char kPin[] = "7391";
const char kPuk[] = "31415926";
const char kNewPin[] = "2468";
const char kWrongPin[] = "86420";

QApplication* App() {
    static int argc = 1;
    static char name[] = "test_settingsui_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class QuietView : public ShellCoreView {
public:
    void ShowSignal(int) override {}
    void ShowConnected(bool) override {}
    void ShowNetworkType(int) override {}
    void ShowCellBroadcast(const std::string&) override {}
    void StkCommand(const CString&) override {}
    void ApplyStatus(int, const StatusStateEffect&) override {}
    void ToolbarEnable() override {}
    void AttachVoicePort(const std::string&) override {}
    void ReleaseVoicePort() override {}
    void AllowSleep() override {}
    void TakeInhibitor() override {}
    void RestartDeviceSearch() override {}
};

// Each modal run is handed to the test, which plays the user.
class DrivenRuns : public ModalRunner {
public:
    std::function<int(QDialog*)> drive;
    int runModalForWindow(QDialog* window) override {
        return drive ? drive(window) : kModalAborted;
    }
};

class ScaledTiming {
public:
    explicit ScaledTiming(double scale) { SetTimingScale(scale); }
    ~ScaledTiming() { SetTimingScale(1); }
};

class PinFlows : public ::testing::Test {
protected:
    PinFlows() {
        AppPaths::SetConfigDir(config.path());
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        env.modal = &runs;
        env.clock = &clock;  // the dialog's pauses are real here
    }
    ~PinFlows() override {
        ctrl.reset();
        source.reset();
        AppPaths::SetConfigDir(QString());
    }

    bool Until(const std::function<bool()>& done) { return bridge.RunUntil(done, kBound); }
    int LastState() const { return app.statusStates.empty() ? -1 : app.statusStates.back(); }

    // Starts the modem with the profile and codes of the test, and the application's side.
    void Start(const std::string& profile) {
        ASSERT_TRUE(core.Start());
        ctrl = std::make_unique<settingsController>(app);
        source = std::make_unique<SimulatedPortSource>(profile);
        std::string error;
        ASSERT_TRUE(source->Start(core.PortReportCallback(), &error)) << error;
        // The agent starts only when the main loop runs the port report, after this.
        source->Modem()->modify([](modemsim::ModemState& s) {
            s.sim.pin = kPin;
            s.sim.puk = kPuk;
        });
    }
    // Waits until the dialog takes input (its tries are shown), types and clicks OK.
    void Enter(verifyPwdDialog& d, const char* a, const char* b = "", const char* c = "") {
        ASSERT_TRUE(Until([&] { return d.okButton()->isEnabled(); })) << log.Text();
        d.field(0)->setText(a);
        d.field(1)->setText(b);
        d.field(2)->setText(c);
        d.okButton()->click();
    }
    bool Ended(verifyPwdDialog& d) {
        return Until([&] { return !d.isVisible(); });
    }
    void ExpectNoCodeLogged() {
        const std::string text = log.Text();
        // The log does hold the commands, only without their codes.
        EXPECT_NE(text.find("[txd] AT+CPIN"), std::string::npos) << text;
        for (const char* code : {kPin, kPuk, kNewPin, kWrongPin})
            EXPECT_EQ(text.find(code), std::string::npos) << code << " reached the log";
    }
    bool Sent(const std::string& command) {
        for (const auto& e : source->Modem()->transcript())
            if (e.text == command) return true;
        return false;
    }

    ScaledTiming timing{0.05};  // the agent's waits; the dialog's pauses stay real
    DebugCapture log;
    QApplication* qapp = App();
    CQtBridge bridge;
    QTemporaryDir config;
    TestEnvironment env;
    DrivenRuns runs;
    QtClock clock;
    CComAgent agent;
    FakeDelegate app{env, &agent};
    QuietView view;
    ShellCore core{agent, view,
                   [](std::function<void()> task) {
                       GetMessageBridge()->PostTask(std::make_unique<CFnTask>(std::move(task)));
                   },
                   [] { return false; }};
    std::unique_ptr<settingsController> ctrl;
    std::unique_ptr<SimulatedPortSource> source;
};

TEST_F(PinFlows, TheRightPinBringsHomeRegistration) {
    std::vector<int> jobs;
    runs.drive = [&](QDialog* w) {
        auto& d = dynamic_cast<verifyPwdDialog&>(*w);
        jobs.push_back(d.job());
        d.show();
        Enter(d, kPin);
        EXPECT_TRUE(Ended(d)) << log.Text();
        d.hide();
        return d.result() == QDialog::Accepted ? kModalStopped : kModalAborted;
    };
    Start("pin");
    ASSERT_TRUE(Until([&] { return LastState() == SYS_NETHOME; })) << log.Text();
    EXPECT_EQ(jobs, std::vector<int>{PWD_PIN});
    EXPECT_TRUE(Sent(std::string("AT+CPIN=\"") + kPin + "\""));
    ExpectNoCodeLogged();
    source->Stop();
}

TEST_F(PinFlows, ThreeWrongPinsBringThePukAndANewPin) {
    std::vector<int> jobs;
    runs.drive = [&](QDialog* w) {
        auto& d = dynamic_cast<verifyPwdDialog&>(*w);
        jobs.push_back(d.job());
        d.show();
        for (int i = 0; i < 3 && d.job() == PWD_PIN; ++i) {
            Enter(d, kWrongPin);
            EXPECT_TRUE(Until([&] { return d.pausing(); })) << log.Text();
            EXPECT_EQ(d.message()->text(), env.tr("IDS_TIPS_PWDWRONG"));
        }
        // The third wrong PIN blocked it: the same dialog asks for the PUK and a new PIN.
        EXPECT_EQ(d.job(), PWD_PUK);
        EXPECT_EQ(d.title(0)->text(), env.tr("IDS_INPUT_PUK"));
        EXPECT_TRUE(d.field(2)->isVisibleTo(&d));
        Enter(d, kPuk, kNewPin, kNewPin);
        EXPECT_TRUE(Ended(d)) << log.Text();
        d.hide();
        return kModalStopped;
    };
    Start("pin");
    ASSERT_TRUE(Until([&] { return LastState() == SYS_NETHOME; })) << log.Text();
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(jobs[0], PWD_PIN);
    EXPECT_EQ(source->Modem()->state().sim.pin, kNewPin);
    ExpectNoCodeLogged();
    source->Stop();
}

TEST_F(PinFlows, ABlockedSimAsksForThePukAtStart) {
    std::vector<int> jobs;
    runs.drive = [&](QDialog* w) {
        auto& d = dynamic_cast<verifyPwdDialog&>(*w);
        jobs.push_back(d.job());
        d.show();
        // A mismatched confirmation sends nothing; the right pair does.
        Enter(d, kPuk, kNewPin, "2469");
        EXPECT_EQ(d.message()->text(), env.tr("IDS_PSWMATCH_ERR"));
        d.field(1)->setText(kNewPin);
        d.field(2)->setText(kNewPin);
        d.okButton()->click();
        EXPECT_TRUE(Ended(d)) << log.Text();
        d.hide();
        return kModalStopped;
    };
    Start("puk");
    ASSERT_TRUE(Until([&] { return LastState() == SYS_NETHOME; })) << log.Text();
    EXPECT_EQ(jobs, std::vector<int>{PWD_PUK});
    EXPECT_EQ(source->Modem()->state().sim.pin, kNewPin);
    ExpectNoCodeLogged();
    source->Stop();
}

}  // namespace
