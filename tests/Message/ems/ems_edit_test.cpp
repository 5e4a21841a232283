// Editing: the cursor, typing and deleting, objects and text formats. Every test
// runs the invariant checker after each step.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ems_test_util.h"

namespace {

// ASSERT_TRUE returns from the enclosing function on failure, so the macro works only where the
// function returns void. A failing check prints the layout of the record.
#define CHECK_RECORD(r) ASSERT_TRUE(Invariants((r).m)) << Layout((r).m)

TEST(EmsEdit, TypingMovesTheCursorAndTerminatesTheText) {
    Record r(EMS_DCS_UCS2);
    ASSERT_EQ(AddString(r.get(), "\x4E\x2D", 1, nullptr), EMS_OK);
    // Offsets and text length count octets, two for each character, while the cursor calls take
    // and return characters.
    EXPECT_EQ(r->textLength, 2);
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 2);
    CHECK_RECORD(r);
    ASSERT_EQ(AddAscii(r.get(), "bc"), EMS_OK);
    EXPECT_EQ(BackwardCurrentPosition(r.get(), 2), 2);
    ASSERT_EQ(AddAscii(r.get(), "X"), EMS_OK);
    EXPECT_EQ(TextOf(r.m), u"\u4E2DXbc");
    CHECK_RECORD(r);
    // Only two characters lie behind the cursor, so the call moves 2 of the 9 steps and reports
    // that instead of failing. The text is then 4 * 2 = 8 octets long.
    EXPECT_EQ(ForwardCurrentPosition(r.get(), 9), 2);
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 8);
    ResetCurrentPosition(r.get());
    EXPECT_EQ(BackwardCurrentPosition(r.get(), 1), 0);
    CHECK_RECORD(r);
}

TEST(EmsEdit, DeletingMoreThanThereIsEmptiesTheMessage) {
    Record r;
    ASSERT_EQ(AddAscii(r.get(), "abc"), EMS_OK);
    // The return value is the number of steps really deleted. An empty message still counts as one
    // segment.
    EXPECT_EQ(CancelCurrentPosition(r.get(), 5), 3);
    EXPECT_EQ(r->textLength, 0);
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 0);
    EXPECT_EQ(r->Reminder.requiredSegment, 1);
    CHECK_RECORD(r);
}

TEST(EmsEdit, TypingAtTheEndOfABoldRunExtendsIt) {
    Record r;
    EMSTextFormat bold = Format(1);
    ASSERT_EQ(AddAscii(r.get(), "ab", &bold), EMS_OK);
    CHECK_RECORD(r);
    // Without a format argument the text joins the run that is current at the cursor. A layout
    // entry reads start + length in characters, then the attributes, so the run grows from 2 to 3.
    ASSERT_EQ(AddAscii(r.get(), "c"), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+3:b]");
    CHECK_RECORD(r);
    ResetCurrentPosition(r.get());
    // Moving to the end must make the run current again, or text typed next without a format would
    // no longer extend it.
    GoToEndPosition(r.get());
    EXPECT_EQ(r->CurrentTextFormatObj, r->listHead);
    CHECK_RECORD(r);
    // Default text behind it stays plain and leaves the run.
    EMSTextFormat plain = Format();
    // An explicit default format is not the same as none: it ends the run. Plain text gets no
    // format object, so the layout stays as it was and the current format becomes null.
    ASSERT_EQ(AddAscii(r.get(), "d", &plain), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+3:b]");
    EXPECT_EQ(r->CurrentTextFormatObj, nullptr);
    CHECK_RECORD(r);
}

