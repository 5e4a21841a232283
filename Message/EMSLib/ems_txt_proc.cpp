// Text of an EMS message and its formats: formats cover runs of text, never
// overlap, and are split, grown, merged and dropped as text is typed or deleted.
#include "ems_txt_proc.h"

#include <cassert>
#include <cstring>

#include "ems_init.h"
#include "ems_obj_proc.h"
#include "ems_position_proc.h"
#include "ems_segment_proc.h"

namespace {

// The style fields are wider than a flag, so a value such as 2 or -1 is turned down instead of
// passing for true.
bool IsFlag(int32_t v) {
    return v == 0 || v == 1;
}

// The search starts after o, so o itself is not returned; a null o gives null.
_EMSObject* NextFormat(_EMSObject* o) {
    for (o = o ? o->next : nullptr; o; o = o->next)
        if (EMSIsFormat(o)) return o;
    return nullptr;
}

_EMSObject* PrevFormat(_EMSObject* o) {
    for (o = o ? o->prev : nullptr; o; o = o->prev)
        if (EMSIsFormat(o)) return o;
    return nullptr;
}

// Removes a format, keeping the cursor object and the current format valid.
void DropFormat(EMSMessageData* msg, _EMSObject* f) {
    // The cursor object may become null here, which stands for a cursor before the first object of
    // the list.
    if (msg->CurrentPosition.Object == f) msg->CurrentPosition.Object = f->prev;
    // The current format is cleared, not searched for again, so AddTextAlignment calls
    // EMSFindCurrentFormat once its drops are done.
    if (msg->CurrentTextFormatObj == f) msg->CurrentTextFormatObj = nullptr;
    RemoveObjectFromList(msg, f);
}

// Joins every pair of equal adjacent formats.
bool MergeAll(EMSMessageData* msg) {
    bool merged = false;
    for (_EMSObject* f = msg->listHead; f; f = f->next) {
        if (!EMSIsFormat(f)) continue;
        // A merge takes n out of the list and lengthens f, so the next neighbour is looked up from
        // f again. Three equal runs in a row thus collapse into the first, and f stays valid for
        // the outer loop.
        for (_EMSObject* n = NextFormat(f); n && MergeTextFormatObjs(msg, f, n); n = NextFormat(f))
            merged = true;
    }
    return merged;
}

}  // namespace

// These values must stay the ones IsDefaultTextFormat tests for. txtLength is not set here.
void EMSInitTextFormat(EMSTextFormat* f) {
    if (!f) return;
    f->alignment = EMS_ALIGN_LANG_DEP;
    f->fontSize = EMS_FONTSIZE_NORMAL;
    f->bold = f->italic = f->underline = f->strikethrough = 0;
    f->bgColor = 9;
    f->fgColor = 0;
}

// A null pointer is reported as invalid. The length is not looked at; AddTextAlignment, which
// takes its range from it, checks it separately.
bool IsValidTextFormat(const EMSTextFormat* f) {
    return f && f->alignment >= 0 && f->alignment <= 3 &&
           (f->fontSize == EMS_FONTSIZE_NORMAL || f->fontSize == EMS_FONTSIZE_LARGE ||
            f->fontSize == EMS_FONTSIZE_SMALL) &&
           IsFlag(f->bold) && IsFlag(f->italic) && IsFlag(f->underline) && IsFlag(f->strikethrough);
}

// Text with these attributes needs no format object, so AddTextFormat makes none for it and
// AddTextAlignment drops those that end up this way. f must not be null.
bool IsDefaultTextFormat(const EMSTextFormat* f) {
    return f->alignment == EMS_ALIGN_LANG_DEP && f->fontSize == EMS_FONTSIZE_NORMAL && !f->bold &&
           !f->italic && !f->underline && !f->strikethrough && f->fgColor == 0 && f->bgColor == 9;
}

