// Shared helpers of the EMS tests: pool set-up, text in and out, and one checker
// of the record's invariants that every edit test runs after every step.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ems_api.h"
#include "ems_init.h"

// Turns plain strings into EMS text and formats, drives the library's edit, pack and unpack calls,
// and walks a message's object list to check it or print it. Text enters as big-endian byte pairs
// and is decoded the same way, so offsets and lengths in the record count bytes, while AddAscii
// and Layout count characters. Invariants rebuilds the size sums, the cursor object and the
// current format from the list alone and compares them with what the record stores. The pool has
// to exist before a message is initialised; Record does both in that order.
template <typename... A>
std::string Cat(const A&... a) {
    std::ostringstream os;
    (os << ... << a);
    return os.str();
}

// EMS_ALREADY_INIT passes too, so a test can call this without knowing whether another one ran
// first. A failed ASSERT returns from this function only; the caller goes on.
inline void EnsurePool() {
    int rc = EMSInitPool();
    ASSERT_TRUE(rc == EMS_OK || rc == EMS_ALREADY_INIT) << rc;
}

// Big-endian UCS-2 of a text whose characters are all below 0x100, or of wide units.
inline std::string Ucs2(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}
inline std::string Ucs2(const std::string& s) {
    std::u16string w(s.begin(), s.end());
    // Where char is signed, the range copy above sign-extends bytes from 0x80 up, so 0xE9 would
    // become 0xFFE9. Writing each unit again through unsigned char gives 0x00E9.
    for (size_t i = 0; i < s.size(); ++i) w[i] = static_cast<unsigned char>(s[i]);
    return Ucs2(w);
}

inline std::u16string TextOf(const EMSMessageData& m) {
    std::u16string out;
    const auto* t = reinterpret_cast<const unsigned char*>(m.textBuffer);
    // Testing i + 1 keeps the read inside the text: a trailing odd byte is dropped and an empty
    // text gives an empty string.
    for (int i = 0; i + 1 < m.textLength; i += 2)
        out.push_back(static_cast<char16_t>((t[i] << 8) | t[i + 1]));
    return out;
}
// Keeps only the low byte of each unit, so it suits text below 0x100.
inline std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// The count handed to AddString is in characters, half the bytes in u. A null f passes no format
// along.
inline int AddAscii(EMSMessageData* m, const std::string& s, EMSTextFormat* f = nullptr) {
    std::string u = Ucs2(s);
    return AddString(m, u.data(), static_cast<uint16_t>(s.size()), f);
}

// The library's initialiser runs first so that the fields not set here, such as colours and font
// size, hold its defaults.
inline EMSTextFormat Format(int bold = 0, int italic = 0, int align = EMS_ALIGN_LANG_DEP) {
    EMSTextFormat f;
    EMSInitTextFormat(&f);
    f.txtLength = 0;
    f.bold = bold;
    f.italic = italic;
    f.alignment = align;
    return f;
}

// txtLength is left out on purpose of the comparison: two ranges of different length count as the
// same format when they look alike.
inline bool SameFormat(const EMSTextFormat& a, const EMSTextFormat& b) {
    return a.fontSize == b.fontSize && a.alignment == b.alignment && a.bold == b.bold &&
           a.italic == b.italic && a.underline == b.underline &&
           a.strikethrough == b.strikethrough && a.bgColor == b.bgColor && a.fgColor == b.fgColor;
}

// A small (16 x 16) picture.
struct Picture {
    std::vector<uint8_t> bits = std::vector<uint8_t>(32, 0xA5);
    EMSObjData data{};
    Picture(uint8_t w = 16, uint8_t h = 16) {
        // Rounds up to whole bytes: 16 x 16 is 256 bits and gives 32 bytes, 5 x 5 is 25 bits and
        // gives 4.
        bits.assign((w * h + 7) / 8, 0xA5);
        // data borrows the storage of bits, so the pointer is taken after assign, which may
        // reallocate. The Picture has to outlive every use of data.
        data.pdu = bits.data();
        data.pdu_length = static_cast<uint16_t>(bits.size());
        data.bitsPerPixel = 1;
        data.hDim = w;
        data.vDim = h;
    }
};

