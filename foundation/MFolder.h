// MFolder: a folder of item pointers and subfolders behind its own recursive lock, and its stored
// form, the "MFOL" record.
//
// A folder owns its subfolders. It deletes items only through DeleteItem and DeleteAllItems:
// RemoveAll, the destructor and ReadFolder unlink items and leave them allocated, so whoever
// unlinks them decides their fate.
//
// T is an item class with a virtual destructor, a default constructor and the stream operators
// of its item record: operator<<(std::ostream&, const T&) and operator>>(std::istream&, T&), the
// reader leaving the stream failed when the record is bad.
#pragma once

#include <cstdint>
#include <istream>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "ByteStream.h"
#include "CString.h"
#include "Handles.h"

struct MFolderState {
    int32_t nType = 0;
    int32_t nState = 0;
    int32_t nImage = 0;
    int32_t nSelImage = 0;
    bool bSubfolder = false;
    bool bModify = false;
    bool bMessage = false;
    bool bEnable = false;
    bool bSave = false;
    unsigned long nFileSize = 0;  // not stored
    unsigned long nFileAttr = 0;  // not stored
};

// An iteration cursor over the items or the subfolders of a folder: a heap cell that GetNext...
// frees after the last element. A caller that stops early frees it with FreePosition.
struct MFolderPositionCell {
    virtual ~MFolderPositionCell() = default;
};
using POSITION = MFolderPositionCell*;

inline void FreePosition(POSITION& pos) {
    delete pos;
    pos = nullptr;
}

// The stored size of the fixed part of a folder state, and of the smallest "MFOL" record (an
// empty name, no items, no subfolders).
constexpr int kFolderStateBytes = 21;
constexpr int kMinFolderRecordBytes = 12 + 8 + kFolderStateBytes + 4 + 4;
// Deeper nesting is refused when reading, so that a forged record cannot exhaust the stack.
constexpr int kMaxFolderDepth = 1000;

// Holds a folder's lock for a scope.
class MFolderLock {
public:
    explicit MFolderLock(HANDLE mutex) : m_mutex(mutex) { WaitForSingleObject(m_mutex, INFINITE); }
    ~MFolderLock() { ReleaseMutex(m_mutex); }
    MFolderLock(const MFolderLock&) = delete;
    MFolderLock& operator=(const MFolderLock&) = delete;

private:
    HANDLE m_mutex;
};

template <class T>
class MFolder {
public:
    MFolder() : hRWMutex(CreateMutex(nullptr, FALSE, nullptr)) {}
    ~MFolder() {
        parentfolder = nullptr;
        RemoveAll(true);
        CloseHandle(hRWMutex);
    }
    MFolder(const MFolder&) = delete;
    MFolder& operator=(const MFolder&) = delete;

    POSITION GetFirstItemPosition() { return FirstPosition(item_list); }
    T* GetNextItem(POSITION& pos) { return NextAt(item_list, pos); }
    POSITION GetFirstSubFolderPosition() { return FirstPosition(subfolder_list); }
    MFolder* GetNextSubFolder(POSITION& pos) { return NextAt(subfolder_list, pos); }

    void GetFolderName(CString& out) {
        MFolderLock lock(hRWMutex);
        out = foldername;
    }
    void SetFolderName(const CString& name) {
        MFolderLock lock(hRWMutex);
        foldername = name;
    }

    bool AddItem(T* item) {
        if (!item) return false;
        MFolderLock lock(hRWMutex);
        item_list.push_back(item);
        return true;
    }

    // The call history keeps the newest entry first.
    bool AddItemAtHead(T* item) {
        if (!item) return false;
        MFolderLock lock(hRWMutex);
        item_list.push_front(item);
        return true;
    }

    // Refuses null, this folder itself and any folder above it (which would make a cycle).
    bool AddSubFolder(MFolder* child) {
        if (!child || IsSelfOrAncestor(child)) return false;
        AppendSubFolder(child);
        return true;
    }

    // Locks this folder, then the destination. Moving into this folder puts the item at the end.
    bool MoveItem(T* item, MFolder* destination) {
        if (!item || !destination) return false;
        MFolderLock lock(hRWMutex);
        auto it = Find(item_list, item);
        if (it == item_list.end()) return false;
        destination->AddItem(item);
        item_list.erase(it);
        return true;
    }

    // Refuses to move a folder into itself or anywhere below it. Locks this folder, then the
    // destination, then the moved folder.
    bool MoveSubFolder(MFolder* sub, MFolder* destination) {
        if (!sub || !destination) return false;
        // The walk up from the destination takes each folder's lock on its own, before this
        // folder's lock, so that no lock is taken out of order.
        if (destination->IsSelfOrAncestor(sub)) return false;
        MFolderLock lock(hRWMutex);
        auto it = Find(subfolder_list, sub);
        if (it == subfolder_list.end()) return false;
        destination->AppendSubFolder(sub);
        subfolder_list.erase(it);
        return true;
    }

