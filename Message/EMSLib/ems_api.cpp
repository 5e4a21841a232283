// Settings of an EMS message (coding scheme, class, ports) and the deep copy.
#include "ems_api.h"

#include <cassert>
#include <cstring>

#include "ems_init.h"
#include "ems_obj_proc.h"
#include "ems_position_proc.h"
#include "ems_segment_proc.h"

namespace {

// Highest port accepted for source and destination alike; 16999 passes, 17000 gives
// EMS_INVALID_PORT.
constexpr uint16_t kMaxPort = 16999;

bool ValidDcs(uint8_t dcs) {
    return dcs == EMS_DCS_DEFAULT || dcs == EMS_DCS_8BIT || dcs == EMS_DCS_UCS2;
}

}  // namespace

// Changes the coding scheme only if the message still fits; on failure both scheme octets return
// to their old values and the error is passed on.
int EMSSetDCS(EMSMessageData* msg, uint8_t dcs) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    if (!ValidDcs(dcs)) return EMS_INVALID_DCS;
    if (dcs == msg->dcs) return EMS_OK;
    const uint8_t oldDcs = msg->dcs, oldPsDcs = msg->ps_dcs;
    // Has to be asked before the scheme changes, since the assert below compares the rollback with
    // the state before this call.
    [[maybe_unused]] const bool fitted = EMSLastPackFitted(msg);
    msg->dcs = dcs;
    // Replaces bits 2-3 alone, so a message class survives: 0x11 with dcs 8 becomes 0x19.
    msg->ps_dcs = static_cast<uint8_t>((msg->ps_dcs & ~0x0C) | (dcs & 0x0C));
    int rc = EMSFitCheck(msg);
    if (rc != EMS_OK) {
        msg->dcs = oldDcs;
        msg->ps_dcs = oldPsDcs;
        // The failed check worked with the new scheme, so the figures are recomputed for the
        // restored one.
        [[maybe_unused]] int again = EMSFitCheck(msg);
        assert(again == EMS_OK || !fitted);
    }
    return rc;
}

int EMSSetMsgClass(EMSMessageData* msg, uint8_t msgClass) {
    if (!msg) return EMS_NULL_PARAM;
    if (msgClass > 3) return EMS_INVALID_LENGTH;
    // Mask 0x6C clears bits 0-1, 4 and 7 and keeps the scheme in bits 2-3; 0x08 with class 1
    // becomes 0x19.
    msg->ps_dcs = static_cast<uint8_t>((msg->ps_dcs & 0x6C) | 0x10 | msgClass);
    return EMS_OK;
}

int EMSSetPortNum(EMSMessageData* msg, uint16_t src, uint16_t dst) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    if (src > kMaxPort || dst > kMaxPort) return EMS_INVALID_PORT;
    // Saved whole, so a failure brings back earlier ports or the unset state.
    const EMSPortNum old = msg->PortNum;
    msg->PortNum.isPortNumSet = 1;
    msg->PortNum.src_port = src;
    msg->PortNum.dst_port = dst;
    int rc = EMSFitCheck(msg);
    if (rc != EMS_OK) {
        // Put the ports back as they were and recompute every figure with them.
        msg->PortNum = old;
        EMSFitCheck(msg);
    }
    return rc;
}

int EMSResetPortNum(EMSMessageData* msg) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    // Resetting ports that were never set is an error, not a no-op.
    if (!msg->PortNum.isPortNumSet) return EMS_INVALID_LENGTH;
    msg->PortNum.isPortNumSet = 0;
    EMSFitCheck(msg);
    return EMS_OK;
}

// The destination must already be an initialised record; it keeps its own id, slot and text
// buffer.
int CopyEMSData(EMSMessageData* dest, const EMSMessageData* src) {
    if (!EMSPoolIsInitialised()) return EMS_NOT_INIT;
    if (!dest || !src) return EMS_NULL_PARAM;
    if (int rc = EMSCheckRecord(src)) return rc;
    if (int rc = EMSCheckRecord(dest)) return rc;
    // Must precede the release below, which would empty the source too.
    if (dest == src) return EMS_OK;
    EMSInternalData* din = EMSInternal(dest);
    const EMSInternalData* sin = EMSInternal(src);

    // A destination that still holds objects gives them back first.
    EMSReleaseObjectList(dest);
    din->segCapacity = sin->segCapacity;
    din->segUsable = sin->segUsable;
    din->concatUdhLen = sin->concatUdhLen;
    dest->dcs = src->dcs;
    dest->ps_dcs = src->ps_dcs;
    dest->isConcat = src->isConcat;
    dest->udhi = src->udhi;
    dest->textLength = src->textLength;
    dest->Reminder = src->Reminder;
    // Ports are not carried over; the copy ends with none set.
    dest->PortNum = EMSPortNum{};
    dest->CurrentPosition.OffsetToText = src->CurrentPosition.OffsetToText;
    std::memcpy(dest->textBuffer, src->textBuffer, src->textLength);

    for (const _EMSObject* o = src->listHead; o; o = o->next) {
        _EMSObject* c = CopyEMSObject(o);
        if (!c) {
            // Keep what was copied, with a cursor and figures that match it.
            ResetCurrentPosition(dest);
            EMSFitCheck(dest);
            EMSTerminateText(reinterpret_cast<uint16_t*>(dest->textBuffer + dest->textLength));
            return EMS_NO_MEMORY;
        }
        EMSLinkAfter(dest, dest->listTail, c);
        // Pointers into the source list are translated to the matching copies, so the two records
        // share no nodes.
        if (o == src->CurrentTextFormatObj) dest->CurrentTextFormatObj = c;
        if (o == src->CurrentPosition.Object) dest->CurrentPosition.Object = c;
    }
    int rc = EMSFitCheck(dest);
    // The memcpy took textLength bytes without a terminator, so one is written here.
    EMSTerminateText(reinterpret_cast<uint16_t*>(dest->textBuffer + dest->textLength));
    return rc;
}
