/*
 * Turns a dictionary into a tree of treeNode objects, presents that tree through an item model and
 * shows it in a view. Model indexes carry raw node pointers and the model does not own the tree,
 * so a change to its structure must be followed by setRoot or refresh. The view answers that reset
 * by restoring expansion from the nodes and selection from the pointer it remembers. Expansion
 * lives on the nodes: applyExpandState reads it, and the expanded and collapsed handlers write it
 * back.
 */
#include "Outline.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVariantList>
#include <QVariantMap>

#include "Bundle.h"

namespace {

// A missing key gives the fallback and is no error; a value of another type clears *ok. As *ok is
// never set to true here, Build can pass one variable through four calls and test it once.
bool Flag(const QVariantMap& d, const char* key, bool fallback, bool* ok) {
    const auto it = d.constFind(key);
    if (it == d.constEnd()) return fallback;
    if (it->typeId() != QMetaType::Bool) {
        *ok = false;
        return fallback;
    }
    return it->toBool();
}

// Nests no deeper than this: a resource that goes on is damaged, not a folder layout.
constexpr int kMaxDepth = 32;

std::unique_ptr<treeNode> Build(const QVariant& v, const std::function<QString(const QString&)>& tr,
                                int depth, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::unique_ptr<treeNode>();
    };
    // The root is depth 0, so 32 levels below it pass and a node at depth 33 is refused.
    if (depth > kMaxDepth) return fail("the outline nests too deep");
    if (v.typeId() == QMetaType::QString) {
        auto leaf = treeNode::nodeDataWithName(tr(v.toString()));
        leaf->setContainer(false);
        return leaf;
    }
    if (v.typeId() != QMetaType::QVariantMap) return fail("a node is no dictionary");
    const QVariantMap d = v.toMap();
    const QVariant name = d.value("Name");
    if (name.typeId() != QMetaType::QString) return fail("a node has no \"Name\"");
    auto node = treeNode::nodeDataWithName(tr(name.toString()));
    // Errors quote the raw key as it stands in the resource, not the translated name.
    const QString key = name.toString();
    if (d.contains("Image")) {
        if (d.value("Image").typeId() != QMetaType::QString)
            return fail(QString("\"Image\" of \"%1\" is no string").arg(key));
        node->setImage(d.value("Image").toString());
    }
    bool ok = true;
    node->setExpanded(Flag(d, "Expanded", true, &ok));
    node->setExpandable(Flag(d, "Expandable", true, &ok));
    node->setSelectable(Flag(d, "Selectable", true, &ok));
    node->setBEdit(Flag(d, "Editable", false, &ok));
    if (!ok) return fail(QString("a flag of \"%1\" is no boolean").arg(key));
    if (d.contains("Children")) {
        const QVariant children = d.value("Children");
        if (children.typeId() != QMetaType::QVariantList)
            return fail(QString("\"Children\" of \"%1\" is no array").arg(key));
        for (const QVariant& c : children.toList()) {
            auto child = Build(c, tr, depth + 1, error);
            // The failing child has already written its reason, so null is passed up without a new
            // one; the part built so far is freed with node.
            if (!child) return nullptr;
            node->addChild(std::move(child));
        }
    }
    return node;
}

void Dump(const treeNode* node, int depth, QString* out) {
    QStringList flags;
    if (!node->isContainer()) flags << "leaf";
    // A container without children is not called closed, as it has nothing to open.
    if (node->isContainer() && node->childCount() && !node->isExpanded()) flags << "closed";
    if (!node->isExpandable()) flags << "fixed";
    if (!node->isSelectable()) flags << "unselectable";
    if (node->getParent()) flags << "editable";
    *out += QString(depth * 2, ' ') + node->name();
    if (!node->image().isEmpty()) *out += " [" + node->image() + ']';
    if (!flags.isEmpty()) *out += " (" + flags.join(", ") + ')';
    *out += '\n';
    for (int i = 0; i < node->childCount(); ++i) Dump(node->childAt(i), depth + 1, out);
}

void CollectImages(const treeNode* node, QStringList* names) {
    if (!node->image().isEmpty() && !names->contains(node->image())) *names << node->image();
    for (int i = 0; i < node->childCount(); ++i) CollectImages(node->childAt(i), names);
}

}  // namespace

std::unique_ptr<treeNode> BuildTreeNodes(const QVariant& dictionary,
                                         const std::function<QString(const QString&)>& tr,
                                         QString* error) {
    auto same = [](const QString& k) { return k; };
    return Build(dictionary, tr ? tr : same, 0, error);
}

QLXOutlineModel::QLXOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void QLXOutlineModel::setRoot(treeNode* root) {
    beginResetModel();
    m_root = root;
    endResetModel();
}

