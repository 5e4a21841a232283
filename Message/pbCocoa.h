// A contact as a row object of the phonebook and call-history lists. The row only points at the
// entry: the folder owns it, so the row never deletes it.
#pragma once

class PhoneBookItem;

class pbCocoa {
public:
    pbCocoa() = default;
    ~pbCocoa() = default;  // the entry stays with its folder
    pbCocoa(const pbCocoa&) = delete;
    pbCocoa& operator=(const pbCocoa&) = delete;

    pbCocoa* initWithPbk(PhoneBookItem* item);
    // A new default entry; the caller hands it to a folder, which then owns it.
    pbCocoa* init();

    PhoneBookItem* contact = nullptr;
};