// Text with other attributes cuts the run at the cursor: characters 0 and 1 stay in the first
// piece, and the rest becomes a second piece starting at 3. Plain text leaves a gap between them
// without an object, and equal attributes only lengthen the run.
TEST(EmsEdit, TypingInsideARunSplitsIt) {
    struct Case {
        const char* name;
        EMSTextFormat typed;
        const char* layout;
    } cases[] = {
        {"bold in italic", Format(1, 0), "[0+2:i][2+1:b][3+2:i]"},
        {"plain in italic", Format(0, 0), "[0+2:i][3+2:i]"},
        {"same as the run", Format(0, 1), "[0+5:i]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        EMSTextFormat italic = Format(0, 1);
        ASSERT_EQ(AddAscii(r.get(), "abcd", &italic), EMS_OK);
        ASSERT_EQ(BackwardCurrentPosition(r.get(), 2), 2);
        CHECK_RECORD(r);
        // AddAscii takes a pointer to a modifiable format and may write to it, so the constant
        // table entry is copied first.
        EMSTextFormat typed = c.typed;
        ASSERT_EQ(AddAscii(r.get(), "X", &typed), EMS_OK);
        EXPECT_EQ(TextOf(r.m), u"abXcd");
        EXPECT_EQ(Layout(r.m), c.layout);
        CHECK_RECORD(r);
        // Taking the character back joins the run again.
        EXPECT_EQ(CancelCurrentPosition(r.get(), 1), 1);
        EXPECT_EQ(Layout(r.m), "[0+4:i]");
        CHECK_RECORD(r);
    }
}

TEST(EmsEdit, AlignedRunLendsItsAlignmentToTextTypedInside) {
    Record r;
    EMSTextFormat centred = Format(0, 0, EMS_ALIGN_CENTER);
    ASSERT_EQ(AddAscii(r.get(), "abcd", &centred), EMS_OK);
    BackwardCurrentPosition(r.get(), 2);
    EMSTextFormat bold = Format(1);
    ASSERT_EQ(AddAscii(r.get(), "X", &bold), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+2:a1][2+1:ba1][3+2:a1]");
    // The alignment is written back into the caller's format as well. A format that is to be
    // reused unchanged needs a copy for each call.
    EXPECT_EQ(bold.alignment, EMS_ALIGN_CENTER);
    CHECK_RECORD(r);
}

TEST(EmsEdit, DeletingAOneCharacterRunJoinsItsEqualNeighbours) {
    Record r;
    EMSTextFormat italic = Format(0, 1), bold = Format(1);
    ASSERT_EQ(AddAscii(r.get(), "ab", &italic), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), "X", &bold), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), "cd", &italic), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+2:i][2+1:b][3+2:i]");
    BackwardCurrentPosition(r.get(), 2);
    CHECK_RECORD(r);
    // Once the bold run is empty, the italic pieces touch at offset 2. They have to be merged into
    // a single run of 4, or equal formats would sit side by side.
    EXPECT_EQ(CancelCurrentPosition(r.get(), 1), 1);
    EXPECT_EQ(TextOf(r.m), u"abcd");
    EXPECT_EQ(Layout(r.m), "[0+4:i]");
    CHECK_RECORD(r);
}

TEST(EmsEdit, TypingAtARunStartWithOtherAttributesGoesInFrontOfIt) {
    Record r;
    EMSTextFormat bold = Format(1), italic = Format(0, 1);
    ASSERT_EQ(AddAscii(r.get(), "ab", &bold), EMS_OK);
    ResetCurrentPosition(r.get());
    EXPECT_EQ(ForwardCurrentPosition(r.get(), 0), 0);
    // Crossing the format (free) makes it current at its very start.
    EXPECT_EQ(ForwardCurrentPosition(r.get(), 1), 1);
    // The cursor is at offset 0 again, but now with the bold run current, unlike right after the
    // reset. Italic text typed there must still go in front of the run, which moves to start at 1.
    BackwardCurrentPosition(r.get(), 1);
    CHECK_RECORD(r);
    ASSERT_EQ(AddAscii(r.get(), "X", &italic), EMS_OK);
    EXPECT_EQ(TextOf(r.m), u"Xab");
    EXPECT_EQ(Layout(r.m), "[0+1:i][1+2:b]");
    CHECK_RECORD(r);
}

