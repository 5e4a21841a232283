// EMS library internals: objects, their sizes and the object list.
#pragma once

#include "ems_api.h"

// Most objects one message holds (the count field is one octet).
constexpr int EMS_MAX_OBJECTS = 255;

inline EMSTextFormat* EMSFormatOf(const _EMSObject* o) {
    return o->data.text_format;
}
inline uint16_t EMSFormatEnd(const _EMSObject* o) {
    return static_cast<uint16_t>(o->OffsetToText + o->data.text_format->txtLength);
}
inline bool EMSIsFormat(const _EMSObject* o) {
    return o->Type == EMS_TYPE_TEXT_FORMAT;
}

_EMSObject* AllocEMSObject(int withData);
void* AllocEMSObjectBuffer(unsigned length, _EMSObject* obj);
int ReleaseEMSObject(_EMSObject* obj);
_EMSObject* CopyEMSObject(const _EMSObject* obj);
uint16_t EMSObjectSize(const _EMSObject* obj);
int EMSCheckObject(uint8_t type, const EMSObjData* data, int* out);
int EMSCompareObject(uint8_t type, const EMSObjData* a, const EMSObjData* b);
// A new format object outside any list with the attributes of f (length 0).
_EMSObject* EMSNewFormatObject(const EMSTextFormat* f, uint16_t offset, uint16_t length);

// True when n more objects may be added.
bool EMSRoomForObjects(const EMSMessageData* msg, int n);

// List operations. Linking adds the object's size and count, unlinking removes them.
void EMSLinkAfter(EMSMessageData* msg, _EMSObject* after, _EMSObject* obj);
void EMSUnlink(EMSMessageData* msg, _EMSObject* obj);
void AddObjectIntoList(EMSMessageData* msg, _EMSObject* obj);
void AddObjectIntoListByOffset(EMSMessageData* msg, _EMSObject* obj);
int RemoveObjectFromList(EMSMessageData* msg, _EMSObject* obj);
void SwapObjectsInList(EMSMessageData* msg, _EMSObject* a, _EMSObject* b);
void ShiftObjectOffsets(EMSMessageData* msg, int remove, uint16_t bytes);
void EMSReleaseObjectList(EMSMessageData* msg);
// True when a comes before b in the list (a null a stands before every object).
bool EMSPrecedes(const _EMSObject* a, const _EMSObject* b);
