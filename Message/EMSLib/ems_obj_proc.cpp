// Objects of an EMS message: pictures, animations, sounds and text formats,
// their encoded sizes, and the doubly linked list ordered by text offset.
#include "ems_obj_proc.h"

#include <cassert>
#include <cstring>

#include "ems_init.h"
#include "ems_position_proc.h"
#include "ems_segment_proc.h"

namespace {

// An object and its data record share one block.
struct EMSObjectBlock {
    // Stays the first member: AllocEMSObject hands out its address as the block's address, and
    // ReleaseEMSObject frees the whole block through it.
    _EMSObject obj;
    union {
        EMSTextFormat format;
        EMSObjData object;
    } data;
};

// Types whose EMSObjData owns a separate pdu buffer. A text format keeps an EMSTextFormat in the
// same union, so this test must come before any read of data.object->pdu.
bool HasPdu(uint8_t type) {
    return type == EMS_TYPE_USERDEF_SND || type == EMS_TYPE_USERDEF_ANM || type == EMS_TYPE_PIC;
}

}  // namespace

// With withData 0 the block ends after obj, so block->data must not be touched. The memory is
// zero-filled, which leaves the list links null until EMSLinkAfter sets them.
_EMSObject* AllocEMSObject(int withData) {
    size_t size = withData ? sizeof(EMSObjectBlock) : sizeof(_EMSObject);
    auto* block = static_cast<EMSObjectBlock*>(EMS_malloc(size));
    if (!block) return nullptr;
    if (withData) block->obj.data.ptr = &block->data;
    return &block->obj;
}

void* AllocEMSObjectBuffer(unsigned length, _EMSObject* obj) {
    (void)obj;
    return EMS_malloc_buffer(length);
}

// Frees the pdu before the block, because the pointer to it lives in the block. The list is not
// touched: an object that is still linked has to go through EMSUnlink first, as
// RemoveObjectFromList does.
int ReleaseEMSObject(_EMSObject* obj) {
    if (!obj) return EMS_OK;
    if (HasPdu(obj->Type) && obj->data.object) EMS_free_buffer_null_ok(obj->data.object->pdu);
    EMS_free(obj);
    return EMS_OK;
}

// Copies the attributes of f but replaces its txtLength by length, which counts bytes of the UCS-2
// text (two per character). The caller owns the result until it is linked.
_EMSObject* EMSNewFormatObject(const EMSTextFormat* f, uint16_t offset, uint16_t length) {
    _EMSObject* o = AllocEMSObject(1);
    if (!o) return nullptr;
    o->Type = EMS_TYPE_TEXT_FORMAT;
    o->OffsetToText = offset;
    *o->data.text_format = *f;
    o->data.text_format->txtLength = length;
    return o;
}

// Deep copy: the new object has its own data record and pdu buffer and stands outside the list.
// Null comes back for a null source and when either allocation fails.
_EMSObject* CopyEMSObject(const _EMSObject* src) {
    if (!src) return nullptr;
    const bool predefined = src->Type == EMS_TYPE_PREDEF_SND || src->Type == EMS_TYPE_PREDEF_ANM;
    _EMSObject* o = AllocEMSObject(predefined ? 0 : 1);
    if (!o) return nullptr;
    o->Type = src->Type;
    o->OffsetToText = src->OffsetToText;
    if (predefined) {
        o->PredefNo = src->PredefNo;
        return o;
    }
    if (src->Type == EMS_TYPE_TEXT_FORMAT) {
        *o->data.text_format = *src->data.text_format;
        return o;
    }
    *o->data.object = *src->data.object;
    // The record copy above also took the source's pointer. Without this reset, the release after
    // a failed allocation would free the source's buffer.
    o->data.object->pdu = nullptr;
    if (HasPdu(src->Type) && src->data.object->pdu_length) {
        auto* buf = static_cast<uint8_t*>(AllocEMSObjectBuffer(src->data.object->pdu_length, o));
        if (!buf) {
            ReleaseEMSObject(o);
            return nullptr;
        }
        std::memcpy(buf, src->data.object->pdu, src->data.object->pdu_length);
        o->data.object->pdu = buf;
    }
    return o;
}

