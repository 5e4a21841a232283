// The common base of the items that live in folders and travel to the modem: messages and
// contacts. The storage operations run on the agent's job thread with the process-wide
// Connection; each answers a bool and leaves its error value in *err: 0, 100, 0x7f00, a +CMS
// ERROR number or the result code of the Connection operation that failed.
#pragma once

#include "CString.h"

class Connection;

class BaseItem {
public:
    virtual ~BaseItem() = default;

    virtual bool Send(Connection* conn, int* err) = 0;
    virtual bool Read(Connection* conn, CString memtype, int index, int* err) = 0;
    virtual bool Write(Connection* conn, CString memtype, int* err) = 0;

protected:
    BaseItem() = default;
    BaseItem(const BaseItem&) = default;
    BaseItem& operator=(const BaseItem&) = default;
};