// Returns 0 for equal attributes and 1 otherwise, with no ordering implied. txtLength is left out,
// so runs of different lengths can match and be merged.
int CompareTextFormat(const EMSTextFormat* a, const EMSTextFormat* b) {
    const bool same = a->fontSize == b->fontSize && a->alignment == b->alignment &&
                      a->bold == b->bold && a->italic == b->italic &&
                      a->underline == b->underline && a->strikethrough == b->strikethrough &&
                      a->bgColor == b->bgColor && a->fgColor == b->fgColor;
    return same ? 0 : 1;
}

bool IsAlignmentOnlyDiff(const EMSTextFormat* a, const EMSTextFormat* b) {
    if (a->alignment == b->alignment) return false;
    EMSTextFormat c = *a;
    c.alignment = b->alignment;
    return CompareTextFormat(&c, b) == 0;
}

// Both ends are excluded: for a run at 4 with length 6, a cursor at 6 or 8 is inside, one at 4 or
// 10 is not.
bool IsInsideCurrentTextFormat(const EMSMessageData* msg) {
    const _EMSObject* f = msg->CurrentTextFormatObj;
    const uint16_t c = msg->CurrentPosition.OffsetToText;
    return f && f->OffsetToText < c && c < EMSFormatEnd(f);
}

// The new format starts empty at the cursor and becomes both cursor object and current format; the
// caller sets its length. Null means either no room or no memory, and AddTextFormat tells them
// apart by asking EMSRoomForObjects again.
_EMSObject* AddTextFormatObject(EMSMessageData* msg, const EMSTextFormat* f) {
    if (!EMSRoomForObjects(msg, 1)) return nullptr;
    _EMSObject* o = EMSNewFormatObject(f, msg->CurrentPosition.OffsetToText, 0);
    if (!o) return nullptr;
    AddObjectIntoList(msg, o);
    msg->CurrentPosition.Object = o;
    msg->CurrentTextFormatObj = o;
    return o;
}

// Unlike AddTextFormatObject, this leaves the current format alone. The new format has length 0
// until the caller sets it.
_EMSObject* AddTextFmtObjByOffset(EMSMessageData* msg, uint16_t start, const EMSTextFormat* f) {
    if (!EMSRoomForObjects(msg, 1)) return nullptr;
    _EMSObject* o = EMSNewFormatObject(f, start, 0);
    if (!o) return nullptr;
    AddObjectIntoListByOffset(msg, o);
    // A format placed between the cursor object and the cursor is now the last
    // object before the cursor.
    if (start < msg->CurrentPosition.OffsetToText && EMSPrecedes(msg->CurrentPosition.Object, o))
        msg->CurrentPosition.Object = o;
    return o;
}

// The order of a and b matters: a must end exactly where b starts. A run at 0 of length 4 and an
// equal one at 4 of length 6 become one at 0 of length 10. After a return of 1, b is out of the
// list and must not be used.
int MergeTextFormatObjs(EMSMessageData* msg, _EMSObject* a, _EMSObject* b) {
    if (!a || !b || a == b || !EMSIsFormat(a) || !EMSIsFormat(b)) return 0;
    if (CompareTextFormat(EMSFormatOf(a), EMSFormatOf(b)) != 0) return 0;
    if (EMSFormatEnd(a) != b->OffsetToText) return 0;
    EMSFormatOf(a)->txtLength =
        static_cast<uint16_t>(EMSFormatOf(a)->txtLength + EMSFormatOf(b)->txtLength);
    if (msg->CurrentTextFormatObj == b) msg->CurrentTextFormatObj = a;
    if (msg->CurrentPosition.Object == b) msg->CurrentPosition.Object = b->prev;
    RemoveObjectFromList(msg, b);
    return 1;
}

// When no format is found the old current format stays, whereas BwCancelCurrentTF stores the null.
void UpdateCurrentTextFormatObj(EMSMessageData* msg) {
    if (_EMSObject* f = EMSFindCurrentFormat(msg)) msg->CurrentTextFormatObj = f;
}

