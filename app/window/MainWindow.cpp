/*
 * Lays out the window and passes the user's choices to the functions in MainWindowActions,
 * skipping those that are not set. Pages, titles and menu actions are kept in maps by view tag:
 * addView() fills the first two, buildMenus() the third. Choosing a view does not change the page
 * here; the tag goes to the delegate, which comes back through showView() and setMenuState().
 */
#include "MainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "AppEnvironment.h"
#include "ViewSwitching.h"

MainWindow::MainWindow(AppEnvironment& env, MainWindowActions actions, QWidget* parent)
    : QMainWindow(parent), m_env(env), m_actions(std::move(actions)) {
    setObjectName("MainWindow");
    setWindowTitle("Quorvel Dialer");
    if (env.bundle) setWindowIcon(env.bundle->imageNamed("dialup"));
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName("views");
    // The empty page is in the stack from the start, so showView() has something to show for a tag
    // without a page.
    m_empty = new QWidget(m_stack);
    m_stack->addWidget(m_empty);
    setCentralWidget(m_stack);

    auto* bar = new QToolBar(tr("Views"), this);
    addToolBar(Qt::TopToolBarArea, bar);
    m_toolbar = new ToolbarCtrl(
        bar, env,
        [this](int tag) {
            if (m_actions.showView) m_actions.showView(tag);
        },
        this);
    m_status = new StatusBarView(statusBar(), env, this);
    connect(m_status->statusButton(), &QAbstractButton::clicked, this, [this] {
        if (m_actions.statusButton) m_actions.statusButton();
    });
    connect(m_status->missCallButton(), &QAbstractButton::clicked, this, [this] {
        if (m_actions.missCall) m_actions.missCall();
    });
    // Must follow the creation of m_toolbar, whose customise menu goes into the View menu.
    buildMenus();
    // Installed on the application, so that paint events of child widgets are seen as well.
    qApp->installEventFilter(this);  // until the first paint
    resize(860, 600);
    setMinimumSize(560, 380);
}

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_quit = file->addAction(QIcon::fromTheme("application-exit"), tr("&Quit"));
    m_quit->setObjectName("quitAction");
    m_quit->setShortcut(QKeySequence::Quit);
    // Works while another window of the application has the focus, not only this one.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_quit, &QAction::triggered, this, [this] {
        if (m_actions.quit) m_actions.quit();
    });

    QMenu* view = menuBar()->addMenu(tr("&View"));
    m_viewGroup = new QActionGroup(this);
    m_viewGroup->setExclusive(true);
    int key = 1;
    for (const ToolbarItemSpec& item : ToolbarItems()) {
        QAction* a = view->addAction(item.label);
        a->setObjectName(QString("view-") + item.identifier);
        a->setCheckable(true);
        // key starts at 1, so the first item gets Ctrl+1 and the eighth Ctrl+8. The digit keys are
        // consecutive, which carries this as far as nine items.
        a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + key++)));
        m_viewGroup->addAction(a);
        const int tag = item.tag;
        // triggered() comes from the user's choice and not from setChecked(), so marking an item
        // in setMenuState() does not ask for a view switch.
        connect(a, &QAction::triggered, this, [this, tag] {
            if (m_actions.showView) m_actions.showView(tag);
        });
        m_viewActions[tag] = a;
    }
    view->addSeparator();
    view->addMenu(m_toolbar->customiseMenu());

    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    QAction* settings =
        tools->addAction(QIcon::fromTheme("preferences-system"), tr("&Settings..."));
    settings->setObjectName("settingsAction");
    settings->setShortcut(QKeySequence::Preferences);
    // Some platforms define no standard key for preferences; Ctrl+comma takes its place there.
    if (settings->shortcut().isEmpty())
        settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] {
        if (m_actions.settings) m_actions.settings();
    });

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    m_help = help->addAction(QIcon::fromTheme("help-browser"), tr("Quorvel Dialer &Support Page"));
    m_help->setObjectName("helpAction");
    m_help->setShortcut(QKeySequence::HelpContents);
    connect(m_help, &QAction::triggered, this, [this] {
        if (m_actions.help) m_actions.help();
    });
    m_faq = help->addAction(QIcon::fromTheme("help-faq"), tr("&FAQ"));
    m_faq->setObjectName("faqAction");
    connect(m_faq, &QAction::triggered, this, [this] {
        if (m_actions.faq) m_actions.faq();
    });
    help->addSeparator();
    QAction* about = help->addAction(QIcon::fromTheme("help-about"), tr("&About Quorvel Dialer"));
    about->setObjectName("aboutAction");
    connect(about, &QAction::triggered, this, [this] {
        if (m_actions.about) m_actions.about();
    });
}

void MainWindow::setHelpItems(bool supportPage, bool faq) {
    m_help->setEnabled(supportPage);
    m_faq->setEnabled(faq);
}

void MainWindow::addView(int tag, QWidget* page, const QString& title) {
    // The first page of a tag stands: a second one, like a null page, is ignored.
    if (!page || m_pages.count(tag)) return;
    m_pages[tag] = page;
    m_titles[tag] = title;
    m_stack->addWidget(page);
}

void MainWindow::removeViews() {
    for (auto& [tag, page] : m_pages) {
        m_stack->removeWidget(page);
        // removeWidget() leaves the stack as the parent, so without this the stack would still
        // delete a page that its controller owns.
        page->setParent(nullptr);
    }
    m_pages.clear();
}

void MainWindow::showView(int tag) {
    // Recorded before the lookup, so shownView() gives the requested tag even when the empty page
    // is shown.
    m_shown = tag;
    auto it = m_pages.find(tag);
    if (it == m_pages.end()) {
        m_stack->setCurrentWidget(m_empty);
        setWindowTitle("Quorvel Dialer");
        return;
    }
    it->second->setVisible(true);
    m_stack->setCurrentWidget(it->second);
    setWindowTitle(m_titles[tag] + " - Quorvel Dialer");
}

QWidget* MainWindow::page(int tag) const {
    auto it = m_pages.find(tag);
    return it == m_pages.end() ? nullptr : it->second;
}

void MainWindow::setMenuState(int state) {
    for (auto& [tag, a] : m_viewActions) {
        // The mark follows a switch already decided, so no signal goes out for it.
        const QSignalBlocker quiet(a);
        a->setChecked(tag == state);
    }
    if (!m_viewActions.count(state))
        if (QAction* on = m_viewGroup->checkedAction()) on->setChecked(false);
}

void MainWindow::setViewsEnabled(bool enabled) {
    m_toolbar->setItemsEnabled(enabled);
    // A disabled action loses its shortcut too, so Ctrl+1 and the rest cannot get round the greyed
    // toolbar.
    for (auto& [tag, a] : m_viewActions) a->setEnabled(enabled);
}

QAction* MainWindow::viewAction(int tag) const {
    auto it = m_viewActions.find(tag);
    return it == m_viewActions.end() ? nullptr : it->second;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a close function the window closes. With one, false keeps it open, and the delegate
    // then carries on with its own quit or minimise.
    if (m_actions.close && !m_actions.close()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Any widget of this window painting counts: the window may be covered by its children.
    if (event->type() == QEvent::Paint && !m_painted) {
        // The filter sees objects that are not widgets as well; for those the cast gives null.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            // The flag is set and the filter removed before the callback, so a repaint that the
            // callback causes cannot run it twice, and later events skip this filter.
            m_painted = true;
            qApp->removeEventFilter(this);
            if (onFirstPaint) onFirstPaint();
        }
    }
    // The event is passed on, so the widget still paints; onFirstPaint runs just before that.
    return QMainWindow::eventFilter(watched, event);
}
