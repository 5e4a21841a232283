// The ten SMS folders: their numbering, initial states, delete-origin codes and image names, and
// the building or refreshing of the folder tree under the delegate's root.
//
// Folders are numbered depth first: 0 handset root (1 inbox, 2 outbox), 3 computer root (4 inbox,
// 5 outbox, 6 sent box, 7 draft, 8 personal folder), 9 trash can. A folder's position in the tree
// says which one it is; its name is only its text.
#pragma once

#include <QString>

#include "MFolder.h"
#include "SMSMessage.h"

class StringsTable;

enum SmsFolderId {
    kSmsHandsetRoot = 0,
    kSmsHandsetInbox = 1,
    kSmsHandsetOutbox = 2,
    kSmsPcRoot = 3,
    kSmsPcInbox = 4,
    kSmsPcOutbox = 5,
    kSmsSentbox = 6,
    kSmsDraft = 7,
    kSmsPersonal = 8,
    kSmsTrashCan = 9,
    kSmsFolderCount = 10,
};

// Where a message in the trash came from (SMSMessage's delete origin).
enum SmsDeleteOrigin {
    kOriginHandsetInbox = 0,
    kOriginHandsetOutbox = 1,
    kOriginPcInbox = 2,
    kOriginPcOutbox = 3,
    kOriginSentbox = 4,
    kOriginDraft = 5,
    kOriginPersonal = 6,
    kOriginNone = 7,
};

// The place of folder n: its top-level row, and its row under that (-1 for a top-level folder).
struct SmsFolderPlace {
    int top;
    int sub;
};
SmsFolderPlace SmsFolderPlaceOf(int n);

// The state folder n is created with, before the inbox adjustment.
MFolderState SmsFolderInitialState(int n);
// Storing received messages in the inbox is supported, so folders 1, 2, 4, 5 and 7 accept every
// status and the handset inbox takes saved messages. Only nState and bSave change.
void SmsAdjustFolderState(MFolderState& state, int n);

// Delete-origin code of folder n (kOriginNone for the roots and the trash), and back (-1 for
// kOriginNone or a code that is no folder).
int SmsDeleteOriginOfFolder(int n);
int SmsFolderOfDeleteOrigin(int code);

// The image name of folder n's outline row ("" for no folder).
QString SmsFolderImageName(int n);

// The strings-table key of folder n's name ("IDS_SMS_FOLDER4").
QString SmsFolderKey(int n);
// n for a key "IDS_SMS_FOLDER<n>" with n in 0..9, else -1.
int SmsFolderOfKey(const QString& key);

// Building and refreshing the tree. strings may be null: names are then the keys.
class SmsFolderTree {
public:
    SmsFolderTree() = delete;

    // A root without subfolders gets the ten folders with their initial states; a tree read from
    // the profile file keeps its folders, messages and stored states, takes the current names,
    // and gets any folder it lacks (a file of an older or damaged layout) made anew. Folders
    // beyond the ten are left as they are. The inbox adjustment is applied in both cases. False
    // when a folder could not be made (its place and the places after it under the same parent
    // stay empty).
    static bool initFolder(MFolder<SMSMessage>* root, const StringsTable* strings);
    // As initFolder on a built tree, but the top-level folders keep their names.
    static bool reInitFolder(MFolder<SMSMessage>* root, const StringsTable* strings);

    // A new folder named with *n and with state *n, added to parent; *n advances. Null when it
    // cannot be made.
    static MFolder<SMSMessage>* insertSubFolder(MFolder<SMSMessage>* parent, int* withIndex,
                                                const StringsTable* strings);
    static void setFolderName(MFolder<SMSMessage>* folder, int withIndex,
                              const StringsTable* strings);

    // Folder n of the tree, or null where the tree has none.
    static MFolder<SMSMessage>* folderAt(MFolder<SMSMessage>* root, int n);
    // Which of the ten a folder is, or -1.
    static int folderNumber(MFolder<SMSMessage>* root, const MFolder<SMSMessage>* folder);

private:
    static bool walk(MFolder<SMSMessage>* root, const StringsTable* strings, bool renameTop);
};
