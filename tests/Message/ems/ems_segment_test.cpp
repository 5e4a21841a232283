// Segmentation: capacities, the segments packed, round trips, and received
// headers with every element the library reads, sound and malformed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ems_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A function is needed because `Bytes{32, 0xA5}` would build a vector of two elements; the
// parentheses inside select the count-and-value constructor.
Bytes Repeat(int n, uint8_t v) {
    return Bytes(n, v);
}
Bytes Ascii(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// Each character becomes two octets, high octet first, the order in which UCS-2 text travels in a
// segment.
Bytes Ucs2Bytes(const std::string& s) {
    std::string u = Ucs2(s);
    return Bytes(u.begin(), u.end());
}

// Packed 7-bit text takes one octet per character here, so a full segment is 160 long, not 140.
// The header still costs septets: 6 octets are 48 bits, rounded up to 7 septets, leaving 153
// characters and a length of 6 + 153 = 159. For 161 characters the second segment holds 8, hence
// 14.
TEST(EmsSegment, CapacityPerCodingAndHeader) {
    // With ports, 7 header octets take 8 septets and leave 152 characters. Once concatenation
    // joins them, 12 octets take 14 septets and leave 146, so 153 characters give 12 + 146 = 158
    // and 12 + 7 = 19. In UCS-2, 133 octets remain beside the 7-octet header, but only 66 whole
    // characters fit, which is why that full segment is 139 long.
    struct Case {
        const char* name;
        uint8_t dcs;
        int chars;
        bool ports;
        int segments;
        std::vector<int> lens;  // octets of each packed segment
        int udh;                // header octets of the first segment
    } cases[] = {
        {"empty", 0, 0, false, 1, {0}, 0},
        {"7-bit full", 0, 160, false, 1, {160}, 0},
        {"7-bit one more", 0, 161, false, 2, {159, 14}, 6},
        {"7-bit ten full",
         0,
         1530,
         false,
         10,
         {159, 159, 159, 159, 159, 159, 159, 159, 159, 159},
         6},
        {"8-bit full", 4, 140, false, 1, {140}, 0},
        {"8-bit one more", 4, 141, false, 2, {140, 13}, 6},
        {"UCS-2 full", 8, 70, false, 1, {140}, 0},
        {"UCS-2 one more", 8, 71, false, 2, {140, 14}, 6},
        {"ports short", 0, 2, true, 1, {9}, 7},
        {"ports 7-bit full", 0, 152, true, 1, {159}, 7},
        {"ports 7-bit one more", 0, 153, true, 2, {158, 19}, 12},
        {"ports UCS-2 full", 8, 66, true, 1, {139}, 7},
        {"ports UCS-2 one more", 8, 67, true, 2, {140, 18}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r(c.dcs);
        if (c.ports) {
            ASSERT_EQ(EMSSetPortNum(r.get(), 0x1234, 0x0B84), EMS_OK);
        }
        // An empty text is skipped because AddString refuses a length of zero; the first case
        // checks that an untouched record still packs as one empty segment.
        if (c.chars) {
            ASSERT_EQ(AddAscii(r.get(), std::string(c.chars, 'k')), EMS_OK);
        }
        EXPECT_EQ(r->Reminder.requiredSegment, c.segments);
        EXPECT_EQ(r->isConcat, c.segments > 1 ? 1 : 0);
        Packed p = PackAll(r.get());
        ASSERT_EQ(p.rc, EMS_OK);
        ASSERT_EQ(p.count, c.segments);
        for (int i = 0; i < p.count; ++i) EXPECT_EQ(p.lens[i], c.lens[i]) << i;
        EXPECT_EQ(r->udhi, c.udh ? 1 : 0);
        if (c.udh) {
            // The first octet gives the header length without counting itself.
            EXPECT_EQ(p.segs[0][0] + 1, c.udh);
        }
        EXPECT_TRUE(Invariants(r.m));
    }
}

// Despite their names, the figures count characters in 7-bit coding and octets in UCS-2. For 161
// characters the last segment holds 8 of 153, leaving 145, and 1530 - 161 = 1369 in total. For 71
// UCS-2 characters the last segment holds 8 of 134 octets, leaving 126, and 1340 - 142 = 1198 in
// total.
TEST(EmsSegment, ReminderFiguresForTheEditor) {
    // The total for an empty record is already 1530 and not 1600: it is reckoned with the
    // concatenation header that a longer message would need.
    struct Case {
        uint8_t dcs;
        int chars;
        bool ports;
        int usable, remaining, total;
    } cases[] = {
        {0, 0, false, 160, 160, 1530},   {0, 10, false, 160, 150, 1520},
        {0, 161, false, 153, 145, 1369}, {8, 0, false, 140, 140, 1340},
        {8, 71, false, 134, 126, 1198},  {0, 10, true, 152, 142, 1442},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Cat(int(c.dcs), "/", c.chars));
        Record r(c.dcs);
        if (c.ports) EMSSetPortNum(r.get(), 1, 2);
        if (c.chars) {
            ASSERT_EQ(AddAscii(r.get(), std::string(c.chars, 'r')), EMS_OK);
        }
        EXPECT_EQ(r->Reminder.segUsableOctet, c.usable);
        EXPECT_EQ(r->Reminder.segRemainingOctet, c.remaining);
        EXPECT_EQ(r->Reminder.totalRemainingOctet, c.total);
    }
}

// The flag reports whether the latest edit changed the number of segments: 160 characters still
// fit in one, the next one forces a second.
TEST(EmsSegment, SegmentCountChangeIsFlagged) {
    Record r;
    ASSERT_EQ(AddAscii(r.get(), std::string(160, 's')), EMS_OK);
    EXPECT_EQ(r->Reminder.isSegChange, 0);
    ASSERT_EQ(AddAscii(r.get(), "s"), EMS_OK);
    EXPECT_EQ(r->Reminder.isSegChange, 1);
}

TEST(EmsSegment, ElementsComeBeforeTheTextOfTheirSegment) {
    Record r;
    EMSTextFormat bold = Format(1);
    Picture pic;
    ASSERT_EQ(AddAscii(r.get(), "H"), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), "ell", &bold), EMS_OK);
    // The second bold piece touches the first and has the same format, so both go out as a single
    // run of four characters starting at 1.
    ASSERT_EQ(AddAscii(r.get(), "o", &bold), EMS_OK);
    // The plain format ends the bold run without costing an element of its own.
    EMSTextFormat plain = Format();
    ASSERT_EQ(AddAscii(r.get(), "!", &plain), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &pic.data, 0), EMS_OK);
    Packed p = PackAll(r.get());
    ASSERT_EQ(p.rc, EMS_OK);
    ASSERT_EQ(p.count, 1);
    // The header length 40 is 5 octets for the format element plus 35 for the picture: type,
    // length 0x21, position 6 and 32 bitmap octets. The length 0x21 is 33 because the position is
    // counted with the bitmap.
    Bytes want = Concat(
        {{40, 0x0A, 0x03, 0x01, 0x04, 0x13, 0x11, 0x21, 0x06}, Repeat(32, 0xA5), Ascii("Hello!")});
    EXPECT_EQ(p.segs[0], want);
}

