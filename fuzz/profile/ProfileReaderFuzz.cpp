// The profile file QLX.bin as the reader meets it: any bytes either load whole into the two
// trees or leave them untouched. What loads writes back and loads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QLXProfile.h"
#include "ems_api.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A folder does not own its items.
template <class T>
struct Tree {
    MFolder<T> root;
    ~Tree() { root.DeleteAllItems(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = (EMSInitPool(), true);
    (void)pool;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Tree<SMSMessage> sms;
    Tree<PhoneBookItem> pb;
    const std::string before = qlxprofile::Serialize(sms.root, pb.root);
    if (qlxprofile::Parse(bytes, sms.root, pb.root) != qlxprofile::Fault::None) {
        // A file that does not load whole is not adopted, not even in part.
        Check(qlxprofile::Serialize(sms.root, pb.root) == before);
        return 0;
    }
    const std::string once = qlxprofile::Serialize(sms.root, pb.root);
    Tree<SMSMessage> sms2;
    Tree<PhoneBookItem> pb2;
    Check(qlxprofile::Parse(once, sms2.root, pb2.root) == qlxprofile::Fault::None);
    Check(qlxprofile::Serialize(sms2.root, pb2.root) == once);
    return 0;
}
