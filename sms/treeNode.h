// A node of a folder outline: its text, image, flags and the folder it stands for, with its
// children (the outline's own tree). Qt-free of widgets, so the outlines are tested headless.
#pragma once

#include <QString>
#include <memory>
#include <vector>

class treeNode {
public:
    // Selectable, expandable and a container, as every group node.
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
    bool isExpandable() const { return m_expandable; }
    bool isSelectable() const { return m_selectable; }
    // A user folder whose name may be edited.
    void setBEdit(bool edit) { m_edit = edit; }
    bool getParent() const { return m_edit; }

    treeNode* parentNode() const { return m_parent; }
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
    treeNode* m_parent = nullptr;
    std::vector<std::unique_ptr<treeNode>> m_children;
};
