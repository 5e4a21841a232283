// The profile file: its bytes, the hollow device folders, damage of every kind at every offset
// (never a crash, never a tree read in part), the file kept aside and the atomic save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "AppPaths.h"
#include "ProfileTrees.h"
#include "QLXProfile.h"

namespace {

// Binary mode and the raw stream iterators bring zero bytes and line ends through unchanged. A
// file that can't be opened gives an empty string and no error, so callers have to check the size
// or the contents.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the bytes
// are on disk before the caller goes on. An existing file is cut to nothing first.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// True for whatever stat finds, a directory included. False means that stat failed, whatever the
// cause.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

const std::string kFixture = std::string(QDIAL_APP_TESTDATA) + "/profile_small.bin";

// The sample trees as they read back: the device folders empty.
const char* const kSmsDump =
    "SMS type=0 state=0 enable=0\n"
    "  Handset type=1 state=3 enable=1\n"
    "    Inbox type=4 state=12 enable=1\n"
    "    Outbox type=5 state=15 enable=1\n"
    "  PC type=2 state=6 enable=1\n"
    "    Inbox type=6 state=18 enable=1\n"
    "      msg +4915550100 status=2 dcs=0 'Meet at noon [sharp]'\n"
    "      msg 030123456 status=1 dcs=8 '\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 "
    "\xe2\x82\xac'\n"
    "    Drafts type=7 state=21 enable=1\n"
    "      msg  status=64 dcs=0 ''\n";
// Handset is bare here although BuildSampleTrees puts a contact and a SIM subfolder into it. The
// second contact has no e-mail, hence the two spaces before its year.
const char* const kPbDump =
    "Contacts type=0 state=0 enable=0\n"
    "  Handset type=1 state=3 enable=1\n"
    "  PC type=2 state=6 enable=1\n"
    "    contact Anna +4915550101 anna@example.org 1990\n"
    "    contact \xd0\x91\xd0\xbe\xd1\x80\xd0\xb8\xd1\x81 030123456  1990\n";

// Gives each test a new temporary folder and the fixture's bytes, so tests may cut, change or save
// them without touching the file in the test data.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // The EMS pool has to exist before a test builds or parses messages with EMS content.
        EnsureEmsPool();
        ASSERT_TRUE(m_dir.isValid());
        m_fixture = ReadFile(kFixture);
        // A missing fixture reads as an empty string. Stopping here keeps the tests from slicing
        // at fixed offsets, where substr would throw and size() - 12 would wrap around.
        ASSERT_GT(m_fixture.size(), 100u) << kFixture;
    }
    std::string Folder() const { return m_dir.path().toStdString(); }

    // Deleted with its contents when the fixture object goes, so files kept aside or saved by one
    // test are not seen by the next.
    QTemporaryDir m_dir;
    std::string m_fixture;
};

