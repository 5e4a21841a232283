// The main toolbar: one icon-only item per feature view. The default set comes from Info.plist
// (the items whose "Module..." key holds exactly "YES"); the user may show or hide any of the
// eight, and the choice is kept in the user default "ToolbarItems". The item of the view on
// screen shows its pressed image.
#pragma once

#include <QIcon>
#include <QObject>
#include <QStringList>
#include <array>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QToolBar;
class Bundle;
struct AppEnvironment;

struct ToolbarItemSpec {
    const char* identifier;  // "Call", ...
    const char* label;       // label, palette label and tool tip; literal, not a strings key
    const char* image;
    const char* pressedImage;
    int tag;              // the view it shows
    const char* infoKey;  // "ModuleCall", ...
};
const std::array<ToolbarItemSpec, 8>& ToolbarItems();

// The identifiers of the default set, in table order.
QStringList DefaultToolbarIdentifiers(const Bundle& bundle);

class ToolbarCtrl : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDefaultsKey = "ToolbarItems";

    // onView: an item was clicked, with its view's tag.
    ToolbarCtrl(QToolBar* toolbar, AppEnvironment& env, std::function<void(int)> onView,
                QObject* parent = nullptr);

    // Every item gets its pressed image when its tag is view, else its normal image.
    void modifyToolbarItemStatus(int view);
    // The main buttons follow the modem: enabled only while it answers.
    void setItemsEnabled(bool enabled);

    // The identifiers shown, in table order; stored at once.
    QStringList shownIdentifiers() const;
    void setShownIdentifiers(const QStringList& identifiers);
    void restoreDefaultSet();

    // The customisation menu: one checkable entry per item, and the default set.
    QMenu* customiseMenu() { return m_menu; }
    QAction* action(int tag) const;
    int markedView() const { return m_marked; }
    bool isPressed(int tag) const;

private:
    struct Item {
        const ToolbarItemSpec* spec;
        QAction* action;
        QAction* menuEntry;
        QIcon normal, pressed;
    };
    void applyShown(const QStringList& identifiers, bool store);

    QToolBar* m_toolbar;
    AppEnvironment& m_env;
    std::function<void(int)> m_onView;
    std::vector<Item> m_items;
    QMenu* m_menu;
    int m_marked = -1;
};
