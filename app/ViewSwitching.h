// Which feature view the main window shows, as rules the window applies: the start-up views by
// the "ViewTag" default, the switches between views with the child windows of the phonebook and
// SMS views, and the menu item each view turns on. All eight views switch.
#pragma once

#include <optional>
#include <vector>

enum ViewTag : int {
    VIEW_CALL = 0,
    VIEW_CALLHISTORY = 1,
    VIEW_PHONEBOOK = 2,
    VIEW_SMS = 3,
    VIEW_DIALUP = 4,
    VIEW_STATISTICS = 5,
    VIEW_USSD = 8,
    VIEW_STK = 9,
};

// The start-up view stored at every exit (the dial-up view), as the default's text.
constexpr const char* kViewTagAtExit = "4";

struct StartupViews {
    int currentView = VIEW_SMS;
    std::optional<int> shown;  // none for tags without a view (6, 7, ...)
    std::vector<int> hidden;   // added hidden below it, in this order
    bool readyText = false;    // the message field shows "IDS_STATUS_READY"
};
// tag: the "ViewTag" default read as an integer; nullopt when there is none.
StartupViews StartupViewsFor(std::optional<int> tag);

struct ViewSwitch {
    bool changes = false;  // false: the view is shown already, only made visible
    bool hidePhonebookChild = false;
    bool hideSmsChild = false;
    bool showPhonebookChild = false;
    bool showSmsChild = false;
    bool readyText = false;  // views whose lists do not fill the message field themselves
};
ViewSwitch SwitchView(int currentView, int target);

// The menu item a view's state turns on ("callMenuItem", ...), null when none; every other of
// the eight items is turned off.
const char* MenuItemForState(int state);
