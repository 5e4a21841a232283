// The profile file QLX.bin: the computer-side SMS and phonebook trees kept across runs.
//
// Layout (little-endian): "QLX PROFILE" and a NUL (12 bytes), int32 2, int32 0, the "MFOL"
// record of the SMS tree, the "MFOL" record of the phonebook tree, then our trailer: "QSUM",
// uint32 the number of bytes before the trailer, uint32 their CRC-32. A reader of the plain
// layout stops after the two trees and never sees the trailer; ours reads files without it.
//
// The first subfolder of each tree is the device folder, read again from the modem in each run:
// it is written hollow (the SMS device folder's subfolders without their items, the phonebook
// device folder without items and subfolders), and the live trees are left as they are.
//
// A file that does not load whole is kept aside as QLX.bin.bad (never overwritten: a later one
// gets QLX.bin.bad.2, ...), the trees stay as they were, and the caller learns it once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "MFolder.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"

// The file operations the profile needs, so that tests can make them fail.
class ProfileFiles {
public:
    virtual ~ProfileFiles() = default;
    // The whole file; nullopt when it does not exist. A file that exists but cannot be read
    // answers nullopt with the reason in error.
    virtual std::optional<std::string> ReadAll(const std::string& path, std::string* error) = 0;
    // Writes a temporary file beside path, flushes it to the disk and renames it over path: the
    // file holds either the old bytes or the new ones.
    virtual bool WriteAtomically(const std::string& path, std::string_view bytes,
                                 std::string* error) = 0;
    // Renames path to a free name beside it (path + ".bad", then ".bad.2", ...), never over an
    // existing file; answers the new name, or nullopt with the reason.
    virtual std::optional<std::string> KeepAside(const std::string& path, std::string* error) = 0;
};

// The platform's files: atomic writes (temporary file, fsync, rename, fsync of the folder), the
// file private to the user.
std::unique_ptr<ProfileFiles> CreateProfileFiles();

namespace qlxprofile {

constexpr char kMagic[12] = {'Q', 'L', 'X', ' ', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
constexpr int32_t kVersion = 2;
constexpr int kHeaderBytes = 20;
constexpr char kTrailerMagic[4] = {'Q', 'S', 'U', 'M'};
constexpr int kTrailerBytes = 12;

uint32_t Crc32(std::string_view bytes);

// The file's bytes for the two trees, device folders hollow, trailer included.
std::string Serialize(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb);

// Why a file was not adopted.
enum class Fault {
    None,
    BadHeader,     // magic, version or second word
    Truncated,     // ends inside the header or inside a field
    BadTree,       // a tree record cut short (a count past the end) or damaged
    BadChecksum,   // the trailer's CRC does not match
    TrailingData,  // bytes after the trees that are no trailer of ours
};
const char* FaultText(Fault fault);

// Reads the whole file into the two trees, or nothing: on any fault the trees are unchanged.
// Needs the EMS pool (the SMS records carry EMS content).
Fault Parse(std::string_view bytes, MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb);

}  // namespace qlxprofile

class QLXProfile {
public:
    enum class LoadResult { Missing, Loaded, Damaged };

    // folder: where QLX.bin lives (the profile folder, which the caller has created).
    QLXProfile(std::string folder, std::unique_ptr<ProfileFiles> files);

    // The user's profile in the profile folder, which is created when missing; null, with the
    // reason, when it cannot be.
    static std::unique_ptr<QLXProfile> ForUser(std::string* error);

    const std::string& Path() const { return m_path; }

    // Reads QLX.bin into the trees (empty as constructed). A damaged file is kept aside and
    // noted for TakeDamageNotice.
    LoadResult Load(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb);

    // Writes the trees atomically; false, with the reason, when the file could not be written
    // (the old file is then untouched) or when a file that could not be read or moved aside is
    // still in its place.
    bool Save(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb, std::string* error);

    // Once after a damaged load: the text for the user (where the file was kept, and why);
    // nullopt otherwise and on every later call.
    std::optional<std::string> TakeDamageNotice();

private:
    std::string m_path;
    std::unique_ptr<ProfileFiles> m_files;
    std::optional<std::string> m_notice;
    // The file could not be read or moved aside: it is not written over in this run.
    bool m_readFailed = false;
};
