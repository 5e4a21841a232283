#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "AppEnvironment.h"
#include "ChildWindow.h"
#include "ProgressPanel.h"
#include "QtBridge.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

constexpr UINT WM_TEST_ANSWER = 1126;

// What a response carries; counted so a test sees each freed exactly once.
struct Answer {
    static inline std::atomic<int> alive{0};
    Answer() { ++alive; }
    ~Answer() { --alive; }
    int value = 7;
};

void ReleaseAnswer(LPARAM l) {
    delete reinterpret_cast<Answer*>(l);
}

// A download-like window: a text field, a progress panel and OK.
class SampleWindow : public QLXChildWindow {
public:
    using QLXChildWindow::QLXChildWindow;

    int loads = 0, closes = 0, answers = 0;
    bool mayClose = true;
    QLineEdit* name = nullptr;
    QLXProgress* progress = nullptr;
    QPushButton* ok = nullptr;
    std::function<void()> onOk;

    void OnAnswer(WPARAM, LPARAM lParam) {
        auto* a = reinterpret_cast<Answer*>(lParam);
        answers += a->value;
        delete a;
    }
    const MSGMAP_ENTRY* GetMessageMap() const override {
        static const MSGMAP_ENTRY map[] = {
            MsgMapRow<SampleWindow>(WM_TEST_ANSWER, &SampleWindow::OnAnswer), MsgMapEnd()};
        return map;
    }

protected:
    void loadWindow(QDialog* w) override {
        ++loads;
        w->setWindowTitle("Download messages");
        auto* layout = new QVBoxLayout(w);
        layout->addWidget(new QLabel("Reading the messages of the SIM card"));
        name = new QLineEdit;
        layout->addWidget(name);
        progress = new QLXProgress;
        progress->setRange(20);
        progress->setValue(7);
        progress->setText("Message 7 of 20");
        layout->addWidget(progress);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
        ok = box->button(QDialogButtonBox::Ok);
        layout->addWidget(box);
        QObject::connect(ok, &QPushButton::clicked, lifetime(), [this] {
            if (onOk) onOk();
        });
    }
    bool windowShouldClose() override { return mayClose; }
    void windowWillClose() override { ++closes; }
};

// A window the test made with new, and whether it has been deleted since.
struct Made {
    explicit Made(SampleWindow* w) : window(w), life(w->lifetime()) {}
    SampleWindow* operator->() const { return window; }
    bool isNull() const { return life.isNull(); }
    SampleWindow* window;
    QPointer<QObject> life;
};

class ChildWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetsApp();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    }
    // Runs the deletes that release() left to the event loop.
    static void RunDeferredDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TestEnvironment env;
    CQtBridge bridge;
};

TEST_F(ChildWindowTest, LoadsOnceShowsHidesAndClosesThroughOnePath) {
    SampleWindow w(env);
    EXPECT_FALSE(w.isLoaded());
    QDialog* d = w.window();
    EXPECT_EQ(w.window(), d);
    EXPECT_EQ(w.loads, 1);
    EXPECT_FALSE(w.isVisible()) << "loading does not show";

    w.showWindow();
    EXPECT_TRUE(w.isVisible());
    w.orderOut();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.closes, 0) << "ordering out is no close";
    EXPECT_EQ(w.loads, 1);

    // A window that refuses stays; Escape, the close button and performClose all ask it.
    w.showWindow();
    w.mayClose = false;
    EXPECT_FALSE(w.performClose());
    QTest::keyClick(d, Qt::Key_Escape);
    d->close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.closes, 0);
    w.mayClose = true;
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    w.showWindow();
    d->close();
    EXPECT_FALSE(w.isVisible());
    w.showWindow();
    EXPECT_TRUE(w.performClose());
    EXPECT_EQ(w.closes, 3);
}

TEST_F(ChildWindowTest, ModalRunsGoThroughTheEnvironmentsRunner) {
    SampleWindow w(env);
    env.modalRuns.expect(
        [](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Download messages");
            d->findChild<QLineEdit*>()->setText("Family");
        },
        kModalStopped);
    EXPECT_EQ(w.runModal(), kModalStopped);
    EXPECT_EQ(w.name->text(), "Family");
    EXPECT_FALSE(w.isRunningModal());
    EXPECT_EQ(env.remaining(), 0);
}

