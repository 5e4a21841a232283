/*
 * Checks a folder tree from its resource to the screen: a nested map is built into nodes, a model
 * presents the nodes, and the outline shows the model. Expand states and names are changed through
 * the outline or the model and read back from the nodes, which carry them across a refresh. The
 * test owns the nodes and the model is given a raw pointer, so a tree that is replaced must be
 * handed over again with setRoot.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "AppEnvironment.h"
#include "Outline.h"
#include "PropertyList.h"
#include "Screenshot.h"
#include "UiTestApp.h"

namespace {

// A phonebook-like layout: a fixed device root, a computer root with user folders, one of them
// closed, and the trash, which may not be renamed.
QVariant Layout() {
    // A child may be a map made here or a plain string. The "Children" key is left out when there
    // are none, so the trash is a map without that key.
    auto node = [](const QString& name, const QVariantList& children = {}) {
        QVariantMap d{{"Name", name}};
        if (!children.isEmpty()) d["Children"] = children;
        return d;
    };
    QVariantMap device = node("IDS_PB_DEVICE", {QString("IDS_PB_SIM"), QString("IDS_PB_ME")});
    device["Image"] = "handset folder";
    device["Expandable"] = false;
    device["Expanded"] = false;
    QVariantMap family = node("Family", {QString("Cousins")});
    family["Editable"] = true;
    family["Expanded"] = false;
    QVariantMap pc = node("IDS_PB_PC", {family, QString("Work")});
    pc["Image"] = "pc folder";
    pc["Selectable"] = false;
    QVariantMap trash = node("IDS_PB_TRASH");
    trash["Image"] = "trash can";
    return node("root", {device, pc, trash});
}

QString Tr(const QString& key) {
    static const QMap<QString, QString> texts{{"IDS_PB_DEVICE", "Data Card"},
                                              {"IDS_PB_SIM", "SIM"},
                                              {"IDS_PB_ME", "Handset"},
                                              {"IDS_PB_PC", "PC Folder"},
                                              {"IDS_PB_TRASH", "Trash Can"}};
    // A key without a text comes back as it is, which is how names typed by a user, such as
    // "Family", pass through unchanged.
    return texts.value(key, key);
}

TEST(BuildTreeNodes, ReadsNamesImagesFlagsAndChildren) {
    QString error;
    auto root = BuildTreeNodes(Layout(), Tr, &error);
    ASSERT_TRUE(root) << error.toStdString();
    QLXOutlineModel model;
    model.setRoot(root.get());
    // The root itself is not listed; its children are the top rows. A plain string becomes a leaf,
    // while the trash, a map without children, does not. Flags the resource leaves out show their
    // defaults: "PC Folder" sets no "Expanded" and is not closed.
    EXPECT_EQ(model.dump(),
              "Data Card [handset folder] (closed, fixed)\n"
              "  SIM (leaf)\n"
              "  Handset (leaf)\n"
              "PC Folder [pc folder] (unselectable)\n"
              "  Family (closed, editable)\n"
              "    Cousins (leaf)\n"
              "  Work (leaf)\n"
              "Trash Can [trash can]\n");
}

TEST(BuildTreeNodes, RefusesDamagedResources) {
    // Each case: the resource and what the error names.
    QVariantMap noName{{"Children", QVariantList{}}};
    QVariantMap badChildren{{"Name", "x"}, {"Children", "y"}};
    // The text "YES" is not taken for a boolean, so a flag of the wrong type is an error and not a
    // silent default.
    QVariantMap badFlag{{"Name", "x"}, {"Expanded", "YES"}};
    QVariantMap badImage{{"Name", "x"}, {"Image", 3}};
    QVariantMap deep{{"Name", "leaf"}};
    // Forty wrappers around one leaf make 41 levels, which is more than the builder accepts.
    for (int i = 0; i < 40; ++i)
        deep = QVariantMap{{"Name", "n"}, {"Children", QVariantList{deep}}};
    // Some cases put the damage in a child: one bad node makes the whole build fail, and no
    // partial tree is returned.
    const std::pair<QVariant, const char*> cases[] = {
        {QVariant(), "no dictionary"},
        {QVariant(QVariantList{}), "no dictionary"},
        {noName, "no \"Name\""},
        {QVariantMap{{"Name", "r"}, {"Children", QVariantList{noName}}}, "no \"Name\""},
        {badChildren, "no array"},
        {QVariantMap{{"Name", "r"}, {"Children", QVariantList{5}}}, "no dictionary"},
        {badFlag, "no boolean"},
        {badImage, "no string"},
        {deep, "too deep"},
    };
    for (const auto& [resource, why] : cases) {
        QString error;
        EXPECT_FALSE(BuildTreeNodes(resource, Tr, &error)) << why;
        EXPECT_TRUE(error.contains(why)) << error.toStdString();
    }
}

class OutlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetsApp();
        QString error;
        root = BuildTreeNodes(Layout(), Tr, &error);
        ASSERT_TRUE(root);
        // The model gets the root before the outline gets the model, so the outline finds the rows
        // and their expand states in place when it is attached.
        model.setRoot(root.get());
        model.loadIcons(*env.bundle);
        outline.setOutlineModel(&model);
        outline.resize(220, 260);
    }
    // Finds a node by position: Node(1) is the PC root, Node(1, 0) is "Family" inside it, and a
    // negative sub means the top node itself. The positions follow Layout(), so a change of order
    // there shifts them.
    treeNode* Node(int top, int sub = -1) const {
        treeNode* n = root->childAt(top);
        return sub < 0 ? n : n->childAt(sub);
    }
    TestEnvironment env;
    // Declared before the model and the outline, so it is destroyed after both and their pointers
    // into the tree stay valid until then.
    std::unique_ptr<treeNode> root;
    QLXOutlineModel model;
    QLXOutline outline;
};

TEST_F(OutlineTest, ShowsTheExpandStateAndKeepsChangesOnTheNodes) {
    EXPECT_FALSE(outline.isExpanded(model.indexOfNode(Node(0))));
    EXPECT_TRUE(outline.isExpanded(model.indexOfNode(Node(1))));
    EXPECT_FALSE(outline.isExpanded(model.indexOfNode(Node(1, 0))));
    // The device root may not open, whatever asks.
    outline.expand(model.indexOfNode(Node(0)));
    EXPECT_FALSE(outline.isExpanded(model.indexOfNode(Node(0))));
    EXPECT_FALSE(Node(0)->isExpanded());
    // The user's choice stays on the node and comes back after a refresh.
    outline.expandNode(Node(1, 0));
    // Closing the parent must not touch the flag of the child: "Family" stays open inside the
    // closed PC root, and the refresh below has to bring back both states.
    outline.collapse(model.indexOfNode(Node(1)));
    EXPECT_TRUE(Node(1, 0)->isExpanded());
    EXPECT_FALSE(Node(1)->isExpanded());
    model.refresh();
    EXPECT_FALSE(outline.isExpanded(model.indexOfNode(Node(1))));
    EXPECT_TRUE(outline.isExpanded(model.indexOfNode(Node(1, 0))));
    // Only containers with children show an expander.
    EXPECT_TRUE(model.hasChildren(model.indexOfNode(Node(1))));
    EXPECT_FALSE(model.hasChildren(model.indexOfNode(Node(2))));
}

TEST_F(OutlineTest, SelectionIsReportedOnceAndRefusesUnselectableNodes) {
    QSignalSpy changed(&outline, &QLXOutline::selectedNodeChanged);
    EXPECT_TRUE(outline.selectNode(Node(1, 1)));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<treeNode*>(), Node(1, 1));
    EXPECT_EQ(outline.selectedNode(), Node(1, 1));
    // Selecting the same node again still succeeds; the return value tells whether the node is
    // selected, not whether anything changed.
    EXPECT_TRUE(outline.selectNode(Node(1, 1)));
    EXPECT_EQ(changed.count(), 1) << "no change, no report";

    EXPECT_FALSE(outline.selectNode(Node(1))) << "the PC root is not selectable";
    treeNode stranger;
    // A node outside the tree and the root, which has no row of its own, are both refused, and a
    // refusal leaves the earlier selection in place.
    EXPECT_FALSE(outline.selectNode(&stranger));
    EXPECT_FALSE(outline.selectNode(root.get()));
    EXPECT_EQ(outline.selectedNode(), Node(1, 1));

    // A node inside a closed folder opens its parents to be seen.
    EXPECT_TRUE(outline.selectNode(Node(1, 0)->childAt(0)));
    EXPECT_TRUE(outline.isExpanded(model.indexOfNode(Node(1, 0))));
    EXPECT_EQ(changed.count(), 2);

    // Arrow keys move it; the report follows.
    outline.show();
    QApplication::processEvents();
    outline.setFocus();
    // The visible rows here run "Family", "Cousins", "Work", so one step down from "Cousins"
    // leaves its folder and lands on "Work".
    QTest::keyClick(outline.viewport(), Qt::Key_Down);
    EXPECT_EQ(outline.selectedNode(), Node(1, 1));
    EXPECT_EQ(changed.count(), 3);
    // Null clears the selection and counts as a change: the four reports are "Work", "Cousins",
    // "Work" again and none.
    EXPECT_TRUE(outline.selectNode(nullptr));
    EXPECT_EQ(outline.selectedNode(), nullptr);
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(OutlineTest, RefreshKeepsASelectedNodeThatIsStillThereAndDropsOneThatWent) {
    QSignalSpy changed(&outline, &QLXOutline::selectedNodeChanged);
    outline.selectNode(Node(2));
    // A folder added elsewhere: the selection stays, quietly.
    Node(1)->addChild(treeNode::nodeDataWithName("New folder"));
    model.refresh();
    EXPECT_EQ(outline.selectedNode(), Node(2));
    EXPECT_EQ(changed.count(), 1);
    // "Family", "Work" and the new folder make three.
    EXPECT_EQ(model.rowCount(model.indexOfNode(Node(1))), 3);

    // The whole tree rebuilt, the old one freed first: the old node is gone, the outline says so
    // and never reads it (AddressSanitizer would tell).
    QString error;
    // The assignment frees the old tree while the model has only been given the old root's
    // address. Nothing may ask the model or the outline for a node before setRoot on the next
    // line.
    root = BuildTreeNodes(Layout(), Tr, &error);
    model.setRoot(root.get());
    EXPECT_EQ(outline.selectedNode(), nullptr);
    // Losing the selected node is reported like any other change, with null as the new node, so a
    // listener can let go of its own pointer.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.last().at(0).value<treeNode*>(), nullptr);
}

TEST_F(OutlineTest, OnlyEditableNodesAreRenamed) {
    QSignalSpy renamed(&model, &QLXOutlineModel::nodeRenamed);
    const QModelIndex family = model.indexOfNode(Node(1, 0));
    const QModelIndex work = model.indexOfNode(Node(1, 1));
    EXPECT_TRUE(model.flags(family) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(work) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(work, "Job"));
    EXPECT_FALSE(model.setData(family, "   ")) << "a folder keeps a name";
    // Spaces around the name are trimmed before it is stored. A name of spaces alone, as above,
    // would leave nothing and is refused.
    EXPECT_TRUE(model.setData(family, " Relatives "));
    EXPECT_EQ(Node(1, 0)->name(), "Relatives");
    // One report for three attempts: the two refused ones sent none. Argument 1 of the signal is
    // the old name.
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(1).toString(), "Family");
    EXPECT_FALSE(model.flags(model.indexOfNode(Node(1))) & Qt::ItemIsSelectable);

    // From the view: F2 (editNode) opens an editor on an editable node only.
    outline.show();
    QApplication::processEvents();
    // Qt's item views make the editor a child of the viewport, so finding no line edit there means
    // that no editing has begun.
    auto editor = [&] { return outline.viewport()->findChild<QLineEdit*>(); };
    outline.editNode(Node(1, 1));
    treeNode stranger;
    outline.editNode(&stranger);
    EXPECT_EQ(editor(), nullptr);
    outline.editNode(Node(1, 0));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->text(), "Relatives");
}

TEST_F(OutlineTest, Screenshot) {
    outline.selectNode(Node(1, 1));
    outline.expandNode(Node(1, 0));
    const QString path = WriteScreenshot(&outline, "outline");
    EXPECT_FALSE(path.isEmpty());
    // Every row is drawn whole at the default font.
    const QFontMetrics fm(outline.font());
    for (treeNode* n : {Node(0), Node(1), Node(1, 0), Node(2)}) {
        // Qt gives an empty rectangle for a row inside a closed parent. "Family" can be measured
        // only because the PC root is open by default.
        const QRect r = outline.visualRect(model.indexOfNode(n));
        EXPECT_GE(r.height(), fm.height()) << n->name().toStdString();
        EXPECT_LE(r.left() + 16 + fm.horizontalAdvance(n->name()), outline.viewport()->width())
            << n->name().toStdString();
    }
    // The trash names an image, so a null decoration would mean that loadIcons in SetUp did not
    // supply it.
    EXPECT_FALSE(model.data(model.indexOfNode(Node(2)), Qt::DecorationRole).isNull());
}

}  // namespace