// Moves the cursor in front of the current format and then looks for the format that is current
// from there. With deleting set, a format emptied by the deletion is removed as well, and its two
// neighbours are joined if they now touch and match.
void BwCancelCurrentTF(EMSMessageData* msg, int deleting) {
    _EMSObject* f = msg->CurrentTextFormatObj;
    if (!f) return;
    if (msg->CurrentPosition.Object == f) msg->CurrentPosition.Object = f->prev;
    msg->CurrentTextFormatObj = nullptr;
    if (deleting && EMSFormatOf(f)->txtLength == 0) {
        // Both neighbours are fetched before the removal, while the links of f can still be
        // followed.
        _EMSObject* p = PrevFormat(f);
        _EMSObject* n = NextFormat(f);
        RemoveObjectFromList(msg, f);
        if (p && n) MergeTextFormatObjs(msg, p, n);
    }
    msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
}

// Prepares the formats for bytes of text about to go in at the cursor; the text itself is not
// touched, so the caller must insert it afterwards, as AddString does. The cases run in order:
// grow the current run, split it, reuse a matching run that starts here, or add a new one. f may
// be written to, see the split.
int AddTextFormat(EMSMessageData* msg, EMSTextFormat* f, uint16_t bytes) {
    if (!IsValidTextFormat(f)) return EMS_INVALID_OBJECT;
    EMSPosition& pos = msg->CurrentPosition;
    const uint16_t c = pos.OffsetToText;

    _EMSObject* cur = msg->CurrentTextFormatObj;
    if (cur && pos.Object == cur && cur->OffsetToText == c && EMSFormatOf(cur)->txtLength &&
        CompareTextFormat(EMSFormatOf(cur), f) != 0) {
        // Other attributes at a run's very start: the new text goes in front of it.
        BwCancelCurrentTF(msg, 0);
        // The cancel may have picked another format or none, so the cases below must work from the
        // new value.
        cur = msg->CurrentTextFormatObj;
    }

    if (cur) {
        EMSTextFormat* cf = EMSFormatOf(cur);
        // Equal attributes just lengthen the run, whether the cursor is inside it or at its end.
        if (CompareTextFormat(cf, f) == 0) {
            cf->txtLength = static_cast<uint16_t>(cf->txtLength + bytes);
            return EMS_OK;
        }
        // Example: run 0 to 10, cursor at 4, 2 bytes of other attributes. The head is cut to
        // length 4, the new format stands at 4 with length 2, and the tail also stands at 4 with
        // length 6 until AddString shifts the offsets. Default text needs a single new object, the
        // tail, otherwise two.
        if (cur->OffsetToText < c && c < EMSFormatEnd(cur)) {
            // Split the run at the cursor; its tail follows the objects standing here.
            if (!EMSRoomForObjects(msg, IsDefaultTextFormat(f) ? 1 : 2)) return EMS_NO_SPACE;
            const uint16_t oldLength = cf->txtLength;
            _EMSObject* tail =
                EMSNewFormatObject(cf, c, static_cast<uint16_t>(EMSFormatEnd(cur) - c));
            if (!tail) return EMS_NO_MEMORY;
            _EMSObject* after = pos.Object;
            while (after->next && !EMSIsFormat(after->next) && after->next->OffsetToText == c)
                after = after->next;
            EMSLinkAfter(msg, after, tail);
            cf->txtLength = static_cast<uint16_t>(c - cur->OffsetToText);
            // Default text simply leaves a stretch without a format between head and tail.
            if (IsDefaultTextFormat(f)) {
                msg->CurrentTextFormatObj = nullptr;
                return EMS_OK;
            }
            // Text typed into an aligned run keeps that run's alignment. This changes the caller's
            // struct.
            if (cf->alignment != EMS_ALIGN_LANG_DEP) f->alignment = cf->alignment;
            _EMSObject* n = EMSNewFormatObject(f, c, bytes);
            // Undo the split: without the tail, the head must cover its old length again.
            if (!n) {
                RemoveObjectFromList(msg, tail);
                cf->txtLength = oldLength;
                return EMS_NO_MEMORY;
            }
            EMSLinkAfter(msg, pos.Object, n);
            pos.Object = n;
            msg->CurrentTextFormatObj = n;
            return EMS_OK;
        }
        // At the run's end: as if no format were current.
    }

    // Objects standing at the start of the nearest format, before the cursor, go in
    // front of that format.
    if (!cur && pos.Object && !EMSIsFormat(pos.Object)) {
        _EMSObject* e = pos.Object;
        while (e && !EMSIsFormat(e)) e = e->prev;
        if (e && e->OffsetToText == pos.Object->OffsetToText) {
            // Each swap moves the format one place back until it follows the cursor object:
            // format, A, B with the cursor object B becomes A, B, format.
            while (e->next && !EMSIsFormat(e->next) && e->next->OffsetToText == e->OffsetToText &&
                   EMSPrecedes(e, pos.Object)) {
                _EMSObject* q = e->next;
                SwapObjectsInList(msg, e, q);
                // The order of objects can affect packing, so each swap is tried at once. On
                // failure that swap is reversed and the check run again, so the record's state
                // matches the restored order.
                if (EMSFitCheck(msg) != EMS_OK) {
                    SwapObjectsInList(msg, q, e);
                    EMSFitCheck(msg);
                    return EMS_NO_SPACE;
                }
            }
            msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
        }
    }

    // A format with these attributes starting right here takes the text.
    _EMSObject* first = pos.Object ? pos.Object->next : msg->listHead;
    for (_EMSObject* o = first; o && o->OffsetToText == c; o = o->next) {
        if (!EMSIsFormat(o) || CompareTextFormat(EMSFormatOf(o), f) != 0) continue;
        // The match must directly follow the cursor object before it becomes the cursor object
        // itself; otherwise the objects between them would end up before the cursor.
        if (o != first) {
            EMSUnlink(msg, o);
            EMSLinkAfter(msg, pos.Object, o);
        }
        pos.Object = o;
        msg->CurrentTextFormatObj = o;
        EMSFormatOf(o)->txtLength = static_cast<uint16_t>(EMSFormatOf(o)->txtLength + bytes);
        return EMS_OK;
    }

    if (IsDefaultTextFormat(f)) {
        msg->CurrentTextFormatObj = nullptr;
        return EMS_OK;
    }
    _EMSObject* n = AddTextFormatObject(msg, f);
    if (!n) return EMSRoomForObjects(msg, 1) ? EMS_NO_MEMORY : EMS_NO_SPACE;
    EMSFormatOf(n)->txtLength = bytes;
    return EMS_OK;
}

