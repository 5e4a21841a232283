// The "MFOL" folder record reader: a record either reads in full or leaves the folder as it was;
// what it reads writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "ByteStream.h"
#include "CString.h"
#include "MFolder.h"

namespace {

// An item with a small record of its own: a text and a number.
struct FuzzItem {
    virtual ~FuzzItem() = default;
    CString text;
    int32_t value = 0;
};

std::ostream& operator<<(std::ostream& out, const FuzzItem& item) {
    WriteCString(out, item.text);
    WriteInt32LE(out, item.value);
    return out;
}

std::istream& operator>>(std::istream& in, FuzzItem& item) {
    if (ReadCString(in, item.text)) ReadInt32LE(in, item.value);
    return in;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    MFolder<FuzzItem> folder;
    folder.SetFolderName(L"untouched");
    if (!ReadFolder(in, folder)) {
        Check(in.fail());
        Check(folder.foldername == L"untouched" && folder.GetItemCount() == 0 &&
              folder.GetSubFolderCount() == 0);
        return 0;
    }
    // The bytes consumed come back exactly, but for texts cut at an inner 0 and flag bytes other
    // than 0 and 1, which the reader normalises: write, read again, and compare the second round.
    std::ostringstream once;
    WriteFolder(once, folder);
    std::istringstream again(once.str());
    MFolder<FuzzItem> copy;
    Check(ReadFolder(again, copy));
    std::ostringstream twice;
    WriteFolder(twice, copy);
    Check(once.str() == twice.str());
    folder.DeleteAllItems();
    copy.DeleteAllItems();
    return 0;
}
