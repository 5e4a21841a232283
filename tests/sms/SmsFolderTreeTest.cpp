// The SMS folder tree: the ten folders from the shipped outline resource, a tree from the profile
// file taken over with its messages, the look-ups by place and by name, and resources that do
// not describe the folders.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AppEnvironment.h"
#include "Bundle.h"
#include "NotificationCenter.h"
#include "ProfileTrees.h"
#include "QLXProfile.h"
#include "SmsConstants.h"
#include "SmsFolders.h"
#include "StringsTable.h"
#include "WCharToString.h"
#include "smsTreeCtrl.h"

namespace {

using Folder = MFolder<SMSMessage>;

// The tree keeps names as wide CStrings, the strings table answers QStrings; converting here lets
// a test compare the two directly.
QString NameOf(Folder* f) {
    return WCharToString::CStringToNSString(f->foldername);
}

// The controllers under test get the address of this fixture's root, so a test can inspect and
// change folders through At() while the controller works on the same objects. The strings are
// loaded in SetUp, and a failed load there keeps the test body from running.
class SmsTree : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_strings.loadFile(QDIAL_RESOURCES_DIR "/InfoPlist.strings", &error))
            << error.toStdString();
    }
    // Finds the folder afresh by its position at each call, so the answer stays right after a load
    // has added folders. The number is also the row of the folder in the expanded outline.
    Folder* At(int n) { return SmsFolderTree::folderAt(&m_tree.root, n); }
    // Expected names come from the same strings table the controller is given, through the key of
    // folder n, so the name checks hold whatever wording the resource has.
    QString Text(int n) { return m_strings.localizedString(SmsFolderKey(n)); }

    StringsTable m_strings;
    Bundle m_bundle{QDIAL_RESOURCES_DIR, QString()};
    OwnedTree<SMSMessage> m_tree;
};

// Every look-up of the controller, with the folder it must find.
struct LookUp {
    const char* name;
    int folder;
    // Yields two results, the outline node and the folder it stands for; ExpectLookUps checks that
    // they belong together.
    bool (smsTreeCtrl::*get)(treeNode**, Folder**) const;
    bool (smsTreeCtrl::*is)(const Folder*) const;  // null where there is no predicate
};
// The two roots have look-ups but no predicate, hence the nullptr that ExpectLookUps has to test
// before it calls through the pointer.
const LookUp kLookUps[] = {
    {"handset root", kSmsHandsetRoot, &smsTreeCtrl::getHandsetRoot, nullptr},
    {"handset inbox", kSmsHandsetInbox, &smsTreeCtrl::getHandsetInbox,
     &smsTreeCtrl::ifHandsetInbox},
    {"handset outbox", kSmsHandsetOutbox, &smsTreeCtrl::getHandsetOutbox,
     &smsTreeCtrl::ifHandsetOutbox},
    {"pc root", kSmsPcRoot, &smsTreeCtrl::getPcRoot, nullptr},
    {"pc inbox", kSmsPcInbox, &smsTreeCtrl::getPcInbox, &smsTreeCtrl::ifPcInbox},
    {"pc outbox", kSmsPcOutbox, &smsTreeCtrl::getPcOutbox, &smsTreeCtrl::ifPcOutbox},
    {"sent box", kSmsSentbox, &smsTreeCtrl::getSentbox, &smsTreeCtrl::ifPcSentbox},
    {"draft", kSmsDraft, &smsTreeCtrl::getPcDraft, &smsTreeCtrl::ifPcDraft},
    {"personal", kSmsPersonal, &smsTreeCtrl::getPersonal, &smsTreeCtrl::ifPcPersonalFolder},
    {"trash", kSmsTrashCan, &smsTreeCtrl::getTrashCan, &smsTreeCtrl::ifTrashCan},
};