// Octets of the whole element in the user-data header, identifier and length octets included.
// EMSLinkAfter and EMSUnlink sum these values and the packer reserves room by them, so they must
// equal what WriteObject and PackFormat emit.
uint16_t EMSGetObjectSize(uint8_t type, const void* data) {
    switch (type) {
        case EMS_TYPE_TEXT_FORMAT: {
            if (!data) return 0;
            auto* f = static_cast<const EMSTextFormat*>(data);
            // The colour octet is sent when the colours differ from 0 and 9. PackFormat takes a
            // size of 6 as the sign to write that octet.
            return (f->fgColor != 0 || f->bgColor != 9) ? 6 : 5;
        }
        case EMS_TYPE_PREDEF_SND:
        case EMS_TYPE_PREDEF_ANM:
            return 4;
        case EMS_TYPE_USERDEF_SND:
        case EMS_TYPE_USERDEF_ANM:
            if (!data) return 0;
            // Three octets go in front of the data: identifier, length and position. A 32-octet
            // animation takes 35.
            return static_cast<uint16_t>(static_cast<const EMSObjData*>(data)->pdu_length + 3);
        case EMS_TYPE_PIC: {
            if (!data) return 0;
            auto* d = static_cast<const EMSObjData*>(data);
            // 16 x 16 pixels at one bit are 32 octets, giving an element of 35. A 24 x 16 picture
            // has 48 octets and takes the variable form: 48 + 5 = 53. WriteObject picks the
            // identifier by comparing this size with pdu_length + 3.
            const bool small = d->hDim == 16 && d->vDim == 16 && d->pdu_length == 32;
            const bool large = d->hDim == 32 && d->vDim == 32 && d->pdu_length == 128;
            // A variable picture also carries its two dimension octets.
            return static_cast<uint16_t>(d->pdu_length + ((small || large) ? 3 : 5));
        }
        default:
            return 0;
    }
}

uint16_t EMSGetObjectSizeWithCheck(uint8_t type, const void* data, int* fitsOne) {
    if (fitsOne) {
        *fitsOne = 1;
        if (type != EMS_TYPE_TEXT_FORMAT && type != EMS_TYPE_PREDEF_SND &&
            type != EMS_TYPE_PREDEF_ANM && data)
            *fitsOne = static_cast<const EMSObjData*>(data)->pdu_length <= 128 ? 1 : 0;
    }
    return EMSGetObjectSize(type, data);
}

// Predefined objects are allocated without a data record, so their data pointer is not passed on.
uint16_t EMSObjectSize(const _EMSObject* obj) {
    switch (obj->Type) {
        case EMS_TYPE_PREDEF_SND:
        case EMS_TYPE_PREDEF_ANM:
            return EMSGetObjectSize(obj->Type, nullptr);
        default:
            return EMSGetObjectSize(obj->Type, obj->data.ptr);
    }
}

