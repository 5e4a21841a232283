/*
 * Ties the text, the category and the Find key of a search field to one signal for the view.
 * Typing, Enter and a real change of category each end in searchChanged with the current text and
 * category index. setCategories rebuilds the menu without signalling, while the menu's entries go
 * through setCategory, which does signal. Titles, menu, group and index change together: without
 * titles the menu and group are null and the index is -1.
 */
#include "SearchField.h"

#include <QAction>
#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QStyle>
#include <algorithm>

QLXSearchField::QLXSearchField(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    const QIcon icon =
        QIcon::fromTheme("edit-find", style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_lead = addAction(icon, QLineEdit::LeadingPosition);
    m_lead->setToolTip(tr("Search in"));
    connect(m_lead, &QAction::triggered, this, &QLXSearchField::showMenu);

    // A window-wide shortcut that only a visible, enabled field answers: of the views stacked in
    // one window, the one on screen takes Ctrl+F.
    m_find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(m_find, &QShortcut::activated, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });

    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        emit searchTextChanged(text);
        emit searchChanged(text, m_category);
    });
    connect(this, &QLineEdit::returnPressed, this,
            [this] { emit searchChanged(text(), m_category); });
}

void QLXSearchField::setCategories(const QStringList& titles, int current) {
    m_titles = titles;
    // The action group and the entries are children of the menu and go with it, so m_group is only
    // reset below, not deleted.
    delete m_menu;
    m_menu = nullptr;
    m_group = nullptr;
    if (titles.isEmpty()) {
        m_category = -1;
        setPlaceholderText(tr("Search"));
        return;
    }
    m_menu = new QMenu(this);
    m_group = new QActionGroup(m_menu);
    m_group->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        QAction* a = m_menu->addAction(titles[i]);
        a->setCheckable(true);
        a->setData(i);
        m_group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { setCategory(i); });
    }
    // Set quietly: a new menu is no change the view has to search for.
    m_category = std::clamp(current, 0, int(titles.size()) - 1);
    // setChecked emits toggled but not triggered, so this does not run setCategory.
    m_group->actions().at(m_category)->setChecked(true);
    setPlaceholderText(m_titles[m_category]);
}

void QLXSearchField::setCategory(int index) {
    if (index < 0 || index >= m_titles.size()) return;
    if (m_group) m_group->actions().at(index)->setChecked(true);
    setPlaceholderText(m_titles[index]);
    if (index == m_category) return;
    // Stored before the signals, so a slot that asks category() already gets the new index.
    m_category = index;
    emit categoryChanged(index);
    emit searchChanged(text(), index);
}

void QLXSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !text().isEmpty()) {
        // clear() emits textChanged, so the view searches again with the empty text.
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QLXSearchField::showMenu() {
    if (!m_menu) return;
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}