// Every look-up finds its folder at its expanded row, and each predicate holds for its own
// folder only.
void ExpectLookUps(const smsTreeCtrl& ctrl, Folder* root) {
    for (const LookUp& l : kLookUps) {
        SCOPED_TRACE(l.name);
        treeNode* node = nullptr;
        Folder* folder = nullptr;
        // A fatal failure in this helper returns from the helper alone: the remaining look-ups are
        // skipped, but the calling test goes on.
        ASSERT_TRUE((ctrl.*l.get)(&node, &folder));
        EXPECT_EQ(folder, SmsFolderTree::folderAt(root, l.folder));
        // Folder numbers count the expanded outline from the top: handset root 0, its two folders
        // 1 and 2, computer root 3, its five folders 4 to 8, trash 9. A collapsed root or an
        // inserted row would shift the numbers below it.
        EXPECT_EQ(ctrl.rowForNode(node), l.folder);
        EXPECT_EQ(ctrl.getFolder(l.folder), folder);
        EXPECT_EQ(ctrl.getItemData(node), folder);
        if (!l.is) continue;
        // Asks the predicate about all ten folders, so one that holds for a second folder as well,
        // such as the other inbox, fails here.
        for (int n = 0; n < kSmsFolderCount; ++n)
            EXPECT_EQ((ctrl.*l.is)(SmsFolderTree::folderAt(root, n)), n == l.folder) << n;
        // A predicate must accept a null folder and answer false.
        EXPECT_FALSE((ctrl.*l.is)(nullptr));
    }
}

// The tree starts with no folders, so whatever is found after loadTree was created by it. The
// folders are checked first, then the outline built over them.
TEST_F(SmsTree, FreshStartBuildsTheTenFoldersAndTheOutlineFromTheResource) {
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    QString error;
    ASSERT_TRUE(ctrl.loadTree(m_bundle, &error)) << error.toStdString();

    // n, nType, nState (adjusted), nImage, bSubfolder, bMessage, bEnable, bSave (adjusted).
    const int table[kSmsFolderCount][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},   {1, 0, 111, 3, 0, 1, 0, 1}, {2, 1, 111, 4, 0, 1, 0, 1},
        {3, 0, 0, 1, 0, 0, 1, 0},   {4, 0, 111, 3, 1, 1, 1, 0}, {5, 1, 111, 4, 0, 0, 1, 1},
        {6, 1, 32, 5, 1, 1, 1, 0},  {7, 1, 111, 6, 1, 1, 1, 1}, {8, 2, 111, 7, 1, 1, 1, 1},
        {9, 2, 111, 2, 1, 1, 1, 0},
    };
    // Three top-level folders, two below the handset root and five below the computer root make
    // the ten. These asserts come before the loop because At() is dereferenced there for each
    // number.
    ASSERT_EQ(m_tree.root.GetSubFolderCount(), 3);
    ASSERT_EQ(At(kSmsHandsetRoot)->GetSubFolderCount(), 2);
    ASSERT_EQ(At(kSmsPcRoot)->GetSubFolderCount(), 5);
    EXPECT_EQ(At(kSmsTrashCan)->GetSubFolderCount(), 0);
    for (const auto& row : table) {
        const int n = row[0];
        SCOPED_TRACE(n);
        const MFolderState& s = At(n)->folder_state;
        EXPECT_EQ(NameOf(At(n)), Text(n));
        EXPECT_EQ(s.nType, row[1]);
        EXPECT_EQ(s.nState, row[2]);
        EXPECT_EQ(s.nImage, row[3]);
        // The table has one image column for both fields: a folder looks the same selected or not.
        // Row 6, for example, expects 5 in nImage and in nSelImage.
        EXPECT_EQ(s.nSelImage, row[3]);
        EXPECT_EQ(s.bSubfolder, row[4] != 0);
        // No column is needed, since a fresh folder has the flag clear. On the trash a set flag
        // would block emptying.
        EXPECT_FALSE(s.bModify);
        EXPECT_EQ(s.bMessage, row[5] != 0);
        EXPECT_EQ(s.bEnable, row[6] != 0);
        EXPECT_EQ(s.bSave, row[7] != 0);
        // The outline: row n shows folder n with its text and image.
        treeNode* node = ctrl.nodeAtRow(n);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->name(), Text(n));
        EXPECT_EQ(node->image(), SmsFolderImageName(n));
        // The handset root may lack its picture in the bundle; the image name of its node is still
        // checked above.
        EXPECT_TRUE(m_bundle.hasImage(node->image()) || n == kSmsHandsetRoot)
            << node->image().toStdString();
        // The trash is a top-level row but a leaf, so being at the top does not make a node a
        // container.
        EXPECT_EQ(node->isContainer(), n == kSmsHandsetRoot || n == kSmsPcRoot);
    }
    EXPECT_EQ(ctrl.rowCount(), kSmsFolderCount);
    // Rows run from 0 to 9; row 10 and row -1 have to answer null rather than a neighbouring row.
    EXPECT_EQ(ctrl.nodeAtRow(kSmsFolderCount), nullptr);
    EXPECT_EQ(ctrl.getFolder(-1), nullptr);
    ExpectLookUps(ctrl, &m_tree.root);
}