// Checks the record first, then what is supported, then dimensions against length, and the pdu
// pointer last. Numbers of predefined objects are not checked here; AddObject does that.
int EMSCheckObject(uint8_t type, const EMSObjData* d, int* out) {
    if (out) *out = 0;
    switch (type) {
        case EMS_TYPE_PREDEF_SND:
        case EMS_TYPE_PREDEF_ANM:
            return EMS_OK;
        case EMS_TYPE_USERDEF_SND:
            if (!d) return EMS_NULL_PARAM;
            if (d->pdu_length < 1 || d->pdu_length > 128) return EMS_INVALID_OBJECT;
            return d->pdu ? EMS_OK : EMS_NULL_PARAM;
        case EMS_TYPE_USERDEF_ANM: {
            if (!d) return EMS_NULL_PARAM;
            if (d->bitsPerPixel != 1 || d->cFrame != 4) return EMS_UNSUPPORTED_OBJECT;
            // Four frames at one bit: 8 * 8 * 4 / 8 = 32 octets, 16 * 16 * 4 / 8 = 128.
            const bool small = d->hDim == 8 && d->vDim == 8 && d->pdu_length == 32;
            const bool large = d->hDim == 16 && d->vDim == 16 && d->pdu_length == 128;
            if (!small && !large) return EMS_INVALID_OBJECT;
            return d->pdu ? EMS_OK : EMS_NULL_PARAM;
        }
        case EMS_TYPE_PIC: {
            if (!d) return EMS_NULL_PARAM;
            if (d->bitsPerPixel != 1) return EMS_UNSUPPORTED_OBJECT;
            const unsigned bits = static_cast<unsigned>(d->hDim) * d->vDim;
            // 24 x 16 pixels are 384 bits, so 48 octets are required. The width must be a multiple
            // of 8 because a variable picture's element carries it as hDim / 8.
            if (d->pdu_length != (bits + 7) / 8 || d->pdu_length < 1 || d->pdu_length > 128 ||
                d->hDim % 8 != 0)
                return EMS_INVALID_OBJECT;
            return d->pdu ? EMS_OK : EMS_NULL_PARAM;
        }
        default:
            return EMS_INVALID_OBJECT;
    }
}

// Returns 1 for equal objects. Null records and types without a case here give 0. Lengths are
// compared before the bytes so that memcmp stays inside both buffers.
int EMSCompareObject(uint8_t type, const EMSObjData* a, const EMSObjData* b) {
    if (!a || !b) return 0;
    auto sameBytes = [&] {
        return a->pdu_length == b->pdu_length &&
               (a->pdu_length == 0 || std::memcmp(a->pdu, b->pdu, a->pdu_length) == 0);
    };
    switch (type) {
        case EMS_TYPE_USERDEF_SND:
            return sameBytes() ? 1 : 0;
        case EMS_TYPE_USERDEF_ANM:
            return (a->bitsPerPixel == b->bitsPerPixel && a->vDim == b->vDim &&
                    a->hDim == b->hDim && a->cFrame == b->cFrame && a->animAttr1 == b->animAttr1 &&
                    a->animAttr2 == b->animAttr2 && sameBytes())
                       ? 1
                       : 0;
        case EMS_TYPE_PIC:
            return (a->bitsPerPixel == b->bitsPerPixel && a->vDim == b->vDim &&
                    a->hDim == b->hDim && sameBytes())
                       ? 1
                       : 0;
        default:
            return 0;
    }
}

// Text formats count too, since linking raises the same counter for them.
bool EMSRoomForObjects(const EMSMessageData* msg, int n) {
    return EMSInternal(msg)->numOfEMSObject + n <= EMS_MAX_OBJECTS;
}

// A null after puts obj at the front. The caller must have checked EMSRoomForObjects. The size is
// taken now and again in EMSUnlink, so type, colours and pdu_length must not change in between: a
// format that gained a colour would add 5 octets and subtract 6.
void EMSLinkAfter(EMSMessageData* msg, _EMSObject* after, _EMSObject* obj) {
    EMSInternalData* in = EMSInternal(msg);
    assert(in->numOfEMSObject < EMS_MAX_OBJECTS);
    obj->prev = after;
    obj->next = after ? after->next : msg->listHead;
    if (obj->next)
        obj->next->prev = obj;
    else
        msg->listTail = obj;
    if (after)
        after->next = obj;
    else
        msg->listHead = obj;
    const uint16_t size = EMSObjectSize(obj);
    if (EMSIsFormat(obj))
        in->tfUdhLen = static_cast<uint16_t>(in->tfUdhLen + size);
    else
        in->objUdhLen = static_cast<uint16_t>(in->objUdhLen + size);
    in->numOfEMSObject++;
}

