// The start-up views by "ViewTag", the switches between all eight views with the child windows,
// and the menu items.
#include <gtest/gtest.h>

#include <string>

#include "ViewSwitching.h"

namespace {

// Checks three mappings: a stored start-up tag to the views shown and hidden, a pair of views to
// the steps of a switch, and a view number to its menu item. Each result is a plain value that
// depends only on the arguments, so the tests are tables and need no window.
TEST(ViewSwitching, StartupViews) {
    struct Case {
        // Without a value no tag was stored. In "shown" the missing value means that no view comes
        // up, as for tags 6, 7 and -4, which still become the current view.
        std::optional<int> tag;
        int current;
        std::optional<int> shown;
        std::vector<int> hidden;
        bool ready;
    };
    const Case cases[] = {
        {std::nullopt, 3, 3, {2, 1, 0}, false},  // first run: SMS
        {0, 0, 0, {3, 2, 1, 9}, true},          {1, 1, 1, {3, 2, 0, 9}, false},
        {2, 2, 2, {1, 3, 0, 9}, false},         {3, 3, 3, {2, 1, 0, 9}, false},
        {4, 4, 4, {3, 2, 1, 0, 8}, true},       {5, 5, 5, {3, 2, 0, 4, 1, 8, 9}, true},
        {8, 8, 8, {3, 2, 0, 1, 4, 9}, true},    {9, 9, 9, {3, 2, 0, 1, 4, 8}, true},
        {6, 6, std::nullopt, {}, false},        {7, 7, std::nullopt, {}, false},
        {-4, -4, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag ? *c.tag : -100);
        const StartupViews s = StartupViewsFor(c.tag);
        EXPECT_EQ(s.currentView, c.current);
        EXPECT_EQ(s.shown, c.shown);
        // Compares order as well as content, so {3, 2, 1, 9} and {1, 2, 3, 9} would differ.
        EXPECT_EQ(s.hidden, c.hidden);
        EXPECT_EQ(s.readyText, c.ready);
    }
    // A start with this tag follows the row for 4: view 4 with the ready text.
    EXPECT_EQ(std::string(kViewTagAtExit), "4");
}

TEST(ViewSwitching, EverySwitch) {
    struct Case {
        int from, to;
        bool changes, hidePb, hideSms, showPb, showSms, ready;
    };
    // The child of the view being opened is not hidden first: 3 to 2 hides only the SMS child, 2
    // to 3 only the phonebook child. A switch to a view that has no child hides both.
    const Case cases[] = {
        {3, 3, false, false, false, false, false, false},  // already shown
        {3, 2, true, false, true, true, false, false},
        {2, 3, true, true, false, false, true, false},
        {3, 4, true, true, true, false, false, true},
        {2, 5, true, true, true, false, false, true},
        {4, 0, true, true, true, false, false, true},
        {4, 1, true, true, true, false, false, false},
        {3, 8, true, true, true, false, false, true},
        {3, 9, true, true, true, false, false, true},
        {6, 3, true, true, false, false, true, false},  // from a start-up tag without a view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const ViewSwitch s = SwitchView(c.from, c.to);
        EXPECT_EQ(s.changes, c.changes);
        EXPECT_EQ(s.hidePhonebookChild, c.hidePb);
        EXPECT_EQ(s.hideSmsChild, c.hideSms);
        EXPECT_EQ(s.showPhonebookChild, c.showPb);
        EXPECT_EQ(s.showSmsChild, c.showSms);
        EXPECT_EQ(s.readyText, c.ready);
    }
}

TEST(ViewSwitching, MenuItems) {
    // Indexed by view number; 7 and 9 have no menu item.
    const char* expected[] = {
        "callMenuItem",    "callHistoryMenuItem", "pbMenuItem", "smsMenuItem",  "dialupMenuItem",
        "settingMenuItem", "optionMenuItem",      nullptr,      "ussdMenuItem", nullptr};
    for (int state = 0; state < 10; ++state) {
        SCOPED_TRACE(state);
        const char* item = MenuItemForState(state);
        EXPECT_EQ(item ? std::string(item) : "",
                  expected[state] ? std::string(expected[state]) : "");
    }
    EXPECT_EQ(MenuItemForState(-1), nullptr);
}

}  // namespace