// Builds a tree by hand, sends it through the profile format and loads the result, to separate
// what loading overwrites (names, some states) from what it must keep (messages, the other
// states).
TEST_F(SmsTree, AStoredTreeKeepsItsMessagesAndStatesAndTakesTheCurrentNames) {
    EnsureEmsPool();
    // A tree of an earlier run, in another language, with a changed state, through the file.
    OwnedTree<SMSMessage> earlier;
    // Without a strings table the ten folders are still created; their names are replaced just
    // below.
    ASSERT_TRUE(SmsFolderTree::initFolder(&earlier.root, nullptr));
    for (int n = 0; n < kSmsFolderCount; ++n) {
        // With one name for all ten, the folders can be told apart by position alone, and any
        // correct name seen later must come from the strings table.
        SmsFolderTree::folderAt(&earlier.root, n)->foldername = CString(L"Ordner");
        // Zero differs from the adjusted states of a fresh tree, 111 for the computer's inbox and
        // 32 for the sent box, so the checks below show which folders get their state restored.
        SmsFolderTree::folderAt(&earlier.root, n)->folder_state.nState = 0;
    }
    MFolderState& personal = SmsFolderTree::folderAt(&earlier.root, kSmsPersonal)->folder_state;
    // These three values differ from those of a fresh personal folder (image 7, bModify false,
    // bSave true), so finding them after the load proves they were kept and not rebuilt.
    personal.nImage = 42;
    personal.bModify = true;
    personal.bSave = false;
    SmsFolderTree::folderAt(&earlier.root, kSmsPcInbox)
        ->AddItem(Message("+4912345", 0, L"hello", 2));
    SmsFolderTree::folderAt(&earlier.root, kSmsPersonal)
        ->AddItem(Message("555", 8, L"\u4f60\u597d", 4));
    SMSMessage* trashed = Message("777", 0, L"gone", 2);
    // The origin has to survive the file too, as it is what leads a trashed message back to its
    // folder.
    trashed->SetDeleteOrigin(kOriginDraft);
    SmsFolderTree::folderAt(&earlier.root, kSmsTrashCan)->AddItem(trashed);
    OwnedTree<PhoneBookItem> pb;
    // The format holds the message tree and the phone book together, so an empty phone book is
    // written and a second one receives it on reading.
    const std::string bytes = qlxprofile::Serialize(earlier.root, pb.root);
    OwnedTree<PhoneBookItem> pbRead;
    // The stored tree must be in place before loadTree runs, which then takes over the existing
    // folders instead of creating them.
    ASSERT_EQ(qlxprofile::Parse(bytes, m_tree.root, pbRead.root), qlxprofile::Fault::None);

    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    QString error;
    ASSERT_TRUE(ctrl.loadTree(m_bundle, &error)) << error.toStdString();
    ASSERT_EQ(m_tree.root.GetSubFolderCount(), 3);
    for (int n = 0; n < kSmsFolderCount; ++n) EXPECT_EQ(NameOf(At(n)), Text(n)) << n;
    // Only nState and bSave are adjusted; the rest stays as stored.
    EXPECT_EQ(At(kSmsPcInbox)->folder_state.nState, 111);
    // The state is not restored for every folder: the sent box stays at the stored 0, although a
    // fresh tree gives it 32, while the computer's inbox went from 0 to 111.
    EXPECT_EQ(At(kSmsSentbox)->folder_state.nState, 0);
    EXPECT_EQ(At(kSmsHandsetInbox)->folder_state.bSave, true);
    EXPECT_EQ(At(kSmsPersonal)->folder_state.nState, 0);
    EXPECT_EQ(At(kSmsPersonal)->folder_state.nImage, 42);
    EXPECT_TRUE(At(kSmsPersonal)->folder_state.bModify);
    // A fresh personal folder has bSave set; the stored false stays, so the adjustment of bSave
    // passes this folder by.
    EXPECT_FALSE(At(kSmsPersonal)->folder_state.bSave);
    ASSERT_EQ(At(kSmsPcInbox)->GetItemCount(), 1);
    EXPECT_EQ(At(kSmsPcInbox)->item_list.front()->message_text, "hello");
    EXPECT_EQ(At(kSmsPersonal)->GetItemCount(), 1);
    ASSERT_EQ(At(kSmsTrashCan)->GetItemCount(), 1);
    // The origin is a number, not a pointer into the earlier tree, so after reading it resolves to
    // the draft folder of this tree.
    EXPECT_EQ(ctrl.folderOfDeleteOrigin(At(kSmsTrashCan)->item_list.front()->GetDeleteOrigin()),
              At(kSmsDraft));
    ExpectLookUps(ctrl, &m_tree.root);

    // A refresh counts the top-level folders but leaves their names.
    At(kSmsPcRoot)->foldername = CString(L"Mine");
    At(kSmsPcInbox)->foldername = CString(L"Old");
    // Called on the tree directly, without a controller. "Mine" at the top level stays, while
    // "Old" one level down is replaced by the text of the strings table.
    ASSERT_TRUE(SmsFolderTree::reInitFolder(&m_tree.root, &m_strings));
    EXPECT_EQ(NameOf(At(kSmsPcRoot)), "Mine");
    EXPECT_EQ(NameOf(At(kSmsPcInbox)), Text(kSmsPcInbox));
}

