// The SMS folder: MFolder of messages, with the merge of received concatenated parts.
#pragma once

#include "MFolder.h"
#include "SMSMessage.h"

// Joins the received parts of each concatenated message of the folder into one message, parts
// in part-number order, and gives every message its EMS content. Parts join only when their
// reference, total and sender agree. A message that is already whole (its received parts were
// unpacked) is left as it is, so a second merge changes nothing.
template <>
bool MFolder<SMSMessage>::MergeConcatenated();