TEST(EmsEdit, ObjectsAreOneStepEach) {
    Record r;
    Picture pic;
    ASSERT_EQ(AddAscii(r.get(), "ab"), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &pic.data, 0), EMS_OK);
    EXPECT_EQ(r->CurrentPosition.Object, r->listTail) << "the cursor stands behind the picture";
    EXPECT_EQ(static_cast<EMSInternalData*>(r->internal)->objUdhLen, 35);
    ASSERT_EQ(AddAscii(r.get(), "c"), EMS_OK);
    EXPECT_EQ(Layout(r.m), "<P@2>");
    CHECK_RECORD(r);

    // Iterating from the start: a, b, the picture, c.
    EMSPosition pos{0, nullptr};
    // The position belongs to the caller, so walking does not disturb the record's cursor. The
    // backward loop starts from where the forward one ended, which is why it needs no reset.
    uint16_t ch = 0;
    _EMSObject* obj = nullptr;
    std::string seen;
    for (int kind; (kind = EMSGetNextItem(r.get(), &pos, &ch, &obj)) != EMS_ITEM_END;)
        seen += kind == EMS_ITEM_CHAR ? std::string(1, static_cast<char>(ch)) : std::string("*");
    EXPECT_EQ(seen, "ab*c");
    seen.clear();
    for (int kind; (kind = EMSGetPrevItem(r.get(), &pos, &ch, &obj)) != EMS_ITEM_END;)
        seen += kind == EMS_ITEM_CHAR ? std::string(1, static_cast<char>(ch)) : std::string("*");
    EXPECT_EQ(seen, "c*ba");

    EXPECT_EQ(BackwardCurrentPosition(r.get(), 2), 2);
    // Offset 4 is the place both before and behind the picture, since an object takes no room in
    // the text. The Object field tells them apart: null is in front of it, the picture itself is
    // behind it.
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 4);
    EXPECT_EQ(r->CurrentPosition.Object, nullptr);
    EXPECT_EQ(ForwardCurrentPosition(r.get(), 1), 1);
    EXPECT_EQ(r->CurrentPosition.Object, r->listHead);
    // Backspace right behind the picture removes it as one step.
    EXPECT_EQ(CancelCurrentPosition(r.get(), 1), 1);
    EXPECT_EQ(Layout(r.m), "");
    EXPECT_EQ(TextOf(r.m), u"abc");
    // The picture was the only thing that needed a header, so the header flag must go with it.
    EXPECT_EQ(r->udhi, 0);
    CHECK_RECORD(r);
}

TEST(EmsEdit, ObjectChecks) {
    Record r;
    Picture small, wide(32, 8), odd(12, 8);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &wide.data, 0), EMS_OK);
    // The 32 by 8 bitmap takes 32 octets, and the variable form adds five: identifier, length,
    // position, width and height.
    EXPECT_EQ(static_cast<EMSInternalData*>(r->internal)->objUdhLen, 37) << "variable picture";
    EXPECT_EQ(EMSGetObjectSize(EMS_TYPE_PIC, &small.data), 35);
    // A width of 12 is refused because a row of pixels has to fill whole octets.
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &odd.data, 0), EMS_INVALID_OBJECT);
    Picture deep;
    deep.data.bitsPerPixel = 2;
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &deep.data, 0), EMS_UNSUPPORTED_OBJECT);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, nullptr, 0), EMS_NULL_PARAM);

    std::vector<uint8_t> frames(32, 0x3C);
    // At 8 by 8 pixels a frame takes 8 octets, so 32 octets are four frames. The count of 3 is
    // refused, and correcting it to 4 below is enough for the same data to be accepted.
    EMSObjData anim{frames.data(), 32, 0, 1, 8, 8, 3, 0, 0};
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_ANM, &anim, 0), EMS_UNSUPPORTED_OBJECT);
    anim.cFrame = 4;
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_ANM, &anim, 0), EMS_OK);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_SND, nullptr, 10), EMS_INVALID_OBJECT);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_SND, nullptr, 9), EMS_OK);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_ANM, nullptr, 15), EMS_INVALID_OBJECT);
    std::vector<uint8_t> tune(129, 'x');
    EMSObjData melody{tune.data(), 129, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_SND, &melody, 0), EMS_INVALID_OBJECT);
    melody.pdu_length = 128;
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_SND, &melody, 0), EMS_OK);
    EXPECT_EQ(AddObject(r.get(), 9, &melody, 0), EMS_INVALID_OBJECT);
    // Only the four accepted objects are listed. They share offset 0 and keep the order in which
    // they were added.
    EXPECT_EQ(Layout(r.m), "<P@0><U@0><S@0><M@0>");
    CHECK_RECORD(r);

    EMSFailAllocAfter(0);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_SND, nullptr, 1), EMS_NO_MEMORY);
    // Letting one allocation succeed reaches a later one: a picture needs more than one, so the
    // record has to stay consistent when an addition breaks off halfway.
    EMSFailAllocAfter(1);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &small.data, 0), EMS_NO_MEMORY);
    EMSFailAllocAfter(-1);
    CHECK_RECORD(r);

    EMSTextFormat plain = Format(), coloured = Format();
    coloured.bgColor = 7;
    EXPECT_EQ(EMSGetObjectSize(EMS_TYPE_TEXT_FORMAT, &plain), 5);
    EXPECT_EQ(EMSGetObjectSize(EMS_TYPE_TEXT_FORMAT, &coloured), 6);
    int fits = -1;
    // The 128 octets of melody plus three of overhead make 131, which still fits into one segment.
    EXPECT_EQ(EMSGetObjectSizeWithCheck(EMS_TYPE_USERDEF_SND, &melody, &fits), 131);
    EXPECT_EQ(fits, 1);
}

