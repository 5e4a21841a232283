/*
 * Checks the defaults of a tree node, the text that describes it, and the links between a parent
 * and its children.
 */
#include <gtest/gtest.h>

#include "treeNode.h"

namespace {

TEST(TreeNode, NewNodeIsAnUntitledSelectableContainer) {
    treeNode node;
    EXPECT_EQ(node.name(), "Untitled");
    EXPECT_TRUE(node.isSelectable());
    EXPECT_TRUE(node.isExpandable());
    EXPECT_TRUE(node.isContainer());
    EXPECT_FALSE(node.getParent()) << "not editable";
    EXPECT_EQ(node.getTag(), nullptr);
    EXPECT_EQ(node.description(),
              "treeNode - 'Untitled' expandable: 1, selectable: 1, container: 1");
    // Two flags change and expandable stays, which shows that the description reads each flag as
    // it is now.
    node.setSelectable(false);
    node.setContainer(false);
    EXPECT_EQ(node.description(),
              "treeNode - 'Untitled' expandable: 1, selectable: 0, container: 0");
}

TEST(TreeNode, ChildrenKnowTheirParentAndPlace) {
    auto root = treeNode::nodeDataWithName("root");
    treeNode* a = root->addChild(treeNode::nodeDataWithName("a"));
    treeNode* b = root->addChild(treeNode::nodeDataWithName("b"));
    EXPECT_EQ(b->parentNode(), root.get());
    EXPECT_EQ(a->indexInParent(), 0);
    EXPECT_EQ(b->indexInParent(), 1);
    // A node without a parent answers -1, since 0 already means the first child.
    EXPECT_EQ(root->indexInParent(), -1);
    // With two children the valid places are 0 and 1, so 2 is just past the end.
    EXPECT_EQ(root->childAt(2), nullptr);
    EXPECT_EQ(root->childAt(-1), nullptr);
}

}  // namespace