// The handset root has one of its two folders and the computer root three of its five, so loading
// has to add the handset outbox, the draft and the personal folder.
TEST_F(SmsTree, AStoredTreeOfAnotherLayoutGetsTheFoldersItLacksAndLosesNothing) {
    // Handset root with only its inbox, computer root with three folders, no trash, and a folder
    // of the user's beyond the ten.
    Folder* handset = AddFolder(m_tree.root, L"a", 0);
    Folder* inbox = AddFolder(*handset, L"b", 0);
    Folder* pc = AddFolder(m_tree.root, L"c", 0);
    Folder* pcInbox = AddFolder(*pc, L"d", 0);
    AddFolder(*pc, L"e", 0);
    AddFolder(*pc, L"f", 0);
    // The third top-level folder is taken as the trash because of its place; its name "g" plays no
    // part.
    Folder* trash = AddFolder(m_tree.root, L"g", 0);
    // Lies below the trash, outside the ten numbered places, so it must be neither renamed nor
    // dropped.
    Folder* extra = AddFolder(*trash, L"kept", 1);
    pcInbox->AddItem(new SMSMessage);

    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    QString error;
    ASSERT_TRUE(ctrl.loadTree(m_bundle, &error)) << error.toStdString();
    // Compares pointers: the stored folders must be the same objects after the load, not copies,
    // as the message count below also relies on.
    EXPECT_EQ(At(kSmsHandsetRoot), handset);
    EXPECT_EQ(At(kSmsHandsetInbox), inbox);
    EXPECT_EQ(At(kSmsPcInbox), pcInbox);
    EXPECT_EQ(At(kSmsTrashCan), trash);
    EXPECT_EQ(pcInbox->GetItemCount(), 1);
    EXPECT_EQ(trash->GetSubFolderCount(), 1);
    EXPECT_EQ(NameOf(extra), "kept");
    // The new ones come with the table's states.
    EXPECT_EQ(At(kSmsPersonal)->folder_state.nType, 2);
    EXPECT_EQ(At(kSmsHandsetOutbox)->folder_state.nState, 111);
    for (int n = 0; n < kSmsFolderCount; ++n) EXPECT_EQ(NameOf(At(n)), Text(n)) << n;
    ExpectLookUps(ctrl, &m_tree.root);
}