TEST(EmsEdit, ObjectThatNoLongerFitsIsTakenOutAgain) {
    Record r;
    Picture big(32, 32);
    // Nine large pictures take nine segments; with ten full segments of text no
    // picture fits at all.
    ASSERT_EQ(AddAscii(r.get(), std::string(1500, 'q')), EMS_OK);
    const auto before = Layout(r.m);
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &big.data, 0), EMS_NO_SPACE);
    EXPECT_EQ(Layout(r.m), before);
    // At 153 characters a segment, 1500 characters need ten segments. The header flag is set for
    // joining these, even though the record holds no object.
    EXPECT_EQ(r->udhi, 1);
    CHECK_RECORD(r);
}

TEST(EmsEdit, AlignmentOverAHalfBoldRange) {
    Record r;
    EMSTextFormat bold = Format(1);
    ASSERT_EQ(AddAscii(r.get(), "ab", &bold), EMS_OK);
    // Passing null continues the bold run over "cd", so the next steps delete those two characters
    // and type them again with an explicit plain format.
    ASSERT_EQ(AddAscii(r.get(), "cd", nullptr), EMS_OK);
    EMSTextFormat plain = Format();
    ASSERT_EQ(AddAscii(r.get(), "ef", &plain), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+4:b]");
    // Make room: 'ab' bold then 'cdef' plain.
    ResetCurrentPosition(r.get());
    ForwardCurrentPosition(r.get(), 4);
    EXPECT_EQ(CancelCurrentPosition(r.get(), 2), 2);
    ASSERT_EQ(AddAscii(r.get(), "cd", &plain), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+2:b]");
    CHECK_RECORD(r);

    EMSTextFormat centre = Format(0, 0, EMS_ALIGN_CENTER);
    // Both the start 2 and the length 6 are octets, so the range covers characters 1 to 3. It
    // begins inside the bold run, which is split: 'b' becomes bold and centred, and "cd" needs a
    // format object for its alignment alone.
    centre.txtLength = 6;  // "bcd"
    ASSERT_EQ(AddTextAlignment(r.get(), 2, &centre), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+1:b][1+1:ba1][2+2:a1]");
    CHECK_RECORD(r);
    // Back to the default alignment: the pieces join again and the plain part drops.
    EMSTextFormat def = Format();
    def.txtLength = 6;
    ASSERT_EQ(AddTextAlignment(r.get(), 2, &def), EMS_OK);
    EXPECT_EQ(Layout(r.m), "[0+2:b]");
    CHECK_RECORD(r);
    // The text has 12 octets, so 40 octets from offset 2 run past its end.
    def.txtLength = 40;
    EXPECT_EQ(AddTextAlignment(r.get(), 2, &def), EMS_INVALID_LENGTH);
    EXPECT_EQ(AddTextAlignment(r.get(), 2, nullptr), EMS_NULL_PARAM);
}

TEST(EmsEdit, TextThatDoesNotFitIsRefusedAndLeavesTheRecord) {
    struct Case {
        // The limits are ten segments of 153, 134 and 67 characters. The record stores two octets
        // for each character under every coding scheme, hence 2 * fits below.
        uint8_t dcs;
        int fits;
    } cases[] = {{EMS_DCS_DEFAULT, 1530}, {EMS_DCS_8BIT, 1340}, {EMS_DCS_UCS2, 670}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dcs));
        Record r(c.dcs);
        ASSERT_EQ(AddAscii(r.get(), std::string(c.fits - 1, 'z')), EMS_OK);
        // The text is refused as a whole: had one 'z' been kept, the single one added next would
        // no longer fit.
        ASSERT_EQ(AddAscii(r.get(), "zz"), EMS_NO_SPACE);
        ASSERT_EQ(AddAscii(r.get(), "z"), EMS_OK);
        EXPECT_EQ(r->Reminder.requiredSegment, 10);
        EXPECT_EQ(r->Reminder.totalRemainingOctet, 0);
        EXPECT_EQ(AddAscii(r.get(), "z"), EMS_NO_SPACE);
        EXPECT_EQ(r->textLength, 2 * c.fits);
        CHECK_RECORD(r);
    }
}

TEST(EmsEdit, FormattedTextThatDoesNotFitIsUndone) {
    Record r;
    ASSERT_EQ(AddAscii(r.get(), std::string(1525, 'z')), EMS_OK);
    BackwardCurrentPosition(r.get(), 700);
    EMSTextFormat bold = Format(1);
    // The text alone fits; its format element does not.
    EXPECT_EQ(AddAscii(r.get(), "yyyy", &bold), EMS_NO_SPACE);
    EXPECT_EQ(Layout(r.m), "");
    EXPECT_EQ(r->textLength, 3050);
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 2 * 825);
    CHECK_RECORD(r);
}

