// The main window: the toolbar of the eight views, the views in one stack, the menus and the
// status bar. It shows what the delegate tells it and hands the user's actions back; the
// decisions (which view, whether to close, how to quit) are the delegate's.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>

#include "StatusBarView.h"
#include "ToolbarCtrl.h"

class QActionGroup;
class QStackedWidget;
struct AppEnvironment;

struct MainWindowActions {
    std::function<void(int tag)> showView;
    std::function<void()> quit;
    std::function<void()> about;
    std::function<void()> help;  // the support web page
    std::function<void()> faq;
    std::function<void()> settings;
    std::function<void()> statusButton;
    std::function<void()> missCall;
    // The window's close button: true lets the window close (it then only hides).
    std::function<bool()> close;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppEnvironment& env, MainWindowActions actions, QWidget* parent = nullptr);

    // A view's page, once; the stack keeps it (the controller still owns it: it is taken out of
    // the stack before the controller goes).
    void addView(int tag, QWidget* page, const QString& title);
    void removeViews();
    // Shows the page of tag; a tag without a page shows the empty page.
    void showView(int tag);
    int shownView() const { return m_shown; }
    QWidget* page(int tag) const;

    // The view menu's item of state on, the others off.
    void setMenuState(int state);
    // The Help menu's support page and FAQ items, enabled only when there is something to open.
    void setHelpItems(bool supportPage, bool faq);
    // The main buttons (toolbar items and view menu) follow the modem.
    void setViewsEnabled(bool enabled);
    // The first paint has happened once (the time to first paint is measured from the start).
    bool painted() const { return m_painted; }
    std::function<void()> onFirstPaint;

    ToolbarCtrl& toolbar() { return *m_toolbar; }
    StatusBarView& status() { return *m_status; }
    QAction* viewAction(int tag) const;
    QAction* quitAction() const { return m_quit; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();

    AppEnvironment& m_env;
    MainWindowActions m_actions;
    QStackedWidget* m_stack;
    QWidget* m_empty;
    std::map<int, QWidget*> m_pages;
    std::map<int, QString> m_titles;
    std::map<int, QAction*> m_viewActions;
    QActionGroup* m_viewGroup = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_help = nullptr;
    QAction* m_faq = nullptr;
    ToolbarCtrl* m_toolbar;
    StatusBarView* m_status;
    int m_shown = -1;
    bool m_painted = false;
};