// Encoded element size, written out from the element layouts rather than taken
// from the library.
inline int ElementSize(const _EMSObject* o) {
    switch (o->Type) {
        case EMS_TYPE_TEXT_FORMAT:
            // The sixth byte holds the colours and is counted only when one of them differs from
            // foreground 0 on background 9.
            return (o->data.text_format->fgColor != 0 || o->data.text_format->bgColor != 9) ? 6 : 5;
        case EMS_TYPE_PREDEF_SND:
        case EMS_TYPE_PREDEF_ANM:
            return 4;
        case EMS_TYPE_PIC: {
            const EMSObjData* d = o->data.object;
            // The two fixed sizes need no dimensions in the element. Other pictures carry width
            // and height in two more bytes: 16 x 16 takes 32 + 3 = 35 bytes, 24 x 8 takes 24 + 5 =
            // 29.
            bool fixed = (d->hDim == 16 && d->vDim == 16 && d->pdu_length == 32) ||
                         (d->hDim == 32 && d->vDim == 32 && d->pdu_length == 128);
            return d->pdu_length + (fixed ? 3 : 5);
        }
        default:
            return o->data.object->pdu_length + 3;
    }
}

// Everything an edit must leave true.
inline ::testing::AssertionResult Invariants(const EMSMessageData& m) {
    auto fail = [](const std::string& why) { return ::testing::AssertionFailure() << why; };
    const auto* in = static_cast<const EMSInternalData*>(m.internal);
    if (!in) return fail("no internal record");
    const uint16_t cursor = m.CurrentPosition.OffsetToText;
    if (m.textLength % 2 || cursor % 2) return fail("odd length or cursor");
    if (cursor > m.textLength || m.textLength > EMS_MAX_TEXT_BYTES)
        return fail(Cat("cursor ", cursor, " length ", m.textLength));
    // Reads the two bytes after the text, which is why the length is checked against its maximum
    // first.
    if (m.textBuffer[m.textLength] != 0 || m.textBuffer[m.textLength + 1] != 0)
        return fail("text not terminated");

    int count = 0, tf = 0, obj = 0;
    const _EMSObject* prev = nullptr;
    int lastFormatEnd = 0;
    // A null pointer counts as found. Any other must turn up during the walk, or it refers to an
    // object outside this list.
    bool cursorObjectSeen = m.CurrentPosition.Object == nullptr;
    bool currentSeen = m.CurrentTextFormatObj == nullptr;
    for (const _EMSObject* o = m.listHead; o; prev = o, o = o->next) {
        if (o->prev != prev) return fail("broken back link");
        if (prev && prev->OffsetToText > o->OffsetToText) return fail("objects out of order");
        if (o->OffsetToText % 2 || o->OffsetToText > m.textLength) return fail("object offset");
        ++count;
        if (o->Type == EMS_TYPE_TEXT_FORMAT) {
            tf += ElementSize(o);
            const int len = o->data.text_format->txtLength;
            if (len % 2 || len == 0) return fail(Cat("format length ", len));
            if (o->OffsetToText + len > m.textLength) return fail("format past the text");
            // Formats may touch but not overlap: after one at 0 with 4 bytes, the next may start
            // at 4 but not at 2.
            if (o->OffsetToText < lastFormatEnd) return fail("formats overlap");
            lastFormatEnd = o->OffsetToText + len;
        } else {
            obj += ElementSize(o);
        }
        if (o == m.CurrentPosition.Object) cursorObjectSeen = true;
        if (o == m.CurrentTextFormatObj) currentSeen = true;
    }
    // After the loop prev is the last node, or null for an empty list, so an empty list needs a
    // null tail.
    if (prev != m.listTail) return fail("tail");
    if (count != in->numOfEMSObject) return fail("object count");
    if (tf != in->tfUdhLen || obj != in->objUdhLen) return fail("size sums");
    if (!cursorObjectSeen || !currentSeen) return fail("cursor points outside the list");

    // The cursor object is the last object before the cursor.
    const _EMSObject* at = m.CurrentPosition.Object;
    if (at && at->OffsetToText > cursor) return fail("cursor object behind the cursor");
    // With no cursor object the first list entry is tested instead. An object exactly at the
    // cursor may lie on either side of it, so only smaller offsets fail.
    const _EMSObject* after = at ? at->next : m.listHead;
    if (after && after->OffsetToText < cursor)
        return fail("object between cursor object and cursor");

    // The current format is the nearest format at or before the cursor object whose
    // range reaches the cursor, unless the cursor stands at its start behind an object.
    const _EMSObject* want = nullptr;
    for (const _EMSObject* o = at; o; o = o->prev) {
        if (o->Type != EMS_TYPE_TEXT_FORMAT) continue;
        int start = o->OffsetToText, end = start + o->data.text_format->txtLength;
        // A format over bytes 0 to 4 is still current at cursor 4, even behind a picture at 4. A
        // format starting at 4 is not, if the cursor object is a picture also at 4.
        if (start <= cursor && cursor <= end &&
            !(start == cursor && at->Type != EMS_TYPE_TEXT_FORMAT && at->OffsetToText == cursor))
            want = o;
        // Only the nearest format is considered; if it does not reach the cursor, no earlier one
        // is tried.
        break;
    }
    if (want != m.CurrentTextFormatObj) return fail("current format");

    if (m.Reminder.requiredSegment < 1 || m.Reminder.requiredSegment > EMS_MAX_SEG_NUM)
        return fail("segment count");
    return ::testing::AssertionSuccess();
}

