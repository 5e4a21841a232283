// The search field of a view: a line edit with a leading search icon that opens the category
// menu (what the text is looked for in: name, number, message...), a clear button, and Ctrl+F
// (the platform's Find key) focusing it while its view is on screen. Text and category changes
// are reported; Enter reports the search as well, and Escape clears a text (an empty field lets
// Escape through to its window).
//
//   auto* search = new QLXSearchField(parent);
//   search->setCategories({tr("Name"), tr("Number")}, 0);
//   connect(search, &QLXSearchField::searchChanged, this,
//           [this](const QString& text, int category) { ... });
#pragma once

#include <QLineEdit>
#include <QStringList>

class QAction;
class QActionGroup;
class QMenu;
class QShortcut;

class QLXSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit QLXSearchField(QWidget* parent = nullptr);

    // The categories in menu order and the one checked (clamped into the list). An empty list
    // leaves the field without a menu.
    void setCategories(const QStringList& titles, int current = 0);
    QStringList categories() const { return m_titles; }
    int category() const { return m_category; }
    // Checks a category as a choice in the menu would (reported when it changes).
    void setCategory(int index);

    // The menu the leading icon opens; null without categories.
    QMenu* categoryMenu() const { return m_menu; }
    QAction* menuAction() const { return m_lead; }

signals:
    void searchTextChanged(const QString& text);
    void categoryChanged(int category);
    // Either changed, or Enter was pressed: the view searches again.
    void searchChanged(const QString& text, int category);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMenu();

    QStringList m_titles;
    int m_category = -1;
    QAction* m_lead;
    QMenu* m_menu = nullptr;
    QActionGroup* m_group = nullptr;
    QShortcut* m_find;
};