// The two inboxes have the same text, so a name alone is ambiguous. The tests cover the flag that
// picks a side, the look-up without a flag, and folder texts used as leaves of the outline.
TEST_F(SmsTree, NameLookUpKeepsTheTwoInboxesApartAndFindsNothingForAnUnknownText) {
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    ASSERT_EQ(Text(kSmsHandsetInbox), Text(kSmsPcInbox));  // the case the flag is for
    const QString inbox = Text(kSmsHandsetInbox);
    EXPECT_EQ(ctrl.setTreeFolder(inbox, true), At(kSmsHandsetInbox));
    // False picks the computer's inbox; the upper-case text shows that the comparison ignores
    // case.
    EXPECT_EQ(ctrl.setTreeFolder(inbox.toUpper(), false), At(kSmsPcInbox));
    // Without a flag, the shared name means the computer's inbox.
    EXPECT_EQ(ctrl.getFolderFromName(inbox), At(kSmsPcInbox));
    EXPECT_EQ(ctrl.getFolderFromName(Text(kSmsDraft)), At(kSmsDraft));
    EXPECT_EQ(ctrl.getFolderFromName(Text(kSmsTrashCan)), At(kSmsTrashCan));
    EXPECT_EQ(ctrl.getFolderFromName(Text(kSmsHandsetRoot)), At(kSmsHandsetRoot));
    EXPECT_EQ(ctrl.getFolderFromName(Text(kSmsPcRoot)), At(kSmsPcRoot));
    EXPECT_EQ(ctrl.getFolderFromName("no such folder"), nullptr);
    EXPECT_EQ(ctrl.getFolderFromName(""), nullptr);

    // Leaves given as folder texts are tied by name, the handset ones among the handset folders.
    QVariantMap dict = smsTreeCtrl::builtInDictionary().toMap();
    QVariantList top = dict["Children"].toList();
    QVariantMap handset = top[0].toMap(), pc = top[1].toMap();
    // The same inbox text is a leaf under both roots. The parent decides: here it must become
    // folder 1, under the computer root folder 4.
    handset["Children"] = QVariantList{inbox, Text(kSmsHandsetOutbox)};
    pc["Children"] = QVariantList{inbox, Text(kSmsPcOutbox), Text(kSmsSentbox), Text(kSmsDraft),
                                  Text(kSmsPersonal)};
    dict["Children"] = QVariantList{handset, pc, Text(kSmsTrashCan)};
    QString error;
    // Loads over an outline this controller already has; the look-ups afterwards must find the new
    // nodes.
    ASSERT_TRUE(ctrl.loadTreeFromDictionary(dict, &error)) << error.toStdString();
    ExpectLookUps(ctrl, &m_tree.root);
}