// Leaves CurrentPosition.Object and CurrentTextFormatObj alone. A caller that goes on to free obj
// has to move them off it first.
void EMSUnlink(EMSMessageData* msg, _EMSObject* obj) {
    EMSInternalData* in = EMSInternal(msg);
    if (obj->prev)
        obj->prev->next = obj->next;
    else
        msg->listHead = obj->next;
    if (obj->next)
        obj->next->prev = obj->prev;
    else
        msg->listTail = obj->prev;
    obj->prev = obj->next = nullptr;
    const uint16_t size = EMSObjectSize(obj);
    if (EMSIsFormat(obj)) {
        assert(in->tfUdhLen >= size);
        in->tfUdhLen = static_cast<uint16_t>(in->tfUdhLen - size);
    } else {
        assert(in->objUdhLen >= size);
        in->objUdhLen = static_cast<uint16_t>(in->objUdhLen - size);
    }
    assert(in->numOfEMSObject > 0);
    in->numOfEMSObject--;
}

// The list stays ordered by offset when obj carries the cursor's offset, as AddObject gives it.
void AddObjectIntoList(EMSMessageData* msg, _EMSObject* obj) {
    EMSLinkAfter(msg, msg->CurrentPosition.Object, obj);
}

// Searches from the tail and stops at the first object that is not behind obj, so equal offsets
// keep their order of arrival: with 0, 4, 4, 8 in the list, a new 4 goes behind the second 4.
void AddObjectIntoListByOffset(EMSMessageData* msg, _EMSObject* obj) {
    _EMSObject* after = msg->listTail;
    while (after && after->OffsetToText > obj->OffsetToText) after = after->prev;
    EMSLinkAfter(msg, after, obj);
}

int RemoveObjectFromList(EMSMessageData* msg, _EMSObject* obj) {
    EMSUnlink(msg, obj);
    ReleaseEMSObject(obj);
    return EMS_OK;
}

// Turns before, a, b, after into before, b, a, after. Offsets are not changed, so a and b must
// have the same one or the list loses its order. Sizes and count stay as they are.
void SwapObjectsInList(EMSMessageData* msg, _EMSObject* a, _EMSObject* b) {
    assert(a->next == b);
    _EMSObject* before = a->prev;
    _EMSObject* after = b->next;
    if (before)
        before->next = b;
    else
        msg->listHead = b;
    if (after)
        after->prev = a;
    else
        msg->listTail = a;
    b->prev = before;
    b->next = a;
    a->prev = b;
    a->next = after;
}

// Call it while the cursor still has its old offset. With the cursor at 10 and 4 bytes removed, an
// object at 12 moves to 8. The current format is passed over because its start stays put and its
// length changes instead, which is the caller's part.
void ShiftObjectOffsets(EMSMessageData* msg, int remove, uint16_t bytes) {
    const uint16_t cursor = msg->CurrentPosition.OffsetToText;
    _EMSObject* o = msg->CurrentPosition.Object ? msg->CurrentPosition.Object->next : msg->listHead;
    for (; o; o = o->next) {
        if (o == msg->CurrentTextFormatObj || o->OffsetToText < cursor) continue;
        if (remove) {
            assert(o->OffsetToText >= bytes);
            o->OffsetToText = static_cast<uint16_t>(o->OffsetToText - bytes);
        } else {
            o->OffsetToText = static_cast<uint16_t>(o->OffsetToText + bytes);
        }
    }
}

// Clears the sums in one go instead of unlinking one by one. The cursor's text offset is left for
// the caller, as EMSUnPack shows.
void EMSReleaseObjectList(EMSMessageData* msg) {
    _EMSObject* o = msg->listTail;
    while (o) {
        _EMSObject* prev = o->prev;
        ReleaseEMSObject(o);
        o = prev;
    }
    msg->listHead = msg->listTail = nullptr;
    msg->CurrentPosition.Object = nullptr;
    msg->CurrentTextFormatObj = nullptr;
    EMSInternalData* in = EMSInternal(msg);
    in->tfUdhLen = 0;
    in->objUdhLen = 0;
    in->numOfEMSObject = 0;
}

