// The editing cursor: a text offset plus the last object before it. A step is one
// character or one object that is not a text format; formats are crossed free.
#include "ems_position_proc.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ems_init.h"
#include "ems_obj_proc.h"
#include "ems_segment_proc.h"
#include "ems_txt_proc.h"

// The nearest format going back from the cursor object decides alone; formats further back are not
// tried. A format at 4 with 6 bytes covers 4 to 10, end included: a cursor at 10 finds it, one at
// 12 gets null.
_EMSObject* EMSFindCurrentFormat(const EMSMessageData* msg) {
    const uint16_t cursor = msg->CurrentPosition.OffsetToText;
    const _EMSObject* at = msg->CurrentPosition.Object;
    for (_EMSObject* o = msg->CurrentPosition.Object; o; o = o->prev) {
        if (!EMSIsFormat(o)) continue;
        if (o->OffsetToText > cursor || EMSFormatEnd(o) < cursor) return nullptr;
        if (o->OffsetToText == cursor && at && !EMSIsFormat(at) && at->OffsetToText == cursor)
            return nullptr;
        return o;
    }
    return nullptr;
}

void ResetCurrentPosition(EMSMessageData* msg) {
    if (EMSCheckRecord(msg)) return;
    msg->CurrentPosition.OffsetToText = 0;
    msg->CurrentPosition.Object = nullptr;
    msg->CurrentTextFormatObj = nullptr;
}

// The format lookup reads offset and object, so both are set before it.
void GoToEndPosition(EMSMessageData* msg) {
    if (EMSCheckRecord(msg)) return;
    msg->CurrentPosition.OffsetToText = msg->textLength;
    msg->CurrentPosition.Object = msg->listTail;
    msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
}

// Returns the steps made, fewer than asked at the end of the message. With two characters and a
// picture at offset 2, three steps cross the first character, the picture and the second
// character.
uint16_t ForwardCurrentPosition(EMSMessageData* msg, uint16_t steps) {
    if (EMSCheckRecord(msg)) return 0;
    EMSPosition& pos = msg->CurrentPosition;
    uint16_t made = 0;
    while (made < steps) {
        _EMSObject* next = pos.Object ? pos.Object->next : msg->listHead;
        // The maximum keeps the distance below from going negative, which would turn into a huge
        // unsigned count.
        const uint16_t stop =
            std::max<uint16_t>(next ? next->OffsetToText : msg->textLength, pos.OffsetToText);
        const uint16_t take =
            std::min<uint16_t>((stop - pos.OffsetToText) / 2, static_cast<uint16_t>(steps - made));
        pos.OffsetToText = static_cast<uint16_t>(pos.OffsetToText + 2 * take);
        made = static_cast<uint16_t>(made + take);
        // Leaving as soon as the steps are used up keeps objects at this offset, formats included,
        // in front of the cursor.
        if (made >= steps || pos.OffsetToText < stop || !next) break;
        pos.Object = next;
        if (!EMSIsFormat(next)) made++;
    }
    msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
    return made;
}

