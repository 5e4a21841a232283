/*
 * Checks a strip of image buttons by sending Qt events to them: clicks, keys, and the pointer
 * entering and leaving. What comes back is the clicked signal with the button's id, the name of
 * the state shown, and the focus. The fixture fills a fresh strip from a table for every test,
 * with images from the test environment's bundle. Disabling a button must stop its clicks, change
 * its state and take it out of the arrow keys' path.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "AppEnvironment.h"
#include "ImageStrip.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

// The SMS view's buttons, as the resources name their images.
struct Cmd {
    int id;
    const char* name;
    const char* tip;
};
// The ids run from 0 in the order of the buttons, so the tests can use them both as keys and as
// positions, as in "right of 1 is 2".
const Cmd kCommands[] = {{0, "new", "New"},         {1, "reply", "Reply"},
                         {2, "forward", "Forward"}, {3, "cut", "Cut"},
                         {4, "copy", "Copy"},       {5, "paste", "Paste"},
                         {6, "delete", "Delete"},   {7, "download", "Download"}};

class ImageStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetsApp();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        // Made here, after EnsureWidgetsApp, and not as a plain member, because a Qt widget needs
        // a QApplication to exist first.
        strip = std::make_unique<QLXImageStrip>(nullptr, env.bundle);
        for (const Cmd& c : kCommands) {
            const QString n = c.name;
            strip->addButton(c.id, {n + ".png", "hot " + n + ".png", "", "disable " + n + ".png"},
                             c.tip);
            // The separator follows "paste" and has no id: ids() still gives just the eight
            // buttons.
            if (c.id == 5) strip->addSeparator();
        }
    }
    TestEnvironment env;
    // Declared after env so that it is destroyed first, while the bundle it was given still
    // exists.
    std::unique_ptr<QLXImageStrip> strip;
};

TEST_F(ImageStripTest, ReportsClicksByIdAndNotOfDisabledButtons) {
    QSignalSpy clicked(strip.get(), &QLXImageStrip::clicked);
    EXPECT_EQ(strip->ids(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QTest::mouseClick(strip->button(6), Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 6);

    strip->setButtonEnabled(6, false);
    EXPECT_FALSE(strip->isButtonEnabled(6));
    EXPECT_EQ(strip->button(6)->stateShown(), "disabled");
    QTest::mouseClick(strip->button(6), Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // Unknown ids are ignored.
    strip->setButtonEnabled(42, false);
    // An unknown id gives a null button, so look an id up with care before using the result.
    EXPECT_EQ(strip->button(42), nullptr);
    EXPECT_FALSE(strip->isButtonEnabled(42));
}

TEST_F(ImageStripTest, ShowsTheImageOfEachState) {
    QLXImageButton* b = strip->button(1);
    EXPECT_EQ(b->stateShown(), "normal");
    // The event is sent by hand, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->stateShown(), "hover");
    // The pointer has not left yet, so this also shows that pressed wins over hover.
    b->setDown(true);
    EXPECT_EQ(b->stateShown(), "pressed");
    b->setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->stateShown(), "normal");
    // Each state draws something: the images exist in the resources or the theme stands in.
    for (const char* n : {"new.png", "hot new.png", "disable new.png"})
        EXPECT_TRUE(env.bundle->hasImage(n)) << n;
}

TEST_F(ImageStripTest, KeyboardReachesEveryEnabledButton) {
    strip->show();
    QApplication::processEvents();
    for (int id : strip->ids()) EXPECT_EQ(strip->button(id)->focusPolicy(), Qt::StrongFocus);
    strip->setButtonEnabled(2, false);
    strip->button(1)->setFocus();
    QTest::keyClick(strip->button(1), Qt::Key_Right);
    EXPECT_TRUE(strip->button(3)->hasFocus()) << "the disabled button is skipped";
    QTest::keyClick(strip->button(3), Qt::Key_Left);
    EXPECT_TRUE(strip->button(1)->hasFocus());
    QTest::keyClick(strip->button(0), Qt::Key_Left);  // the first stays where it is
    QSignalSpy clicked(strip.get(), &QLXImageStrip::clicked);
    QTest::keyClick(strip->button(1), Qt::Key_Space);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
}

TEST_F(ImageStripTest, Screenshot) {
    strip->setButtonEnabled(5, false);
    strip->setButtonEnabled(7, false);
    strip->setButtonToolTip(0, "New message");
    EXPECT_EQ(strip->button(0)->toolTip(), "New message");
    const QString path = WriteScreenshot(strip.get(), "image-strip");
    EXPECT_FALSE(path.isEmpty());
    for (int id : strip->ids()) {
        const QLXImageButton* b = strip->button(id);
        EXPECT_GE(b->width(), b->iconSize().width()) << id;
        EXPECT_FALSE(b->toolTip().isEmpty()) << id;
    }
}

}  // namespace
