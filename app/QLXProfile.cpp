/*
 * Turns the SMS and phonebook trees into one checksummed byte string and back, and guards the file
 * that holds it. Saving runs Serialize and then an atomic write. Loading reads the whole file, and
 * Parse builds both trees in local folders before Adopt moves them to the caller. A damaged file
 * is renamed aside; when it can be neither read nor renamed, m_readFailed makes Save refuse for
 * the rest of the object's life. Load therefore has to run before the first Save, or that guard is
 * not yet set.
 */
#include "QLXProfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <streambuf>
#include <vector>

#include "AppPaths.h"
#include "AtomicFile.h"
#include "ByteStream.h"
#include "DebugPrint.h"

namespace qlxprofile {

namespace {

// Entry i is the remainder of the single byte i, worked out low bit first. For i = 128, seven
// plain shifts bring c to 1, and the eighth step XORs the polynomial with 0, so table[128] is
// 0xEDB88320.
std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// An input stream over bytes in memory, seekable so that the folder reader can bound its counts
// by the bytes left.
class MemoryBuf : public std::streambuf {
public:
    // Nothing is copied, so the bytes must outlive the buffer. The const_cast is there because
    // setg takes char*; no put area is set, so the stream cannot write through it.
    MemoryBuf(const char* data, size_t size) {
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }

protected:
    // Positions count from eback(). With 100 bytes and the read position at 40, -10 from cur gives
    // 30 and -10 from end gives 90. A target below 0 or above 100 answers -1 and leaves the
    // position alone; 100 itself is allowed.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        off_type base = 0;
        if (dir == std::ios_base::cur) base = gptr() - eback();
        if (dir == std::ios_base::end) base = egptr() - eback();
        const off_type to = base + off;
        if (to < 0 || to > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + to, egptr());
        return pos_type(to);
    }
    // The base class version just fails, so an absolute seekg needs this one.
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// Leaves the record open: the caller must go on with the item count, the items, the subfolder
// count and the subfolders, in that order.
template <class T>
void WriteHead(std::ostream& out, MFolder<T>& f) {
    out.write("MFOL", 4);
    WriteInt32LE(out, 1);
    WriteInt32LE(out, 0);
    WriteCString(out, f.foldername);
    WriteFolderState(out, f.folder_state);
}

template <class T>
void WriteItems(std::ostream& out, MFolder<T>& f) {
    WriteInt32LE(out, static_cast<int32_t>(f.item_list.size()));
    for (T* item : f.item_list) out << *item;
}

// The SMS device folder: its own items, its subfolders without theirs (their subfolders whole).
void WriteSmsDevice(std::ostream& out, MFolder<SMSMessage>& device) {
    WriteHead(out, device);
    WriteItems(out, device);
    WriteInt32LE(out, static_cast<int32_t>(device.subfolder_list.size()));
    for (MFolder<SMSMessage>* box : device.subfolder_list) {
        WriteHead(out, *box);
        // The item count is 0 even when box holds items, so that a reader goes straight on to the
        // subfolder count.
        WriteInt32LE(out, 0);
        WriteInt32LE(out, static_cast<int32_t>(box->subfolder_list.size()));
        for (MFolder<SMSMessage>* sub : box->subfolder_list) WriteFolder(out, *sub);
    }
}

// The phonebook device folder: name and state only.
void WritePbDevice(std::ostream& out, MFolder<PhoneBookItem>& device) {
    WriteHead(out, device);
    // Zero items and zero subfolders complete the record; without them the reader would take the
    // next folder's bytes for these counts.
    WriteInt32LE(out, 0);
    WriteInt32LE(out, 0);
}

template <class T, class DeviceWriter>
void WriteTree(std::ostream& out, MFolder<T>& root, DeviceWriter writeDevice) {
    // Counts and records are written in separate steps, so the root's lock is held for the entire
    // walk. A change in between would leave a count that disagrees with what follows it.
    MFolderLock lock(root.hRWMutex);
    WriteHead(out, root);
    WriteItems(out, root);
    WriteInt32LE(out, static_cast<int32_t>(root.subfolder_list.size()));
    bool first = true;
    for (MFolder<T>* sub : root.subfolder_list) {
        if (first)
            writeDevice(out, *sub);
        else
            WriteFolder(out, *sub);
        first = false;
    }
}

// Hands what was read to the caller's root: nothing can fail any more.
template <class T>
void Adopt(MFolder<T>& from, MFolder<T>& root) {
    root.SetFolderName(from.foldername);
    root.folder_state = from.folder_state;
    for (T* item : from.item_list) root.AddItem(item);
    // The pointers have gone to root; from lets go of them so that one item is not held by two
    // folders.
    from.item_list.clear();
    // The loop runs over a copy, because moving a subfolder away changes the list it came from.
    std::vector<MFolder<T>*> subs(from.subfolder_list.begin(), from.subfolder_list.end());
    for (MFolder<T>* sub : subs) from.MoveSubFolder(sub, &root);
}

// Needs four readable bytes at p. They are read as unsigned because a negative char would spread
// its sign bits over the higher bytes.
uint32_t ReadU32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Low byte first, as ReadU32 expects: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The table is built on the first call and then shared. Empty input gives 0, since the start value
// and the final XOR cancel out.
uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string Serialize(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb) {
    std::ostringstream out(std::ios::binary);
    // The magic's 12 bytes and the two int32 make up kHeaderBytes, the offset at which Parse
    // starts to read folders.
    out.write(kMagic, sizeof kMagic);
    WriteInt32LE(out, kVersion);
    WriteInt32LE(out, 0);
    WriteTree(out, sms, WriteSmsDevice);
    WriteTree(out, pb, WritePbDevice);
    std::string bytes = std::move(out).str();
    // Checksum and length are taken before the trailer is appended, so they cover the header and
    // both trees only. With 500 such bytes the trailer stores 500 and the file has 512.
    const uint32_t crc = Crc32(bytes);
    const auto length = static_cast<uint32_t>(bytes.size());
    bytes.append(kTrailerMagic, sizeof kTrailerMagic);
    PutU32(bytes, length);
    PutU32(bytes, crc);
    return bytes;
}

// The texts are fragments that Load sets in brackets inside its log lines and the user's notice.
// They are literals, so nobody frees them.
const char* FaultText(Fault fault) {
    switch (fault) {
        case Fault::None:
            return "no fault";
        case Fault::BadHeader:
            return "the file does not start with the profile header";
        case Fault::Truncated:
            return "the file ends too early";
        case Fault::BadTree:
            return "a folder record is cut short or damaged";
        case Fault::BadChecksum:
            return "the checksum does not match the contents";
        case Fault::TrailingData:
            return "unknown bytes follow the folders";
    }
    return "unknown fault";
}

Fault Parse(std::string_view bytes, MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb) {
    if (bytes.size() < static_cast<size_t>(kHeaderBytes)) {
        // A cut header is truncation only when what is there is the header's start.
        std::string header(kMagic, sizeof kMagic);
        PutU32(header, kVersion);
        PutU32(header, 0);
        // "QLX PROF" matches the header's start and is Truncated; "QLX DATA" differs and is
        // BadHeader. An empty file counts as Truncated, as comparing no characters finds them
        // equal.
        return header.compare(0, bytes.size(), bytes) == 0 ? Fault::Truncated : Fault::BadHeader;
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        ReadU32(bytes.data() + 12) != static_cast<uint32_t>(kVersion) ||
        ReadU32(bytes.data() + 16) != 0)
        return Fault::BadHeader;

    std::string_view body = bytes;
    // The trailer is optional. It is recognised only when both its mark and its length fit, so a
    // 512-byte file must store 500 there. Otherwise body stays whole, and such bytes show up later
    // as TrailingData.
    if (bytes.size() >= static_cast<size_t>(kHeaderBytes + kTrailerBytes)) {
        const char* t = bytes.data() + bytes.size() - kTrailerBytes;
        if (std::memcmp(t, kTrailerMagic, sizeof kTrailerMagic) == 0 &&
            ReadU32(t + 4) == bytes.size() - kTrailerBytes) {
            body = bytes.substr(0, bytes.size() - kTrailerBytes);
            if (Crc32(body) != ReadU32(t + 8)) return Fault::BadChecksum;
        }
    }

    // The size cannot wrap: a trailer is cut only from files of at least 32 bytes, which leaves
    // the 20 of the header.
    MemoryBuf buf(body.data() + kHeaderBytes, body.size() - kHeaderBytes);
    std::istream in(&buf);
    MFolder<SMSMessage> readSms;
    MFolder<PhoneBookItem> readPb;
    // Same order as in Serialize. When the SMS tree fails, the phonebook is not tried and readPb
    // stays empty.
    const bool ok = ReadFolder(in, readSms) && ReadFolder(in, readPb);
    auto dropRead = [&] {
        // The folders do not own their items: a tree read but not adopted gives them back.
        readSms.DeleteAllItems();
        readPb.DeleteAllItems();
    };
    if (!ok) {
        // The stream's eof flag is set when a read ran past the last byte, which makes the fault
        // Truncated; a failure without it is BadTree.
        const bool eof = in.eof();
        dropRead();
        return eof ? Fault::Truncated : Fault::BadTree;
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        dropRead();
        return Fault::TrailingData;
    }
    // Both moves come after the last check, so the caller never gets one tree without the other.
    Adopt(readSms, sms);
    Adopt(readPb, pb);
    return Fault::None;
}

}  // namespace qlxprofile

namespace {

// Reads errno as it stands, so call it straight after the failing call.
std::string Errno(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Reading and writing through the platform's files; keeping aside under a name that is free.
class PlatformProfileFiles : public ProfileFiles {
public:
    // For a missing file error is left as it was, and other failures fill it in. Load tells the
    // two apart by an empty error, so the string passed in must start empty.
    std::optional<std::string> ReadAll(const std::string& path, std::string* error) override {
        QByteArray data;
        QString why;
        bool missing = false;
        if (!ReadWholeFile(QString::fromStdString(path), &data, &why, &missing, kMaxProfileBytes)) {
            if (!missing && error) *error = why.toStdString();
            return std::nullopt;
        }
        return data.toStdString();
    }

    bool WriteAtomically(const std::string& path, std::string_view bytes,
                         std::string* error) override {
        QString why;
        // fromRawData wraps the bytes without copying them; the view must stay valid until the
        // write returns.
        const QByteArray data =
            QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        if (WriteFileAtomically(QString::fromStdString(path), data, kPrivateFileMode, &why))
            return true;
        if (error) *error = why.toStdString();
        return false;
    }

    // For QLX.bin the names run from QLX.bin.bad and QLX.bin.bad.2 up to QLX.bin.bad.999. Only
    // EEXIST leads to the next name; another error would come back for each of them, so it ends
    // the search.
    std::optional<std::string> KeepAside(const std::string& path, std::string* error) override {
        for (int n = 1; n < 1000; ++n) {
            std::string aside = path + ".bad";
            if (n > 1) aside.append(".").append(std::to_string(n));
            if (MoveNoReplace(path, aside)) {
                // A rename is a change to the folder, so it is the folder that gets flushed.
                SyncFolderOf(path);
                return aside;
            }
            if (errno != EEXIST) {
                if (error) *error = Errno("cannot keep aside", path);
                return std::nullopt;
            }
        }
        if (error) *error = "no free name to keep " + path + " aside";
        return std::nullopt;
    }

private:
    // Renames without replacing an existing file: renameat2 where the file system has it, else
    // a hard link and the old name removed, else a rename to a name that is free.
    static bool MoveNoReplace(const std::string& from, const std::string& to) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // These two mean that the flag or the call is not supported here. Others, EEXIST among
        // them, go back to KeepAside in errno.
        if (errno != EINVAL && errno != ENOSYS) return false;
        // link fails with EEXIST when the name is taken, so this way does not replace a file
        // either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        if (errno != EPERM && errno != ENOTSUP) return false;
        // No hard links either (FAT): a plain rename to a name seen free just now.
        struct stat st;
        // lstat also sees a dangling symbolic link as a taken name. It succeeded, so errno has to
        // be set by hand for KeepAside.
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    // Far above any real profile (100 000 messages take some 40 MB), below what would hurt.
    static constexpr qint64 kMaxProfileBytes = qint64(1) << 30;

    // Best effort: the rename is already done, so a failed open is passed over. The slash is kept
    // so that "/QLX.bin" gives "/" and not an empty name.
    static void SyncFolderOf(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }
};

}  // namespace

std::unique_ptr<ProfileFiles> CreateProfileFiles() {
    return std::make_unique<PlatformProfileFiles>();
}

std::unique_ptr<QLXProfile> QLXProfile::ForUser(std::string* error) {
    QString why;
    if (!AppPaths::EnsureProfileDir(&why)) {
        if (error) *error = why.toStdString();
        return nullptr;
    }
    return std::make_unique<QLXProfile>(AppPaths::ProfileDir().toStdString(), CreateProfileFiles());
}

QLXProfile::QLXProfile(std::string folder, std::unique_ptr<ProfileFiles> files)
    : m_files(std::move(files)) {
    // "data" and "data/" both give data/QLX.bin; an empty folder gives the relative path QLX.bin.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    m_path = folder + "QLX.bin";
}

QLXProfile::LoadResult QLXProfile::Load(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb) {
    std::string error;
    const std::optional<std::string> bytes = m_files->ReadAll(m_path, &error);
    if (!bytes) {
        // No file yet, as on a first run: m_readFailed stays false, so Save may create it.
        if (error.empty()) return LoadResult::Missing;
        // Unreadable is not damaged: the file stays where it is, and is not written over.
        DebugPrintA("[App]: profile: %s\n", error.c_str());
        m_notice = "The saved messages and contacts could not be read (" + error + ").";
        m_readFailed = true;
        return LoadResult::Damaged;
    }
    const qlxprofile::Fault fault = qlxprofile::Parse(*bytes, sms, pb);
    if (fault == qlxprofile::Fault::None) return LoadResult::Loaded;

    const char* why = qlxprofile::FaultText(fault);
    std::string keepError;
    const std::optional<std::string> aside = m_files->KeepAside(m_path, &keepError);
    // The rename has freed m_path, so a later Save may write a new file there.
    if (aside) {
        DebugPrintA("[App]: profile %s is damaged (%s); kept as %s\n", m_path.c_str(), why,
                    aside->c_str());
        m_notice = "The file of saved messages and contacts is damaged (" + std::string(why) +
                   "). It was kept as " + *aside + "; the folders start empty.";
    } else {
        DebugPrintA("[App]: profile %s is damaged (%s) and cannot be kept aside: %s\n",
                    m_path.c_str(), why, keepError.c_str());
        m_notice = "The file of saved messages and contacts is damaged (" + std::string(why) +
                   ") and could not be moved aside (" + keepError +
                   "); it will not be written over in this run.";
        m_readFailed = true;
    }
    return LoadResult::Damaged;
}

bool QLXProfile::Save(MFolder<SMSMessage>& sms, MFolder<PhoneBookItem>& pb, std::string* error) {
    if (m_readFailed) {
        if (error) *error = "the profile that could not be read is not written over";
        return false;
    }
    // The folder locks are released once Serialize returns, so the disk write does not hold them.
    const std::string bytes = qlxprofile::Serialize(sms, pb);
    return m_files->WriteAtomically(m_path, bytes, error);
}

std::optional<std::string> QLXProfile::TakeDamageNotice() {
    std::optional<std::string> notice;
    // swap leaves m_notice empty; moving from it would leave it engaged with a moved-from string,
    // and a second call would answer again.
    notice.swap(m_notice);
    return notice;
}