// A round crosses text back to a stop, then at most one non-format object, then settles format
// edges, until the steps are used or a round changes nothing. When deleting, the final fit check
// and the text terminator are left to CancelCurrentPosition.
uint16_t EMSWalkBackward(EMSMessageData* msg, uint16_t steps, bool deleting, bool recheck) {
    EMSPosition& pos = msg->CurrentPosition;
    uint16_t made = 0;
    while (made < steps) {
        const uint16_t startOffset = pos.OffsetToText;
        _EMSObject* const startObject = pos.Object;
        _EMSObject* const startFormat = msg->CurrentTextFormatObj;
        const uint16_t startMade = made;
        _EMSObject* obj = pos.Object;
        _EMSObject* cur = msg->CurrentTextFormatObj;

        // The stop behind the cursor.
        uint16_t stop = 0;
        // A format at 4 with 6 bytes stops the cursor at its end, 10, when coming from outside,
        // and at its start, 4, when it is the current one. Other objects stop it at their own
        // offset.
        if (obj) stop = (EMSIsFormat(obj) && obj != cur) ? EMSFormatEnd(obj) : obj->OffsetToText;
        if (deleting && !cur) {
            // Deleting unformatted text stops at the end of a format it reaches, so
            // that the format's own characters shrink it.
            for (_EMSObject* e = obj; e; e = e->prev) {
                if (!EMSIsFormat(e)) continue;
                const uint16_t end = EMSFormatEnd(e);
                if (end > stop && end <= pos.OffsetToText) stop = end;
                break;
            }
        }
        stop = std::min(stop, pos.OffsetToText);

        // Characters between the stop and the cursor.
        const uint16_t take =
            std::min<uint16_t>((pos.OffsetToText - stop) / 2, static_cast<uint16_t>(steps - made));
        if (take) {
            const uint16_t bytes = static_cast<uint16_t>(2 * take);
            if (deleting) {
                char* text = msg->textBuffer;
                // The ranges overlap, hence memmove. It needs the old cursor and the old
                // textLength, so both are reduced afterwards.
                std::memmove(text + pos.OffsetToText - bytes, text + pos.OffsetToText,
                             msg->textLength - pos.OffsetToText);
                // Runs before the cursor moves, because it compares offsets with the old position.
                // It skips the current format, whose length is shortened next.
                ShiftObjectOffsets(msg, 1, bytes);
                if (cur) {
                    assert(EMSFormatOf(cur)->txtLength >= bytes);
                    EMSFormatOf(cur)->txtLength =
                        static_cast<uint16_t>(EMSFormatOf(cur)->txtLength - bytes);
                }
                msg->textLength = static_cast<uint16_t>(msg->textLength - bytes);
            }
            pos.OffsetToText = static_cast<uint16_t>(pos.OffsetToText - bytes);
            made = static_cast<uint16_t>(made + take);
        }

        // A non-format object right before the cursor is one step.
        if (made < steps && pos.Object && !EMSIsFormat(pos.Object) &&
            pos.Object->OffsetToText == pos.OffsetToText) {
            _EMSObject* crossed = pos.Object;
            pos.Object = crossed->prev;
            // A format that starts right here and is not the current one is passed as well, so the
            // cursor ends up in front of it.
            if (pos.Object && EMSIsFormat(pos.Object) &&
                pos.Object->OffsetToText == pos.OffsetToText && pos.Object != cur)
                pos.Object = pos.Object->prev;
            // This frees the object, so the cursor was moved off it above and the format lookup
            // follows.
            if (deleting) RemoveObjectFromList(msg, crossed);
            made++;
            msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
        }

        // Reaching the start of the current format leaves it.
        _EMSObject* f = msg->CurrentTextFormatObj;
        if (f && pos.Object == f && pos.OffsetToText == f->OffsetToText) {
            // Read before the call below, since f is used afterwards only when some of its text
            // remains.
            const bool removed = deleting && EMSFormatOf(f)->txtLength == 0;
            BwCancelCurrentTF(msg, deleting ? 1 : 0);
            if (deleting && !removed) {
                // Objects standing at the remaining format's start go in front of it.
                while (f->next && !EMSIsFormat(f->next) &&
                       f->next->OffsetToText == f->OffsetToText) {
                    _EMSObject* q = f->next;
                    SwapObjectsInList(msg, f, q);
                    // The new order can change how elements fall into segments, so the message is
                    // packed on trial after a swap.
                    if (recheck && EMSFitCheck(msg) != EMS_OK) {
                        // q now stands in front of f, hence the reversed arguments; the second fit
                        // check brings the figures back in line.
                        SwapObjectsInList(msg, q, f);
                        EMSFitCheck(msg);
                        break;
                    }
                }
            }
        } else if (deleting && !startFormat) {
            // Deleting into a format makes it current; equal neighbours join it.
            _EMSObject* g = EMSFindCurrentFormat(msg);
            if (g) {
                msg->CurrentTextFormatObj = g;
                _EMSObject* n = g->next;
                while (n && !EMSIsFormat(n)) n = n->next;
                if (n) MergeTextFormatObjs(msg, g, n);
                _EMSObject* p = g->prev;
                while (p && !EMSIsFormat(p)) p = p->prev;
                // When p has taken g in, g must no longer be used, so p becomes the current
                // format.
                if (p && MergeTextFormatObjs(msg, p, g)) msg->CurrentTextFormatObj = p;
            }
        }
        msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);

        // A round without any change means the start of the message is reached; without this test
        // the loop would not end while steps remain.
        if (pos.OffsetToText == startOffset && pos.Object == startObject &&
            msg->CurrentTextFormatObj == startFormat && made == startMade)
            break;
    }
    return made;
}