TEST(EmsSegment, AllElementKindsArePacked) {
    // The elements total 68 octets; with the length octet and "abc" the segment is 72 long, so
    // everything stays in one segment and can be compared octet by octet.
    Record r(EMS_DCS_8BIT);
    std::vector<uint8_t> tune = {'M', 'E', 'L'};
    EMSObjData melody{tune.data(), 3, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> frames(32, 0x11);
    EMSObjData anim{frames.data(), 32, 0, 1, 8, 8, 4, 0, 0};
    Picture var(8, 2);
    EMSTextFormat red = Format(0, 1);
    red.fgColor = 2;
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_SND, nullptr, 7), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), "a"), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_SND, &melody, 0), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_PREDEF_ANM, nullptr, 14), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), "bc", &red), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_USERDEF_ANM, &anim, 0), EMS_OK);
    ASSERT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &var.data, 0), EMS_OK);
    // The source port is the first argument and the destination the second, while the packed
    // element carries the destination first: 03 04, then 01 02. Although set last, the ports lead
    // the header, ahead of the objects in list order.
    ASSERT_EQ(EMSSetPortNum(r.get(), 0x0102, 0x0304), EMS_OK);
    Packed p = PackAll(r.get());
    ASSERT_EQ(p.rc, EMS_OK);
    ASSERT_EQ(p.count, 1);
    Bytes header = Concat({{0x05, 0x04, 0x03, 0x04, 0x01, 0x02},
                           {0x0B, 0x02, 0x00, 0x07},
                           {0x0C, 0x04, 0x01, 'M', 'E', 'L'},
                           {0x0D, 0x02, 0x01, 0x0E},
                           {0x0A, 0x04, 0x01, 0x02, 0x23, 0x92},
                           {0x0F, 0x21, 0x03},
                           Repeat(32, 0x11),
                           {0x12, 0x05, 0x03, 0x01, 0x02, 0xA5, 0xA5}});
    Bytes want = Concat({{static_cast<uint8_t>(header.size())}, header, Ascii("abc")});
    EXPECT_EQ(p.segs[0], want);

    // And they all come back.
    Record back(EMS_DCS_8BIT);
    ASSERT_EQ(Unpack(back.get(), 1, {&p.segs[0]}), EMS_OK);
    // Sound, melody and animation precede the format, so the format is the fourth node, which the
    // three `next` steps below reach.
    EXPECT_EQ(Layout(back.m), "<S@0><M@1><A@1>[1+2:i]<U@3><P@3>");
    EXPECT_EQ(back->listHead->next->next->next->data.text_format->fgColor, 2);
    EXPECT_EQ(back->PortNum.dst_port, 0x0304);
    EXPECT_EQ(back->PortNum.src_port, 0x0102);
    EXPECT_TRUE(Invariants(back.m));
}