// Random edits of every kind, the invariants checked after each.
TEST(EmsEdit, RandomEditsKeepTheInvariants) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % n); };
        // Seeds 3, 6, 9 and 12 start in UCS-2, where the space runs out much sooner.
        Record r(seed % 3 == 0 ? EMS_DCS_UCS2 : EMS_DCS_DEFAULT);
        Picture pic;
        EMSTextFormat formats[] = {Format(1), Format(0, 1), Format(), Format(1, 1, 1)};
        for (int step = 0; step < 1500; ++step) {
            std::string op;
            switch (pick(11)) {
                case 0:
                case 1:
                case 2: {
                    std::string s(1 + pick(4), static_cast<char>('a' + pick(26)));
                    int f = pick(5);
                    // The value 4 stands for no format. The remainder keeps the index in range for
                    // it, and the copy protects the table from an alignment written back by the
                    // call.
                    EMSTextFormat fmt = formats[f % 4];
                    op = Cat("type ", s, " f", f);
                    int rc = AddAscii(r.get(), s, f == 4 ? nullptr : &fmt);
                    // A full record is a legal outcome, since the edits can fill all segments;
                    // other codes would mean that a valid edit was rejected.
                    ASSERT_TRUE(rc == EMS_OK || rc == EMS_NO_SPACE) << rc;
                    break;
                }
                case 3:
                    op = "cancel";
                    CancelCurrentPosition(r.get(), static_cast<uint16_t>(1 + pick(3)));
                    break;
                case 4:
                    op = "back";
                    BackwardCurrentPosition(r.get(), static_cast<uint16_t>(1 + pick(6)));
                    break;
                case 5:
                    op = "forward";
                    ForwardCurrentPosition(r.get(), static_cast<uint16_t>(1 + pick(6)));
                    break;
                case 6: {
                    op = "object";
                    int rc = pick(2) ? AddObject(r.get(), EMS_TYPE_PREDEF_SND, nullptr, 3)
                                     : AddObject(r.get(), EMS_TYPE_PIC, &pic.data, 0);
                    ASSERT_TRUE(rc == EMS_OK || rc == EMS_NO_SPACE) << rc;
                    break;
                }
                case 7: {
                    // With fewer than two characters the pick below could get a range of 0 and
                    // divide by it. Beyond that, start and length stay inside the text: with 10
                    // octets the start is at most 6, and the length then 2 or 4.
                    if (r->textLength < 4) break;
                    EMSTextFormat fmt = formats[pick(4)];
                    fmt.alignment = pick(4);
                    uint16_t start = static_cast<uint16_t>(2 * pick(r->textLength / 2 - 1));
                    fmt.txtLength =
                        static_cast<uint16_t>(2 * (1 + pick((r->textLength - start) / 2)));
                    op = Cat("align ", start, "+", fmt.txtLength);
                    int rc = AddTextAlignment(r.get(), start, &fmt);
                    ASSERT_TRUE(rc == EMS_OK || rc == EMS_NO_SPACE) << rc;
                    break;
                }
                case 8:
                    op = "dcs";
                    // 700 characters fit ten 7-bit segments but not ten of UCS-2, so a switch can
                    // meet a text too long for the new scheme. The checks after the step apply
                    // whatever the call decides.
                    EMSSetDCS(r.get(), pick(2) ? EMS_DCS_UCS2 : EMS_DCS_DEFAULT);
                    break;
                case 9:
                    op = "ports";
                    // Port numbers travel in the header and take room from the text, so setting or
                    // clearing them changes how much each segment can hold.
                    if (pick(2))
                        EMSSetPortNum(r.get(), 1000, 2000);
                    else
                        EMSResetPortNum(r.get());
                    break;
                default:
                    op = "ends";
                    if (pick(2))
                        GoToEndPosition(r.get());
                    else
                        ResetCurrentPosition(r.get());
                    break;
            }
            ASSERT_TRUE(Invariants(r.m)) << "step " << step << " " << op << " " << Layout(r.m);
            // Packing the whole message each time compares the segment count that the edits
            // maintain with the number of segments really produced.
            Packed p = PackAll(r.get(), 0);
            ASSERT_EQ(p.rc, EMS_OK) << "step " << step << " " << op;
            ASSERT_EQ(p.count, r->Reminder.requiredSegment);
        }
    }
}

}  // namespace
