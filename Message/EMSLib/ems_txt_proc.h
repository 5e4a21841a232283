// EMS library internals: text and text formats.
#pragma once

#include "ems_api.h"

// Declares checks, comparisons and edits for text formats in an EMS message: the predicates and
// the comparison take their arguments as pointers to const, while adding, cancelling, merging and
// updating take a writable EMSMessageData, the state these operations share.
bool IsValidTextFormat(const EMSTextFormat* f);
bool IsDefaultTextFormat(const EMSTextFormat* f);
int CompareTextFormat(const EMSTextFormat* a, const EMSTextFormat* b);
bool IsAlignmentOnlyDiff(const EMSTextFormat* a, const EMSTextFormat* b);
bool IsInsideCurrentTextFormat(const EMSMessageData* msg);

int AddTextFormat(EMSMessageData* msg, EMSTextFormat* f, uint16_t bytes);
_EMSObject* AddTextFormatObject(EMSMessageData* msg, const EMSTextFormat* f);
_EMSObject* AddTextFmtObjByOffset(EMSMessageData* msg, uint16_t start, const EMSTextFormat* f);
void BwCancelCurrentTF(EMSMessageData* msg, int deleting);
int MergeTextFormatObjs(EMSMessageData* msg, _EMSObject* a, _EMSObject* b);
void UpdateCurrentTextFormatObj(EMSMessageData* msg);
