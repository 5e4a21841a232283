// EMS library internals: the editing cursor.
#pragma once

#include "ems_api.h"

// The text format that text typed at the cursor joins: the nearest format at or
// before the cursor object whose range (end included) reaches the cursor; none
// when the cursor stands at that format's start behind a non-format object.
_EMSObject* EMSFindCurrentFormat(const EMSMessageData* msg);

// The backward walk shared by moving back and deleting. recheck is false while
// undoing an insertion that did not fit.
uint16_t EMSWalkBackward(EMSMessageData* msg, uint16_t steps, bool deleting, bool recheck);