uint16_t BackwardCurrentPosition(EMSMessageData* msg, uint16_t steps) {
    if (EMSCheckRecord(msg)) return 0;
    return EMSWalkBackward(msg, steps, false, true);
}

// Returns the steps deleted. The terminator is written last, at the new end, because the walk
// moves text without it.
uint16_t CancelCurrentPosition(EMSMessageData* msg, uint16_t steps) {
    if (EMSCheckRecord(msg)) return 0;
    uint16_t made = EMSWalkBackward(msg, steps, true, true);
    // Deleting frees room as a rule; a format boundary that moves across a segment
    // edge can still cost an element, which the figures then show.
    EMSFitCheck(msg);
    EMSTerminateText(reinterpret_cast<uint16_t*>(msg->textBuffer + msg->textLength));
    return made;
}

// Iterates with the caller's own position and leaves the message's cursor alone. Objects at an
// offset, formats included, come before the character there. The object returned still belongs to
// the message.
int EMSGetNextItem(EMSMessageData* msg, EMSPosition* pos, uint16_t* ch, _EMSObject** obj) {
    if (!msg || !pos || !ch || !obj || !msg->textBuffer) return EMS_ITEM_END;
    _EMSObject* next = pos->Object ? pos->Object->next : msg->listHead;
    if (next && next->OffsetToText == pos->OffsetToText) {
        *obj = next;
        pos->Object = next;
        return EMS_ITEM_OBJECT;
    }
    // Both octets of the character must lie inside the text.
    if (pos->OffsetToText + 1 < msg->textLength) {
        const auto* t = reinterpret_cast<const uint8_t*>(msg->textBuffer) + pos->OffsetToText;
        *ch = static_cast<uint16_t>((t[0] << 8) | t[1]);
        pos->OffsetToText = static_cast<uint16_t>(pos->OffsetToText + 2);
        return EMS_ITEM_CHAR;
    }
    return EMS_ITEM_END;
}

// Mirror of EMSGetNextItem: the objects at the offset come first, last one first, then the
// character before it. To start at the end, pos needs the text length and the list tail, as
// GoToEndPosition sets them.
int EMSGetPrevItem(EMSMessageData* msg, EMSPosition* pos, uint16_t* ch, _EMSObject** obj) {
    if (!msg || !pos || !ch || !obj || !msg->textBuffer) return EMS_ITEM_END;
    if (pos->Object && pos->Object->OffsetToText == pos->OffsetToText) {
        *obj = pos->Object;
        pos->Object = pos->Object->prev;
        return EMS_ITEM_OBJECT;
    }
    // The upper bound keeps a position beyond the text from reading past it.
    if (pos->OffsetToText >= 2 && pos->OffsetToText <= msg->textLength) {
        const auto* t = reinterpret_cast<const uint8_t*>(msg->textBuffer) + pos->OffsetToText - 2;
        *ch = static_cast<uint16_t>((t[0] << 8) | t[1]);
        pos->OffsetToText = static_cast<uint16_t>(pos->OffsetToText - 2);
        return EMS_ITEM_CHAR;
    }
    return EMS_ITEM_END;
}
