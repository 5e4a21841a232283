/*
 * Keeps read marks by storage index in a map, so that a message's read state does not depend on
 * the modem's status alone.
 */
#include "SmsJobContext.h"

#include "SmsIndexMap.h"

void SmsApplyReadFlag(SmsIndexMap* map, SMSMessage* message, int index) {
    if (!message) return;
    const int before = message->GetStatus();
    message->SetIndex(index);
    if (!map || !map->HasMap()) return;
    // Tests whether a mark exists, not its value: a stored unread mark also overrides the status
    // the message came with.
    if (const auto mark = map->IsRead(index)) {
        message->SetStatus(*mark ? SMSMessage::kStatusRead : SMSMessage::kStatusUnread);
        return;
    }
    if (before == SMSMessage::kStatusUnread || before == SMSMessage::kStatusRead)
        map->SetRead(index, before == SMSMessage::kStatusRead);
}

void SmsMarkIndexRead(SmsIndexMap* map, SMSMessage* message) {
    if (!map || !message) return;
    const auto parts = message->GetIndexList();
    if (!parts.empty()) message->SetIndex(parts.front());
    if (!map->IsRead(message->GetIndex())) map->SetRead(message->GetIndex(), true);
}

void SmsForgetIndexMarks(SmsIndexMap* map, const std::list<int>& indices) {
    if (!map) return;
    for (int index : indices) map->Remove(index);
}
