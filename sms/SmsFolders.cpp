/*
 * Describes the ten SMS folders in tables indexed by folder number, and uses them to build,
 * repair, rename and search the tree under a root. A folder is known by position alone: its number
 * gives a place, and the place is followed down from the root, so the tables must keep the same
 * order. Both public entry points run the same walk, in ascending numbers, so that a parent exists
 * before its children. Direct access to a subfolder list or a state takes the lock of the folder
 * it belongs to.
 */
#include "SmsFolders.h"

#include <array>
#include <iterator>

#include "SmsConstants.h"
#include "StringsTable.h"
#include "WCharToString.h"
#include "utility.h"

namespace {

// Row n is the place of folder n. Folder 6 is {1, 2}: the third child of the root's second row.
constexpr std::array<SmsFolderPlace, kSmsFolderCount> kPlaces = {{
    {0, -1},
    {0, 0},
    {0, 1},
    {1, -1},
    {1, 0},
    {1, 1},
    {1, 2},
    {1, 3},
    {1, 4},
    {2, -1},
}};

struct Row {
    int32_t nType, nState, nImage;
    bool bSubfolder, bModify, bMessage, bEnable, bSave;
};
// For folders 1, 2, 4, 5 and 7 nState is only a starting value: walk adjusts every subfolder,
// which sets theirs to 111. A new folder 6 keeps its 32.
constexpr std::array<Row, kSmsFolderCount> kStates = {{
    {0, 0, 0, false, false, false, false, false},
    {0, 0, 3, false, false, true, false, false},
    {1, 108, 4, false, false, true, false, true},
    {0, 0, 1, false, false, false, true, false},
    {0, 3, 3, true, false, true, true, false},
    {1, 108, 4, false, false, false, true, true},
    {1, 32, 5, true, false, true, true, false},
    {1, 108, 6, true, false, true, true, true},
    {2, 111, 7, true, false, true, true, true},
    {2, 111, 2, true, false, true, true, false},
}};

// Apart from kOriginNone each code occurs once, so SmsFolderOfDeleteOrigin can search this table
// from code back to folder.
constexpr std::array<int, kSmsFolderCount> kOrigins = {
    kOriginNone,     kOriginHandsetInbox, kOriginHandsetOutbox, kOriginNone,     kOriginPcInbox,
    kOriginPcOutbox, kOriginSentbox,      kOriginDraft,         kOriginPersonal, kOriginNone,
};

constexpr std::array<const char*, kSmsFolderCount> kImages = {
    "data card", "inbox",        "outbox", "pc folder",       "inbox",
    "outbox",    "sent message", "draft",  "personal folder", "trash can",
};

bool Valid(int n) {
    return n >= 0 && n < kSmsFolderCount;
}

// The lock covers only the lookup; the folder is returned after its release. A null folder gives
// null, so lookups can be chained, and a row past the end means that the folder is missing.
MFolder<SMSMessage>* SubAt(MFolder<SMSMessage>* folder, int i) {
    if (!folder || i < 0) return nullptr;
    MFolderLock lock(folder->hRWMutex);
    if (i >= static_cast<int>(folder->subfolder_list.size())) return nullptr;
    return *std::next(folder->subfolder_list.begin(), i);
}

void Adjust(MFolder<SMSMessage>* folder, int n) {
    MFolderLock lock(folder->hRWMutex);
    SmsAdjustFolderState(folder->folder_state, n);
}

}  // namespace

SmsFolderPlace SmsFolderPlaceOf(int n) {
    return Valid(n) ? kPlaces[n] : SmsFolderPlace{-1, -1};
}

MFolderState SmsFolderInitialState(int n) {
    MFolderState s;
    if (!Valid(n)) return s;
    const Row& r = kStates[n];
    s.nType = r.nType;
    s.nState = r.nState;
    s.nImage = s.nSelImage = r.nImage;
    s.bSubfolder = r.bSubfolder;
    s.bModify = r.bModify;
    s.bMessage = r.bMessage;
    s.bEnable = r.bEnable;
    s.bSave = r.bSave;
    return s;
}

void SmsAdjustFolderState(MFolderState& state, int n) {
    if (n == kSmsHandsetInbox || n == kSmsHandsetOutbox || n == kSmsPcInbox || n == kSmsPcOutbox ||
        n == kSmsDraft)
        state.nState = 111;
    if (n == kSmsHandsetInbox) state.bSave = true;
}

int SmsDeleteOriginOfFolder(int n) {
    return Valid(n) ? kOrigins[n] : kOriginNone;
}