// The 6 concatenation octets and 5 format octets occupy 13 septets and leave 147 characters a
// segment. The first thus takes 140 plain and 7 bold characters, and the second the remaining 33
// bold ones. Each half needs its own format element, with a start relative to its own segment.
TEST(EmsSegment, BoldRunAcrossASegmentEdgeIsCutInTwo) {
    Record r;
    EMSTextFormat bold = Format(1);
    ASSERT_EQ(AddAscii(r.get(), std::string(140, 'p')), EMS_OK);
    ASSERT_EQ(AddAscii(r.get(), std::string(40, 'B'), &bold), EMS_OK);
    Packed p = PackAll(r.get());
    ASSERT_EQ(p.rc, EMS_OK);
    ASSERT_EQ(p.count, 2);
    // First segment: header 00 03 + 0A element, the run starting at 140 for what fits.
    const Bytes& s0 = p.segs[0];
    ASSERT_EQ(s0[0], 10);
    EXPECT_EQ(Bytes(s0.begin() + 6, s0.begin() + 11), (Bytes{0x0A, 0x03, 140, 7, 0x13}));
    EXPECT_EQ(s0.size(), 11u + 147u);
    const Bytes& s1 = p.segs[1];
    ASSERT_EQ(s1[0], 10);
    EXPECT_EQ(Bytes(s1.begin() + 6, s1.begin() + 11), (Bytes{0x0A, 0x03, 0, 33, 0x13}));
    EXPECT_EQ(s1.size(), 11u + 33u);

    Record back;
    ASSERT_EQ(Unpack(back.get(), 1, {&p.segs[0], &p.segs[1]}), EMS_OK);
    // The second half starts at 0 in its segment, which is 147 in the whole text, exactly where
    // 140 + 7 ended; that contact lets the two be joined.
    EXPECT_EQ(Layout(back.m), "[140+40:b]") << "the two halves join again";
    EXPECT_EQ(TextOf(back.m), TextOf(r.m));
}

// A character beyond the basic plane (a surrogate pair) is never cut across two segments.
TEST(EmsSegment, SurrogatePairStaysInOneSegment) {
    // A concatenated UCS-2 segment holds 67 characters. After 66 letters the pair would straddle
    // the edge, so the first segment must stop one character short. After 65 the pair just fits,
    // and after 67 it opens the second segment.
    for (int before : {66, 65, 67}) {
        SCOPED_TRACE(before);
        Record r(EMS_DCS_UCS2);
        std::u16string w(static_cast<size_t>(before), u'a');
        w += u"\U0001F600";
        w += std::u16string(10, u'b');
        const std::string u = Ucs2(w);
        // The length is in 16-bit units, so the pair counts as two.
        ASSERT_EQ(AddString(r.get(), u.data(), static_cast<uint16_t>(w.size()), nullptr), EMS_OK);
        Packed p = PackAll(r.get());
        ASSERT_EQ(p.rc, EMS_OK);
        ASSERT_GE(p.segs.size(), 2u);
        std::u16string joined;
        for (const auto& seg : p.segs) {
            // The header length octet is added to what it announces; an odd remainder would mean
            // half a character.
            const size_t header = seg[0] + 1u;
            ASSERT_EQ((seg.size() - header) % 2, 0u);
            const char16_t last = static_cast<char16_t>(seg[seg.size() - 2] << 8 | seg.back());
            // A high surrogate in last place would have its partner in the next segment.
            EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "a segment ends inside a pair";
            for (size_t i = header; i + 1 < seg.size(); i += 2)
                joined += static_cast<char16_t>(seg[i] << 8 | seg[i + 1]);
        }
        EXPECT_EQ(joined, w);
    }
}

TEST(EmsSegment, ReferencesAndSequenceNumbers) {
    Record r(EMS_DCS_UCS2);
    ASSERT_EQ(AddAscii(r.get(), std::string(200, 'u')), EMS_OK);
    Packed a = PackAll(r.get());
    Packed b = PackAll(r.get());
    // Two hundred characters split into 67, 67 and 66.
    ASSERT_EQ(a.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Bytes(a.segs[i].begin(), a.segs[i].begin() + 3), (Bytes{5, 0x00, 3}));
        EXPECT_EQ(a.segs[i][4], 3);
        EXPECT_EQ(a.segs[i][5], i + 1);
        EXPECT_EQ(b.segs[i][3], (a.segs[i][3] + 1) & 0xFF);
    }
}

// Objects in a canonical order (non-format objects first at an offset, equal
// adjacent formats joined), as the receiver rebuilds them.
std::string Canonical(const EMSMessageData& m) {
    struct Item {
        int at;
        bool format;
        std::string text;
        int end;
        EMSTextFormat f;
    };
    std::vector<Item> items;
    for (const _EMSObject* o = m.listHead; o; o = o->next) {
        Item it{o->OffsetToText, o->Type == EMS_TYPE_TEXT_FORMAT, {}, 0, {}};
        if (it.format) {
            it.f = *o->data.text_format;
            it.end = it.at + it.f.txtLength;
            if (!items.empty()) {
                // The search goes back past other objects to the nearest earlier format only. A
                // picture inside a bold run therefore does not prevent its two parts from being
                // joined, say 0+4 and 4+3 into 0+7.
                for (auto p = items.rbegin(); p != items.rend(); ++p) {
                    if (!p->format) continue;
                    if (p->end == it.at && SameFormat(p->f, it.f)) {
                        p->end = it.end;
                        // A negative position marks this format as absorbed, so it is not stored
                        // as an item of its own.
                        it.at = -1;
                    }
                    break;
                }
            }
            if (it.at < 0) continue;
        } else {
            it.text = std::to_string(o->Type);
            // Predefined sounds and animations are described by type alone; the others also show
            // data length and width, enough to tell the two picture sizes apart.
            if (o->data.object && o->Type != EMS_TYPE_PREDEF_SND && o->Type != EMS_TYPE_PREDEF_ANM)
                it.text += Cat(":", o->data.object->pdu_length, "x", int(o->data.object->hDim));
        }
        items.push_back(it);
    }
    // Stability matters: objects other than formats at the same offset keep their relative order,
    // so a swap between them still shows up.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.at != b.at ? a.at < b.at : (!a.format && b.format);
    });
    std::string out;
    for (const Item& it : items) {
        out += Cat("@", it.at);
        if (it.format) {
            out += Cat("[", it.end - it.at, " ", it.f.bold, it.f.italic, it.f.alignment, "]");
        } else {
            out += Cat("<", it.text, ">");
        }
    }
    return out;
}

