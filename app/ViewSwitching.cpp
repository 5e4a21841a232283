/*
 * Decides which views and child views to show or hide, and answers with plain data that the caller
 * has to apply. Nothing is kept between calls, so the caller passes in the current view. Startup
 * and later switches follow separate rules: the first names whole views, the second only the
 * phonebook and SMS children.
 */
#include "ViewSwitching.h"

StartupViews StartupViewsFor(std::optional<int> tag) {
    StartupViews s;
    if (!tag) {
        // Without a tag the SMS view is shown, but currentView keeps its default.
        s.shown = VIEW_SMS;
        s.hidden = {VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_CALL};
        return s;
    }
    // Set before the tag is checked, so an unknown tag is still recorded as the current view,
    // while shown keeps its default and hidden gets no entries.
    s.currentView = *tag;
    switch (*tag) {
        case VIEW_CALL:
            // The lists are written out for each view and not derived: this one names VIEW_STK but
            // neither VIEW_DIALUP nor VIEW_USSD.
            s.hidden = {VIEW_SMS, VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_STK};
            s.readyText = true;
            break;
        case VIEW_CALLHISTORY:
            s.hidden = {VIEW_SMS, VIEW_PHONEBOOK, VIEW_CALL, VIEW_STK};
            break;
        case VIEW_PHONEBOOK:
            s.hidden = {VIEW_CALLHISTORY, VIEW_SMS, VIEW_CALL, VIEW_STK};
            break;
        case VIEW_SMS:
            s.hidden = {VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_CALL, VIEW_STK};
            break;
        case VIEW_DIALUP:
            s.hidden = {VIEW_SMS, VIEW_PHONEBOOK, VIEW_CALLHISTORY, VIEW_CALL, VIEW_USSD};
            s.readyText = true;
            break;
        case VIEW_STATISTICS:
            s.hidden = {VIEW_SMS,         VIEW_PHONEBOOK, VIEW_CALL, VIEW_DIALUP,
                        VIEW_CALLHISTORY, VIEW_USSD,      VIEW_STK};
            s.readyText = true;
            break;
        case VIEW_USSD:
            s.hidden = {VIEW_SMS,         VIEW_PHONEBOOK, VIEW_CALL,
                        VIEW_CALLHISTORY, VIEW_DIALUP,    VIEW_STK};
            s.readyText = true;
            break;
        case VIEW_STK:
            s.hidden = {VIEW_SMS,         VIEW_PHONEBOOK, VIEW_CALL,
                        VIEW_CALLHISTORY, VIEW_DIALUP,    VIEW_USSD};
            s.readyText = true;
            break;
        default:
            return s;  // no view
    }
    s.shown = *tag;
    return s;
}

ViewSwitch SwitchView(int currentView, int target) {
    ViewSwitch s;
    // Returns before changes is set, so choosing the current view again asks for nothing.
    if (currentView == target) return s;
    s.changes = true;
    switch (target) {
        case VIEW_PHONEBOOK:
            s.hideSmsChild = true;
            s.showPhonebookChild = true;
            break;
        case VIEW_SMS:
            s.hidePhonebookChild = true;
            s.showSmsChild = true;
            break;
        case VIEW_CALLHISTORY:
            // Its list fills the message field.
            s.hidePhonebookChild = s.hideSmsChild = true;
            break;
        default:
            // Any other target lands here, even an unknown one: going from VIEW_SMS to VIEW_CALL
            // hides both children and asks for the ready text.
            s.hidePhonebookChild = s.hideSmsChild = true;
            s.readyText = true;
            break;
    }
    return s;
}

const char* MenuItemForState(int state) {
    switch (state) {
        case 0:
            return "callMenuItem";
        case 1:
            return "callHistoryMenuItem";
        case 2:
            return "pbMenuItem";
        case 3:
            return "smsMenuItem";
        case 4:
            return "dialupMenuItem";
        case 5:
            return "settingMenuItem";
        case 6:
            return "optionMenuItem";
        case 8:
            return "ussdMenuItem";
        // 7 has no menu item and gives null, as does any number below 0 or above 8, so callers
        // must check the result.
        default:
            return nullptr;
    }
}
