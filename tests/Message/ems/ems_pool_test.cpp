// The slot pool, record life cycle, settings and the reference counter.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "ems_test_util.h"

namespace {

// The tests share one process-wide pool, so this one closes it, probes the closed state and opens
// it again at the end. Without the last call, a later test that does not open the pool itself
// would meet EMS_NOT_INIT.
TEST(EmsPool, InitTwiceAndOperationsBeforeInit) {
    EnsurePool();
    EXPECT_EQ(EMSInitPool(), EMS_ALREADY_INIT);
    EXPECT_EQ(EMSGetMaxSegNum(), 10);

    ASSERT_EQ(EMSDeinitPool(), EMS_OK);
    EXPECT_EQ(EMSDeinitPool(), EMS_NOT_INIT);
    EMSMessageData m{};
    EXPECT_EQ(EMSInitMessageData(&m, 0), EMS_NOT_INIT);
    EXPECT_EQ(ReleaseEMSData(&m), EMS_NOT_INIT);
    // Two octets, 00 and 41, form one UCS-2 character; the length argument counts characters,
    // hence 1.
    EXPECT_EQ(AddString(&m, "\0A", 1, nullptr), EMS_NOT_INIT);
    // The cursor calls return how many characters they handled and no status code, so a closed
    // pool shows up as 0.
    EXPECT_EQ(CancelCurrentPosition(&m, 3), 0);
    EXPECT_EQ(ForwardCurrentPosition(&m, 3), 0);
    EXPECT_EQ(EMSSetDCS(&m, 8), EMS_NOT_INIT);
    ASSERT_EQ(EMSInitPool(), EMS_OK);
}

TEST(EmsPool, InitialRecordAndBadArguments) {
    Record r(EMS_DCS_UCS2);
    ASSERT_EQ(r.rc, EMS_OK);
    EXPECT_EQ(r->textLength, 0);
    // The buffer holds two octets per character whatever the coding: ten 7-bit segments of 153
    // characters make 1530, or 3060 octets.
    EXPECT_EQ(r->textBufferSize, 3060);
    EXPECT_EQ(r->dcs, 8);
    EXPECT_EQ(r->ps_dcs, 8);
    EXPECT_EQ(r->Reminder.requiredSegment, 1);
    EXPECT_EQ(r->Reminder.isSegChange, 0);
    EXPECT_TRUE(Invariants(r.m));

    EMSMessageData bad{};
    bad.id = 5;
    EXPECT_EQ(EMSInitMessageData(&bad, 1), EMS_INVALID_DCS);
    EXPECT_EQ(bad.id, 5) << "a refused init leaves the record untouched";
    // Valid ids run from 0 to EMS_MAX_EMS_DATA - 1, so the constant itself and -1 are the nearest
    // refused values.
    bad.id = EMS_MAX_EMS_DATA;
    EXPECT_EQ(ReleaseEMSData(&bad), EMS_INVALID_ID);
    EXPECT_EQ(EMSSetPortNum(&bad, 1, 2), EMS_INVALID_ID);
    bad.id = -1;
    EXPECT_EQ(AddAscii(&bad, "x"), EMS_INVALID_ID);
    EXPECT_EQ(ReleaseEMSData(nullptr), EMS_NULL_PARAM);
    EXPECT_EQ(AddString(r.get(), nullptr, 1, nullptr), EMS_NULL_PARAM);
    EXPECT_EQ(AddString(r.get(), "", 0, nullptr), EMS_INVALID_LENGTH);

    // A released record is refused until it is initialised again.
    EMSMessageData m{};
    ASSERT_EQ(EMSInitMessageData(&m, 0), EMS_OK);
    // The copy keeps the old id and internal pointer after the original is released. Its refusal
    // shows that the slot's own state decides, not just what the caller's record still contains.
    EMSMessageData stale = m;
    ASSERT_EQ(ReleaseEMSData(&m), EMS_OK);
    EXPECT_EQ(m.internal, nullptr);
    EXPECT_EQ(ReleaseEMSData(&stale), EMS_INVALID_ID);
}

// This needs every slot, so a record still held elsewhere in the process would make the filling
// loop fail early. Ids are compared and not assumed to match the vector index.
TEST(EmsPool, AllSlotsInUseThenTheFreedOneIsTakenNext) {
    EnsurePool();
    std::vector<EMSMessageData> all(EMS_MAX_EMS_DATA);
    for (auto& m : all) ASSERT_EQ(EMSInitMessageData(&m, 0), EMS_OK);
    EMSMessageData extra{};
    extra.id = 77;
    EXPECT_EQ(EMSInitMessageData(&extra, 0), EMS_NO_FREE_SLOT);
    EXPECT_EQ(extra.id, 77);
    const int freed = all[1234].id;
    ASSERT_EQ(ReleaseEMSData(&all[1234]), EMS_OK);
    ASSERT_EQ(EMSInitMessageData(&extra, 0), EMS_OK);
    EXPECT_EQ(extra.id, freed);
    // The lowest free slot comes first, wherever the frees happened.
    const int high = all[19999].id, low = all[70].id;
    // The high slot is freed before the low one; a pool that reused slots in the order of freeing
    // would hand them out swapped.
    ASSERT_EQ(ReleaseEMSData(&all[19999]), EMS_OK);
    ASSERT_EQ(ReleaseEMSData(&all[70]), EMS_OK);
    ASSERT_EQ(EMSInitMessageData(&all[70], 0), EMS_OK);
    ASSERT_EQ(EMSInitMessageData(&all[19999], 0), EMS_OK);
    EXPECT_EQ(all[70].id, low);
    EXPECT_EQ(all[19999].id, high);
    ASSERT_EQ(ReleaseEMSData(&extra), EMS_OK);
    for (size_t i = 0; i < all.size(); ++i) {
        // Entry 1234 was already released and its slot went to `extra`, which has been released
        // just above.
        if (i != 1234) {
            ASSERT_EQ(ReleaseEMSData(&all[i]), EMS_OK);
        }
    }
}

TEST(EmsPool, SettingsAndTheirRefusals) {
    Record r;
    EXPECT_EQ(EMSSetMsgClass(r.get(), 4), EMS_INVALID_LENGTH);
    EXPECT_EQ(EMSSetMsgClass(r.get(), 1), EMS_OK);
    // Class 1 gives 0x11, the class-present bit 0x10 plus the class number. Changing the coding to
    // 8 then adds 0x08, which makes 0x19.
    EXPECT_EQ(r->ps_dcs, 0x11);
    EXPECT_EQ(EMSSetDCS(r.get(), 8), EMS_OK);
    EXPECT_EQ(r->ps_dcs, 0x19) << "coding bits follow, class bits stay";
    EXPECT_EQ(EMSSetDCS(r.get(), 2), EMS_INVALID_DCS);
    EXPECT_EQ(r->dcs, 8);

    // Resetting ports that were never set is an error, not a silent success.
    EXPECT_EQ(EMSResetPortNum(r.get()), EMS_INVALID_LENGTH);
    EXPECT_EQ(EMSSetPortNum(r.get(), 17000, 1), EMS_INVALID_PORT);
    EXPECT_EQ(EMSSetPortNum(r.get(), 1, 17000), EMS_INVALID_PORT);
    EXPECT_EQ(r->PortNum.isPortNumSet, 0);
    // 16999 is the highest port accepted. Ports alone, without any text, already require a header,
    // so udhi follows them on and off.
    EXPECT_EQ(EMSSetPortNum(r.get(), 16999, 16000), EMS_OK);
    EXPECT_EQ(r->udhi, 1);
    EXPECT_EQ(EMSResetPortNum(r.get()), EMS_OK);
    EXPECT_EQ(r->udhi, 0);
    EXPECT_TRUE(Invariants(r.m));
}

// In 7-bit coding 1000 characters take seven segments of up to 153. As UCS-2 they need 2000
// octets, but ten concatenated segments carry only 1340. The refusal must leave coding, scheme
// octet and segment count as they were.
TEST(EmsPool, SwitchingToUcs2RefusedWhenTheTextNoLongerFits) {
    Record r;
    std::string text(1000, 'a');
    ASSERT_EQ(AddAscii(r.get(), text), EMS_OK);
    EXPECT_EQ(r->Reminder.requiredSegment, 7);
    EXPECT_EQ(EMSSetDCS(r.get(), 8), EMS_NO_SPACE);
    EXPECT_EQ(r->dcs, 0);
    EXPECT_EQ(r->ps_dcs, 0);
    EXPECT_EQ(r->Reminder.requiredSegment, 7);
    EXPECT_TRUE(Invariants(r.m));
}

TEST(EmsPool, PortsThatNoLongerFitAreLeftOff) {
    Record r;
    // Ten full concatenated segments: the port element cannot be added any more.
    ASSERT_EQ(AddAscii(r.get(), std::string(1530, 'b')), EMS_OK);
    // With ports the header grows from 6 to 12 octets, or 14 septets, leaving 146 characters a
    // segment. Ten segments would then hold 1460, short of the 1530 present.
    EXPECT_EQ(EMSSetPortNum(r.get(), 1, 2), EMS_NO_SPACE);
    EXPECT_EQ(r->PortNum.isPortNumSet, 0);
    EXPECT_EQ(r->Reminder.requiredSegment, 10);
    EXPECT_EQ(r->Reminder.totalRemainingOctet, 0);
    EXPECT_TRUE(Invariants(r.m));
}

TEST(EmsPool, CopyIsDeepAndDropsThePorts) {
    Record src(EMS_DCS_UCS2), dst(EMS_DCS_DEFAULT);
    EMSTextFormat bold = Format(1);
    ASSERT_EQ(AddAscii(src.get(), "ab"), EMS_OK);
    ASSERT_EQ(AddAscii(src.get(), "cd", &bold), EMS_OK);
    Picture pic;
    ASSERT_EQ(AddObject(src.get(), EMS_TYPE_PIC, &pic.data, 0), EMS_OK);
    ASSERT_EQ(EMSSetPortNum(src.get(), 5, 6), EMS_OK);
    ASSERT_EQ(CopyEMSData(dst.get(), src.get()), EMS_OK);
    EXPECT_EQ(TextOf(dst.m), u"abcd");
    EXPECT_EQ(dst->dcs, 8);
    EXPECT_EQ(dst->PortNum.isPortNumSet, 0);
    ASSERT_NE(dst->listHead, nullptr);
    // Separate list nodes and separate picture data let either record be changed or released
    // without touching the other.
    EXPECT_NE(dst->listHead, src->listHead);
    EXPECT_NE(dst->listTail->data.object->pdu, src->listTail->data.object->pdu);
    EXPECT_EQ(dst->CurrentPosition.Object, dst->listTail);
    EXPECT_TRUE(Invariants(dst.m));

    // Copying again over a record that holds objects replaces them.
    ASSERT_EQ(CopyEMSData(dst.get(), src.get()), EMS_OK);
    // One bold format and one picture; the unformatted "ab" creates no object. A copy that
    // appended would count four.
    EXPECT_EQ(static_cast<EMSInternalData*>(dst->internal)->numOfEMSObject, 2);
    EXPECT_TRUE(Invariants(dst.m));

    // Running out of memory keeps what was copied, consistently.
    EMSFailAllocAfter(1);
    EXPECT_EQ(CopyEMSData(dst.get(), src.get()), EMS_NO_MEMORY);
    // The injected failure is switched off at once, since it would otherwise reach later
    // allocations.
    EMSFailAllocAfter(-1);
    EXPECT_EQ(static_cast<EMSInternalData*>(dst->internal)->numOfEMSObject, 1);
    EXPECT_TRUE(Invariants(dst.m));
}

TEST(EmsPool, ReferencesCountUpAndWrapAsAnOctet) {
    Record r;
    ASSERT_EQ(AddAscii(r.get(), std::string(200, 'x')), EMS_OK);
    Packed first = PackAll(r.get());
    ASSERT_EQ(first.rc, EMS_OK);
    // Two hundred characters need two segments, so a concatenation header is present: octets 05 00
    // 03, then the reference at index 3. The 300 rounds exceed 256, which guarantees at least one
    // wrap from 255 to 0.
    const int ref0 = first.segs[0][3];
    int prev = ref0;
    for (int i = 0; i < 300; ++i) {
        Packed p = PackAll(r.get());
        ASSERT_EQ(p.rc, EMS_OK);
        const int ref = p.segs[0][3];
        EXPECT_EQ(ref, (prev + 1) & 0xFF);
        EXPECT_EQ(p.segs[1][3], ref);
        prev = ref;
    }
    // A resend keeps the last reference.
    Packed again = PackAll(r.get(), 0);
    EXPECT_EQ(again.segs[0][3], prev);
}

// Slots and references are taken from two threads at once.
TEST(EmsPool, TwoThreadsShareThePoolAndTheCounter) {
    EnsurePool();
    std::vector<std::atomic<int>> owner(EMS_MAX_EMS_DATA);
    std::atomic<int> clashes{0};
    constexpr int kRounds = 400;
    std::vector<int> refs[2];
    auto worker = [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            EMSMessageData a{}, b{};
            if (EMSInitMessageData(&a, 0) != EMS_OK || EMSInitMessageData(&b, 0) != EMS_OK) {
                clashes++;
                return;
            }
            // `exchange` returns the previous mark, so a 1 means the slot is currently held by
            // someone else. Each round holds two slots, which lets the threads overlap more.
            if (owner[a.id].exchange(1) || owner[b.id].exchange(1)) clashes++;
            AddAscii(&a, std::string(170, 'a' + t));
            Packed p = PackAll(&a);
            if (p.rc != EMS_OK || p.count != 2) {
                clashes++;
            } else {
                refs[t].push_back(p.segs[0][3]);
            }
            // The marks are cleared before the release. In the other order the second thread could
            // obtain the slot while it is still marked and report a false clash.
            owner[a.id] = 0;
            owner[b.id] = 0;
            ReleaseEMSData(&b);
            ReleaseEMSData(&a);
        }
    };
    std::thread t0(worker, 0), t1(worker, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(clashes.load(), 0);
    // No reference lost or given twice: 2 x 400 successive values of the octet.
    std::multiset<int> got(refs[0].begin(), refs[0].end());
    got.insert(refs[1].begin(), refs[1].end());
    ASSERT_EQ(got.size(), 2u * kRounds);
    std::vector<int> counts(256, 0);
    for (int v : got) counts[v]++;
    // 800 successive values are three full turns of 256 plus 32 more, so 32 values occur four
    // times and the other 224 three times, wherever the counter started.
    for (int v = 0; v < 256; ++v) EXPECT_GE(counts[v], 3) << v;
    for (int v = 0; v < 256; ++v) EXPECT_LE(counts[v], 4) << v;
}

}  // namespace