TEST(EmsSegment, PackThenUnpackGivesTheMessageBack) {
    // The seed fixes the whole sequence of edits, and the trace prints it, so a failing run can be
    // repeated. The coding rotates with the seed, for instance 4 for seed 1, 8 for seed 2 and 0
    // for seed 3.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % n); };
        const uint8_t dcs = std::vector<uint8_t>{0, 4, 8}[seed % 3];
        Record r(dcs);
        Picture pic, wide(24, 8);
        EMSTextFormat formats[] = {Format(1), Format(0, 1), Format(), Format(1, 0, 2)};
        const int steps = 5 + pick(200);
        for (int i = 0; i < steps; ++i) {
            // Results of the edits are ignored on purpose of the sequence: once the message is
            // full some are refused, and a refusal must leave a record that still passes the
            // invariants. Three of the six outcomes add text, and stepping back makes later
            // insertions land inside existing runs.
            switch (pick(6)) {
                case 0:
                    AddObject(r.get(), EMS_TYPE_PREDEF_ANM, nullptr,
                              static_cast<uint8_t>(pick(15)));
                    break;
                case 1:
                    AddObject(r.get(), EMS_TYPE_PIC, pick(2) ? &pic.data : &wide.data, 0);
                    break;
                case 2:
                    BackwardCurrentPosition(r.get(), static_cast<uint16_t>(pick(20)));
                    break;
                default: {
                    EMSTextFormat f = formats[pick(4)];
                    // 7-bit text now and then of characters that are sent escaped.
                    const char c = dcs == EMS_DCS_DEFAULT && pick(4) == 0
                                       ? "[]{}~^|\\"[pick(8)]
                                       : static_cast<char>('A' + pick(26));
                    std::string s(1 + pick(30), c);
                    if (dcs == EMS_DCS_UCS2 && pick(2)) {
                        std::u16string w(s.size(), u'\u0416');
                        std::string u = Ucs2(w);
                        AddString(r.get(), u.data(), static_cast<uint16_t>(w.size()), &f);
                    } else {
                        AddAscii(r.get(), s, &f);
                    }
                }
            }
        }
        if (pick(3) == 0) EMSSetPortNum(r.get(), 2948, 9200);
        ASSERT_TRUE(Invariants(r.m)) << Layout(r.m);
        Packed p = PackAll(r.get());
        ASSERT_EQ(p.rc, EMS_OK);
        ASSERT_EQ(p.count, r->Reminder.requiredSegment);
        for (int i = 0; i < p.count; ++i) {
            // A 7-bit segment may be 160 long since its text has one octet per character before
            // septet packing.
            ASSERT_LE(p.lens[i], dcs == 0 ? 160 : 140);
            int header = 0;
            if (r->udhi) {
                ASSERT_LT(p.segs[i][0], p.lens[i] + 0);
                header = p.segs[i][0] + 1;
            }
            if (dcs == EMS_DCS_DEFAULT) {
                // In the PDU: the header in septets, then each character, escaped ones as two.
                int septets = (header * 8 + 6) / 7;
                for (int k = header; k < p.lens[i]; ++k)
                    septets += std::string("[]{}~^|\\").find(static_cast<char>(p.segs[i][k])) !=
                                       std::string::npos
                                   ? 2
                                   : 1;
                ASSERT_LE(septets, 160) << "segment " << i;
            }
        }
        std::vector<Bytes*> segs;
        for (auto& s : p.segs) segs.push_back(&s);
        Record back(dcs);
        ASSERT_EQ(Unpack(back.get(), static_cast<uint8_t>(r->udhi), segs), EMS_OK);
        ASSERT_TRUE(Invariants(back.m)) << Layout(back.m);
        EXPECT_EQ(TextOf(back.m), TextOf(r.m));
        EXPECT_EQ(Canonical(back.m), Canonical(r.m));
        EXPECT_EQ(back->PortNum.isPortNumSet, r->PortNum.isPortNumSet);
        // Equal adjacent formats come back joined and need fewer elements, so the rebuilt message
        // may take fewer segments but not more.
        EXPECT_LE(back->Reminder.requiredSegment, r->Reminder.requiredSegment);
    }
}

// One received segment with header elements, 7-bit or UCS-2 text.
struct Received {
    const char* name;
    uint8_t dcs;
    // The elements stand without the leading header length, which the test puts in front from
    // their size.
    Bytes elements;
    std::string text;
    // Empty when the segment's content is refused; the unpack call itself still reports EMS_OK.
    std::string wantText;
    std::string wantLayout;
    // A negative port means that no port element should be taken over.
    int dstPort = -1;
    int srcPort = -1;
};

