/*
 * Checks MFolder, a tree node with items, subfolders and a lock, and the binary record in which
 * WriteFolder and ReadFolder store such a tree. A record holds a header, the name, the state, the
 * items and then the subfolders as records of the same kind, so sizes and offsets can be worked
 * out by hand. Reading is all or nothing: on failure the destination keeps its old contents and no
 * item leaks, which the live counter of TestItem shows. Cleanup depends on who owns the items:
 * DeleteAllItems frees allocated ones, RemoveAll(false) only unlinks borrowed ones.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ByteStream.h"
#include "CString.h"
#include "MFolder.h"
#include "TextPrint.h"

namespace {

// A small item with a record of its own: a text and a number; the number -1 marks a bad record.
struct TestItem {
    // Both constructors count up and the destructor counts down, so a difference in live across a
    // call means that items were leaked or freed wrongly. Items must not be copied, since the
    // implicit copy constructor does not count.
    TestItem() { ++live; }
    TestItem(const wchar_t* t, int32_t v) : text(t), value(v) { ++live; }
    virtual ~TestItem() { --live; }
    CString text;
    int32_t value = 0;
    static inline std::atomic<int> live{0};
};

std::ostream& operator<<(std::ostream& out, const TestItem& item) {
    WriteCString(out, item.text);
    WriteInt32LE(out, item.value);
    return out;
}

// The check for -1 comes after all bytes of the item are consumed, so it stands for an item that
// is complete but unacceptable, as opposed to one cut short.
std::istream& operator>>(std::istream& in, TestItem& item) {
    if (!ReadCString(in, item.text) || !ReadInt32LE(in, item.value)) return in;
    if (item.value == -1) in.setstate(std::ios::failbit);
    return in;
}

using Folder = MFolder<TestItem>;

// A character count, four bytes for each character and its closing 0, then the number: the text a
// takes 4 + 8 + 4 = 16 bytes.
std::size_t ItemBytes(const TestItem& item) {
    return 4 + 4 * (item.text.m_nDataLength + 1) + 4;
}

// The size of a folder's record, counted from the layout.
std::size_t RecordBytes(Folder& f) {
    // Header 12, name count 4, the name with its 0, state 21, item count 4 and subfolder count 4;
    // the name Inbox gives 12 + 4 + 24 + 21 + 8 = 69. The sum is made without the writer, so it
    // exposes a change in the format.
    std::size_t n = 12 + 4 + 4 * (f.foldername.m_nDataLength + 1) + 21 + 4 + 4;
    for (TestItem* item : f.item_list) n += ItemBytes(*item);
    for (Folder* sub : f.subfolder_list) n += RecordBytes(*sub);
    return n;
}

std::string Record(Folder& f) {
    std::ostringstream out;
    WriteFolder(out, f);
    return out.str();
}

std::vector<std::wstring> ItemTexts(Folder& f) {
    std::vector<std::wstring> texts;
    // GetNextItem moves pos on before it returns and sets it to null after the last item, so a
    // full walk leaves no cursor to free.
    POSITION pos = f.GetFirstItemPosition();
    while (pos) texts.emplace_back(f.GetNextItem(pos)->text.m_ptstr);
    return texts;
}

// A tree: SMS (a, b) with Inbox (hi) and Outbox, which holds Old.
struct Tree {
    Folder root;
    // The subfolders are heap objects that AddSubFolder links into their parents; these pointers
    // serve only for access while the tree lives.
    Folder* inbox = new Folder;
    Folder* outbox = new Folder;
    Folder* old = new Folder;
    Tree() {
        root.SetFolderName(L"SMS");
        root.folder_state.nType = 7;
        root.folder_state.nState = -2;
        root.folder_state.nImage = 3;
        root.folder_state.nSelImage = 4;
        root.folder_state.bSubfolder = true;
        root.folder_state.bSave = true;
        root.folder_state.nFileSize = 99;  // not stored
        root.AddItem(new TestItem(L"a", 1));
        root.AddItem(new TestItem(L"b", 2));
        inbox->SetFolderName(L"Inbox");
        inbox->folder_state.bEnable = true;
        inbox->AddItem(new TestItem(L"hi", 3));
        outbox->SetFolderName(L"Outbox");
        outbox->folder_state.bModify = true;
        old->SetFolderName(L"Old");
        old->folder_state.bMessage = true;
        root.AddSubFolder(inbox);
        root.AddSubFolder(outbox);
        outbox->AddSubFolder(old);
    }
    ~Tree() { root.DeleteAllItems(); }
};

}  // namespace

TEST(MFolderRecord, EmptyFolderIs69Bytes) {
    Folder inbox;
    inbox.SetFolderName(L"Inbox");
    const std::string bytes = Record(inbox);
    ASSERT_EQ(bytes.size(), 69u);
    // The length 16 is passed explicitly because the bytes contain zeros. The name count is 6 for
    // five letters, since it includes the closing 0.
    std::string expected("MFOL\x01\0\0\0\0\0\0\0\x06\0\0\0", 16);
    for (wchar_t ch : std::wstring(L"Inbox"))
        expected += std::string(1, char(ch)) + std::string(3, '\0');
    expected += std::string(4, '\0');       // the name's 0
    expected += std::string(16 + 5, '\0');  // the state
    expected += std::string(8, '\0');       // no items, no subfolders
    EXPECT_EQ(bytes, expected);
}

TEST(MFolderRecord, NestedTreeRoundTripsWithExactSize) {
    Tree tree;
    const std::string bytes = Record(tree.root);
    EXPECT_EQ(bytes.size(), RecordBytes(tree.root));
    // The root's own part is 61 bytes and its two items take 16 each, which makes 93; Inbox adds
    // 89 and Outbox, with Old inside it, 134.
    EXPECT_EQ(bytes.size(), 316u);
    EXPECT_EQ(Record(*tree.old).size(), 61u);
    EXPECT_EQ(Record(*tree.outbox).size(), 134u);
    EXPECT_EQ(Record(*tree.inbox).size(), 89u);

    std::istringstream in(bytes);
    Folder back;
    ASSERT_TRUE(ReadFolder(in, back));
    // The reader must stop exactly at the end of the record, since other data may follow it in the
    // same stream.
    EXPECT_EQ(in.peek(), EOF);
    EXPECT_EQ(back.foldername, L"SMS");
    EXPECT_EQ(back.folder_state.nType, 7);
    EXPECT_EQ(back.folder_state.nState, -2);
    EXPECT_EQ(back.folder_state.nImage, 3);
    EXPECT_EQ(back.folder_state.nSelImage, 4);
    EXPECT_TRUE(back.folder_state.bSubfolder);
    EXPECT_FALSE(back.folder_state.bModify);
    EXPECT_TRUE(back.folder_state.bSave);
    EXPECT_EQ(back.folder_state.nFileSize, 0u);
    EXPECT_EQ(ItemTexts(back), (std::vector<std::wstring>{L"a", L"b"}));
    ASSERT_EQ(back.GetSubFolderCount(), 2);
    Folder* inbox = back.subfolder_list.front();
    Folder* outbox = back.subfolder_list.back();
    EXPECT_EQ(inbox->foldername, L"Inbox");
    EXPECT_TRUE(inbox->folder_state.bEnable);
    EXPECT_EQ(ItemTexts(*inbox), std::vector<std::wstring>{L"hi"});
    EXPECT_EQ(inbox->item_list.front()->value, 3);
    EXPECT_EQ(inbox->parentfolder, &back);
    EXPECT_EQ(outbox->foldername, L"Outbox");
    ASSERT_EQ(outbox->GetSubFolderCount(), 1);
    EXPECT_EQ(outbox->subfolder_list.front()->foldername, L"Old");
    EXPECT_TRUE(outbox->subfolder_list.front()->folder_state.bMessage);
    EXPECT_EQ(outbox->subfolder_list.front()->parentfolder, outbox);
    EXPECT_EQ(Record(back), bytes);
    back.DeleteAllItems();
}

TEST(MFolderRecord, TwoTreesInOneStreamReadInTurn) {
    Tree first;
    Folder second;
    second.SetFolderName(L"Contacts");
    second.AddItem(new TestItem(L"x", 9));
    std::ostringstream out;
    WriteFolder(out, first.root);
    WriteFolder(out, second);
    std::istringstream in(out.str());
    Folder a, b;
    ASSERT_TRUE(ReadFolder(in, a));
    ASSERT_TRUE(ReadFolder(in, b));
    EXPECT_EQ(b.foldername, L"Contacts");
    EXPECT_EQ(ItemTexts(b), std::vector<std::wstring>{L"x"});
    a.DeleteAllItems();
    b.DeleteAllItems();
    second.DeleteAllItems();
}

// The profile's pattern on a real file: a tree larger than the reader's read-ahead, then a
// second tree and a trailing word, each found where the one before ended.
TEST(MFolderRecord, TreesInAFileReadInTurnPastTheReadAhead) {
    Folder big, small;
    for (int i = 0; i < 20000; ++i) big.AddItem(new TestItem(L"item", i));
    small.AddItem(new TestItem(L"x", 9));
    char name[] = "/tmp/qdial-mfolder-XXXXXX";
    // mkstemp creates and opens a file under a unique name; the descriptor is closed because the
    // streams open the file by name.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(name, std::ios::binary);
        WriteFolder(out, big);
        WriteFolder(out, small);
        WriteInt32LE(out, 0x12345678);
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(std::filesystem::file_size(name), RecordBytes(big) + RecordBytes(small) + 4);
    std::ifstream in(name, std::ios::binary);
    Folder a, b;
    ASSERT_TRUE(ReadFolder(in, a));
    ASSERT_TRUE(ReadFolder(in, b));
    int32_t tail = 0;
    // This word comes out right only if neither tree left the stream too far on or too far back,
    // whatever was buffered.
    EXPECT_TRUE(ReadInt32LE(in, tail));
    EXPECT_EQ(tail, 0x12345678);
    EXPECT_EQ(a.GetItemCount(), 20000);
    EXPECT_EQ(a.item_list.back()->value, 19999);
    EXPECT_EQ(ItemTexts(b), std::vector<std::wstring>{L"x"});
    std::remove(name);
    for (Folder* f : {&big, &small, &a, &b}) f->DeleteAllItems();
}

// A target that stops taking bytes leaves the stream bad, also behind the writer's buffer.
TEST(MFolderRecord, AWriteTheTargetRefusesFailsTheStream) {
    // Takes room bytes in all and then refuses. It has no put area, so everything written arrives
    // at xsputn or overflow directly.
    struct Full : std::streambuf {
        size_t room;
        explicit Full(size_t n) : room(n) {}
        std::streamsize xsputn(const char*, std::streamsize n) override {
            const auto took = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
            room -= static_cast<size_t>(took);
            return took;
        }
        int_type overflow(int_type c) override { return room ? (--room, c) : traits_type::eof(); }
    };
    Tree tree;
    // With 0, 10 and 315 bytes of room, nothing fits, the header breaks off, or only the last byte
    // is missing.
    for (size_t room : {size_t{0}, size_t{10}, RecordBytes(tree.root) - 1}) {
        Full target(room);
        std::ostream out(&target);
        WriteFolder(out, tree.root);
        EXPECT_TRUE(out.bad()) << room;
    }
    // Exactly enough room must succeed, so the writer may send no byte beyond the computed 316.
    Full roomy(RecordBytes(tree.root));
    std::ostream out(&roomy);
    WriteFolder(out, tree.root);
    EXPECT_TRUE(out.good());
}

// Every cut of a good record fails, leaves the destination as it was and leaks nothing.
TEST(MFolderRecord, ATruncatedRecordChangesNothing) {
    Tree tree;
    const std::string bytes = Record(tree.root);
    Folder dest;
    dest.SetFolderName(L"kept");
    dest.AddItem(new TestItem(L"mine", 5));
    // Taken once the tree and the kept item exist, so each failed read has to bring the count back
    // to this value.
    const int live = TestItem::live;
    // Starts with an empty stream and ends one byte short of the record, which covers a cut inside
    // every field and between any two of them.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        std::istringstream in(bytes.substr(0, cut));
        EXPECT_FALSE(ReadFolder(in, dest)) << cut;
        EXPECT_TRUE(in.fail()) << cut;
        EXPECT_EQ(dest.foldername, L"kept") << cut;
        EXPECT_EQ(ItemTexts(dest), std::vector<std::wstring>{L"mine"}) << cut;
        EXPECT_EQ(dest.GetSubFolderCount(), 0) << cut;
        EXPECT_EQ(TestItem::live, live) << cut;
    }
    dest.DeleteAllItems();
}

TEST(MFolderRecord, CorruptRecordsFailCleanly) {
    Tree tree;
    const std::string good = Record(tree.root);
    // Offsets in the record of the root: name count at 12, item count after the state.
    const std::size_t nameCount = 12;
    const std::size_t itemCount = 12 + 4 + 16 + 21;
    // The item count is at 12 + 4 + 16 + 21 = 53 for the name SMS; past it lie two items of 16
    // bytes, so this is 89.
    const std::size_t subCount = itemCount + 4 + 16 + 16;
    // Returns a copy of the good record with four bytes replaced, low byte first, as the format
    // stores its counts.
    auto patched = [&](std::size_t at, int32_t value) {
        std::string s = good;
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>((uint32_t(value) >> (8 * i)) & 0xFF);
        return s;
    };
    std::string badItem = good;
    // Item a begins right after the item count; its text takes 12 bytes, a count and two
    // characters, and the value follows.
    badItem[itemCount + 4 + 12] = '\xFF';  // the value of item a becomes -1
    badItem[itemCount + 4 + 13] = '\xFF';
    badItem[itemCount + 4 + 14] = '\xFF';
    badItem[itemCount + 4 + 15] = '\xFF';
    std::string badMagic = good;
    badMagic[3] = 'X';
    std::string badInnerMagic = good;
    badInnerMagic[subCount + 4 + 3] = 'X';
    // Counts that are one too high look plausible by themselves: with 3 items the reader takes the
    // subfolder count for the start of another item, and with 3 subfolders it runs into the end of
    // the data.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"magic MFOX", badMagic},
        {"magic of a subfolder", badInnerMagic},
        {"name count 0", patched(nameCount, 0)},
        {"name count huge", patched(nameCount, 0x7FFFFFFF)},
        {"item count negative", patched(itemCount, -1)},
        {"item count huge", patched(itemCount, 0x7FFFFFFF)},
        {"item count one more", patched(itemCount, 3)},
        {"subfolder count negative", patched(subCount, -5)},
        {"subfolder count huge", patched(subCount, 0x40000000)},
        {"subfolder count one more", patched(subCount, 3)},
        {"a bad item", badItem},
    };
    for (const Case& c : cases) {
        Folder dest;
        dest.SetFolderName(L"kept");
        dest.folder_state.nType = 42;
        const int live = TestItem::live;
        std::istringstream in(c.bytes);
        EXPECT_FALSE(ReadFolder(in, dest)) << c.name;
        EXPECT_TRUE(in.fail()) << c.name;
        EXPECT_EQ(dest.foldername, L"kept") << c.name;
        EXPECT_EQ(dest.folder_state.nType, 42) << c.name;
        EXPECT_EQ(dest.GetItemCount(), 0) << c.name;
        EXPECT_EQ(TestItem::live, live) << c.name;
    }
    // A bad magic is found after the first 12 bytes.
    std::istringstream in(badMagic);
    Folder dest;
    EXPECT_FALSE(ReadFolder(in, dest));
    // tellg answers -1 on a failed stream, so the state is cleared before the position is asked
    // for.
    in.clear();
    EXPECT_EQ(in.tellg(), 12);
}

TEST(MFolderRecord, NonSeekableStreamsAreBoundedByTheirData) {
    // A stream that cannot tell its size: counts are then bounded by reading, item by item.
    struct OneWay : std::streambuf {
        explicit OneWay(std::string s) : data(std::move(s)) {
            // The read area points into the object's own string, so a OneWay must stay where it is
            // and not be copied.
            setg(data.data(), data.data(), data.data() + data.size());
        }
        pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return -1; }
        std::string data;
    };
    Tree tree;
    std::string bytes = Record(tree.root);
    const std::size_t itemCount = 12 + 4 + 16 + 21;
    bytes[itemCount + 3] = 0x7F;  // a huge item count
    OneWay buf(bytes);
    std::istream in(&buf);
    Folder dest;
    const int live = TestItem::live;
    EXPECT_FALSE(ReadFolder(in, dest));
    EXPECT_EQ(TestItem::live, live);

    OneWay good(Record(tree.root));
    std::istream in2(&good);
    ASSERT_TRUE(ReadFolder(in2, dest));
    EXPECT_EQ(dest.GetSubFolderCount(), 2);
    dest.DeleteAllItems();
}

TEST(MFolderRecord, NestingDepthIsBounded) {
    // A folder's subfolders come last in its record, so a chain of nested folders is just their
    // records in a row. The loop writes depth + 1 of them: the outermost and depth levels below
    // it.
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i <= depth; ++i) {
            // Header, a name count of 1 and the closing 0 make an empty name in 20 bytes.
            s += std::string("MFOL\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 20);
            s += std::string(21 + 4, '\0');                              // state, no items
            s += std::string(i < depth ? "\x01\0\0\0" : "\0\0\0\0", 4);  // one subfolder
        }
        return s;
    };
    Folder ok;
    std::istringstream deep(nested(kMaxFolderDepth));
    ASSERT_TRUE(ReadFolder(deep, ok));
    int levels = 0;
    for (Folder* f = &ok; f->GetSubFolderCount() == 1; f = f->subfolder_list.front()) ++levels;
    EXPECT_EQ(levels, kMaxFolderDepth);
    Folder refused;
    std::istringstream tooDeep(nested(kMaxFolderDepth + 1));
    EXPECT_FALSE(ReadFolder(tooDeep, refused));
    EXPECT_EQ(refused.GetSubFolderCount(), 0);
}

TEST(MFolderRecord, FailedStreamsAreLeftAlone) {
    Tree tree;
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    WriteFolder(out, tree.root);
    out.clear();
    EXPECT_TRUE(out.str().empty());
    std::istringstream in(Record(tree.root));
    in.setstate(std::ios::failbit);
    Folder dest;
    EXPECT_FALSE(ReadFolder(in, dest));
    in.clear();
    EXPECT_EQ(in.tellg(), 0);
}

TEST(MFolderRecord, ReadReplacesTheFolderContents) {
    Tree tree;
    Folder dest;
    dest.SetFolderName(L"old name");
    // The pointer is kept because ReadFolder only unlinks the old items; without it this one could
    // no longer be freed.
    TestItem* previous = new TestItem(L"previous", 1);
    dest.AddItem(previous);
    std::istringstream in(Record(tree.root));
    ASSERT_TRUE(ReadFolder(in, dest));
    EXPECT_EQ(dest.foldername, L"SMS");
    EXPECT_EQ(ItemTexts(dest), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(previous->text, L"previous");  // unlinked, still allocated
    delete previous;
    dest.DeleteAllItems();
}

TEST(MFolder, CursorsWalkItemsAndSubfolders) {
    Folder f;
    POSITION none = f.GetFirstItemPosition();
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(f.GetNextItem(none), nullptr);
    TestItem a(L"a", 1), b(L"b", 2);
    f.AddItem(&a);
    f.AddItem(&b);
    POSITION pos = f.GetFirstItemPosition();
    EXPECT_EQ(f.GetNextItem(pos), &a);
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(f.GetNextItem(pos), &b);
    EXPECT_EQ(pos, nullptr);

    // Moving the item just returned keeps the cursor valid.
    Folder other;
    pos = f.GetFirstItemPosition();
    // GetNextItem runs before MoveItem and has already moved pos on to b, so unlinking a does not
    // take the cursor's place away.
    EXPECT_TRUE(f.MoveItem(f.GetNextItem(pos), &other));
    EXPECT_EQ(f.GetNextItem(pos), &b);
    EXPECT_EQ(pos, nullptr);

    Folder* s1 = new Folder;
    Folder* s2 = new Folder;
    f.AddSubFolder(s1);
    f.AddSubFolder(s2);
    pos = f.GetFirstSubFolderPosition();
    EXPECT_EQ(f.GetNextSubFolder(pos), s1);
    // A walk given up before the end must release its cursor through FreePosition; a finished one
    // has already become null.
    FreePosition(pos);  // stopping early
    EXPECT_EQ(pos, nullptr);
    // Items a and b live on the stack, so they are unlinked and not deleted.
    f.RemoveAll(false);
    other.RemoveAll(false);
}

TEST(MFolder, AddAndMoveItems) {
    Folder f, g;
    TestItem a(L"a", 1), b(L"b", 2), c(L"c", 3), stranger(L"s", 4);
    EXPECT_FALSE(f.AddItem(nullptr));
    EXPECT_FALSE(f.AddItemAtHead(nullptr));
    f.AddItem(&a);
    f.AddItem(&b);
    f.AddItemAtHead(&c);
    EXPECT_EQ(ItemTexts(f), (std::vector<std::wstring>{L"c", L"a", L"b"}));

    EXPECT_FALSE(f.MoveItem(&stranger, &g));
    EXPECT_FALSE(f.MoveItem(&a, nullptr));
    // Moving within one folder is allowed and changes the order: c, a, b becomes a, b, c.
    EXPECT_TRUE(f.MoveItem(&c, &f));  // into its own folder: to the end
    EXPECT_EQ(ItemTexts(f), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_TRUE(f.MoveItem(&b, &g));
    EXPECT_EQ(ItemTexts(f), (std::vector<std::wstring>{L"a", L"c"}));
    EXPECT_EQ(ItemTexts(g), std::vector<std::wstring>{L"b"});
    EXPECT_FALSE(f.MoveItem(&b, &g));
    f.RemoveAll(false);
    g.RemoveAll(false);
}

TEST(MFolder, MoveSubFolderRefusesItsOwnSubtree) {
    Folder root;
    Folder* a = new Folder;
    Folder* b = new Folder;
    Folder* a1 = new Folder;
    Folder* a11 = new Folder;
    root.AddSubFolder(a);
    root.AddSubFolder(b);
    a->AddSubFolder(a1);
    a1->AddSubFolder(a11);

    // Accepting any of the first three moves would cut a's branch off from the root and close it
    // into a ring.
    EXPECT_FALSE(root.MoveSubFolder(a, a));    // into itself
    EXPECT_FALSE(root.MoveSubFolder(a, a1));   // into its child
    EXPECT_FALSE(root.MoveSubFolder(a, a11));  // into its grandchild
    EXPECT_FALSE(root.MoveSubFolder(a1, b));   // not a direct subfolder of root
    EXPECT_FALSE(root.MoveSubFolder(a, nullptr));
    EXPECT_EQ(a->parentfolder, &root);
    EXPECT_EQ(root.GetSubFolderCount(), 2);

    // Takes a11 along with a1. After that a has no descendants and may itself go below a11, which
    // was refused before.
    EXPECT_TRUE(a->MoveSubFolder(a1, b));
    EXPECT_EQ(a1->parentfolder, b);
    EXPECT_EQ(a->GetSubFolderCount(), 0);
    EXPECT_TRUE(root.MoveSubFolder(a, a11));  // no longer above a11
    EXPECT_EQ(a->parentfolder, a11);
    EXPECT_TRUE(b->MoveSubFolder(a1, &root));  // up to the root
    // The root now holds b and a1, with a11 below a1 and a below a11.
    EXPECT_EQ(root.subfolder_list.back(), a1);

    // Adding a folder above oneself would make a cycle.
    EXPECT_FALSE(a11->AddSubFolder(a1));
    EXPECT_FALSE(a11->AddSubFolder(a11));
    EXPECT_FALSE(root.AddSubFolder(nullptr));
}

TEST(MFolder, RemoveDeleteAndCount) {
    Folder f;
    TestItem* a = new TestItem(L"a", 1);
    TestItem* b = new TestItem(L"b", 2);
    f.AddItem(a);
    f.AddItem(b);
    f.AddItem(new TestItem(L"c", 3));
    Folder* sub = new Folder;
    for (int i = 0; i < 5; ++i) sub->AddItem(new TestItem(L"s", i));
    f.AddSubFolder(sub);
    EXPECT_EQ(f.GetItemCount(), 3);
    // The total covers only the folder's own items: 3, although the subfolder holds 5 more.
    EXPECT_EQ(Folder::GetTotalItemCount(&f), 3);
    EXPECT_EQ(Folder::GetTotalItemCount(nullptr), 0);

    const int live = TestItem::live;
    EXPECT_TRUE(f.DeleteItem(a));
    EXPECT_EQ(TestItem::live, live - 1);
    // The pointer a now dangles, so DeleteItem has to find it missing by comparing addresses,
    // without reading through it.
    EXPECT_FALSE(f.DeleteItem(a));

    // Copied first, because RemoveAll(false) empties the list without freeing the items, and their
    // addresses would be lost.
    std::vector<TestItem*> unlinked(f.item_list.begin(), f.item_list.end());
    f.RemoveAll(false);
    EXPECT_EQ(f.GetItemCount(), 0);
    // The argument false keeps the subfolders; true, used at the end of this test, removes them as
    // well.
    EXPECT_EQ(f.GetSubFolderCount(), 1);
    EXPECT_EQ(TestItem::live, live - 1);  // the items stay allocated
    EXPECT_EQ(b->value, 2);
    for (TestItem* item : unlinked) delete item;

    auto stranger = std::make_unique<Folder>();
    EXPECT_FALSE(f.DeleteSubFolder(stranger.get()));
    sub->DeleteAllItems();
    EXPECT_TRUE(f.DeleteSubFolder(sub));
    EXPECT_EQ(f.GetSubFolderCount(), 0);
    EXPECT_EQ(Folder::GetTotalItemCount(&f), 0);

    f.AddSubFolder(new Folder);
    f.RemoveAll(true);
    EXPECT_EQ(f.GetSubFolderCount(), 0);
}

TEST(MFolder, NamesAndTheLockThatCallersTake) {
    Folder f;
    f.SetFolderName(L"Drafts");
    CString name;
    f.GetFolderName(name);
    EXPECT_EQ(name, L"Drafts");
    EXPECT_TRUE(f.nFullPath.IsEmpty());
    EXPECT_EQ(f.hCancelEvent, nullptr);
    // Callers read fields between WaitForSingleObject and ReleaseMutex; the lock is recursive.
    ASSERT_EQ(WaitForSingleObject(f.hRWMutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(f.GetItemCount(), 0);
    // Succeeds only if this thread still owns the mutex, so GetItemCount must not give up the
    // caller's hold on it.
    EXPECT_TRUE(ReleaseMutex(f.hRWMutex));
}

TEST(MFolder, ConcurrentMovesKeepEveryItem) {
    Folder from, to;
    constexpr int kItems = 400;
    // Sized once and never grown, so the addresses given to the folder stay valid.
    std::vector<TestItem> items(kItems);
    for (TestItem& item : items) from.AddItem(&item);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread takes every fourth item from its own start, 100 in all, so no item is
            // moved twice and every move must succeed.
            for (int i = t; i < kItems; i += 4) {
                ASSERT_TRUE(from.MoveItem(&items[i], &to));
                from.GetItemCount();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(from.GetItemCount(), 0);
    EXPECT_EQ(to.GetItemCount(), kItems);
    to.RemoveAll(false);
}
