/*
 * Drives a search field by text, menu and keys, and watches its signals to see what each action
 * reports. A change of text or category also arrives as a combined search signal carrying both
 * values, so the signal counts build up through the first test and its steps depend on their
 * order. The other tests cover keyboard focus between stacked views and the drawn field with its
 * menu.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "Screenshot.h"
#include "SearchField.h"
#include "UiTestApp.h"

namespace {

TEST(SearchField, ReportsTextAndCategoryChanges) {
    EnsureWidgetsApp();
    QLXSearchField field;
    QSignalSpy texts(&field, &QLXSearchField::searchTextChanged);
    QSignalSpy categories(&field, &QLXSearchField::categoryChanged);
    QSignalSpy searches(&field, &QLXSearchField::searchChanged);

    field.setCategories({"Name", "Number", "Message"}, 1);
    EXPECT_EQ(field.category(), 1);
    EXPECT_EQ(field.placeholderText(), "Number");
    EXPECT_EQ(categories.count(), 0) << "a new menu is no change";

    field.setText("12");
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts.at(0).at(0).toString(), "12");
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(1).toInt(), 1);

    // Choosing in the menu: one check at a time, reported with the text.
    QMenu* menu = field.categoryMenu();
    // The steps below go through this pointer and index its actions, so the test has to stop here
    // if either is wrong.
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    menu->actions().at(2)->trigger();
    EXPECT_EQ(field.category(), 2);
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    EXPECT_FALSE(menu->actions().at(1)->isChecked());
    ASSERT_EQ(categories.count(), 1);
    EXPECT_EQ(searches.last().at(0).toString(), "12");
    EXPECT_EQ(searches.last().at(1).toInt(), 2);
    menu->actions().at(2)->trigger();  // the same again: no change
    EXPECT_EQ(categories.count(), 1);

    // Enter searches again; Escape clears the text, and an empty field lets Escape through.
    QTest::keyClick(&field, Qt::Key_Return);
    // The three searches are the text set above, the first choice of entry 2 and this Enter;
    // choosing entry 2 again added none.
    EXPECT_EQ(searches.count(), 3);
    QTest::keyClick(&field, Qt::Key_Escape);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(searches.last().at(0).toString(), "");
    // Sent by hand so that its accepted flag can be read afterwards. Qt creates key events
    // accepted, so false means the field ignored it and left it to its parents.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&field, &escape);
    EXPECT_FALSE(escape.isAccepted());
    // Out-of-range choices are ignored; a new menu clamps its choice.
    field.setCategory(7);
    EXPECT_EQ(field.category(), 2);
    // Choice 5 is past the single entry and becomes 0, whereas setCategory(7) left the old choice
    // of 2 alone.
    field.setCategories({"Name"}, 5);
    EXPECT_EQ(field.category(), 0);
    field.setCategories({});
    EXPECT_EQ(field.categoryMenu(), nullptr);
    EXPECT_EQ(field.category(), -1);
}

// Two views stacked in one window, each with its field: Ctrl+F goes to the one on screen.
TEST(SearchField, FindKeyFocusesTheFieldOfTheViewOnScreen) {
    EnsureWidgetsApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Created without a parent: adding it to the layout hands it to the window, which then deletes
    // the pages and fields with it.
    auto* stack = new QStackedWidget;
    layout->addWidget(stack);
    QLXSearchField* fields[2];
    QWidget* lists[2];
    for (int i = 0; i < 2; ++i) {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        fields[i] = new QLXSearchField;
        lists[i] = new QWidget;
        lists[i]->setFocusPolicy(Qt::StrongFocus);
        v->addWidget(fields[i]);
        v->addWidget(lists[i]);
        stack->addWidget(page);
    }
    fields[1]->setText("old");
    stack->setCurrentIndex(1);
    window.show();
    window.activateWindow();
    // Activation comes from the window system some time after the request, and a widget has focus
    // only in the active window, so both are waited for.
    ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == &window; }));
    // Focus starts on the list, so finding it in the field later proves that the key moved it.
    lists[1]->setFocus();
    ASSERT_TRUE(RunUntil([&] { return lists[1]->hasFocus(); }));

    QTest::keySequence(&window, QKeySequence::Find);
    EXPECT_TRUE(fields[1]->hasFocus());
    EXPECT_EQ(fields[1]->selectedText(), "old") << "typing replaces the old search";
    EXPECT_FALSE(fields[0]->hasFocus());
}

TEST(SearchField, Screenshot) {
    EnsureWidgetsApp();
    QLXSearchField field;
    field.setCategories({"Name", "Number", "Message"}, 0);
    field.resize(260, field.sizeHint().height());
    const QString path = WriteScreenshot(&field, "search-field");
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(field.menuAction()->isVisible());
    EXPECT_FALSE(field.menuAction()->icon().isNull());
    const QString menuPath = WriteScreenshot(field.categoryMenu(), "search-field-menu");
    EXPECT_FALSE(menuPath.isEmpty());
}

}  // namespace
