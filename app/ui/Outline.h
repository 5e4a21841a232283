// The folder outline of a view (SMS, phonebook, call-history folders, the SMS save window): a
// tree view over treeNode objects. The root node is not shown; its children are the top rows.
// A node's flags decide what the user may do: isContainer shows the expander (when it has
// children), isExpandable lets it open, isSelectable lets it be chosen, getParent (the edit
// flag) lets it be renamed with F2. Each node's expand state is kept on the node.
//
//   auto root = BuildTreeNodes(dictionary, [&](const QString& k) { return env.tr(k); }, &error);
//   QLXOutlineModel model;  model.setRoot(root.get());  model.loadIcons(*env.bundle);
//   auto* outline = new QLXOutline(parent);  outline->setOutlineModel(&model);
//   connect(outline, &QLXOutline::selectedNodeChanged, this, [](treeNode* node) { ... });
//
// After the caller changed the tree (nodes added, removed or rebuilt), model.refresh() shows it
// again; the outline keeps its selection when the selected node is still in the tree.
#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QTreeView>
#include <functional>
#include <memory>

#include "treeNode.h"

class Bundle;

Q_DECLARE_METATYPE(treeNode*)

// Builds nodes from a dictionary resource. A node is a dictionary with "Name" (a strings-table
// key, shown through tr) and optionally "Image" (a bundle image name), "Children" (an array of
// nodes; a plain string is a leaf named by that key), and the flags "Expanded", "Expandable",
// "Selectable", "Editable" (booleans; the first three default to YES, "Editable" to NO). Leaves
// given as strings are no containers. Answers the root, or null with the reason in error.
std::unique_ptr<treeNode> BuildTreeNodes(const QVariant& dictionary,
                                         const std::function<QString(const QString&)>& tr,
                                         QString* error);

class QLXOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int NodeRole = Qt::UserRole;  // the treeNode*, as a void*

    explicit QLXOutlineModel(QObject* parent = nullptr);

    // The tree to show (not owned). A caller that frees or rebuilds its nodes calls setRoot or
    // refresh before the event loop runs again.
    void setRoot(treeNode* root);
    treeNode* root() const { return m_root; }
    // Shows the tree again after the caller changed it.
    void refresh();
    // Redraws one node after its name or image changed.
    void nodeChanged(treeNode* node);

    // Icons of node images by name (no I/O while drawing); loadIcons reads every image the
    // tree names from the bundle.
    void setIcon(const QString& name, const QIcon& icon);
    void loadIcons(const Bundle& bundle);

    QModelIndex indexOfNode(const treeNode* node) const;
    static treeNode* nodeOf(const QModelIndex& index);
    // Whether node lies in the shown tree (the root itself does not count). node may be a freed
    // one: it is compared, never read.
    bool contains(const treeNode* node) const;

    // One line per node, indented two spaces a level: "name [image] (flags)", where the flags
    // are "leaf", "closed", "fixed" (not expandable), "unselectable", "editable" as they apply.
    QString dump() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The user renamed an editable node; its name is already the new one.
    void nodeRenamed(treeNode* node, const QString& oldName);

private:
    treeNode* nodeFor(const QModelIndex& parent) const;

    treeNode* m_root = nullptr;
    QHash<QString, QIcon> m_icons;
};

class QLXOutline : public QTreeView {
    Q_OBJECT
public:
    explicit QLXOutline(QWidget* parent = nullptr);

    void setOutlineModel(QLXOutlineModel* model);
    QLXOutlineModel* outlineModel() const { return m_model; }

    treeNode* selectedNode() const { return m_selected; }
    // Selects the node (null clears the selection) and scrolls to it, opening its parents;
    // an unselectable node or one outside the tree is refused (false).
    bool selectNode(treeNode* node);
    // Starts renaming an editable node.
    void editNode(treeNode* node);
    void expandNode(treeNode* node, bool expanded = true);

    // The node a context menu was opened on, while contextMenuRequested is handled; else null.
    treeNode* clickedNode() const { return m_clicked; }

signals:
    // Every change of the selected node, from the user or the program.
    void selectedNodeChanged(treeNode* node);
    void contextMenuRequested(treeNode* node, const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void applyExpandState(const QModelIndex& parent);
    void onSelection();
    void afterReset();

    QLXOutlineModel* m_model = nullptr;
    treeNode* m_selected = nullptr;
    treeNode* m_clicked = nullptr;
    bool m_quiet = false;
};
