// EMS library internals: the fit check and the pack loop.
#pragma once

#include "ems_api.h"

void EMSResetReminder(EMSMessageData* msg);
void EMSSetUdhiFlags(EMSMessageData* msg);
uint8_t EMSTryPack(EMSMessageData* msg);
void EMSUpdateReminder(EMSMessageData* msg);
// Reset, header flags and trial pack, run after every edit: 0 when the message
// still fits EMS_MAX_SEG_NUM segments.
int EMSFitCheck(EMSMessageData* msg);
uint8_t EMSInternalPack(EMSMessageData* msg, char** segments, int write);
// Whether the last pack of the record fitted: an undo restores a fitting state only
// when the state before the edit fitted (a received message may not).
bool EMSLastPackFitted(const EMSMessageData* msg);
// True when a user data header holds an element other than concatenation and ports.
bool EMSHasEmsIE(const uint8_t* header, uint16_t length);
