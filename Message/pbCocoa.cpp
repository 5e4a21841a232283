/*
 * Points a contact row at an existing or new entry.
 */
#include "pbCocoa.h"

#include "PhoneBookItem.h"

pbCocoa* pbCocoa::initWithPbk(PhoneBookItem* item) {
    contact = item;
    return this;
}

pbCocoa* pbCocoa::init() {
    contact = new PhoneBookItem;
    return this;
}