    bool DeleteItem(T* item) {
        if (!item) return false;
        MFolderLock lock(hRWMutex);
        auto it = Find(item_list, item);
        if (it == item_list.end()) return false;
        item_list.erase(it);
        delete item;
        return true;
    }

    bool DeleteSubFolder(MFolder* sub) {
        if (!sub) return false;
        MFolderLock lock(hRWMutex);
        auto it = Find(subfolder_list, sub);
        if (it == subfolder_list.end()) return false;
        subfolder_list.erase(it);
        delete sub;
        return true;
    }

    // Deletes the items of this folder and of every folder below it; the folders stay. For the
    // owner of a tree at its end, or of a tree read but not adopted.
    void DeleteAllItems() {
        MFolderLock lock(hRWMutex);
        for (T* item : item_list) delete item;
        item_list.clear();
        for (MFolder* sub : subfolder_list) sub->DeleteAllItems();
    }

    // Unlinks every item (they stay allocated); with the flag, destroys every subfolder too.
    void RemoveAll(bool bDeleteSubFolders) {
        MFolderLock lock(hRWMutex);
        item_list.clear();
        if (!bDeleteSubFolders) return;
        std::list<MFolder*> subs;
        subs.swap(subfolder_list);
        for (MFolder* sub : subs) delete sub;
    }

    int GetItemCount() {
        MFolderLock lock(hRWMutex);
        return static_cast<int>(item_list.size());
    }
    int GetSubFolderCount() {
        MFolderLock lock(hRWMutex);
        return static_cast<int>(subfolder_list.size());
    }
    // The items of the folder itself, as GetItemCount: the phonebook compares it with its limit
    // of numbers for one message.
    static int GetTotalItemCount(MFolder* folder) { return folder ? folder->GetItemCount() : 0; }

    // Joins received parts of concatenated messages; only the SMS tree has it, defined by the
    // message layer as a specialisation: template <> bool MFolder<SMSMessage>::MergeConcatenated().
    bool MergeConcatenated();

    CString nFullPath;
    MFolderState folder_state;
    HANDLE hRWMutex;
    HANDLE hCancelEvent = nullptr;
    CString foldername;
    std::list<T*> item_list;
    std::list<MFolder*> subfolder_list;
    MFolder* parentfolder = nullptr;

private:
    template <class E>
    struct Cell : MFolderPositionCell {
        typename std::list<E*>::iterator at;
    };

    template <class E>
    POSITION FirstPosition(std::list<E*>& list) {
        MFolderLock lock(hRWMutex);
        if (list.empty()) return nullptr;
        auto* cell = new Cell<E>;
        cell->at = list.begin();
        return cell;
    }

    template <class E>
    E* NextAt(std::list<E*>& list, POSITION& pos) {
        if (!pos) return nullptr;
        MFolderLock lock(hRWMutex);
        auto* cell = static_cast<Cell<E>*>(pos);
        E* element = *cell->at;
        if (++cell->at == list.end()) FreePosition(pos);
        return element;
    }

    template <class E>
    static typename std::list<E*>::iterator Find(std::list<E*>& list, E* element) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == element) return it;
        return list.end();
    }

    void AppendSubFolder(MFolder* child) {
        MFolderLock lock(hRWMutex);
        {
            MFolderLock childLock(child->hRWMutex);
            child->parentfolder = this;
        }
        subfolder_list.push_back(child);
    }

    MFolder* Parent() {
        MFolderLock lock(hRWMutex);
        return parentfolder;
    }

    // True when folder is this one or one of its ancestors.
    bool IsSelfOrAncestor(MFolder* folder) {
        for (MFolder* f = this; f; f = f->Parent())
            if (f == folder) return true;
        return false;
    }
};

inline void WriteFolderState(std::ostream& out, const MFolderState& state) {
    if (!out) return;
    WriteInt32LE(out, state.nType);
    WriteInt32LE(out, state.nState);
    WriteInt32LE(out, state.nImage);
    WriteInt32LE(out, state.nSelImage);
    for (bool b : {state.bSubfolder, state.bModify, state.bMessage, state.bEnable, state.bSave})
        WriteByte(out, b ? 1 : 0);
}

