/*
 * Runs the main toolbar from one fixed table of eight view items. Each entry gets a toolbar
 * action, which reports its view tag through the callback, and a checkable entry in the context
 * menu, which decides whether the action is shown. The shown set comes from the stored defaults
 * or, failing that, from the bundle's info keys, and applyShown is the single place that rebuilds
 * the toolbar and its menu ticks. The mark for the current view is kept apart from the shown set
 * and is drawn by modifyToolbarItemStatus.
 */
#include "ToolbarCtrl.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QStyleOption>
#include <QToolBar>

#include "AppEnvironment.h"
#include "ViewSwitching.h"

namespace {

constexpr int kIconSize = 40;

// Vector images get no greyed form of their own: the style makes one, so that the items look
// disabled while the modem does not answer.
QIcon WithDisabledForm(const QIcon& icon) {
    // A null icon stays null instead of becoming an icon built from empty pixmaps.
    if (icon.isNull()) return icon;
    const QPixmap normal = icon.pixmap(kIconSize, kIconSize);
    QIcon out;
    out.addPixmap(normal, QIcon::Normal);
    QStyleOption opt;
    out.addPixmap(QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &opt),
                  QIcon::Disabled);
    return out;
}

}  // namespace

// The table order is the order on the toolbar and in the menu. The items keep pointers into it, so
// it has to live as long as the program.
const std::array<ToolbarItemSpec, 8>& ToolbarItems() {
    static const std::array<ToolbarItemSpec, 8> items = {{
        {"Call", "Call", "Call", "Call_press.png", VIEW_CALL, "ModuleCall"},
        {"CallHistory", "Call History", "callhistory", "callhistory_press.png", VIEW_CALLHISTORY,
         "ModuleCallHistory"},
        {"Phonebook", "Phonebook", "phonebook", "Phonebook_press.png", VIEW_PHONEBOOK,
         "ModulePhonebook"},
        {"SMS", "SMS", "sms", "sms_press.png", VIEW_SMS, "ModuleSMS"},
        {"Dialup", "Dialup", "dialup", "dialup_press.png", VIEW_DIALUP, "ModuleDialup"},
        {"Statistics", "Statistics", "statistic", "statistic_press.png", VIEW_STATISTICS,
         "ModuleStatistics"},
        {"Ussd", "Ussd", "Mac_USSD", "Mac_USSD_press.png", VIEW_USSD, "ModuleUssd"},
        {"Stk", "Stk", "STK_hover", "STK_press.png", VIEW_STK, "ModuleStk"},
    }};
    return items;
}

QStringList DefaultToolbarIdentifiers(const Bundle& bundle) {
    QStringList ids;
    for (const ToolbarItemSpec& item : ToolbarItems()) {
        const QVariant v = bundle.objectForInfoDictionaryKey(item.infoKey);
        // Exactly "YES": "yes" or a boolean true leaves the item to customisation.
        if (v.typeId() == QMetaType::QString && v.toString() == "YES") ids << item.identifier;
    }
    return ids;
}

