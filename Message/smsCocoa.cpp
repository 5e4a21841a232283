/*
 * Points a message row at an existing or new message.
 */
#include "smsCocoa.h"

#include "SMSMessage.h"

smsCocoa* smsCocoa::initWithMsg(SMSMessage* message) {
    msg = message;
    return this;
}

smsCocoa* smsCocoa::init() {
    msg = new SMSMessage;
    return this;
}