// Reads the 21 stored bytes; state is changed only when all of them were read.
inline bool ReadFolderState(std::istream& in, MFolderState& state) {
    if (!in) return false;
    MFolderState read = state;
    uint8_t flags[5];
    if (!ReadInt32LE(in, read.nType) || !ReadInt32LE(in, read.nState) ||
        !ReadInt32LE(in, read.nImage) || !ReadInt32LE(in, read.nSelImage) ||
        !ReadBytes(in, flags, sizeof flags))
        return false;
    read.bSubfolder = flags[0] != 0;
    read.bModify = flags[1] != 0;
    read.bMessage = flags[2] != 0;
    read.bEnable = flags[3] != 0;
    read.bSave = flags[4] != 0;
    state = read;
    return true;
}

namespace mfolder_detail {

template <class T>
void WriteTree(std::ostream& out, MFolder<T>& folder) {
    if (!out) return;
    WriteBytes(out, "MFOL", 4);
    WriteInt32LE(out, 1);
    WriteInt32LE(out, 0);
    WriteCString(out, folder.foldername);
    WriteFolderState(out, folder.folder_state);
    WriteInt32LE(out, static_cast<int32_t>(folder.item_list.size()));
    for (T* item : folder.item_list) out << *item;
    WriteInt32LE(out, static_cast<int32_t>(folder.subfolder_list.size()));
    for (MFolder<T>* sub : folder.subfolder_list) WriteTree(out, *sub);
}

// One record as read, before it is handed to a folder.
template <class T>
struct ReadRecord {
    CString name;
    MFolderState state;
    std::vector<std::unique_ptr<T>> items;
    std::vector<ReadRecord> subfolders;
};

inline bool Fail(std::istream& in) {
    in.setstate(std::ios::failbit);
    return false;
}

// A count read from the stream: never negative, never more elements than the bytes left could
// hold.
inline bool ReadCount(std::istream& in, int32_t& count, uint64_t minBytesEach) {
    if (!ReadInt32LE(in, count)) return false;
    if (count < 0) return Fail(in);
    if (const std::optional<uint64_t> left = StreamRemaining(in))
        if (static_cast<uint64_t>(count) * minBytesEach > *left) return Fail(in);
    return true;
}

// Hands a record that was read in full to a folder: nothing can fail any more.
template <class T>
void FillFolder(MFolder<T>& folder, ReadRecord<T>& record) {
    folder.foldername = record.name;
    folder.folder_state = record.state;
    for (auto& item : record.items) folder.AddItem(item.release());
    for (ReadRecord<T>& subRecord : record.subfolders) {
        auto* sub = new MFolder<T>;
        FillFolder(*sub, subRecord);
        folder.AddSubFolder(sub);
    }
}

template <class T>
bool ReadTree(std::istream& in, ReadRecord<T>& record, int depth) {
    if (depth > kMaxFolderDepth) return Fail(in);
    char magic[4];
    int32_t version = 0, reserved = 0;
    if (!ReadBytes(in, magic, 4) || !ReadInt32LE(in, version) || !ReadInt32LE(in, reserved))
        return false;
    if (magic[0] != 'M' || magic[1] != 'F' || magic[2] != 'O' || magic[3] != 'L') return Fail(in);
    if (!ReadCString(in, record.name) || !ReadFolderState(in, record.state)) return false;

    int32_t count = 0;
    if (!ReadCount(in, count, 1)) return false;
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<T>();
        in >> *item;
        if (!in) return false;
        record.items.push_back(std::move(item));
    }
    if (!ReadCount(in, count, kMinFolderRecordBytes)) return false;
    for (int32_t i = 0; i < count; ++i) {
        record.subfolders.emplace_back();
        if (!ReadTree(in, record.subfolders.back(), depth + 1)) return false;
    }
    return true;
}

}  // namespace mfolder_detail

// Writes the folder's "MFOL" record, its items and subfolders included. Takes no lock: the
// caller keeps the tree still (the profile is written when the application ends).
template <class T>
void WriteFolder(std::ostream& out, MFolder<T>& folder) {
    WriteBuffered(out, [&](std::ostream& o) { mfolder_detail::WriteTree(o, folder); });
}

// Reads one "MFOL" record into the folder, all or nothing. On success the folder takes the
// record's name, state, items and subfolders; the items and subfolders it held before are
// unlinked, not destroyed. A record that is cut short, has another magic, a bad count or a bad
// item leaves the folder as it was and the stream failed, so that reading stops there. A stream
// that has already failed is not read. Takes no lock of its own.
template <class T>
bool ReadFolder(std::istream& in, MFolder<T>& folder) {
    if (!in) return false;
    mfolder_detail::ReadRecord<T> record;
    if (!ReadSized(in, [&](std::istream& s) { return mfolder_detail::ReadTree(s, record, 0); }))
        return false;
    folder.item_list.clear();
    folder.subfolder_list.clear();
    mfolder_detail::FillFolder(folder, record);
    return true;
}