// Packs into ten fresh buffers; the result and the segments.
struct Packed {
    int rc = -1;
    uint8_t count = 0;
    uint8_t lens[EMS_MAX_SEG_NUM] = {};
    std::vector<std::vector<uint8_t>> segs;
};

inline Packed PackAll(EMSMessageData* m, uint8_t newRef = 1) {
    Packed p;
    char store[EMS_MAX_SEG_NUM][160];
    // The filler makes bytes that packing did not write recognisable.
    std::memset(store, 0xEE, sizeof(store));
    char* bufs[EMS_MAX_SEG_NUM];
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i) {
        bufs[i] = store[i];
        // Goes in as the room in the buffer and is read back below as the number of bytes used.
        p.lens[i] = 160;
    }
    p.rc = EMSPack(m, newRef, &p.count, bufs, p.lens);
    // The segments are copied because store ends with this function. After a failure segs stays
    // empty and rc tells why.
    if (p.rc == EMS_OK)
        for (int i = 0; i < p.count; ++i)
            p.segs.emplace_back(reinterpret_cast<uint8_t*>(store[i]),
                                reinterpret_cast<uint8_t*>(store[i]) + p.lens[i]);
    return p;
}

// A null entry stands for a segment that has not arrived and is passed as a null pointer with
// length 0. The vectors stay with the caller.
inline int Unpack(EMSMessageData* m, uint8_t udhi, std::vector<std::vector<uint8_t>*> segs) {
    std::vector<uint8_t*> ptrs;
    std::vector<uint8_t> lens;
    for (auto* s : segs) {
        ptrs.push_back(s ? s->data() : nullptr);
        lens.push_back(s ? static_cast<uint8_t>(s->size()) : 0);
    }
    return EMSUnPack(m, udhi, static_cast<uint8_t>(segs.size()), ptrs.data(), lens.data());
}

// Objects in list order, offsets and lengths in characters: formats as
// "[start+len:attrs]", others as "<P@pos>" (picture), "<S@pos>" (sound) ...
inline std::string Layout(const EMSMessageData& m) {
    // Bold on the first three characters with a sound behind them reads "[0+3:b]<S@3>".
    std::string out;
    for (const _EMSObject* o = m.listHead; o; o = o->next) {
        const int at = o->OffsetToText / 2;
        if (o->Type == EMS_TYPE_TEXT_FORMAT) {
            const EMSTextFormat* f = o->data.text_format;
            std::string attrs;
            if (f->bold) attrs += 'b';
            if (f->italic) attrs += 'i';
            if (f->alignment != EMS_ALIGN_LANG_DEP) {
                attrs += 'a';
                attrs += std::to_string(f->alignment);
            }
            out += Cat("[", at, "+", f->txtLength / 2, ":", attrs, "]");
        } else {
            // Indexed by the type value, so the letters must stay in the order of the type
            // constants, and a new type needs an entry here.
            const char* kind[] = {"", "S", "M", "A", "U", "P"};
            out += Cat("<", kind[o->Type], "@", at, ">");
        }
    }
    return out;
}

// A record that gives its slot back at the end of the scope.
struct Record {
    EMSMessageData m{};
    int rc;
    explicit Record(uint8_t dcs = EMS_DCS_DEFAULT) {
        EnsurePool();
        rc = EMSInitMessageData(&m, dcs);
    }
    ~Record() {
        // m starts zeroed, so internal is still null if initialisation set up nothing, and there
        // is then nothing to release.
        if (m.internal) ReleaseEMSData(&m);
    }
    EMSMessageData* operator->() { return &m; }
    EMSMessageData* get() { return &m; }
};