int SmsFolderOfDeleteOrigin(int code) {
    // Must come before the search: three folders carry this code, and the loop would answer 0, the
    // handset root.
    if (code == kOriginNone) return -1;
    for (int n = 0; n < kSmsFolderCount; ++n)
        if (kOrigins[n] == code) return n;
    return -1;
}

QString SmsFolderImageName(int n) {
    return Valid(n) ? QString(kImages[n]) : QString();
}

QString SmsFolderKey(int n) {
    return QString(kSmsFolderKeyPrefix) + QString::number(n);
}

// The prefix and one ASCII digit. Compared by hand: a regular expression here, run while the
// folder tree loads at start, brought in the whole regular-expression engine for one key shape.
int SmsFolderOfKey(const QString& key) {
    const QLatin1StringView prefix(kSmsFolderKeyPrefix);
    // The exact length admits a single character after the prefix, so a key ending in 4 gives 4
    // and one ending in 12 is refused.
    if (key.size() != prefix.size() + 1 || !key.startsWith(prefix)) return -1;
    const char16_t digit = key.back().unicode();
    return digit >= u'0' && digit <= u'9' ? digit - u'0' : -1;
}

void SmsFolderTree::setFolderName(MFolder<SMSMessage>* folder, int withIndex,
                                  const StringsTable* strings) {
    if (!folder) return;
    const QString key = SmsFolderKey(withIndex);
    folder->SetFolderName(
        WCharToString::NSStringToCString(strings ? strings->localizedString(key) : key));
}

MFolder<SMSMessage>* SmsFolderTree::insertSubFolder(MFolder<SMSMessage>* parent, int* withIndex,
                                                    const StringsTable* strings) {
    if (!parent || !withIndex) return nullptr;
    MFolder<SMSMessage>* folder = utility::newSmsFolder();
    if (!folder) return nullptr;
    const int n = *withIndex;
    setFolderName(folder, n, strings);
    {
        MFolderLock lock(folder->hRWMutex);
        folder->folder_state = SmsFolderInitialState(n);
    }
    // Until the parent accepts the folder it belongs to this function, so a refusal deletes it and
    // leaves the caller's number unchanged.
    if (!parent->AddSubFolder(folder)) {
        delete folder;
        return nullptr;
    }
    *withIndex = n + 1;
    return folder;
}

MFolder<SMSMessage>* SmsFolderTree::folderAt(MFolder<SMSMessage>* root, int n) {
    if (!Valid(n)) return nullptr;
    MFolder<SMSMessage>* top = SubAt(root, kPlaces[n].top);
    return kPlaces[n].sub < 0 ? top : SubAt(top, kPlaces[n].sub);
}

int SmsFolderTree::folderNumber(MFolder<SMSMessage>* root, const MFolder<SMSMessage>* folder) {
    if (!folder) return -1;
    // Only addresses are compared; a folder beyond the ten matches no place and gives -1.
    for (int n = 0; n < kSmsFolderCount; ++n)
        if (folderAt(root, n) == folder) return n;
    return -1;
}

bool SmsFolderTree::walk(MFolder<SMSMessage>* root, const StringsTable* strings, bool renameTop) {
    if (!root) return false;
    // Depth first, so a missing folder is appended at exactly its place.
    for (int n = 0; n < kSmsFolderCount; ++n) {
        const SmsFolderPlace place = kPlaces[n];
        MFolder<SMSMessage>* parent = place.sub < 0 ? root : SubAt(root, place.top);
        if (!parent) return false;
        MFolder<SMSMessage>* folder = SubAt(parent, place.sub < 0 ? place.top : place.sub);
        if (!folder) {
            // A new folder is appended, so it lands in its row only if exactly that many siblings
            // stand before it: folder 5, in row 1, needs a count of 1. Otherwise its position
            // would name another folder, and the walk stops, keeping what it has built.
            if (parent->GetSubFolderCount() != (place.sub < 0 ? place.top : place.sub))
                return false;
            // insertSubFolder advances the number it is given; a copy keeps the loop counter from
            // moving twice.
            int next = n;
            folder = insertSubFolder(parent, &next, strings);
            if (!folder) return false;
        } else if (place.sub >= 0 || renameTop) {
            setFolderName(folder, n, strings);
        }
        // Applies to folders that were already there as well as to new ones. Top-level folders can
        // be skipped, as the adjustment changes none of them.
        if (place.sub >= 0) Adjust(folder, n);
    }
    return true;
}

bool SmsFolderTree::initFolder(MFolder<SMSMessage>* root, const StringsTable* strings) {
    return walk(root, strings, true);
}

bool SmsFolderTree::reInitFolder(MFolder<SMSMessage>* root, const StringsTable* strings) {
    return walk(root, strings, false);
}