// Inserts nChars two-byte characters at the cursor. A null format continues the current one, or
// adds plain text if there is none. The formats are prepared first, then the text and offsets
// move, and the fit check comes last because it needs the finished state.
int AddString(EMSMessageData* msg, const char* text, uint16_t nChars, EMSTextFormat* format) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    if (!text) return EMS_NULL_PARAM;
    if (nChars == 0) return EMS_INVALID_LENGTH;
    const int bytes = 2 * nChars;
    // Ten characters take 20 bytes of the buffer in either coding, but count as 20 units under
    // UCS2 and 10 otherwise. This is an early test; EMSFitCheck below has the final say.
    const int units = msg->dcs == EMS_DCS_UCS2 ? bytes : nChars;
    if (msg->Reminder.totalRemainingOctet < units || msg->textLength + bytes > EMS_MAX_TEXT_BYTES)
        return EMS_NO_SPACE;

    [[maybe_unused]] const bool fitted = EMSLastPackFitted(msg);
    EMSTextFormat current;
    EMSTextFormat* applied = format;
    if (!applied && msg->CurrentTextFormatObj) {
        // A copy is passed because AddTextFormat may write to its argument. As it equals the
        // current format, that run simply grows.
        current = *EMSFormatOf(msg->CurrentTextFormatObj);
        applied = &current;
    }
    if (applied) {
        if (int rc = AddTextFormat(msg, applied, static_cast<uint16_t>(bytes))) return rc;
    }

    EMSPosition& pos = msg->CurrentPosition;
    char* buf = msg->textBuffer;
    // With 10 bytes of text, the cursor at 4 and two characters to add, the 6 bytes from 4 move to
    // 8. The ranges overlap, hence memmove.
    std::memmove(buf + pos.OffsetToText + bytes, buf + pos.OffsetToText,
                 msg->textLength - pos.OffsetToText);
    std::memcpy(buf + pos.OffsetToText, text, bytes);
    ShiftObjectOffsets(msg, 0, static_cast<uint16_t>(bytes));
    pos.OffsetToText = static_cast<uint16_t>(pos.OffsetToText + bytes);
    msg->textLength = static_cast<uint16_t>(msg->textLength + bytes);

    int rc = EMSFitCheck(msg);
    if (rc != EMS_OK) {
        // The new text is taken out by walking back over it, and the caller still gets the first
        // error code.
        EMSWalkBackward(msg, nChars, true, false);
        [[maybe_unused]] int again = EMSFitCheck(msg);
        assert(again == EMS_OK || !fitted);
    }
    // Done on both paths, since textLength may have changed either way. The buffer needs room for
    // one 16-bit unit beyond the text.
    EMSTerminateText(reinterpret_cast<uint16_t*>(buf + msg->textLength));
    return rc;
}

