// EMS library internals: the slot pool, record checks and the allocator.
#pragma once

#include <cstddef>

#include "ems_api.h"

// Pool, record id and slot, then the record pointer: 0 when the record may be used.
int EMSCheckRecord(const EMSMessageData* msg);
inline EMSInternalData* EMSInternal(const EMSMessageData* msg) {
    return static_cast<EMSInternalData*>(msg->internal);
}
bool EMSPoolIsInitialised();

// Next concatenation reference: the reference function when one is set, else the
// pool counter plus one, wrapping as the octet that carries it.
uint8_t EMSNextConcatRef();

// Object and list-cell memory: zero-filled, refuses 0 and more than 2048 bytes.
void* EMS_malloc(size_t size);
void EMS_free(void* p);
void* EMS_malloc_buffer(size_t size);
int EMS_free_buffer(void* p);
int EMS_free_buffer_null_ok(void* p);
void* EMS_asm_malloc(size_t size);
void EMS_asm_free(void* p);

// Fault injection for tests: after count more successful allocations every
// allocation fails; a negative count turns this off.
void EMSFailAllocAfter(int count);
