// Carries pointers to core objects through the user information of notifications.
// It owns nothing: the objects it points to belong to their folders and views.
#pragma once

#include <QMetaType>

class SMSMessage;
class PhoneBookItem;
template <class T>
class MFolder;

struct classToObject {
    SMSMessage* pMsg = nullptr;
    PhoneBookItem* pContact = nullptr;
    MFolder<SMSMessage>* pFolder = nullptr;
    MFolder<PhoneBookItem>* pbFolder = nullptr;
    void* pbMem = nullptr;
    int nItem = 0;
};

Q_DECLARE_METATYPE(classToObject)