TEST_F(ChildWindowTest, RealModalRunEndsByStopOrByEscape) {
    SampleWindow w(env);
    QtModalRunner runner;
    env.modal = &runner;
    w.onOk = [&] { w.stopModal(kModalStopped); };
    QTimer::singleShot(0, w.lifetime(), [&] { w.ok->click(); });
    EXPECT_EQ(w.runModal(), kModalStopped);
    QTimer::singleShot(0, w.lifetime(), [&] { QTest::keyClick(w.window(), Qt::Key_Escape); });
    EXPECT_EQ(w.runModal(), kModalAborted);
    EXPECT_EQ(w.closes, 0) << "a modal run's answer is the caller's to handle";
    env.modal = &env.modalRuns;
}

TEST_F(ChildWindowTest, AnswersReachTheLiveWindowAndAreDroppedAfterRelease) {
    Made w(new SampleWindow(env));
    const HWND h = w->m_hWnd;
    ASSERT_TRUE(CWnd::IsWindow(h));
    PostMessage(h, WM_TEST_ANSWER, 0, reinterpret_cast<LPARAM>(new Answer), ReleaseAnswer);
    ASSERT_TRUE(RunUntil([&] { return w->answers == 7; }));

    // One posted before the release and one after: neither reaches the window, both are freed.
    PostMessage(h, WM_TEST_ANSWER, 0, reinterpret_cast<LPARAM>(new Answer), ReleaseAnswer);
    w->showWindow();
    w->release();
    EXPECT_FALSE(CWnd::IsWindow(h));
    EXPECT_FALSE(w->isVisible());
    PostMessage(h, WM_TEST_ANSWER, 0, reinterpret_cast<LPARAM>(new Answer), ReleaseAnswer);
    ASSERT_TRUE(RunUntil([&] { return Answer::alive == 0; }));
    EXPECT_EQ(w->answers, 7);
    w->release();  // again: nothing more
    ASSERT_FALSE(w.isNull()) << "deleted only once back in the event loop";
    RunDeferredDeletes();
    EXPECT_TRUE(w.isNull());
}

// The agent's thread answers while the main thread lets the window go: whatever the order, no
// answer touches the freed window (AddressSanitizer would tell) and each is freed once.
TEST_F(ChildWindowTest, ReleaseWhileAnswersAreInFlightFromAnotherThread) {
    for (int round = 0; round < 20; ++round) {
        Made w(new SampleWindow(env));
        const HWND h = w->m_hWnd;
        std::atomic<bool> go{false};
        std::thread agent([&] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 50; ++i)
                PostMessage(h, WM_TEST_ANSWER, 0, reinterpret_cast<LPARAM>(new Answer),
                            ReleaseAnswer);
        });
        go = true;
        // Some answers arrive while the window lives, then it goes mid-stream.
        RunUntil([&] { return w->answers > 0; }, 1000);
        w->release();
        RunDeferredDeletes();
        EXPECT_TRUE(w.isNull());
        agent.join();
        ASSERT_TRUE(RunUntil([&] { return Answer::alive == 0; })) << round;
    }
}

TEST_F(ChildWindowTest, ReleaseFromItsOwnButtonAndDuringAModalRun) {
    // From the window's own handler: the object lives until the handler has returned.
    Made w(new SampleWindow(env));
    w->onOk = [&] {
        w->release();
        EXPECT_FALSE(w.isNull());
        w->name->setText("still here");
    };
    w->showWindow();
    w->ok->click();
    RunDeferredDeletes();
    EXPECT_TRUE(w.isNull());

    // During a real modal run: the run ends as cancelled, and the delete waits for it.
    QtModalRunner runner;
    env.modal = &runner;
    Made m(new SampleWindow(env));
    QTimer::singleShot(0, m->lifetime(), [&] { m->release(); });
    EXPECT_EQ(m->runModal(), kModalAborted);
    EXPECT_FALSE(m.isNull());
    RunDeferredDeletes();
    EXPECT_TRUE(m.isNull());
    env.modal = &env.modalRuns;

    // A released window does not come back.
    Made gone(new SampleWindow(env));
    gone->release();
    gone->showWindow();
    EXPECT_FALSE(gone->isVisible());
    EXPECT_EQ(gone->runModal(), kModalAborted);
    RunDeferredDeletes();
}

TEST_F(ChildWindowTest, Screenshot) {
    QWidget owner;
    SampleWindow w(env, &owner);
    w.window()->adjustSize();
    const QString path = WriteScreenshot(w.window(), "child-window");
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(w.ok->isEnabled());
    EXPECT_TRUE(w.progress->cancelButton()->isEnabled());
    EXPECT_GE(w.progress->cancelButton()->width(),
              w.progress->cancelButton()->fontMetrics().horizontalAdvance("Cancel"));
}

}  // namespace