// Two outcomes are kept apart. A bad concatenation, port or format element, an unknown one, or a
// position past the text is skipped and the text survives. A sound, animation, melody or picture
// with a wrong size or number discards the segment's text along with objects already read from it,
// as with the good sound followed by a bad animation.
TEST(EmsSegment, ReceivedHeaders) {
    // Eight characters set the limits: an object may stand at 8, the end of the text, but not at
    // 9. A format of 5 + 3 reaches exactly 8 and is kept, while 6 + 5 is dropped whole and not
    // shortened.
    const std::string T = "ABCDEFGH";
    const Bytes pic32 = Repeat(32, 0x5A), pic128 = Repeat(128, 0x5A);
    // Predefined sounds go up to 9 and animations up to 14. A variable picture's octets must equal
    // width times height: 1 x 8 matches 8 octets, 2 x 8 does not, and a width of 32 octets is
    // refused although its size agrees. A format that overlaps an accepted one is left out, and
    // formats arriving in reverse are sorted by position.
    const Received cases[] = {
        {"concat 8-bit", 0, {0x00, 0x03, 0x01, 0x02, 0x01}, T, T, ""},
        {"concat 8-bit short", 0, {0x00, 0x02, 0x01, 0x02}, T, T, ""},
        {"concat 16-bit", 0, {0x08, 0x04, 0x12, 0x34, 0x02, 0x01}, T, T, ""},
        {"concat 16-bit empty", 0, {0x08, 0x00}, T, T, ""},
        {"ports 8-bit", 0, {0x04, 0x02, 0x10, 0x20}, T, T, "", 0x10, 0x20},
        {"ports 8-bit long", 0, {0x04, 0x03, 0x10, 0x20, 0x30}, T, T, ""},
        {"ports 16-bit", 0, {0x05, 0x04, 0x0B, 0x84, 0x23, 0xF0}, T, T, "", 2948, 9200},
        {"ports 16-bit short", 0, {0x05, 0x02, 0x0B, 0x84}, T, T, ""},
        {"bold", 0, {0x0A, 0x03, 0x02, 0x03, 0x13}, T, T, "[2+3:b]"},
        {"italic coloured", 0, {0x0A, 0x04, 0x00, 0x08, 0x21, 0x57}, T, T, "[0+8:ia1]"},
        {"format to the end", 0, {0x0A, 0x03, 0x05, 0x03, 0x13}, T, T, "[5+3:b]"},
        {"format past the text", 0, {0x0A, 0x03, 0x06, 0x05, 0x13}, T, T, ""},
        {"format beyond the text", 0, {0x0A, 0x03, 0x09, 0x01, 0x13}, T, T, ""},
        {"format of no length", 0, {0x0A, 0x03, 0x00, 0x00, 0x13}, T, T, ""},
        {"format reserved size", 0, {0x0A, 0x03, 0x00, 0x02, 0x0C}, T, T, ""},
        {"format too short", 0, {0x0A, 0x02, 0x00, 0x02}, T, T, ""},
        {"format empty", 0, {0x0A, 0x00}, T, T, ""},
        {"formats overlapping",
         0,
         {0x0A, 0x03, 0x00, 0x04, 0x13, 0x0A, 0x03, 0x02, 0x04, 0x23},
         T,
         T,
         "[0+4:b]"},
        {"formats side by side",
         0,
         {0x0A, 0x03, 0x04, 0x04, 0x23, 0x0A, 0x03, 0x00, 0x04, 0x13},
         T,
         T,
         "[0+4:b][4+4:i]"},
        {"sound", 0, {0x0B, 0x02, 0x03, 0x05}, T, T, "<S@3>"},
        {"sound at the end", 0, {0x0B, 0x02, 0x08, 0x09}, T, T, "<S@8>"},
        {"sound beyond the text", 0, {0x0B, 0x02, 0x09, 0x01}, T, T, ""},
        {"sound number 10", 0, {0x0B, 0x02, 0x03, 0x0A}, T, "", ""},
        {"sound short", 0, {0x0B, 0x01, 0x03}, T, "", ""},
        {"sound empty", 0, {0x0B, 0x00}, T, "", ""},
        {"sound then a bad animation",
         0,
         {0x0B, 0x02, 0x01, 0x03, 0x0D, 0x03, 0x01, 0x02, 0x03},
         T,
         "",
         ""},
        {"melody", 0, {0x0C, 0x04, 0x02, 'a', 'b', 'c'}, T, T, "<M@2>"},
        {"melody without notes", 0, {0x0C, 0x01, 0x02}, T, "", ""},
        {"animation", 0, {0x0D, 0x02, 0x01, 0x0E}, T, T, "<A@1>"},
        {"animation number 15", 0, {0x0D, 0x02, 0x01, 0x0F}, T, "", ""},
        {"large animation", 0, Concat({{0x0E, 0x81, 0x00}, pic128}), T, T, "<U@0>"},
        {"large animation short", 0, Concat({{0x0E, 0x21, 0x00}, pic32}), T, "", ""},
        {"small animation", 0, Concat({{0x0F, 0x21, 0x04}, pic32}), T, T, "<U@4>"},
        {"small animation long", 0, Concat({{0x0F, 0x22, 0x04, 0x00}, pic32}), T, "", ""},
        {"large picture", 0, Concat({{0x10, 0x81, 0x07}, pic128}), T, T, "<P@7>"},
        {"large picture short", 0, Concat({{0x10, 0x21, 0x07}, pic32}), T, "", ""},
        {"small picture", 0, Concat({{0x11, 0x21, 0x02}, pic32}), T, T, "<P@2>"},
        {"small picture short", 0, Concat({{0x11, 0x20, 0x02}, Repeat(31, 1)}), T, "", ""},
        {"variable picture", 0, Concat({{0x12, 0x0B, 0x01, 0x01, 0x08}, Repeat(8, 0x81)}), T, T,
         "<P@1>"},
        {"variable picture wrong size", 0, Concat({{0x12, 0x0B, 0x01, 0x02, 0x08}, Repeat(8, 1)}),
         T, "", ""},
        {"variable picture too wide", 0, Concat({{0x12, 0x23, 0x01, 0x20, 0x01}, Repeat(32, 1)}), T,
         "", ""},
        {"variable picture no bitmap", 0, {0x12, 0x03, 0x01, 0x00, 0x00}, T, "", ""},
        {"unknown elements", 0, {0x13, 0x01, 0x00, 0x24, 0x02, 0x01, 0x02}, T, T, ""},
        {"element past the header", 0, {0x0B, 0x05, 0x01, 0x02}, T, T, ""},
        {"objects after a format's start",
         0,
         {0x0A, 0x03, 0x02, 0x02, 0x13, 0x0B, 0x02, 0x02, 0x01, 0x0D, 0x02, 0x02, 0x03},
         T,
         T,
         "<S@2><A@2>[2+2:b]"},
        // UCS-2: positions and lengths count characters, not octets.
        {"UCS-2 sound", 8, {0x0B, 0x02, 0x04, 0x01}, "ABCD", "ABCD", "<S@4>"},
        {"UCS-2 sound past the characters", 8, {0x0B, 0x02, 0x06, 0x01}, "ABCD", "ABCD", ""},
        {"UCS-2 picture past the characters", 8, Concat({{0x11, 0x21, 0x05}, pic32}), "ABCD",
         "ABCD", ""},
        {"UCS-2 format", 8, {0x0A, 0x03, 0x01, 0x03, 0x13}, "ABCD", "ABCD", "[1+3:b]"},
        {"UCS-2 format past the characters", 8, {0x0A, 0x03, 0x02, 0x03, 0x13}, "ABCD", "ABCD", ""},
        {"UCS-2 format longer than the text",
         8,
         {0x0A, 0x03, 0x00, 0x06, 0x13},
         "ABCD",
         "ABCD",
         ""},
    };
    for (const Received& c : cases) {
        SCOPED_TRACE(c.name);
        // For "ABCD" in UCS-2, position 6 lies inside the 8 octets but beyond the 4 characters,
        // which is what separates the two ways of counting.
        Bytes text = c.dcs == EMS_DCS_UCS2 ? Ucs2Bytes(c.text) : Ascii(c.text);
        Bytes seg = Concat({{static_cast<uint8_t>(c.elements.size())}, c.elements, text});
        Record r(c.dcs);
        ASSERT_EQ(Unpack(r.get(), 1, {&seg}), EMS_OK);
        EXPECT_EQ(Narrow(TextOf(r.m)), c.wantText);
        EXPECT_EQ(Layout(r.m), c.wantLayout);
        EXPECT_EQ(r->PortNum.isPortNumSet, c.dstPort >= 0 ? 1 : 0);
        if (c.dstPort >= 0) {
            EXPECT_EQ(r->PortNum.dst_port, c.dstPort);
            EXPECT_EQ(r->PortNum.src_port, c.srcPort);
        }
        EXPECT_TRUE(Invariants(r.m)) << Layout(r.m);
    }
}