void QLXOutlineModel::refresh() {
    // The caller has already changed the tree, so nothing is done between the two calls; the reset
    // makes views drop indexes that may point at freed nodes.
    beginResetModel();
    endResetModel();
}

void QLXOutlineModel::nodeChanged(treeNode* node) {
    const QModelIndex at = indexOfNode(node);
    if (at.isValid()) emit dataChanged(at, at);
}

void QLXOutlineModel::setIcon(const QString& name, const QIcon& icon) {
    m_icons.insert(name, icon);
}

void QLXOutlineModel::loadIcons(const Bundle& bundle) {
    if (!m_root) return;
    QStringList names;
    CollectImages(m_root, &names);
    // Icons already present stay, so one given through setIcon beforehand wins over the bundle's.
    for (const QString& n : names)
        if (!m_icons.contains(n)) m_icons.insert(n, bundle.imageNamed(n));
}

treeNode* QLXOutlineModel::nodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<treeNode*>(index.internalPointer()) : nullptr;
}

treeNode* QLXOutlineModel::nodeFor(const QModelIndex& parent) const {
    return parent.isValid() ? nodeOf(parent) : m_root;
}

namespace {

// Searched from the root by address: the node asked about may be one of a tree already freed
// (the caller rebuilt its nodes), so it is never read.
bool Holds(const treeNode* in, const treeNode* node) {
    for (int i = 0; i < in->childCount(); ++i) {
        const treeNode* c = in->childAt(i);
        if (c == node || Holds(c, node)) return true;
    }
    return false;
}

}  // namespace

bool QLXOutlineModel::contains(const treeNode* node) const {
    return node && m_root && Holds(m_root, node);
}

QModelIndex QLXOutlineModel::indexOfNode(const treeNode* node) const {
    // contains must come before indexInParent, which needs a live node: only a pointer found in
    // the tree may be followed.
    if (!node || node == m_root || !contains(node)) return {};
    return createIndex(node->indexInParent(), 0, const_cast<treeNode*>(node));
}

QString QLXOutlineModel::dump() const {
    QString out;
    if (!m_root) return out;
    for (int i = 0; i < m_root->childCount(); ++i) Dump(m_root->childAt(i), 0, &out);
    return out;
}

QModelIndex QLXOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    treeNode* p = nodeFor(parent);
    if (!p || column != 0) return {};
    treeNode* child = p->childAt(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex QLXOutlineModel::parent(const QModelIndex& child) const {
    treeNode* n = nodeOf(child);
    if (!n) return {};
    treeNode* p = n->parentNode();
    // Top rows hang from the hidden root, so their parent is the invalid index, which nodeFor maps
    // back to the root.
    if (!p || p == m_root) return {};
    // The row is the parent's own place among its siblings, not the child's, and must match what
    // index() gives for it: a direct child of the root's third node answers row 2.
    return createIndex(p->indexInParent(), 0, p);
}

int QLXOutlineModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    treeNode* p = nodeFor(parent);
    return p ? p->childCount() : 0;
}

int QLXOutlineModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool QLXOutlineModel::hasChildren(const QModelIndex& parent) const {
    treeNode* p = nodeFor(parent);
    if (!p) return false;
    // Only containers show an expander, as the folder outlines always did.
    return (p == m_root || p->isContainer()) && p->childCount() > 0;
}

QVariant QLXOutlineModel::data(const QModelIndex& index, int role) const {
    treeNode* n = nodeOf(index);
    if (!n) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case Qt::ToolTipRole:
            return n->name();
        case Qt::DecorationRole: {
            auto it = m_icons.constFind(n->image());
            return it == m_icons.constEnd() ? QVariant() : QVariant(*it);
        }
        case NodeRole:
            return QVariant::fromValue<void*>(n);
        default:
            return {};
    }
}

bool QLXOutlineModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    treeNode* n = nodeOf(index);
    if (!n || role != Qt::EditRole || !n->getParent()) return false;
    const QString name = value.toString().trimmed();
    // A folder needs a name; an empty edit keeps the old one.
    if (name.isEmpty() || name == n->name()) return false;
    const QString old = n->name();
    // The name is set before either signal, so listeners read the new one from the node; the old
    // one is passed along because the node no longer has it.
    n->setName(name);
    emit dataChanged(index, index);
    emit nodeRenamed(n, old);
    return true;
}

Qt::ItemFlags QLXOutlineModel::flags(const QModelIndex& index) const {
    treeNode* n = nodeOf(index);
    if (!n) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (n->isSelectable()) f |= Qt::ItemIsSelectable;
    if (n->getParent()) f |= Qt::ItemIsEditable;
    // Keep in step with hasChildren: a view told that an item never has children need not ask for
    // them.
    if (!n->isContainer() || n->childCount() == 0) f |= Qt::ItemNeverHasChildren;
    return f;
}

