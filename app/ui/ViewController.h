// A feature view of the main window: the widget it shows and what it does when it is shown or
// hidden. The window owns the controllers and keeps their widgets in one stack.
#pragma once

#include <QString>

class QWidget;

class QLXViewController {
public:
    virtual ~QLXViewController() = default;
    // The view's widget; created once, owned by the controller (or by the window's stack once
    // added to it).
    virtual QWidget* view() = 0;
    // The title shown in the window's title bar while the view is current.
    virtual QString title() const = 0;
    virtual void viewWillAppear() {}
    virtual void viewDidHide() {}
};
