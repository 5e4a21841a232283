// The merge of received concatenated parts inside a folder.
#include <gtest/gtest.h>

#include "ItemHelpers.h"

namespace {

// The pool has to be ready before a test builds messages, because their content records occupy its
// slots.
class SmsMerge : public ::testing::Test {
protected:
    void SetUp() override { EnsureEmsPool(); }
};

// Builds a 7-bit part. The sequence number counts from 1 up to total, and index is the record the
// part occupies in its storage, which later shows up in m_index_list.
SMSMessage* Part(const std::string& sender, const std::string& text, int ref, int total, int seq,
                 int index) {
    return ReceivedPart(sender, 0, text, L"", Concat8(ref, total, seq), index);
}

// Texts come in folder order, so comparing two results also compares the order of the messages.
std::vector<std::wstring> Texts(OwnedFolder<SMSMessage>& f) {
    std::vector<std::wstring> out;
    for (SMSMessage* m : f.Items()) out.push_back(EmsText(*m));
    return out;
}

TEST_F(SmsMerge, PartsJoinInPartOrderAndADuplicateStaysOnItsOwn) {
    OwnedFolder<SMSMessage> f;
    SMSMessage* single = ReceivedPart("5550199", 0, "single", L"", "", 1);
    f.folder.AddItem(single);
    f.folder.AddItem(Part("5550100", "two-", 9, 3, 2, 12));
    f.folder.AddItem(Part("5550100", "one-", 9, 3, 1, 11));
    // Same reference, total and sequence number as the part at index 12. The part that came first
    // keeps its place in the message, and this one remains a separate item.
    f.folder.AddItem(Part("5550100", "dup", 9, 3, 2, 14));
    f.folder.AddItem(Part("5550100", "three", 9, 3, 3, 13));
    ASSERT_TRUE(f.folder.MergeConcatenated());

    const auto items = f.Items();
    // Five items went in and three of them became one: 5 - 3 + 1 = 3.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], single);
    EXPECT_EQ(EmsText(*items[0]), L"single");
    EXPECT_EQ(EmsText(*items[1]), L"dup");
    const SMSMessage& merged = *items[2];
    EXPECT_EQ(EmsText(merged), L"one-two-three");
    EXPECT_EQ(merged.message_text, "one-two-three");
    // The indexes follow the part order, 11, 12, 13, although the parts arrived as 12, 11, 13.
    EXPECT_EQ(merged.m_index_list, (std::list<int>{11, 12, 13}));
    for (SMSMessage* m : items) {
        // After the merge the content lives in the EMS record, and the packed parts are gone, for
        // unmerged messages as well.
        EXPECT_NE(m->m_pEmsData, nullptr);
        EXPECT_TRUE(m->m_TPUD_list.empty());
    }
}

TEST_F(SmsMerge, PartsMergeWhateverTheirReadState) {
    struct Case {
        int first, second;  // read states of the two parts
        int merged;
    } cases[] = {
        {SMSMessage::kStatusRead, SMSMessage::kStatusUnread, SMSMessage::kStatusUnread},
        {SMSMessage::kStatusUnread, SMSMessage::kStatusRead, SMSMessage::kStatusUnread},
        {SMSMessage::kStatusRead, SMSMessage::kStatusRead, SMSMessage::kStatusRead},
    };
    // One unread part makes the merged message unread, whichever position it has. Taking the state
    // of just the first or the last part would fail one of the first two rows.
    for (const Case& c : cases) {
        OwnedFolder<SMSMessage> f;
        SMSMessage* a = Part("5550100", "read ", 4, 2, 1, 1);
        SMSMessage* b = Part("5550100", "unread", 4, 2, 2, 2);
        a->msgstatus = c.first;
        b->msgstatus = c.second;
        f.folder.AddItem(a);
        f.folder.AddItem(b);
        ASSERT_TRUE(f.folder.MergeConcatenated());
        ASSERT_EQ(f.folder.GetItemCount(), 1);
        EXPECT_EQ(EmsText(*f.Items()[0]), L"read unread");
        EXPECT_EQ(f.Items()[0]->msgstatus, c.merged);
    }
}

TEST_F(SmsMerge, PartsOfTwoSendersWithOneReferenceStayApart) {
    OwnedFolder<SMSMessage> f;
    // Reference 7 and a total of 2 are the same for both senders and their parts are interleaved,
    // so the address has to be part of the match.
    f.folder.AddItem(Part("5550100", "Alice 1 ", 7, 2, 1, 1));
    f.folder.AddItem(Part("5550200", "Bob 1 ", 7, 2, 1, 2));
    f.folder.AddItem(Part("5550200", "Bob 2", 7, 2, 2, 3));
    f.folder.AddItem(Part("5550100", "Alice 2", 7, 2, 2, 4));
    ASSERT_TRUE(f.folder.MergeConcatenated());
    auto texts = Texts(f);
    // Sorted because the order of the two merged messages is not what is tested.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Alice 1 Alice 2", L"Bob 1 Bob 2"}));
}

TEST_F(SmsMerge, MissingPartLeavesThePresentOnes) {
    OwnedFolder<SMSMessage> f;
    f.folder.AddItem(Part("5550100", "one ", 3, 3, 1, 1));
    f.folder.AddItem(Part("5550100", "three", 3, 3, 3, 3));
    ASSERT_TRUE(f.folder.MergeConcatenated());
    ASSERT_EQ(f.folder.GetItemCount(), 1);
    // The gap does not hold the merge back: parts 1 and 3 become one message, and the list names
    // just the records that exist.
    EXPECT_EQ(f.Items()[0]->m_index_list, (std::list<int>{1, 3}));
    // Looks for the last part alone, so the test does not fix what the text shows in place of the
    // missing part.
    EXPECT_NE(EmsText(*f.Items()[0]).find(L"three"), std::wstring::npos);
}

TEST_F(SmsMerge, APartArrivingAfterTheMergeJoinsItsMessage) {
    OwnedFolder<SMSMessage> f;
    f.folder.AddItem(Part("5550100", "three", 9, 3, 3, 13));
    f.folder.AddItem(Part("5550100", "one-", 9, 3, 1, 11));
    f.folder.AddItem(Part("5550200", "other 1 ", 9, 3, 1, 21));  // same reference, other sender
    ASSERT_TRUE(f.folder.MergeConcatenated());
    ASSERT_EQ(f.folder.GetItemCount(), 2);
    // Valid for the checks before the next merge. Afterwards the message is looked up anew by its
    // sender, so nothing depends on the object or its position surviving.
    SMSMessage* early = f.Items()[0];
    EXPECT_EQ(early->m_index_list, (std::list<int>{11, 13}));
    early->msgstatus = SMSMessage::kStatusRead;  // the user read what there was
    // A copy (into another folder) stands alone.
    EXPECT_TRUE(SMSMessage(*early).m_heldParts.empty());

    // Fills the gap between the held parts 1 and 3. Joining has to use the parts kept in
    // m_heldParts, as appending to the finished text would give the wrong order.
    f.folder.AddItem(Part("5550100", "two-", 9, 3, 2, 12));
    ASSERT_TRUE(f.folder.MergeConcatenated());
    ASSERT_EQ(f.folder.GetItemCount(), 2);
    const SMSMessage* whole = nullptr;
    for (SMSMessage* m : f.Items())
        if (m->m_DestAddr.num_str == "5550100") whole = m;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(EmsText(*whole), L"one-two-three");
    EXPECT_EQ(whole->m_index_list, (std::list<int>{11, 12, 13}));
    EXPECT_EQ(whole->msgstatus, SMSMessage::kStatusUnread) << "the new part is unread";
    EXPECT_TRUE(whole->m_heldParts.empty()) << "a whole message keeps no parts";
    // The other sender's message was left as it was.
    for (SMSMessage* m : f.Items()) {
        if (m != whole) {
            EXPECT_EQ(EmsText(*m), L"other 1 ");
        }
    }
}

TEST_F(SmsMerge, SecondMergeChangesNothing) {
    OwnedFolder<SMSMessage> f;
    f.folder.AddItem(Part("5550100", "b", 5, 2, 2, 2));
    f.folder.AddItem(ReceivedPart("5550199", 8, "", Cyrillic(10), "", 9));
    f.folder.AddItem(Part("5550100", "a", 5, 2, 1, 1));
    f.folder.AddItem(Part("5550300", "lonely", 6, 4, 2, 7));
    ASSERT_TRUE(f.folder.MergeConcatenated());
    // These are pointers, so the later comparison demands the same objects in the same order, not
    // merely equal copies.
    const auto items = f.Items();
    const auto texts = Texts(f);
    // Taken before the second merge, so the load further down starts from the result of the first.
    const std::string bytes = FolderBytes(f.folder);

    ASSERT_TRUE(f.folder.MergeConcatenated());
    EXPECT_EQ(f.Items(), items);
    EXPECT_EQ(Texts(f), texts);
    // Four items were added and "a" and "b" joined, which leaves three. The lonely part 2 of 4
    // stays a message too.
    EXPECT_EQ(texts.size(), 3u);

    // A folder loaded from the profile holds whole messages too.
    OwnedFolder<SMSMessage> loaded;
    ASSERT_TRUE(LoadFolder(bytes, loaded));
    ASSERT_TRUE(loaded.folder.MergeConcatenated());
    EXPECT_EQ(Texts(loaded), texts);
}

}  // namespace