TEST_F(Profile, FixtureReadsAndWritesBackByteForByte) {
    // The layout's fixed points: header, the SMS tree's record, the trailer.
    ASSERT_EQ(m_fixture.compare(0, 12, std::string("QLX PROFILE\0", 12)), 0);
    // The length is passed explicitly because the literal holds zero bytes; without it the string
    // would end after the first byte. With the 12 bytes before them these 8 make a header of 20,
    // which is why the first record is looked for at offset 20.
    EXPECT_EQ(m_fixture.substr(12, 8), std::string("\x02\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(m_fixture.substr(20, 4), "MFOL");
    EXPECT_EQ(m_fixture.substr(m_fixture.size() - 12, 4), "QSUM");

    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    ASSERT_EQ(qlxprofile::Parse(m_fixture, sms.root, pb.root), qlxprofile::Fault::None);
    EXPECT_EQ(DumpTree(sms.root), kSmsDump);
    EXPECT_EQ(DumpTree(pb.root), kPbDump);
    // The parsed trees already have empty device folders, so this shows that reading and writing
    // agree on the layout. The next test covers trees whose device folders are full.
    EXPECT_TRUE(SameBytes(qlxprofile::Serialize(sms.root, pb.root), m_fixture));
}

// The device folders go to the file hollow, as if emptied first; the live trees keep theirs.
TEST_F(Profile, DeviceFoldersAreWrittenHollowAndKeptInMemory) {
    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    BuildSampleTrees(sms.root, pb.root);
    const std::string bytes = qlxprofile::Serialize(sms.root, pb.root);
    EXPECT_TRUE(SameBytes(bytes, m_fixture));

    // BuildSampleTrees adds the device folder before the computer folder, so front() is the device
    // folder in both trees.
    MFolder<SMSMessage>* smsDevice = sms.root.subfolder_list.front();
    MFolder<PhoneBookItem>* pbDevice = pb.root.subfolder_list.front();
    // These counts are taken after Serialize: had it emptied the live folders to write them
    // hollow, the message, the contact and the SIM subfolder would be gone.
    EXPECT_EQ(smsDevice->subfolder_list.front()->GetItemCount(), 1);
    EXPECT_EQ(pbDevice->GetItemCount(), 1);
    EXPECT_EQ(pbDevice->GetSubFolderCount(), 1);

    // The same bytes as the plain writer gives after the device folders were emptied.
    smsDevice->DeleteAllItems();
    // The two trees are hollowed differently. The SMS boxes themselves stay, and kSmsDump still
    // lists Inbox and Outbox under Handset; in the phonebook the SIM subfolder has to go as well.
    for (MFolder<SMSMessage>* box : smsDevice->subfolder_list) box->RemoveAll(false);
    pbDevice->DeleteAllItems();
    pbDevice->RemoveAll(true);
    std::ostringstream plain(std::ios::binary);
    // The plain layout put together by hand: 12 bytes of magic, 8 more header bytes, then the SMS
    // tree and the phonebook tree in that order. It has no trailer, so the trailer is cut from the
    // other side of the comparison.
    plain.write(qlxprofile::kMagic, 12);
    plain.write("\x02\0\0\0\0\0\0\0", 8);
    WriteFolder(plain, sms.root);
    WriteFolder(plain, pb.root);
    EXPECT_TRUE(SameBytes(plain.str(), bytes.substr(0, bytes.size() - qlxprofile::kTrailerBytes)));
}

// A reader of the plain layout (header, two trees) reads our file and stops before the trailer.
TEST_F(Profile, PlainReaderStopsBeforeTheChecksum) {
    std::istringstream in(m_fixture, std::ios::binary);
    // ReadFolder expects to stand on a folder record, so the header is skipped first. The two
    // trees follow each other directly, and the second call starts where the first stopped.
    in.seekg(qlxprofile::kHeaderBytes);
    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    ASSERT_TRUE(ReadFolder(in, sms.root));
    ASSERT_TRUE(ReadFolder(in, pb.root));
    EXPECT_EQ(DumpTree(sms.root), kSmsDump);
    EXPECT_EQ(DumpTree(pb.root), kPbDump);
    // Reading even one byte into the trailer would move this position. If the stream had failed,
    // tellg would give -1, which the cast turns into a huge number that can't match.
    EXPECT_EQ(static_cast<size_t>(in.tellg()), m_fixture.size() - qlxprofile::kTrailerBytes);
}

// A file of the plain layout, without the trailer, reads as well.
TEST_F(Profile, FileWithoutChecksumReads) {
    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    const std::string plain = m_fixture.substr(0, m_fixture.size() - qlxprofile::kTrailerBytes);
    ASSERT_EQ(qlxprofile::Parse(plain, sms.root, pb.root), qlxprofile::Fault::None);
    EXPECT_EQ(DumpTree(sms.root), kSmsDump);
    EXPECT_EQ(DumpTree(pb.root), kPbDump);
}

// Every cut and every changed byte: either the whole file is read, or nothing is. Only the cut
// that removes exactly the trailer leaves a whole file of the plain layout.
TEST_F(Profile, DamageAtEveryOffsetReadsNothing) {
    const size_t plainSize = m_fixture.size() - qlxprofile::kTrailerBytes;
    // Stops one short of the full size: a cut there would be the undamaged file, and there is no
    // byte at that offset to change.
    for (size_t at = 0; at < m_fixture.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string cut = m_fixture.substr(0, at);
        // All bits, the lowest and the highest bit. XOR with a value other than zero always alters
        // the byte, so no round tests the intact fixture by accident: 0x4D becomes 0xB2, 0x4C and
        // 0xCD.
        for (unsigned char change : {0xFF, 0x01, 0x80}) {
            std::string changed = m_fixture;
            changed[at] = static_cast<char>(changed[at] ^ change);
            // New trees for every parse, so that folders left by one round can't be taken for the
            // result of another.
            OwnedTree<SMSMessage> sms;
            OwnedTree<PhoneBookItem> pb;
            EXPECT_NE(qlxprofile::Parse(changed, sms.root, pb.root), qlxprofile::Fault::None);
            EXPECT_EQ(sms.root.GetSubFolderCount() + pb.root.GetSubFolderCount(), 0);
        }
        OwnedTree<SMSMessage> sms;
        OwnedTree<PhoneBookItem> pb;
        const qlxprofile::Fault fault = qlxprofile::Parse(cut, sms.root, pb.root);
        // The cut at this offset drops the trailer and nothing else, which is a complete plain
        // file; the checks for an empty result below don't apply to it.
        if (at == plainSize) {
            EXPECT_EQ(fault, qlxprofile::Fault::None);
            continue;
        }
        EXPECT_NE(fault, qlxprofile::Fault::None);
        // An untouched root has an empty name, so its line starts with the space before "type".
        // Had parsing got as far as filling the root, the name "SMS" would show here.
        EXPECT_EQ(DumpTree(sms.root), " type=0 state=0 enable=0\n");
        EXPECT_EQ(pb.root.GetSubFolderCount(), 0);
    }
}

TEST_F(Profile, FaultsAreNamed) {
    struct Case {
        const char* what;
        std::string bytes;
        qlxprofile::Fault fault;
    };
    std::string version3 = m_fixture;
    // Byte 12 is the first one after the magic and holds 2 in the fixture. The magic stays intact,
    // so the refusal has to come from the version.
    version3[12] = 3;
    std::string badCrc = m_fixture;
    // The last byte belongs to the trailer. Header and trees are still well formed, and only the
    // checksum can give this file away.
    badCrc[badCrc.size() - 1] ^= 0x10;
    // The trailer is dropped so that there is no checksum to notice the change; the fault has to
    // come from the record itself.
    std::string badTree = m_fixture.substr(0, m_fixture.size() - 12);
    badTree[20] = 'X';  // "XFOL"
    // Lengths decide some of these. 7 bytes are less than the 20 of a header and count as
    // truncated, while the archive text has 30 and is judged by its contents. Size minus 13 takes
    // one byte more than the trailer, so the last field of the phonebook tree is incomplete.
    const Case cases[] = {
        {"empty file", "", qlxprofile::Fault::Truncated},
        {"half a header", m_fixture.substr(0, 7), qlxprofile::Fault::Truncated},
        {"other file", "PK\3\4 an archive, not a profile", qlxprofile::Fault::BadHeader},
        {"version 3", version3, qlxprofile::Fault::BadHeader},
        {"header only", m_fixture.substr(0, 20), qlxprofile::Fault::Truncated},
        {"cut in the last count", m_fixture.substr(0, m_fixture.size() - 13),
         qlxprofile::Fault::Truncated},
        // The counts are bounded by the bytes left, so most cuts show as a bad count.
        {"cut inside a tree", m_fixture.substr(0, 200), qlxprofile::Fault::BadTree},
        {"bad record magic", badTree, qlxprofile::Fault::BadTree},
        {"checksum", badCrc, qlxprofile::Fault::BadChecksum},
        {"junk after the trees", m_fixture.substr(0, m_fixture.size() - 12) + "junk",
         qlxprofile::Fault::TrailingData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedTree<SMSMessage> sms;
        OwnedTree<PhoneBookItem> pb;
        EXPECT_EQ(qlxprofile::Parse(c.bytes, sms.root, pb.root), c.fault);
    }
}

TEST_F(Profile, SaveWritesTheBytesAtomicallyAndLoadReadsThem) {
    QLXProfile profile(Folder(), CreateProfileFiles());
    {
        OwnedTree<SMSMessage> sms;
        OwnedTree<PhoneBookItem> pb;
        // No file yet is the normal first start: it has its own result and gives the user no
        // notice.
        EXPECT_EQ(profile.Load(sms.root, pb.root), QLXProfile::LoadResult::Missing);
        EXPECT_FALSE(profile.TakeDamageNotice());
        // Written after the Missing check, so that Save has to replace an existing file instead of
        // just creating one.
        WriteFile(profile.Path(), "old contents");
        BuildSampleTrees(sms.root, pb.root);
        std::string error;
        ASSERT_TRUE(profile.Save(sms.root, pb.root, &error)) << error;
    }
    EXPECT_TRUE(SameBytes(ReadFile(profile.Path()), m_fixture));
    // Hidden files are listed too, so a temporary file left behind by the save would show up under
    // a dotted name as well.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"QLX.bin"});
    struct stat st;
    ASSERT_EQ(::stat(profile.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // messages and contacts are private

    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    EXPECT_EQ(profile.Load(sms.root, pb.root), QLXProfile::LoadResult::Loaded);
    EXPECT_EQ(DumpTree(sms.root), kSmsDump);
    EXPECT_EQ(DumpTree(pb.root), kPbDump);
}

// A damaged file goes aside under a free name, the user hears of it once, and the next save
// writes a new file without touching the kept ones.
TEST_F(Profile, DamagedFileIsKeptAsideNeverOverwritten) {
    const std::string path = Folder() + "/QLX.bin";
    const std::string damaged1 = m_fixture.substr(0, 300);
    const std::string damaged2 = "not a profile";
    // Both rounds use one folder. The first takes the name .bad, so the second has to find .bad.2.
    // The loop runs over pointers so that the round can be told by address further down.
    for (const std::string* damaged : {&damaged1, &damaged2}) {
        WriteFile(path, *damaged);
        // A new object for each round acts like a new start of the program, with its own notice
        // still to give.
        QLXProfile profile(Folder(), CreateProfileFiles());
        OwnedTree<SMSMessage> sms;
        OwnedTree<PhoneBookItem> pb;
        EXPECT_EQ(profile.Load(sms.root, pb.root), QLXProfile::LoadResult::Damaged);
        EXPECT_EQ(sms.root.GetSubFolderCount(), 0);
        const std::optional<std::string> notice = profile.TakeDamageNotice();
        ASSERT_TRUE(notice);
        // The semicolon belongs to the search: "QLX.bin.bad" alone is also the beginning of
        // "QLX.bin.bad.2" and would not tell the two names apart.
        EXPECT_NE(notice->find(damaged == &damaged1 ? "QLX.bin.bad;" : "QLX.bin.bad.2;"),
                  std::string::npos)
            << *notice;
        EXPECT_FALSE(profile.TakeDamageNotice());
        // The damaged file was moved, not copied, so the save below finds the path free.
        EXPECT_FALSE(Exists(path));
        BuildSampleTrees(sms.root, pb.root);
        EXPECT_TRUE(profile.Save(sms.root, pb.root, nullptr));
    }
    EXPECT_EQ(ReadFile(path + ".bad"), damaged1);
    EXPECT_EQ(ReadFile(path + ".bad.2"), damaged2);
    EXPECT_TRUE(SameBytes(ReadFile(path), m_fixture));
}

TEST_F(Profile, UserProfileLivesInTheProfileFolder) {
    // The test does not create this folder, nor the Documents folder above it, so both have to be
    // made on the way to the profile.
    const std::string folder = Folder() + "/Documents/Quorvel Dialer";
    AppPaths::SetProfileDir(QString::fromStdString(folder));
    std::string error;
    const std::unique_ptr<QLXProfile> profile = QLXProfile::ForUser(&error);
    // The setting is static and outlives the test. It is reset before the assertion, because a
    // failing ASSERT returns at once and would leave later tests pointing at a deleted folder.
    AppPaths::SetProfileDir(QString());
    ASSERT_TRUE(profile) << error;
    EXPECT_EQ(profile->Path(), folder + "/QLX.bin");
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A file that exists but cannot be read is neither adopted nor written over.
TEST_F(Profile, UnreadableFileIsLeftAlone) {
    const std::string path = Folder() + "/QLX.bin";
    // A directory in the file's place can't be read as a file even by root, whom a file without
    // read permission would not stop.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    QLXProfile profile(Folder(), CreateProfileFiles());
    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    EXPECT_EQ(profile.Load(sms.root, pb.root), QLXProfile::LoadResult::Damaged);
    EXPECT_TRUE(profile.TakeDamageNotice());
    std::string error;
    EXPECT_FALSE(profile.Save(sms.root, pb.root, &error));
    EXPECT_FALSE(error.empty());
}

// A write that fails leaves the previous file as it was.
TEST_F(Profile, FailedWriteKeepsThePreviousFile) {
    // Only the write fails. Reading and keeping aside go to the real files, so Load works as usual
    // before the save is refused.
    class FailingWrites : public ProfileFiles {
    public:
        std::unique_ptr<ProfileFiles> real = CreateProfileFiles();
        std::optional<std::string> ReadAll(const std::string& p, std::string* e) override {
            return real->ReadAll(p, e);
        }
        bool WriteAtomically(const std::string&, std::string_view, std::string* e) override {
            *e = "disk full";
            return false;
        }
        std::optional<std::string> KeepAside(const std::string& p, std::string* e) override {
            return real->KeepAside(p, e);
        }
    };
    QLXProfile profile(Folder(), std::make_unique<FailingWrites>());
    WriteFile(profile.Path(), m_fixture);
    OwnedTree<SMSMessage> sms;
    OwnedTree<PhoneBookItem> pb;
    ASSERT_EQ(profile.Load(sms.root, pb.root), QLXProfile::LoadResult::Loaded);
    // back() is the computer folder and front() its Inbox. The tree now differs from the file, so
    // a save that did get through would change the bytes. A message in the device folder would not
    // do, as that is written hollow.
    sms.root.subfolder_list.back()->subfolder_list.front()->AddItem(
        Message("+4915550100", 0, L"new", 1));
    std::string error;
    EXPECT_FALSE(profile.Save(sms.root, pb.root, &error));
    // The text set by the failing write has to reach the caller of Save unchanged.
    EXPECT_EQ(error, "disk full");
    EXPECT_TRUE(SameBytes(ReadFile(profile.Path()), m_fixture));
}

}  // namespace