QLXOutline::QLXOutline(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setUniformRowHeights(true);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize({16, 16});
    setAnimated(false);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& at) {
        treeNode* n = QLXOutlineModel::nodeOf(at);
        if (!n) return;
        if (!n->isExpandable()) {
            // A node that may not open closes again at once.
            collapse(at);
            return;
        }
        n->setExpanded(true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& at) {
        // The collapse of a fixed node arrives here as well; the isExpandable test keeps it from
        // overwriting the state stored on that node.
        if (treeNode* n = QLXOutlineModel::nodeOf(at); n && n->isExpandable())
            n->setExpanded(false);
    });
}

void QLXOutline::setOutlineModel(QLXOutlineModel* model) {
    if (m_model) disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_selected = nullptr;
    setModel(model);
    if (!model) return;
    // Both connections must follow setModel: it gives the view a new selection model, and it hooks
    // up the view's own reset handling, which has to run before afterReset restores what it
    // dropped.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QLXOutline::onSelection);
    connect(model, &QAbstractItemModel::modelReset, this, &QLXOutline::afterReset);
    applyExpandState({});
}

void QLXOutline::applyExpandState(const QModelIndex& parent) {
    if (!m_model) return;
    for (int r = 0; r < m_model->rowCount(parent); ++r) {
        const QModelIndex at = m_model->index(r, 0, parent);
        treeNode* n = QLXOutlineModel::nodeOf(at);
        if (!n || !m_model->hasChildren(at)) continue;
        const bool open = n->isExpanded() && n->isExpandable();
        setExpanded(at, open);
        // Goes into closed nodes too, so inner folders already have their state when the parent is
        // opened.
        applyExpandState(at);
    }
}

// The view's own reset has emptied the selection without a selectionChanged, so m_selected still
// holds the old address here.
void QLXOutline::afterReset() {
    // The old selected node may have gone with the change: compare the pointer only.
    treeNode* old = m_selected;
    // Selecting the same node again is no change to report; while m_quiet is set, onSelection
    // records the node without a signal.
    m_quiet = true;
    applyExpandState({});
    const bool kept = old && m_model->contains(old);
    if (kept) {
        const QModelIndex at = m_model->indexOfNode(old);
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    }
    m_quiet = false;
    if (!kept && old) {
        // Cleared before the signal, so a slot asking selectedNode() gets null and not the address
        // of a node that has gone.
        m_selected = nullptr;
        emit selectedNodeChanged(nullptr);
    }
}

void QLXOutline::onSelection() {
    const QModelIndexList rows = selectionModel()->selectedRows();
    treeNode* now = rows.isEmpty() ? nullptr : QLXOutlineModel::nodeOf(rows.first());
    if (m_quiet || now == m_selected) {
        m_selected = now;
        return;
    }
    m_selected = now;
    emit selectedNodeChanged(now);
}

bool QLXOutline::selectNode(treeNode* node) {
    if (!m_model) return false;
    if (!node) {
        selectionModel()->clearSelection();
        return true;
    }
    // Membership is tested first: node may be a freed one, and isSelectable would read it.
    if (!m_model->contains(node) || !node->isSelectable()) return false;
    const QModelIndex at = m_model->indexOfNode(node);
    // Climbs from the direct parent to the top row. The expanded handler stores each opening on
    // its node, and closes a parent that may not open.
    for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) expand(p);
    selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    scrollTo(at);
    return true;
}

void QLXOutline::editNode(treeNode* node) {
    if (!m_model) return;
    const QModelIndex at = m_model->indexOfNode(node);
    // The invalid index ends the test before node is read, so null or a node outside the tree is
    // ignored.
    if (!at.isValid() || !node->getParent()) return;
    scrollTo(at);
    edit(at);
}

void QLXOutline::expandNode(treeNode* node, bool expanded) {
    if (!m_model) return;
    const QModelIndex at = m_model->indexOfNode(node);
    // Goes through the view, so the handlers set up in the constructor store the new state on the
    // node.
    if (at.isValid()) setExpanded(at, expanded);
}

void QLXOutline::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard belongs to the current row and is placed at that row's
    // centre. A right click on empty space gives a null node, so listeners must expect one.
    QModelIndex at =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    QPoint global = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse && at.isValid())
        global = viewport()->mapToGlobal(visualRect(at).center());
    // Held only while the signal runs: a slot that puts off its work until later finds
    // clickedNode() null again and must keep the node it was passed.
    m_clicked = QLXOutlineModel::nodeOf(at);
    emit contextMenuRequested(m_clicked, global);
    m_clicked = nullptr;
    event->accept();
}
