// The SMS folder outline's model: tree nodes read from the dictionary resource smsTree.dict over
// the delegate's SMS folder tree, the selection, and the look-ups every SMS window uses to find
// the handset inbox, the sent box, the trash and so on.
//
// The resource lays out the outline: "Name" and "Children" (dictionaries of the same form, or
// strings for leaf folders). A name is a strings-table key, shown as its text. A leaf is tied to
// its folder by its key "IDS_SMS_FOLDER<n>"; a leaf given as a folder's text instead is matched
// by name (ignoring case) as older resources did. The look-ups are by place, so the resource
// must keep the three top-level rows (handset root with inbox and outbox; computer root with
// inbox, outbox, sent box, draft and personal folder; trash can). A resource that is missing or
// does not describe those folders is reported and the built-in layout used, so every folder and
// its messages stay reachable.
//
// Rows are those of the fully expanded outline, depth first (0 to 9).
#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "MFolder.h"
#include "SMSMessage.h"
#include "treeNode.h"

class Bundle;
class NotificationCenter;
class StringsTable;

class smsTreeCtrl {
public:
    using Folder = MFolder<SMSMessage>;

    // root: the delegate's SMS folder tree; strings and notes may be null.
    smsTreeCtrl(Folder* root, const StringsTable* strings, NotificationCenter* notes = nullptr);

    // Builds or refreshes the folder tree, then the nodes from the bundle's smsTree.dict. False
    // with the reason when the resource could not be used (the built-in layout is then in place).
    bool loadTree(const Bundle& bundle, QString* error);
    // The same from a resource already read.
    bool loadTreeFromDictionary(const QVariant& dictionary, QString* error);
    // The layout the application ships, for when the resource fails.
    static QVariant builtInDictionary();

    treeNode* rootNode() const { return m_root.get(); }

    // Look-ups: YES when found, with the node and the folder (either may be null).
    bool getHandsetRoot(treeNode** node, Folder** forFolder) const;
    bool getPcRoot(treeNode** node, Folder** forFolder) const;
    bool getTrashCan(treeNode** node, Folder** forFolder) const;
    bool getHandsetInbox(treeNode** node, Folder** forFolder) const;
    bool getHandsetOutbox(treeNode** node, Folder** forFolder) const;
    bool getPcInbox(treeNode** node, Folder** forFolder) const;
    bool getPcOutbox(treeNode** node, Folder** forFolder) const;
    bool getSentbox(treeNode** node, Folder** forFolder) const;
    bool getPcDraft(treeNode** node, Folder** forFolder) const;
    bool getPersonal(treeNode** node, Folder** forFolder) const;

    bool ifHandsetInbox(const Folder* folder) const;
    bool ifHandsetOutbox(const Folder* folder) const;
    bool ifPcInbox(const Folder* folder) const;
    bool ifPcOutbox(const Folder* folder) const;
    bool ifPcSentbox(const Folder* folder) const;
    bool ifPcDraft(const Folder* folder) const;
    bool ifPcPersonalFolder(const Folder* folder) const;
    bool ifTrashCan(const Folder* folder) const;
    // The same for the selected node's folder.
    bool ifHandsetOutbox() const;
    bool ifPcOutbox() const;
    bool ifTrashCan() const;
    // The selected node is the sent box or lies below it.
    bool ifSentbox() const;
    // The node is the trash or lies below it.
    bool inTrashCan(const treeNode* node) const;
    bool ifSelectedFolder(const Folder* folder) const;

    Folder* getItemData(const treeNode* node) const;
    treeNode* getSelectedItem() const { return m_selected; }
    Folder* getSelectedItemData() const { return getItemData(m_selected); }
    Folder* getFolder(int row) const { return getItemData(nodeAtRow(row)); }
    Folder* getFolderFromName(const QString& text) const { return setTreeFolder(text, false); }
    // Selects the node (null clears the selection); a change posts "onSelChangedTreeSms".
    void setSelectedItem(treeNode* node);
    void setSelectedItemWithIndex(int row) { setSelectedItem(nodeAtRow(row)); }
    // The selected node and its folder; YES when that folder is kept from emptying the trash.
    bool getModify(treeNode** node, Folder** withFolder) const;
    static bool isDescendantOfNode(const treeNode* node, const treeNode* ofNode);

    // The folder named t (ignoring case) among the top-level folders and their subfolders; the
    // handset root's subfolders only with isHandsetfolder, as the two inboxes share a name.
    Folder* setTreeFolder(const QString& t, bool isHandsetfolder) const;

    // The delete origin a message moved to the trash from folder gets, and the folder a code
    // sends it back to (null for none).
    int deleteOriginOfFolder(const Folder* folder) const;
    Folder* folderOfDeleteOrigin(int code) const;

    // The trash-can menu: offered for a right click on the trash's row while the trash is the
    // selected folder and the outline is enabled.
    bool offersTrashMenu(int clickedRow, bool outlineEnabled) const;
    // Its one item is enabled while the trash holds a message and no SMS child window is open.
    bool validateMenuItem(int enterDlg) const;
    // Empties the selected trash once the user says Yes: checkClipboardforFolder lets the
    // clipboard drop the trash's messages first, then they are deleted with any subfolders.
    // Nothing happens without the trash selected, with its folder kept from emptying, or with no
    // one to ask. Answers whether the trash was emptied (the caller then clears the list).
    bool onSmsFolderDelete(const std::function<void(Folder*)>& checkClipboardforFolder);

    int rowCount() const;
    treeNode* nodeAtRow(int row) const;
    int rowForNode(const treeNode* node) const;

private:
    treeNode* nodeAt(int top, int sub) const;
    bool lookup(int n, treeNode** node, Folder** folder) const;
    bool is(int n, const Folder* folder) const;
    QString tr(const QString& key) const;
    bool build(const QVariant& dictionary, QString* error);

    Folder* m_folders;
    const StringsTable* m_strings;
    NotificationCenter* m_notes;
    std::unique_ptr<treeNode> m_root;
    treeNode* m_selected = nullptr;
};
