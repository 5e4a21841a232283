/*
 * Walks the phonebook tree to find the contact behind a number and rewrites number lists with the
 * names found. ConvertNumber cuts the list into pieces and runs PbSearchName on each top
 * subfolder, which tries the folder's items and then goes down into its subfolders. The first
 * match ends the search, so list order decides between contacts that share a number.
 */
#include "PhonebookLookup.h"

#include <string>
#include <vector>

namespace {

std::wstring Wide(const CString& s) {
    return std::wstring(s.GetString());
}

// The subfolders as they are now; the lock is not held while they are searched, so that the
// search never holds a folder's lock while it waits for another's.
std::vector<MFolder<PhoneBookItem>*> SubFolders(MFolder<PhoneBookItem>& folder) {
    MFolderLock lock(folder.hRWMutex);
    return {folder.subfolder_list.begin(), folder.subfolder_list.end()};
}

}  // namespace

bool PbNumbersMatch(const CString& searched, const CString& contact) {
    const std::wstring a = Wide(searched), b = Wide(contact);
    // "+4791234567" matches "91234567", as both end in "1234567". A searched "1234567" has exactly
    // 7 characters, so it matches only a contact stored as "1234567".
    if (a.size() > 7) return b.size() > 7 && a.compare(a.size() - 7, 7, b, b.size() - 7, 7) == 0;
    return a == b;
}

bool PbSearchItem(CString& name, const CString& number, MFolder<PhoneBookItem>* folder) {
    if (!folder) return false;
    MFolderLock lock(folder->hRWMutex);
    for (const PhoneBookItem* item : folder->item_list) {
        CString itemName, itemNumber;
        item->GetNameAndNumber(itemName, itemNumber);
        if (PbNumbersMatch(number, itemNumber)) {
            name = itemName;
            return true;
        }
    }
    return false;
}

bool PbSearchName(CString& name, const CString& number, MFolder<PhoneBookItem>* folder) {
    if (!folder) return false;
    // PbSearchItem has released this folder's lock when it returns, so the recursion below starts
    // without holding it.
    if (PbSearchItem(name, number, folder)) return true;
    for (MFolder<PhoneBookItem>* sub : SubFolders(*folder))
        if (PbSearchName(name, number, sub)) return true;
    return false;
}

std::optional<CString> ConvertNumber(const CString& numbers, MFolder<PhoneBookItem>& root) {
    const std::wstring text = Wide(numbers);
    const std::vector<MFolder<PhoneBookItem>*> subs = SubFolders(root);
    std::wstring out;
    size_t start = 0;
    // The last piece sets start to one past the size, which ends the loop. "123;;456," gives
    // "123", "", "456" and "", and the empty pieces are skipped.
    while (start <= text.size()) {
        size_t end = text.find_first_of(L",;", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        std::wstring shown = piece;
        CString name;
        for (MFolder<PhoneBookItem>* sub : subs) {
            if (PbSearchName(name, CString(piece.c_str()), sub)) {
                if (name.GetLength() > 0) shown = Wide(name);
                // A match with an empty name also ends the search: the number is shown, and later
                // subfolders are not asked for a better name.
                break;
            }
        }
        if (!out.empty()) out += L"; ";
        out += shown;
    }
    if (out.empty()) return std::nullopt;
    return CString(out.c_str());
}
