// A message as a row object of the SMS list. The row only points at the message: the folder
// owns it, so the row never deletes it.
#pragma once

class SMSMessage;

class smsCocoa {
public:
    smsCocoa() = default;
    ~smsCocoa() = default;  // the message stays with its folder
    smsCocoa(const smsCocoa&) = delete;
    smsCocoa& operator=(const smsCocoa&) = delete;

    smsCocoa* initWithMsg(SMSMessage* message);
    // A new default message; the caller hands it to a folder, which then owns it.
    smsCocoa* init();

    SMSMessage* msg = nullptr;
};