// A null segment, or one whose header length is out of range, is replaced by the placeholder and
// reading goes on. A bad object or a segment shorter than its announced header ends the text
// there, so "three" is not appended even though it is intact.
TEST(EmsSegment, ReceivedSegmentsMissingDamagedOrShort) {
    Bytes one = Concat({{5, 0x00, 0x03, 0x07, 0x03, 0x01}, Ascii("one ")});
    Bytes two = Concat({{5, 0x00, 0x03, 0x07, 0x03, 0x02}, Ascii("two ")});
    Bytes three = Concat({{5, 0x00, 0x03, 0x07, 0x03, 0x03}, Ascii("three")});
    // Sound number 0x0C is 12, above the highest predefined sound.
    Bytes badSound =
        Concat({{9, 0x00, 0x03, 0x07, 0x03, 0x02, 0x0B, 0x02, 0x00, 0x0C}, Ascii("two ")});
    Bytes hugeHeader = Concat({{140}, Ascii("xx")});
    // The header claims 20 octets, but only two follow it.
    Bytes shortOne = {20, 0x00, 0x03};
    Bytes zeroHeader = {0, 'z', 'e', 'r', 'o'};
    struct Case {
        const char* name;
        std::vector<Bytes*> segs;
        std::string want;
    } cases[] = {
        {"all there", {&one, &two, &three}, "one two three"},
        {"middle missing", {&one, nullptr, &three}, "one (.....)three"},
        {"first missing", {nullptr, &two}, "(.....)two "},
        {"bad sound in the middle", {&one, &badSound, &three}, "one "},
        {"header length out of range", {&one, &hugeHeader, &three}, "one (.....)three"},
        {"shorter than its header", {&one, &shortOne, &three}, "one "},
        {"header length zero", {&zeroHeader}, "zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record r;
        ASSERT_EQ(Unpack(r.get(), 1, c.segs), EMS_OK);
        EXPECT_EQ(Narrow(TextOf(r.m)), c.want);
        EXPECT_TRUE(Invariants(r.m));
    }

    Record r;
    EXPECT_EQ(Unpack(r.get(), 1, {}), EMS_INVALID_LENGTH);
    // Several segments without a header indicator cannot belong to one message, so the call is
    // refused.
    EXPECT_EQ(Unpack(r.get(), 0, {&one, &two}), EMS_INVALID_LENGTH);
    // Single gaps become placeholders, but at least one segment must be present.
    EXPECT_EQ(Unpack(r.get(), 1, {nullptr, nullptr}), EMS_NULL_PARAM);
    EXPECT_EQ(EMSUnPack(r.get(), 1, 1, nullptr, nullptr), EMS_NULL_PARAM);
    EXPECT_EQ(r->udhi, 1) << "the header flag is taken before the checks";
}

TEST(EmsSegment, ReceivedSegmentWithoutItsHeaderOctet) {
    // A segment of no octets cannot hold the header its indicator promises.
    Bytes one = Concat({{5, 0x00, 0x03, 0x01, 0x02, 0x01}, Ascii("abc")});
    uint8_t nothing = 0xAA;
    // The helper is bypassed to pass a valid pointer with length 0. The octet behind it must not
    // be read as a header length. Unlike a null pointer, this ends the text without a placeholder.
    uint8_t* segs[2] = {one.data(), &nothing};
    uint8_t lens[2] = {static_cast<uint8_t>(one.size()), 0};
    Record r;
    ASSERT_EQ(EMSUnPack(r.get(), 1, 2, segs, lens), EMS_OK);
    EXPECT_EQ(Narrow(TextOf(r.m)), "abc");
}

TEST(EmsSegment, UnpackingAgainReplacesTheContent) {
    Bytes seg = Concat({{4, 0x0B, 0x02, 0x00, 0x01}, Ascii("hi")});
    Record r;
    ASSERT_EQ(Unpack(r.get(), 1, {&seg}), EMS_OK);
    ASSERT_EQ(Unpack(r.get(), 1, {&seg}), EMS_OK);
    EXPECT_EQ(Layout(r.m), "<S@0>");
    EXPECT_TRUE(Invariants(r.m));
}

// The content cannot be repacked into ten segments. In bits, 1100 characters take 7700 and eleven
// picture elements of 35 octets 3080, together 10780, while ten segments offer 10 x (1120 - 48) =
// 10720.
TEST(EmsSegment, ReceivedMessageBeyondTenSegmentsTakesNoMoreContent) {
    // Eleven segments, each a picture and 100 characters: more than this library packs.
    Bytes part = Concat({{40, 0x00, 0x03, 0x09, 11, 0x01, 0x11, 0x21, 0x00},
                         Repeat(32, 0x0F),
                         Ascii(std::string(100, 'w'))});
    // Each copy carries sequence number 1, yet all are read: the order in the array decides.
    std::vector<Bytes> parts(11, part);
    std::vector<Bytes*> segs;
    for (auto& p : parts) segs.push_back(&p);
    Record r;
    ASSERT_EQ(Unpack(r.get(), 1, segs), EMS_OK);
    // 1100 characters at two octets each, stored that way even for 7-bit coding.
    EXPECT_EQ(r->textLength, 2200);
    EXPECT_EQ(PackAll(r.get()).rc, EMS_NO_SPACE);
    // Unpacking leaves the cursor at the start, so it must be moved before text can be appended,
    // or deleted backwards as below.
    GoToEndPosition(r.get());
    EXPECT_EQ(AddAscii(r.get(), "more"), EMS_NO_SPACE);
    Picture pic;
    EXPECT_EQ(AddObject(r.get(), EMS_TYPE_PIC, &pic.data, 0), EMS_NO_SPACE);
    EXPECT_EQ(EMSSetDCS(r.get(), EMS_DCS_UCS2), EMS_NO_SPACE);
    EXPECT_EQ(r->textLength, 2200);
    EXPECT_TRUE(Invariants(r.m));
    // Deleting is still possible.
    EXPECT_EQ(CancelCurrentPosition(r.get(), 3), 3);
    EXPECT_TRUE(Invariants(r.m));
}

TEST(EmsSegment, ReceivedObjectsBeyondTheCountAreLeftOut) {
    // Ten segments of 30 sounds each: the one-octet object count stops at 255.
    Bytes elements;
    // Thirty elements of four octets make a header of 120, so each segment still has room for its
    // one character. Of the 300 sounds 45 are dropped, but the text of the later segments must
    // still arrive.
    for (int i = 0; i < 30; ++i) elements.insert(elements.end(), {0x0B, 0x02, 0x00, 0x01});
    std::vector<Bytes> parts(
        10, Concat({{static_cast<uint8_t>(elements.size())}, elements, Ascii("s")}));
    std::vector<Bytes*> segs;
    for (auto& p : parts) segs.push_back(&p);
    Record r;
    ASSERT_EQ(Unpack(r.get(), 1, segs), EMS_OK);
    EXPECT_EQ(static_cast<EMSInternalData*>(r->internal)->numOfEMSObject, 255);
    EXPECT_EQ(Narrow(TextOf(r.m)), "ssssssssss");
    EXPECT_TRUE(Invariants(r.m));
}

TEST(EmsSegment, ReceivedObjectsStandWhereTheirSegmentsTextStarts) {
    Bytes one = Concat({{5, 0x00, 0x03, 0x01, 0x02, 0x01}, Ascii("abc")});
    Bytes two = Concat({{9, 0x00, 0x03, 0x01, 0x02, 0x02, 0x0B, 0x02, 0x01, 0x04}, Ascii("de")});
    Record r;
    ASSERT_EQ(Unpack(r.get(), 1, {&one, &two}), EMS_OK);
    // The sound's position 1 is relative to "de"; the three characters of the first segment move
    // it to 4.
    EXPECT_EQ(Layout(r.m), "<S@4>");
    EXPECT_EQ(r->CurrentPosition.OffsetToText, 0);
}

TEST(EmsSegment, ReceivedTextIsCutAtTheCapacity) {
    Bytes full = Ucs2Bytes(std::string(70, 'c'));
    // Each part has 134 octets, or 67 characters, the most that fits beside a concatenation
    // header. Thirty of them are 4020 octets, well over the buffer's 3060.
    std::vector<Bytes> parts(
        30, Concat({{5, 0x00, 0x03, 0x01, 30, 0x01}, Bytes(full.begin(), full.begin() + 134)}));
    std::vector<Bytes*> segs;
    for (auto& p : parts) segs.push_back(&p);
    Record r(EMS_DCS_UCS2);
    ASSERT_EQ(Unpack(r.get(), 1, segs), EMS_OK);
    EXPECT_EQ(r->textLength, 3060);
    EXPECT_TRUE(Invariants(r.m));
    // A placeholder that no longer fits is left out.
    std::vector<Bytes*> gappy(segs.begin(), segs.begin() + 22);
    // 22 parts of 134 octets plus this tail of 102 make 3050. Ten octets are left, but the
    // placeholder needs 14, so it is omitted entirely and not cut.
    Bytes tail = Concat({{5, 0x00, 0x03, 0x01, 30, 0x17}, Bytes(full.begin(), full.begin() + 102)});
    gappy.push_back(&tail);
    gappy.push_back(nullptr);
    Record g(EMS_DCS_UCS2);
    ASSERT_EQ(Unpack(g.get(), 1, gappy), EMS_OK);
    EXPECT_EQ(g->textLength, 3050);
    EXPECT_TRUE(Invariants(g.m));
}

TEST(EmsSegment, TextFromSegmentsWithoutARecord) {
    Bytes plain = Ascii("hello");
    Bytes withPic = Concat({{4, 0x0B, 0x02, 0x00, 0x01}, Ascii("hi")});
    Bytes concat = Concat({{5, 0x00, 0x03, 0x01, 0x02, 0x01}, Ascii("hi")});
    char buf[64];
    uint8_t hasEms = 9;
    uint16_t bytes = 0;
    // The sound makes hasEms 1, and the null entry in the middle becomes the placeholder: 2 + 7 +
    // 2 = 11 characters, written as UCS-2 whatever the input coding.
    uint8_t* segs[3] = {withPic.data(), nullptr, concat.data()};
    uint8_t lens[3] = {static_cast<uint8_t>(withPic.size()), 0,
                       static_cast<uint8_t>(concat.size())};
    ASSERT_EQ(EMSGetTextFromSegments(3, 0, 1, segs, lens, sizeof(buf), buf, &hasEms, &bytes),
              EMS_OK);
    EXPECT_EQ(hasEms, 1);
    EXPECT_EQ(bytes, 2 * 11);
    EXPECT_EQ(std::string(buf, bytes), Ucs2("hi(.....)hi"));

    uint8_t* one[1] = {plain.data()};
    uint8_t len1[1] = {5};
    // Seven octets hold three whole characters, so "hello" is cut to "hel" and the odd octet stays
    // unused.
    ASSERT_EQ(EMSGetTextFromSegments(1, 0, 0, one, len1, 7, buf, &hasEms, &bytes), EMS_OK);
    EXPECT_EQ(hasEms, 0);
    EXPECT_EQ(bytes, 6) << "cut to the even part of the buffer";
    EXPECT_EQ(EMSGetTextFromSegments(0, 0, 1, one, len1, 7, buf, &hasEms, &bytes),
              EMS_INVALID_LENGTH);
    // The header length 0xF0 exceeds the two octets given. Here that fails the call, whereas
    // unpacking into a record puts a placeholder in place of such a segment.
    Bytes bad = {0xF0, 1};
    uint8_t* badSegs[1] = {bad.data()};
    uint8_t badLen[1] = {2};
    EXPECT_EQ(EMSGetTextFromSegments(1, 0, 1, badSegs, badLen, 64, buf, &hasEms, &bytes),
              EMS_INVALID_LENGTH);
}

TEST(EmsSegment, SmallHelpers) {
    EXPECT_EQ(EMSGetUdhiBit(0x40), 1);
    // 0xBF has every bit set except 0x40, which shows that only that one is tested.
    EXPECT_EQ(EMSGetUdhiBit(0xBF), 0);
    uint16_t len = 0;
    EXPECT_STREQ(EMSGetMissingSegmentText(&len), "(.....)");
    EXPECT_EQ(len, 7);
    // With no destination the call just reports the size, seven characters of two octets.
    EXPECT_EQ(EMSInsertMissingSegmentText(nullptr), 14);
    // Octets to septets rounds up, as a header must occupy whole septets: 48 bits need 7. In the
    // other codings the number passes through unchanged, so UCS-2 octets are not halved.
    EXPECT_EQ(EMSOctetsToChars(0, 6), 7);
    EXPECT_EQ(EMSOctetsToChars(0, 12), 14);
    EXPECT_EQ(EMSOctetsToChars(8, 6), 6);
    EXPECT_EQ(EMSCharsToOctets(0, 160), 140);
    EXPECT_EQ(EMSCharsToOctets(4, 160), 160);
}

}  // namespace
