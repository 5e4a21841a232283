// A node of a folder outline: its text, image, flags and the folder it stands for, with its
// children (the outline's own tree). Qt-free of widgets, so the outlines are tested headless.
// QLXOutlineModel (Outline.h) shows a tree of them; BuildTreeNodes there reads one from a
// dictionary resource.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class treeNode {
public:
    // Selectable, expandable and a container, as every group node; not editable.
    treeNode() : m_name(QStringLiteral("Untitled")) {}
    explicit treeNode(QString name) : m_name(std::move(name)) {}
    static std::unique_ptr<treeNode> nodeDataWithName(const QString& name) {
        return std::make_unique<treeNode>(name);
    }
    treeNode(const treeNode&) = delete;
    treeNode& operator=(const treeNode&) = delete;

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const QString& image() const { return m_image; }
    void setImage(const QString& image) { m_image = image; }
    // The folder the node stands for (of whichever tree the outline shows); null for none.
    void setTag(void* folder) { m_tag = folder; }
    void* getTag() const { return m_tag; }
    void setContainer(bool container) { m_container = container; }
    bool isContainer() const { return m_container; }
    void setExpandable(bool expandable) { m_expandable = expandable; }
    bool isExpandable() const { return m_expandable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    bool isSelectable() const { return m_selectable; }
    // Whether the outline shows the node's children; kept here so a rebuilt outline keeps it.
    void setExpanded(bool expanded) { m_expanded = expanded; }
    bool isExpanded() const { return m_expanded; }
    // A user folder whose name may be edited.
    void setBEdit(bool edit) { m_edit = edit; }
    bool getParent() const { return m_edit; }

    // "treeNode - 'name' expandable: 1, selectable: 1, container: 1", for logs and test dumps.
    QString description() const {
        return QStringLiteral("treeNode - '%1' expandable: %2, selectable: %3, container: %4")
            .arg(m_name)
            .arg(int(m_expandable))
            .arg(int(m_selectable))
            .arg(int(m_container));
    }

    treeNode* parentNode() const { return m_parent; }
    // The place among the parent's children, -1 for a root.
    int indexInParent() const {
        if (!m_parent) return -1;
        for (int i = 0; i < m_parent->childCount(); ++i)
            if (m_parent->m_children[static_cast<size_t>(i)].get() == this) return i;
        return -1;
    }
    int childCount() const { return static_cast<int>(m_children.size()); }
    treeNode* childAt(int i) const {
        return i >= 0 && i < childCount() ? m_children[static_cast<size_t>(i)].get() : nullptr;
    }
    treeNode* addChild(std::unique_ptr<treeNode> child) {
        child->m_parent = this;
        m_children.push_back(std::move(child));
        return m_children.back().get();
    }

private:
    QString m_name;
    QString m_image;
    void* m_tag = nullptr;
    bool m_container = true;
    bool m_expandable = true;
    bool m_selectable = true;
    bool m_edit = false;
    bool m_expanded = true;
    treeNode* m_parent = nullptr;
    std::vector<std::unique_ptr<treeNode>> m_children;
};