ToolbarCtrl::ToolbarCtrl(QToolBar* toolbar, AppEnvironment& env, std::function<void(int)> onView,
                         QObject* parent)
    : QObject(parent), m_toolbar(toolbar), m_env(env), m_onView(std::move(onView)) {
    m_toolbar->setObjectName("MainToolbar");
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(kIconSize, kIconSize));
    // Makes a right click emit customContextMenuRequested, which opens the customising menu below.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(tr("Customise Toolbar"), m_toolbar);
    for (const ToolbarItemSpec& spec : ToolbarItems()) {
        Item item{&spec, nullptr, nullptr, {}, {}};
        if (m_env.bundle) {
            item.normal = WithDisabledForm(m_env.bundle->imageNamed(spec.image));
            item.pressed = WithDisabledForm(m_env.bundle->imageNamed(spec.pressedImage));
        }
        item.action = new QAction(item.normal, spec.label, this);
        item.action->setToolTip(spec.label);
        item.action->setObjectName(QString("toolbar-") + spec.identifier);
        // Checked marks the view on screen beside its pressed image; a click never unmarks it.
        item.action->setCheckable(true);
        const int tag = spec.tag;
        // Qt flips a checkable action before it emits triggered, so clicking the marked item would
        // uncheck it. Reapplying m_marked after the callback restores the right state, whether the
        // callback has moved the mark or left it. Setting the check emits toggled, not triggered,
        // so the callback does not run twice.
        connect(item.action, &QAction::triggered, this, [this, tag] {
            if (m_onView) m_onView(tag);
            modifyToolbarItemStatus(m_marked);
        });
        item.menuEntry = m_menu->addAction(spec.label);
        item.menuEntry->setCheckable(true);
        // Collects the ticks of all entries, not only the one that changed, and stores the
        // resulting set.
        connect(item.menuEntry, &QAction::toggled, this, [this](bool) {
            QStringList ids;
            for (const Item& it : m_items)
                if (it.menuEntry->isChecked()) ids << it.spec->identifier;
            applyShown(ids, true);
        });
        m_items.push_back(item);
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Restore Default Set")), &QAction::triggered, this,
            &ToolbarCtrl::restoreDefaultSet);
    // The position arrives in toolbar coordinates, while popup needs screen coordinates.
    connect(m_toolbar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_menu->popup(m_toolbar->mapToGlobal(at)); });

    QStringList shown;
    const QVariant stored =
        m_env.defaults ? m_env.defaults->objectForKey(kDefaultsKey) : QVariant();
    // A stored empty list is still valid: a user who hid every item gets an empty toolbar again,
    // not the default set.
    if (stored.isValid())
        shown = stored.toStringList();
    else if (m_env.bundle)
        shown = DefaultToolbarIdentifiers(*m_env.bundle);
    // Nothing is written at start-up, so the bundle's default set stays in force until the user
    // changes something.
    applyShown(shown, false);
}

void ToolbarCtrl::applyShown(const QStringList& identifiers, bool store) {
    // Clearing only detaches the actions, which belong to this object; they are added again in
    // table order, so a list of "Stk", "Call" shows Call first.
    m_toolbar->clear();
    for (Item& item : m_items) {
        const bool on = identifiers.contains(item.spec->identifier);
        {
            // An unblocked setChecked would emit toggled and re-enter applyShown while the ticks
            // are half updated, storing a wrong set.
            const QSignalBlocker quiet(item.menuEntry);
            item.menuEntry->setChecked(on);
        }
        if (on) m_toolbar->addAction(item.action);
    }
    // Stores what is really on the toolbar, so unknown identifiers are dropped and the order is
    // that of the table.
    if (store && m_env.defaults) m_env.defaults->setObject(shownIdentifiers(), kDefaultsKey);
}

QStringList ToolbarCtrl::shownIdentifiers() const {
    QStringList ids;
    for (const Item& item : m_items)
        if (m_toolbar->actions().contains(item.action)) ids << item.spec->identifier;
    return ids;
}

void ToolbarCtrl::setShownIdentifiers(const QStringList& identifiers) {
    applyShown(identifiers, true);
}

void ToolbarCtrl::restoreDefaultSet() {
    // Removing the key, rather than storing the defaults, lets the next start read the bundle's
    // set again.
    if (m_env.defaults) m_env.defaults->removeObjectForKey(kDefaultsKey);
    applyShown(m_env.bundle ? DefaultToolbarIdentifiers(*m_env.bundle) : QStringList(), false);
}

// Hidden items are updated too, so one that is shown later already has the right picture. A tag
// that matches no item leaves all of them unmarked.
void ToolbarCtrl::modifyToolbarItemStatus(int view) {
    m_marked = view;
    for (Item& item : m_items) {
        const bool on = item.spec->tag == view;
        item.action->setIcon(on ? item.pressed : item.normal);
        item.action->setChecked(on);
    }
}

void ToolbarCtrl::setItemsEnabled(bool enabled) {
    for (Item& item : m_items) item.action->setEnabled(enabled);
}

// Finds an action even while it is hidden from the toolbar; an unknown tag gives null.
QAction* ToolbarCtrl::action(int tag) const {
    for (const Item& item : m_items)
        if (item.spec->tag == tag) return item.action;
    return nullptr;
}

bool ToolbarCtrl::isPressed(int tag) const {
    // Goes by the remembered mark, not the action's check state; the second test rejects a marked
    // tag that has no item.
    return m_marked == tag && action(tag) != nullptr;
}