// An object does not precede itself, and a non-null a does not precede a null b.
bool EMSPrecedes(const _EMSObject* a, const _EMSObject* b) {
    if (!a) return true;
    for (const _EMSObject* o = b ? b->prev : nullptr; o; o = o->prev)
        if (o == a) return true;
    return false;
}

// Inserts at the cursor, packs on trial and takes the object out again when the message no longer
// fits. The caller keeps its own data and pdu; the list gets copies.
int AddObject(EMSMessageData* msg, uint8_t type, EMSObjData* data, uint8_t predefNo) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    const bool predefined = type == EMS_TYPE_PREDEF_SND || type == EMS_TYPE_PREDEF_ANM;
    if (!data && !predefined) return EMS_NULL_PARAM;
    if (int rc = EMSCheckObject(type, data, nullptr)) return rc;
    if (type == EMS_TYPE_PREDEF_SND && predefNo > 9) return EMS_INVALID_OBJECT;
    if (type == EMS_TYPE_PREDEF_ANM && predefNo > 14) return EMS_INVALID_OBJECT;
    if (!predefined) {
        // The length must match the dimensions (and frames).
        unsigned bits = static_cast<unsigned>(data->vDim) * data->hDim * data->bitsPerPixel;
        // 16 x 16 pixels at one bit with 4 frames make 1024 bits, so 128 octets.
        if (type == EMS_TYPE_USERDEF_ANM) bits *= data->cFrame;
        if (type != EMS_TYPE_USERDEF_SND && data->pdu_length != (bits + 7) / 8)
            return EMS_INVALID_OBJECT;
    }
    if (!EMSRoomForObjects(msg, 1)) return EMS_NO_SPACE;

    _EMSObject* obj = AllocEMSObject(predefined ? 0 : 1);
    if (!obj) return EMS_NO_MEMORY;
    obj->Type = type;
    obj->OffsetToText = msg->CurrentPosition.OffsetToText;
    if (predefined) {
        obj->PredefNo = predefNo;
    } else {
        *obj->data.object = *data;
        // Drops the caller's pointer before the allocation that may fail, since ReleaseEMSObject
        // would free it.
        obj->data.object->pdu = nullptr;
        auto* buf = static_cast<uint8_t*>(AllocEMSObjectBuffer(data->pdu_length, obj));
        if (!buf) {
            ReleaseEMSObject(obj);
            return EMS_NO_MEMORY;
        }
        std::memcpy(buf, data->pdu, data->pdu_length);
        obj->data.object->pdu = buf;
    }

    // Noted before the list changes: if the message was already too big, taking the object out
    // cannot be expected to make it fit.
    [[maybe_unused]] const bool fitted = EMSLastPackFitted(msg);
    _EMSObject* oldObject = msg->CurrentPosition.Object;
    _EMSObject* oldFormat = msg->CurrentTextFormatObj;
    AddObjectIntoList(msg, obj);
    // The cursor moves behind the new object so that the next insertion follows it. The format
    // lookup starts from this object and therefore comes after.
    msg->CurrentPosition.Object = obj;
    msg->CurrentTextFormatObj = EMSFindCurrentFormat(msg);
    int rc = EMSFitCheck(msg);
    if (rc != EMS_OK) {
        // Too big: take exactly this object out again.
        msg->CurrentPosition.Object = oldObject;
        msg->CurrentTextFormatObj = oldFormat;
        RemoveObjectFromList(msg, obj);
        // The failed trial left flags and segment figures of the larger message; packing again
        // recomputes them.
        [[maybe_unused]] int again = EMSFitCheck(msg);
        assert(again == EMS_OK || !fitted);
    }
    return rc;
}