// Resources that do not describe the folders: a clear reason, the built-in layout in their
// place, and every folder with its messages where it was.
TEST_F(SmsTree, AResourceThatDoesNotDescribeTheFoldersIsReportedAndReplaced) {
    // Makes a faulty dictionary from the valid one: the edit gets the root map, the top-level list
    // and the computer's leaves by reference, and the changed copies are then put back together.
    // Each call starts from a fresh copy, so the cases do not add up.
    auto with =
        [](std::function<void(QVariantMap & root, QVariantList & top, QVariantList & pc)> edit) {
            QVariantMap root = smsTreeCtrl::builtInDictionary().toMap();
            QVariantList top = root["Children"].toList();
            QVariantMap pcNode = top[1].toMap();
            QVariantList pc = pcNode["Children"].toList();
            edit(root, top, pc);
            pcNode["Children"] = pc;
            // The computer node goes back only if the second top-level row still exists and is
            // still a map, so an edit that removes or replaces that row is not undone here.
            if (top.size() > 1 && top[1].typeId() == QMetaType::QVariantMap) top[1] = pcNode;
            root["Children"] = top;
            return QVariant(root);
        };
    struct Case {
        const char* what;
        QVariant dict;
        // A fragment the error must contain, so the rest of the wording may change.
        const char* reason;
    };
    // The reasons follow from the valid layout: swapping the first two computer leaves puts folder
    // 5 where folder 4 belongs, so folder 4 is named; removing the trash from three top-level rows
    // leaves 2.
    const Case cases[] = {
        {"unknown leaf", with([](auto&, auto&, auto& pc) { pc[2] = "IDS_SMS_FOLDER_SENT"; }),
         "\"IDS_SMS_FOLDER_SENT\" is unknown"},
        {"unknown text", with([](auto&, auto&, auto& pc) { pc[4] = "Archive"; }),
         "\"Archive\" is unknown"},
        {"missing leaf", with([](auto&, auto&, auto& pc) { pc.removeAt(3); }), "does not hold"},
        {"extra leaf", with([](auto&, auto&, auto& pc) { pc.append("IDS_SMS_FOLDER9"); }),
         "does not hold"},
        {"swapped leaves", with([](auto&, auto&, auto& pc) { pc.swapItemsAt(0, 1); }),
         "where the folder IDS_SMS_FOLDER4 belongs"},
        {"missing trash", with([](auto&, auto& top, auto&) { top.removeLast(); }),
         "2 top-level rows"},
        {"nameless node", with([](auto& root, auto&, auto&) { root.remove("Name"); }),
         "no \"Name\""},
        {"children no array", with([](auto&, auto& top, auto&) {
             top[0] = QVariantMap{{"Name", "x"}, {"Children", 3}};
         }),
         "is no array"},
        {"no dictionary", QVariant(QVariantList{}), "no dictionary"},
    };
    // The folders and one message exist before the first faulty load. The cases share this tree,
    // so a message lost in one of them is noticed.
    ASSERT_TRUE(SmsFolderTree::initFolder(&m_tree.root, &m_strings));
    At(kSmsPersonal)->AddItem(new SMSMessage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new controller for each case, so that an outline left from an earlier one cannot
        // satisfy the look-ups.
        smsTreeCtrl ctrl(&m_tree.root, &m_strings);
        QString error;
        // False reports the faulty resource, not an unusable controller: the look-ups below must
        // still work, on the built-in layout.
        EXPECT_FALSE(ctrl.loadTreeFromDictionary(c.dict, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_TRUE(error.startsWith("smsTree.dict")) << error.toStdString();
        ExpectLookUps(ctrl, &m_tree.root);
        EXPECT_EQ(At(kSmsPersonal)->GetItemCount(), 1);
    }

    // No resource at all.
    QTemporaryDir empty;
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    QString error;
    EXPECT_FALSE(ctrl.loadTree(Bundle(empty.path(), QString()), &error));
    EXPECT_TRUE(error.contains("no such resource")) << error.toStdString();
    ExpectLookUps(ctrl, &m_tree.root);

    // A resource that is no property list.
    QFile bad(empty.path() + "/smsTree.dict");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<plist><dict><key>Name");
    bad.close();
    // The same controller and error string are used again, so the new reason has to replace "no
    // such resource".
    EXPECT_FALSE(ctrl.loadTree(Bundle(empty.path(), QString()), &error));
    EXPECT_TRUE(error.contains("cannot be read")) << error.toStdString();
    ExpectLookUps(ctrl, &m_tree.root);
}

TEST_F(SmsTree, SelectionAnswersTheQuestionsOfTheSelectedFolder) {
    NotificationCenter notes;
    int changes = 0;
    smsTreeCtrl ctrl(&m_tree.root, &m_strings, &notes);
    // Registered before loadTree, so the count of 5 further down also shows that loading posts no
    // selection change. The handler refers to locals of this test, which is why the observer is
    // removed at the end.
    notes.addObserver(this, kSmsNoteTreeSelChanged, [&](const Notification& n) {
        EXPECT_EQ(n.object, &ctrl);
        ++changes;
    });
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    EXPECT_EQ(ctrl.getSelectedItem(), nullptr);
    // With nothing selected, the questions about the selected folder answer false.
    EXPECT_FALSE(ctrl.ifTrashCan());
    EXPECT_FALSE(ctrl.ifSentbox());

    // row, trash, sent, handset outbox, pc outbox
    const struct {
        int row;
        bool trash, sent, hsOut, pcOut;
    } rows[] = {
        {kSmsTrashCan, true, false, false, false},      {kSmsSentbox, false, true, false, false},
        {kSmsHandsetOutbox, false, false, true, false}, {kSmsPcOutbox, false, false, false, true},
        {kSmsPcRoot, false, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        // Five different rows one after the other, each a real change, give the five notices
        // counted after the loop.
        ctrl.setSelectedItemWithIndex(r.row);
        EXPECT_EQ(ctrl.getSelectedItem(), ctrl.nodeAtRow(r.row));
        EXPECT_EQ(ctrl.getSelectedItemData(), At(r.row));
        EXPECT_TRUE(ctrl.ifSelectedFolder(At(r.row)));
        EXPECT_EQ(ctrl.ifTrashCan(), r.trash);
        EXPECT_EQ(ctrl.inTrashCan(ctrl.getSelectedItem()), r.trash);
        EXPECT_EQ(ctrl.ifSentbox(), r.sent);
        EXPECT_EQ(ctrl.ifHandsetOutbox(), r.hsOut);
        EXPECT_EQ(ctrl.ifPcOutbox(), r.pcOut);
    }
    EXPECT_EQ(changes, 5);
    ctrl.setSelectedItemWithIndex(kSmsPcRoot);  // no change, no notice
    EXPECT_EQ(changes, 5);
    EXPECT_FALSE(ctrl.ifSelectedFolder(nullptr));

    // The trash-emptying guard reads the selected folder's flag.
    treeNode* node = nullptr;
    Folder* folder = nullptr;
    ctrl.setSelectedItemWithIndex(kSmsTrashCan);
    // The node and folder of the selection are filled in even when the answer is false, so a
    // caller must go by the return value and not by the pointers.
    EXPECT_FALSE(ctrl.getModify(&node, &folder));
    EXPECT_EQ(node, ctrl.nodeAtRow(kSmsTrashCan));
    EXPECT_EQ(folder, At(kSmsTrashCan));
    // Set on the folder itself, behind the controller's back: the flag is read at the call and not
    // remembered from the selection.
    At(kSmsTrashCan)->folder_state.bModify = true;
    EXPECT_TRUE(ctrl.getModify(&node, &folder));

    // A node of no outline is not selected.
    treeNode stray("stray");
    // A foreign node leaves the selection on the trash, whereas null, below, clears it.
    ctrl.setSelectedItem(&stray);
    EXPECT_EQ(ctrl.getSelectedItem(), ctrl.nodeAtRow(kSmsTrashCan));
    ctrl.setSelectedItem(nullptr);
    EXPECT_EQ(ctrl.getSelectedItemData(), nullptr);
    EXPECT_FALSE(ctrl.inTrashCan(nullptr));
    EXPECT_TRUE(
        smsTreeCtrl::isDescendantOfNode(ctrl.nodeAtRow(kSmsDraft), ctrl.nodeAtRow(kSmsPcRoot)));
    EXPECT_FALSE(smsTreeCtrl::isDescendantOfNode(ctrl.nodeAtRow(kSmsDraft),
                                                 ctrl.nodeAtRow(kSmsHandsetRoot)));
    notes.removeObserver(this);
}

TEST_F(SmsTree, DeleteOriginsLeadBackToTheFolderOfOrigin) {
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    // Indexed by folder number. The codes 0 to 6 number the seven folders that are neither a root
    // nor the trash, so the draft, folder 7, has code 5. The two roots and the trash share 7,
    // which is kOriginNone.
    const int origins[kSmsFolderCount] = {7, 0, 1, 7, 2, 3, 4, 5, 6, 7};
    for (int n = 0; n < kSmsFolderCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ctrl.deleteOriginOfFolder(At(n)), origins[n]);
        // Three folders share the code for no origin, so it cannot lead back to one of them; the
        // loop below expects null for it.
        if (origins[n] != kOriginNone) {
            EXPECT_EQ(ctrl.folderOfDeleteOrigin(origins[n]), At(n));
        }
    }
    EXPECT_EQ(ctrl.deleteOriginOfFolder(nullptr), kOriginNone);
    for (int code : {7, 8, -1}) EXPECT_EQ(ctrl.folderOfDeleteOrigin(code), nullptr) << code;
    // A message that was not put in the trash must not appear to come from a folder, so the
    // default is kOriginNone and not 0, the code of the handset inbox.
    EXPECT_EQ(SMSMessage().GetDeleteOrigin(), kOriginNone);
}

// Two separate decisions: offersTrashMenu needs the trash row, the trash selected and the view's
// consent; validateMenuItem needs a message in the trash and no child window open.
TEST_F(SmsTree, TheTrashMenuIsOfferedOnTheSelectedTrashAndEnabledWhileItHoldsMessages) {
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    ctrl.setSelectedItemWithIndex(kSmsDraft);
    EXPECT_FALSE(ctrl.offersTrashMenu(kSmsTrashCan, true));  // another folder selected
    ctrl.setSelectedItemWithIndex(kSmsTrashCan);
    EXPECT_TRUE(ctrl.offersTrashMenu(kSmsTrashCan, true));
    EXPECT_FALSE(ctrl.offersTrashMenu(kSmsTrashCan, false));  // the view in dialog mode
    EXPECT_FALSE(ctrl.offersTrashMenu(kSmsDraft, true));
    EXPECT_FALSE(ctrl.offersTrashMenu(-1, true));

    EXPECT_FALSE(ctrl.validateMenuItem(0));  // empty trash
    At(kSmsTrashCan)->AddItem(new SMSMessage);
    // Adding one message is the sole difference from the refused call above, so the content of the
    // trash is looked at on each call.
    EXPECT_TRUE(ctrl.validateMenuItem(0));
    EXPECT_FALSE(ctrl.validateMenuItem(1));  // a child window is open
}

TEST_F(SmsTree, EmptyingTheTrashAsksDropsTheClipboardsHoldAndDeletesItsMessages) {
    TestEnvironment env;
    // A request the test has not announced becomes a test failure instead of passing unnoticed.
    env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    Folder* trash = At(kSmsTrashCan);
    trash->AddItem(new SMSMessage);
    // A folder with its own message inside the trash: emptying has to remove it as well, not just
    // the messages directly in the trash.
    auto* nested = new Folder;
    nested->AddItem(new SMSMessage);
    trash->AddSubFolder(nested);
    // A message outside the trash, to show at the end that the deletion stays within it.
    At(kSmsDraft)->AddItem(new SMSMessage);
    std::vector<Folder*> told;
    // Stands for the clipboard and records which folder it is told to let go of; after a No it
    // must not have been called.
    auto clipboard = [&](Folder* f) { told.push_back(f); };

    // Refused before any question: another folder selected, the trash kept from emptying.
    ctrl.setSelectedItemWithIndex(kSmsDraft);
    // No answer is prepared for this call or the next refused one, since both must return before a
    // question is put.
    EXPECT_FALSE(ctrl.onSmsFolderDelete(clipboard));
    ctrl.setSelectedItemWithIndex(kSmsTrashCan);
    trash->folder_state.bModify = true;
    EXPECT_FALSE(ctrl.onSmsFolderDelete(clipboard));
    trash->folder_state.bModify = false;
    // The user says No.
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_FOLDER_TRASHDELETE", 4, 0);
    EXPECT_FALSE(ctrl.onSmsFolderDelete(clipboard));
    EXPECT_EQ(trash->GetItemCount(), 1);
    EXPECT_TRUE(told.empty());

    // The same question as before, but the last argument, the answer, is now 1 for Yes instead of
    // 0.
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_FOLDER_TRASHDELETE", 4, 1);
    EXPECT_TRUE(ctrl.onSmsFolderDelete(clipboard));
    // One call, naming the trash itself; the nested folder is not reported separately.
    EXPECT_EQ(told, std::vector<Folder*>{trash});
    EXPECT_EQ(trash->GetItemCount(), 0);
    EXPECT_EQ(trash->GetSubFolderCount(), 0);
    EXPECT_EQ(At(kSmsDraft)->GetItemCount(), 1);
    // Both prepared answers were used, so the question was really asked each time.
    EXPECT_EQ(env.remaining(), 0);
}

TEST_F(SmsTree, TheTrashIsNotEmptiedWithNoOneToAsk) {
    smsTreeCtrl ctrl(&m_tree.root, &m_strings);
    ASSERT_TRUE(ctrl.loadTree(m_bundle, nullptr));
    At(kSmsTrashCan)->AddItem(new SMSMessage);
    ctrl.setSelectedItemWithIndex(kSmsTrashCan);
    // The precondition of the test: an environment left over from elsewhere could supply an answer
    // and make the result meaningless.
    ASSERT_EQ(AppEnvironment::current(), nullptr);
    // With no way to get a Yes, the deletion counts as refused, and the message stays.
    EXPECT_FALSE(ctrl.onSmsFolderDelete(nullptr));
    EXPECT_EQ(At(kSmsTrashCan)->GetItemCount(), 1);
}

// The key must match exactly: the prefix in capitals and one digit, with nothing before or after.
// "IDS_SMS_FOLDER10" gives -1 and is not read as folder 1 with a rest, and a trailing space or
// newline is refused too.
TEST(SmsFolderKeys, OnlyTheTenFolderKeysNameFolders) {
    const struct {
        const char* key;
        int n;
    } cases[] = {{"IDS_SMS_FOLDER0", 0},   {"IDS_SMS_FOLDER9", 9},
                 {"IDS_SMS_FOLDER", -1},   {"IDS_SMS_FOLDER10", -1},
                 {"ids_sms_folder1", -1},  {"IDS_SMS_FOLDER_TRASHDELETE", -1},
                 {" IDS_SMS_FOLDER1", -1}, {"", -1},
                 {"IDS_SMS_FOLDER1 ", -1}, {"IDS_SMS_FOLDER1\n", -1},
                 {"IDS_SMS_FOLDERx", -1},  {"XDS_SMS_FOLDER1", -1}};
    for (const auto& c : cases) EXPECT_EQ(SmsFolderOfKey(c.key), c.n) << c.key;
}

}  // namespace