// Reads two bytes from ch, one character in the buffer's form.
int AddCharacter(EMSMessageData* msg, const char* ch, EMSTextFormat* format) {
    return AddString(msg, ch, 1, format);
}

// Sets the alignment of the text from start over f->txtLength bytes. Runs in the range keep their
// other attributes, and stretches without a format get one with all of f's. Runs crossing an edge
// are cut first, then the fit is checked, and finally alignments are set and needless formats
// dropped or merged.
int AddTextAlignment(EMSMessageData* msg, uint16_t start, EMSTextFormat* f) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    if (!f) return EMS_NULL_PARAM;
    if (!IsValidTextFormat(f)) return EMS_INVALID_OBJECT;
    // Computed wider than 16 bits, so 65000 plus 1000 gives 66000 and fails the length test
    // instead of wrapping.
    const unsigned end = static_cast<unsigned>(start) + f->txtLength;
    if ((start & 1) || (f->txtLength & 1) || f->txtLength == 0 || end > msg->textLength)
        return EMS_INVALID_LENGTH;

    // The formats the range touches, in list order.
    _EMSObject* collected[EMS_MAX_OBJECTS];
    int count = 0;
    for (_EMSObject* o = msg->listHead; o; o = o->next) {
        if (!EMSIsFormat(o) || EMSFormatOf(o)->txtLength == 0) continue;
        // A run that merely touches the range, ending at start or beginning at end, is not
        // collected.
        if (o->OffsetToText < end && EMSFormatEnd(o) > start) collected[count++] = o;
    }
    // Each collected run can lead to two new formats, a gap or inside part and a tail, plus one
    // gap after the last run. The array made has the same bound.
    if (!EMSRoomForObjects(msg, 2 * count + 1)) return EMS_NO_SPACE;
    [[maybe_unused]] const bool fitted = EMSLastPackFitted(msg);

    // Every format made here, and the lengths of the formats cut, for an undo.
    _EMSObject* made[2 * EMS_MAX_OBJECTS + 1];
    int madeCount = 0;
    bool isGap[2 * EMS_MAX_OBJECTS + 1] = {};
    struct Cut {
        _EMSObject* format;
        uint16_t length;
    } cuts[EMS_MAX_OBJECTS];
    int cutCount = 0;

    int rc = EMS_OK;
    auto make = [&](uint16_t at, uint16_t length, const EMSTextFormat* attrs,
                    bool gap) -> _EMSObject* {
        // Room was checked beforehand, so a failure here is reported as lack of memory.
        _EMSObject* o = AddTextFmtObjByOffset(msg, at, attrs);
        if (!o) {
            rc = EMS_NO_MEMORY;
            return nullptr;
        }
        EMSFormatOf(o)->txtLength = length;
        isGap[madeCount] = gap;
        made[madeCount++] = o;
        return o;
    };

    // p is how far the range is covered by formats so far; it moves from start to end.
    unsigned p = start;
    for (int i = 0; i < count && rc == EMS_OK; ++i) {
        _EMSObject* F = collected[i];
        EMSTextFormat* ff = EMSFormatOf(F);
        const unsigned fStart = F->OffsetToText, fEnd = EMSFormatEnd(F);
        // Text between p and this run has no format yet, so it gets one from f.
        if (fStart > p) {
            if (!make(static_cast<uint16_t>(p), static_cast<uint16_t>(fStart - p), f, true)) break;
            p = fStart;
        }
        const unsigned insideEnd = fEnd < end ? fEnd : end;
        if (fStart < p) {
            // Starts before the range: its part inside becomes a format of its own.
            cuts[cutCount++] = {F, ff->txtLength};
            // For a run 0 to 10 and a range 4 to 8, F shrinks to 0 to 4, the inside part is 4 to 8
            // and a tail with the old attributes is 8 to 10.
            ff->txtLength = static_cast<uint16_t>(p - fStart);
            _EMSObject* inside =
                make(static_cast<uint16_t>(p), static_cast<uint16_t>(insideEnd - p), ff, false);
            if (!inside) break;
            if (end < fEnd &&
                !make(static_cast<uint16_t>(end), static_cast<uint16_t>(fEnd - end), ff, false))
                break;
            // From here on the inside part stands for the run, so the part before the range keeps
            // its old alignment.
            collected[i] = inside;
        } else if (end < fEnd) {
            // The run starts within the range but goes past it: F keeps the front and the rest
            // becomes a tail with the old attributes.
            cuts[cutCount++] = {F, ff->txtLength};
            ff->txtLength = static_cast<uint16_t>(end - fStart);
            if (!make(static_cast<uint16_t>(end), static_cast<uint16_t>(fEnd - end), ff, false))
                break;
        }
        p = insideEnd;
    }
    if (rc == EMS_OK && p < end)
        make(static_cast<uint16_t>(p), static_cast<uint16_t>(end - p), f, true);
    // The check comes before any alignment is changed, so an undo has just the new formats and the
    // cut lengths to deal with.
    if (rc == EMS_OK) rc = EMSFitCheck(msg);

    if (rc != EMS_OK) {
        // Put everything back as it was.
        for (int i = madeCount - 1; i >= 0; --i) DropFormat(msg, made[i]);
        // Each run is cut at most once, so its saved length is the original one.
        for (int i = cutCount - 1; i >= 0; --i)
            EMSFormatOf(cuts[i].format)->txtLength = cuts[i].length;
        msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
        [[maybe_unused]] int again = EMSFitCheck(msg);
        assert(again == EMS_OK || !fitted);
        return rc;
    }

    bool changed = false;
    for (int i = 0; i < count; ++i) EMSFormatOf(collected[i])->alignment = f->alignment;
    for (int i = 0; i < count; ++i) {
        // A run whose sole attribute was its alignment becomes default when that is reset, and
        // then needs no object.
        if (IsDefaultTextFormat(EMSFormatOf(collected[i]))) {
            DropFormat(msg, collected[i]);
            changed = true;
        }
    }
    for (int i = 0; i < madeCount; ++i) {
        // Inside parts are in both arrays but are not marked as gaps, so no format is dropped
        // twice.
        if (isGap[i] && IsDefaultTextFormat(f)) {
            DropFormat(msg, made[i]);
            changed = true;
        }
    }
    // Runs that differed in alignment alone may be equal now, and tails may match their
    // neighbours.
    if (MergeAll(msg)) changed = true;
    if (changed) {
        // The message fitted before this step, which just removes or joins formats, so it is
        // expected to fit still.
        [[maybe_unused]] int again = EMSFitCheck(msg);
        assert(again == EMS_OK);
    }
    // The format that was current may have been cut, dropped or merged, so it is looked up again.
    msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
    return EMS_OK;
}
