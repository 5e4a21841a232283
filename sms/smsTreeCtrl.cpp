/*
 * Builds a two-level outline of treeNode rows over an SMS folder tree that it does not own, and
 * tells which row and folder play which part. loadTree prepares the folders, then build turns a
 * nested dictionary into nodes and refuses it unless the rows stand at fixed places;
 * builtInDictionary replaces a refused one. The named look-ups go through lookup, from a folder
 * number to a place, a node and its folder, and the folder tests, delete origins and trash
 * commands rest on them. Row numbers come from one shared walk, EachRow. Loading again frees the
 * nodes, so node pointers must not be kept across it.
 */
#include "smsTreeCtrl.h"

#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "AppEnvironment.h"
#include "Bundle.h"
#include "DebugPrint.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "SmsConstants.h"
#include "SmsFolders.h"
#include "StringsTable.h"
#include "WCharToString.h"
#include "utility.h"

namespace {

QString NameOf(MFolder<SMSMessage>* folder) {
    CString name;
    folder->GetFolderName(name);
    return WCharToString::CStringToNSString(name);
}

// An empty text matches nothing, not even another empty one, so a folder without a name is not
// found by a blank search.
bool SameText(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

smsTreeCtrl::smsTreeCtrl(Folder* root, const StringsTable* strings, NotificationCenter* notes)
    : m_folders(root), m_strings(strings), m_notes(notes) {}

// Without a strings table the key itself serves as the text, so the outline can still be built.
QString smsTreeCtrl::tr(const QString& key) const {
    return m_strings ? m_strings->localizedString(key) : key;
}

// Has the form of a resource, so it passes through build and the same checks. Leaves are given by
// key, so tying them to folders does not depend on what the folders are called.
QVariant smsTreeCtrl::builtInDictionary() {
    auto leaves = [](std::initializer_list<int> ns) {
        QVariantList list;
        for (int n : ns) list.append(SmsFolderKey(n));
        return list;
    };
    auto group = [](int n, const QVariantList& children) {
        return QVariantMap{{kSmsTreeKeyName, SmsFolderKey(n)}, {kSmsTreeKeyChildren, children}};
    };
    const QVariantList top{
        group(kSmsHandsetRoot, leaves({kSmsHandsetInbox, kSmsHandsetOutbox})),
        group(kSmsPcRoot,
              leaves({kSmsPcInbox, kSmsPcOutbox, kSmsSentbox, kSmsDraft, kSmsPersonal})),
        SmsFolderKey(kSmsTrashCan),
    };
    // This outermost name is no row, since rows start with its children, but build refuses a node
    // whose name is empty.
    return QVariantMap{{kSmsTreeKeyName, QString(kSmsFolderKeyPrefix)}, {kSmsTreeKeyChildren, top}};
}

bool smsTreeCtrl::loadTree(const Bundle& bundle, QString* error) {
    // The folders come first: the leaves are tied to them.
    SmsFolderTree::initFolder(m_folders, m_strings);
    QVariant dictionary;
    QString why;
    const QString path = bundle.pathForResource(kSmsTreeResource, kSmsTreeResourceType);
    const PlistStatus status =
        path.isEmpty() ? PlistStatus::Missing : ReadPlistFile(path, &dictionary, &why);
    if (status != PlistStatus::Ok) {
        // With an empty path nothing was read and why is still empty, so the missing case brings
        // its own words.
        why = QString("%1.%2 cannot be read: %3")
                  .arg(kSmsTreeResource, kSmsTreeResourceType,
                       status == PlistStatus::Missing ? QString("no such resource") : why);
        DebugPrintA("[smsTree] %s; the built-in folder layout is used\n", why.toUtf8().constData());
        // No error string is passed, so the reason reported stays the one for the resource.
        build(builtInDictionary(), nullptr);
        if (error) *error = why;
        return false;
    }
    return loadTreeFromDictionary(dictionary, error);
}

// error is written only on failure; after a success the caller's string is as it was.
bool smsTreeCtrl::loadTreeFromDictionary(const QVariant& dictionary, QString* error) {
    QString why;
    if (build(dictionary, &why)) return true;
    why = QString("%1.%2: %3").arg(kSmsTreeResource, kSmsTreeResourceType, why);
    DebugPrintA("[smsTree] %s; the built-in folder layout is used\n", why.toUtf8().constData());
    build(builtInDictionary(), nullptr);
    if (error) *error = why;
    return false;
}

// Works in two stages: the recursive step makes the nodes and ties leaves to folders, then the
// finished shape is checked against the fixed places. After a refusal m_root is null, so the
// look-ups find nothing until a later build succeeds.
bool smsTreeCtrl::build(const QVariant& dictionary, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // The selection points into the nodes freed next, so it goes first. It is cleared directly,
    // without the notification setSelectedItem would post.
    m_selected = nullptr;
    m_root.reset();

    // One dictionary node and its children; leaves are tied to folders as they are read.
    std::function<std::unique_ptr<treeNode>(const QVariant&, QString*)> node =
        [&](const QVariant& v, QString* why) -> std::unique_ptr<treeNode> {
        // String entries are handled in the loop below, so whatever arrives here, the outermost
        // value included, has to be a map.
        if (v.typeId() != QMetaType::QVariantMap) {
            *why = "a node is no dictionary";
            return nullptr;
        }
        const QVariantMap map = v.toMap();
        const QVariant name = map.value(kSmsTreeKeyName);
        if (name.typeId() != QMetaType::QString || name.toString().isEmpty()) {
            *why = QString("a node has no \"%1\"").arg(kSmsTreeKeyName);
            return nullptr;
        }
        auto result = treeNode::nodeDataWithName(tr(name.toString()));
        const QVariant children = map.value(kSmsTreeKeyChildren);
        // A missing entry is allowed and gives an empty list; only a value of another type is an
        // error.
        if (children.isValid() && children.typeId() != QMetaType::QVariantList) {
            *why =
                QString("\"%1\" of \"%2\" is no array").arg(kSmsTreeKeyChildren, name.toString());
            return nullptr;
        }
        const QVariantList list = children.toList();
        for (const QVariant& entry : list) {
            // Whatever is not a string takes the recursion, which refuses it unless it is a
            // dictionary. Nodes made so far are freed as each level returns null.
            if (entry.typeId() != QMetaType::QString) {
                std::unique_ptr<treeNode> child = node(entry, why);
                if (!child) return nullptr;
                result->addChild(std::move(child));
                continue;
            }
            const QString text = entry.toString();
            const int n = SmsFolderOfKey(text);
            // A negative n means the text is no folder key and is searched as a folder name. A
            // list of exactly two entries is taken for the handset group, where a shared inbox
            // name means the handset's own; with five entries, or three at the top, the handset's
            // subfolders are left out and the name finds the computer's.
            Folder* folder = n >= 0 ? SmsFolderTree::folderAt(m_folders, n)
                                    : setTreeFolder(text, list.size() == 2);
            if (!folder) {
                *why = QString("the folder \"%1\" is unknown").arg(text);
                return nullptr;
            }
            // A text matched by name is already readable, so only a key is looked up in the
            // strings table.
            auto leaf = treeNode::nodeDataWithName(n >= 0 ? tr(text) : text);
            // This flag is how getItemData and the shape check below tell the trash can from the
            // two roots.
            leaf->setContainer(false);
            leaf->setTag(folder);
            result->addChild(std::move(leaf));
        }
        return result;
    };

    QString why;
    std::unique_ptr<treeNode> root = node(dictionary, &why);
    if (!root) return fail(why);
    m_root = std::move(root);

    // The look-ups are by place: every folder must sit where they look, and nothing else.
    const int expected[3] = {2, 5, 0};
    if (m_root->childCount() != 3) {
        const int count = m_root->childCount();
        m_root.reset();
        return fail(QString("%1 top-level rows, the folders need 3").arg(count));
    }
    for (int top = 0; top < 3; ++top) {
        treeNode* row = m_root->childAt(top);
        // A trash can written as a dictionary without children has the right count of 0, yet it is
        // refused: it would be a container and carry no folder.
        if (row->childCount() != expected[top] || row->isContainer() != (top < 2)) {
            // Copied before the reset, which frees the row.
            const QString name = row->name();
            m_root.reset();
            return fail(
                QString("row \"%1\" does not hold the folders of row %2").arg(name).arg(top));
        }
    }
    for (int n = 0; n < kSmsFolderCount; ++n) {
        const SmsFolderPlace place = SmsFolderPlaceOf(n);
        treeNode* at = nodeAt(place.top, place.sub);
        const bool group = n == kSmsHandsetRoot || n == kSmsPcRoot;
        // Counts alone would accept an inbox and outbox that changed places; comparing the tag
        // with folder n catches that. The roots are left out because group nodes have no tag.
        if (!group && at->getTag() != SmsFolderTree::folderAt(m_folders, n)) {
            const QString name = at->name();
            m_root.reset();
            return fail(
                QString("\"%1\" stands where the folder %2 belongs").arg(name, SmsFolderKey(n)));
        }
        at->setImage(SmsFolderImageName(n));
    }
    return true;
}

// A negative sub asks for the top-level row itself. childAt answers null outside its range, so a
// place that does not exist gives null.
treeNode* smsTreeCtrl::nodeAt(int top, int sub) const {
    if (!m_root) return nullptr;
    treeNode* row = m_root->childAt(top);
    return sub < 0 || !row ? row : row->childAt(sub);
}

// Both outputs are written in either case and are null on failure. A node without a folder counts
// as not found, so a caller does not get one without the other.
bool smsTreeCtrl::lookup(int n, treeNode** node, Folder** folder) const {
    const SmsFolderPlace place = SmsFolderPlaceOf(n);
    treeNode* at = nodeAt(place.top, place.sub);
    // The two roots carry no folder of their own: theirs are the first two top-level folders.
    Folder* f = at ? (place.sub < 0 && n != kSmsTrashCan ? SmsFolderTree::folderAt(m_folders, n)
                                                         : getItemData(at))
                   : nullptr;
    if (node) *node = f ? at : nullptr;
    if (folder) *folder = f;
    return f != nullptr;
}

// Compares addresses, so another folder of the same name does not match, and null matches nothing.
bool smsTreeCtrl::is(int n, const Folder* folder) const {
    Folder* f = nullptr;
    return folder && lookup(n, nullptr, &f) && f == folder;
}

bool smsTreeCtrl::getHandsetRoot(treeNode** n, Folder** f) const {
    return lookup(kSmsHandsetRoot, n, f);
}
bool smsTreeCtrl::getPcRoot(treeNode** n, Folder** f) const {
    return lookup(kSmsPcRoot, n, f);
}
bool smsTreeCtrl::getTrashCan(treeNode** n, Folder** f) const {
    return lookup(kSmsTrashCan, n, f);
}
bool smsTreeCtrl::getHandsetInbox(treeNode** n, Folder** f) const {
    return lookup(kSmsHandsetInbox, n, f);
}
bool smsTreeCtrl::getHandsetOutbox(treeNode** n, Folder** f) const {
    return lookup(kSmsHandsetOutbox, n, f);
}
bool smsTreeCtrl::getPcInbox(treeNode** n, Folder** f) const {
    return lookup(kSmsPcInbox, n, f);
}
bool smsTreeCtrl::getPcOutbox(treeNode** n, Folder** f) const {
    return lookup(kSmsPcOutbox, n, f);
}
bool smsTreeCtrl::getSentbox(treeNode** n, Folder** f) const {
    return lookup(kSmsSentbox, n, f);
}
bool smsTreeCtrl::getPcDraft(treeNode** n, Folder** f) const {
    return lookup(kSmsDraft, n, f);
}
bool smsTreeCtrl::getPersonal(treeNode** n, Folder** f) const {
    return lookup(kSmsPersonal, n, f);
}

bool smsTreeCtrl::ifHandsetInbox(const Folder* f) const {
    return is(kSmsHandsetInbox, f);
}
bool smsTreeCtrl::ifHandsetOutbox(const Folder* f) const {
    return is(kSmsHandsetOutbox, f);
}
bool smsTreeCtrl::ifPcInbox(const Folder* f) const {
    return is(kSmsPcInbox, f);
}
bool smsTreeCtrl::ifPcOutbox(const Folder* f) const {
    return is(kSmsPcOutbox, f);
}
bool smsTreeCtrl::ifPcSentbox(const Folder* f) const {
    return is(kSmsSentbox, f);
}
bool smsTreeCtrl::ifPcDraft(const Folder* f) const {
    return is(kSmsDraft, f);
}
bool smsTreeCtrl::ifPcPersonalFolder(const Folder* f) const {
    return is(kSmsPersonal, f);
}
bool smsTreeCtrl::ifTrashCan(const Folder* f) const {
    return is(kSmsTrashCan, f);
}

// With nothing selected getSelectedItemData gives null, which the test answers with false.
bool smsTreeCtrl::ifHandsetOutbox() const {
    return ifHandsetOutbox(getSelectedItemData());
}
bool smsTreeCtrl::ifPcOutbox() const {
    return ifPcOutbox(getSelectedItemData());
}
bool smsTreeCtrl::ifTrashCan() const {
    return ifTrashCan(getSelectedItemData());
}

bool smsTreeCtrl::ifSentbox() const {
    treeNode* sent = nullptr;
    return getSentbox(&sent, nullptr) && isDescendantOfNode(m_selected, sent);
}

bool smsTreeCtrl::inTrashCan(const treeNode* node) const {
    treeNode* trash = nullptr;
    return getTrashCan(&trash, nullptr) && isDescendantOfNode(node, trash);
}

bool smsTreeCtrl::ifSelectedFolder(const Folder* folder) const {
    return folder && folder == getSelectedItemData();
}

// Group nodes have no tag, so their folder is found by number: the first row is the handset root,
// and the only other container build accepts there is the computer root. The outermost node has
// neither parent nor tag and gives null.
smsTreeCtrl::Folder* smsTreeCtrl::getItemData(const treeNode* node) const {
    if (!node) return nullptr;
    // A root's row stands for its top-level folder.
    if (node->parentNode() == m_root.get() && node->isContainer())
        return SmsFolderTree::folderAt(m_folders,
                                       node == nodeAt(0, -1) ? kSmsHandsetRoot : kSmsPcRoot);
    return static_cast<Folder*>(node->getTag());
}

void smsTreeCtrl::setSelectedItem(treeNode* node) {
    // rowForNode compares addresses without reading through the pointer. The outermost node has no
    // row, so it cannot be selected.
    if (node && rowForNode(node) < 0) return;
    if (node == m_selected) return;
    m_selected = node;
    // Posted after m_selected is set, so an observer asking for the selection gets the new one.
    if (m_notes) m_notes->postNotificationName(kSmsNoteTreeSelChanged, this);
}

bool smsTreeCtrl::getModify(treeNode** node, Folder** withFolder) const {
    Folder* folder = getSelectedItemData();
    // The outputs are filled even when the answer is false.
    if (node) *node = m_selected;
    if (withFolder) *withFolder = folder;
    if (!folder) return false;
    MFolderLock lock(folder->hRWMutex);
    return folder->folder_state.bModify;
}

bool smsTreeCtrl::isDescendantOfNode(const treeNode* node, const treeNode* ofNode) {
    if (!ofNode) return false;
    // The walk starts at the node itself, so a node counts as its own descendant.
    for (const treeNode* at = node; at; at = at->parentNode())
        if (at == ofNode) return true;
    return false;
}

// The first match wins, in the order handset, computer, trash, and a top-level folder's own name
// is tried before its subfolders.
smsTreeCtrl::Folder* smsTreeCtrl::setTreeFolder(const QString& t, bool isHandsetfolder) const {
    if (!m_folders || t.isEmpty()) return nullptr;
    for (int k = 0; k < 3; ++k) {
        Folder* top = SmsFolderTree::folderAt(m_folders, k == 0   ? kSmsHandsetRoot
                                                         : k == 1 ? kSmsPcRoot
                                                                  : kSmsTrashCan);
        if (!top) continue;
        // A top-level folder answers only to its own name, so an unknown text finds nothing.
        if (SameText(NameOf(top), t)) return top;
        if (!isHandsetfolder && k == 0) continue;
        // Held while this folder's list is walked and released before the next top-level folder is
        // tried.
        MFolderLock lock(top->hRWMutex);
        for (Folder* sub : top->subfolder_list)
            if (SameText(NameOf(sub), t)) return sub;
    }
    return nullptr;
}

int smsTreeCtrl::deleteOriginOfFolder(const Folder* folder) const {
    // Null, or a folder outside the outline, matches no number and falls through to kOriginNone.
    for (int n = 0; n < kSmsFolderCount; ++n)
        if (is(n, folder)) return SmsDeleteOriginOfFolder(n);
    return kOriginNone;
}

smsTreeCtrl::Folder* smsTreeCtrl::folderOfDeleteOrigin(int code) const {
    Folder* folder = nullptr;
    const int n = SmsFolderOfDeleteOrigin(code);
    // A code without a folder gives a negative number, which must not reach lookup.
    return n >= 0 && lookup(n, nullptr, &folder) ? folder : nullptr;
}

bool smsTreeCtrl::offersTrashMenu(int clickedRow, bool outlineEnabled) const {
    Folder* trash = nullptr;
    // A click outside the rows gives a null folder, which cannot equal the trash found just
    // before.
    return outlineEnabled && getTrashCan(nullptr, &trash) && getFolder(clickedRow) == trash &&
           ifSelectedFolder(trash);
}

bool smsTreeCtrl::validateMenuItem(int enterDlg) const {
    Folder* trash = nullptr;
    return getTrashCan(nullptr, &trash) && trash->GetItemCount() > 0 && enterDlg <= 0;
}

bool smsTreeCtrl::onSmsFolderDelete(const std::function<void(Folder*)>& checkClipboardforFolder) {
    treeNode* trashNode = nullptr;
    Folder* trash = nullptr;
    if (!getTrashCan(&trashNode, &trash) || m_selected != trashNode) return false;
    // getModify reads the selection, which the test above has shown to be the trash.
    if (getModify(nullptr, nullptr)) return false;
    // Without a window to ask in, the box would answer Yes by itself.
    const AppEnvironment* env = AppEnvironment::current();
    if (!env || !env->messageBoxes) return false;
    if (utility::showMessageBox("MSGBOX_CAPTION", "IDS_SMS_FOLDER_TRASHDELETE", 4) != 1)
        return false;
    // Called while the messages still exist, so the callback can still compare against them.
    if (checkClipboardforFolder) checkClipboardforFolder(trash);
    // The folder's own RemoveAll leaves the messages allocated: the trash is their last place.
    trash->DeleteAllItems();
    trash->RemoveAll(true);
    return true;
}

namespace {
// Visits everything below node, parents before children, with one counter shared by all levels. In
// the accepted layout the handset root is 0, its leaves 1 and 2, the computer root 3, its leaves 4
// to 8 and the trash 9. A callback that returns true ends the walk at every level.
template <class F>
bool EachRow(treeNode* node, int& row, F&& f) {
    for (int i = 0; i < node->childCount(); ++i) {
        treeNode* child = node->childAt(i);
        if (f(child, row++)) return true;
        if (EachRow(child, row, f)) return true;
    }
    return false;
}
}  // namespace

int smsTreeCtrl::rowCount() const {
    int rows = 0;
    // The callback never stops the walk, so the counter ends as the number of rows, 10 for a
    // loaded outline.
    if (m_root) EachRow(m_root.get(), rows, [](treeNode*, int) { return false; });
    return rows;
}

treeNode* smsTreeCtrl::nodeAtRow(int row) const {
    treeNode* found = nullptr;
    int r = 0;
    // In the callback the assignment both stores the node and, being non-null, stops the walk. A
    // row past the end leaves found null.
    if (m_root && row >= 0)
        EachRow(m_root.get(), r, [&](treeNode* n, int at) { return at == row && (found = n); });
    return found;
}

// Gives -1 for null and for a node that is not below the outermost one.
int smsTreeCtrl::rowForNode(const treeNode* node) const {
    int found = -1, r = 0;
    if (m_root && node)
        EachRow(m_root.get(), r, [&](treeNode* n, int at) {
            if (n != node) return false;
            found = at;
            return true;
        });
    return found;
}
