// Checks shared by the EMS fuzz targets: the record's invariants, aborting on
// the first one broken.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "ems_api.h"

namespace emsfuzz {

// Stays active in builds that define NDEBUG, unlike assert, and ends the process so that the
// fuzzer keeps the input.
inline void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "EMS invariant broken: %s\n", what);
        std::abort();
    }
}

// Gives the octets one object adds to the sums Check compares: a format costs 6 with colours other
// than 0 on 9, else 5. The predefined kinds answer 4 without reading data.ptr.
inline int ElementSize(const _EMSObject* o) {
    switch (o->Type) {
        case EMS_TYPE_TEXT_FORMAT:
            return (o->data.text_format->fgColor != 0 || o->data.text_format->bgColor != 9) ? 6 : 5;
        case EMS_TYPE_PREDEF_SND:
        case EMS_TYPE_PREDEF_ANM:
            return 4;
        default:
            return EMSGetObjectSize(o->Type, o->data.ptr);
    }
}

inline void Check(const EMSMessageData& m) {
    const auto* in = static_cast<const EMSInternalData*>(m.internal);
    Require(in != nullptr, "internal record");
    // Bounds the length first, because the terminator check below indexes the buffer with it.
    Require(m.textLength % 2 == 0 && m.textLength <= EMS_MAX_TEXT_BYTES, "text length");
    Require(m.CurrentPosition.OffsetToText <= m.textLength, "cursor");
    Require(m.textBuffer[m.textLength] == 0 && m.textBuffer[m.textLength + 1] == 0, "terminator");
    int count = 0, tf = 0, obj = 0, formatEnd = 0;
    const _EMSObject* prev = nullptr;
    for (const _EMSObject* o = m.listHead; o; prev = o, o = o->next) {
        Require(o->prev == prev, "links");
        // Equal offsets pass, so several objects may sit at one place in the text.
        Require(!prev || prev->OffsetToText <= o->OffsetToText, "order");
        Require(o->OffsetToText % 2 == 0 && o->OffsetToText <= m.textLength, "object offset");
        ++count;
        if (o->Type == EMS_TYPE_TEXT_FORMAT) {
            const int len = o->data.text_format->txtLength;
            Require(len > 0 && len % 2 == 0, "format length");
            Require(o->OffsetToText + len <= m.textLength, "format inside the text");
            // Formats may touch but not overlap: after one at 0 of length 4, the next may start at
            // 4 but not at 2.
            Require(o->OffsetToText >= formatEnd, "formats apart");
            formatEnd = o->OffsetToText + len;
            tf += ElementSize(o);
        } else {
            const EMSObjData* d = o->data.object;
            if (o->Type != EMS_TYPE_PREDEF_SND && o->Type != EMS_TYPE_PREDEF_ANM)
                Require(d && d->pdu && d->pdu_length > 0, "object data");
            obj += ElementSize(o);
        }
    }
    // For an empty list prev is still null, so the tail must be null too.
    Require(prev == m.listTail, "tail");

    // The cursor object is the last object before the cursor, and the current format
    // the nearest format at or before it whose range reaches the cursor.
    const uint16_t cursor = m.CurrentPosition.OffsetToText;
    const _EMSObject* at = m.CurrentPosition.Object;
    bool found = at == nullptr, currentFound = m.CurrentTextFormatObj == nullptr;
    for (const _EMSObject* o = m.listHead; o; o = o->next) {
        found = found || o == at;
        currentFound = currentFound || o == m.CurrentTextFormatObj;
    }
    // Both pointers must be nodes of this list before at is dereferenced below.
    Require(found && currentFound, "cursor inside the list");
    Require(!at || at->OffsetToText <= cursor, "cursor object before the cursor");
    // Without a cursor object, the list head itself must lie at or after the cursor.
    const _EMSObject* after = at ? at->next : m.listHead;
    Require(!after || after->OffsetToText >= cursor, "nothing between cursor object and cursor");
    const _EMSObject* want = nullptr;
    for (const _EMSObject* o = at; o; o = o->prev) {
        if (o->Type != EMS_TYPE_TEXT_FORMAT) continue;
        const int start = o->OffsetToText, end = start + o->data.text_format->txtLength;
        // The end counts as inside: a format at 4 of length 6 still covers cursor 10. One that
        // starts at the cursor is not current when the cursor object is a non-format at the same
        // offset.
        if (start <= cursor && cursor <= end &&
            !(start == cursor && at->Type != EMS_TYPE_TEXT_FORMAT && at->OffsetToText == cursor))
            want = o;
        break;
    }
    Require(want == m.CurrentTextFormatObj, "current format");
    Require(count == in->numOfEMSObject && tf == in->tfUdhLen && obj == in->objUdhLen, "sums");
}

// Releases the message on each way out of a target, and aborts if initialising fails.
struct Record {
    EMSMessageData m{};
    explicit Record(uint8_t dcs) { Require(EMSInitMessageData(&m, dcs) == EMS_OK, "slot"); }
    ~Record() { ReleaseEMSData(&m); }
};

}  // namespace emsfuzz
