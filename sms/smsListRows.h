// The rows of the message list: what each column shows for a message, built once when the row
// is made (the model only hands the texts out), the status-icon key, and the sort by column.
//
// Storage names stay raw ("SM", "ME", "PC") in the row for every decision; only the shown text
// turns "SM" into "SIM". The time column sorts by the time stamp itself, so that rows keep their
// order whatever the locale prints.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "CString.h"
#include "RowModel.h"

class AppDelegateAccess;
class SMSMessage;

enum SmsListColumn : int {
    kSmsColMemory = 0,
    kSmsColFromTo = 1,
    kSmsColTime = 2,
    kSmsColContent = 3,
    kSmsColCount = 4,
};

// The row keys the list's notifications carry ("MemoryCell", "FromToCell", "TimeCell",
// "ContentCell"), by column.
const char* SmsListColumnKey(int column);
inline constexpr const char kSmsRowIconKey[] = "IconCell";
inline constexpr const char kSmsRowMessageKey[] = "Message";

struct listData {
    QString memory;   // shown storage: "SIM" for "SM", else the storage name
    QString memType;  // the raw storage name
    QString fromTo;   // contact names, or the number when none is known
    QString time;     // "%Y/%m/%d %X"
    QString content;  // the text, empty when the message has none
    QString icon;     // status-icon key
    int64_t timeKey = 0;
    SMSMessage* pMsg = nullptr;  // the folder's message; the row does not own it

    const QString& text(int column) const;
};

// The status-icon keys in the order their images are loaded.
const std::vector<QString>& SmsIconKeys();
// "SIM" for "SM", else the name itself.
QString SmsMemoryText(const QString& memType);
// A number that orders time stamps as time does (year, month, day, hour, minute, second).
int64_t SmsTimeKey(const SMSMessage* msg);

// Builds rows; a builder lives for one filling of the list, so a sender met again is not looked
// up again in the phonebook.
class SmsRowBuilder {
public:
    // app may be null: senders then show as their numbers.
    explicit SmsRowBuilder(AppDelegateAccess* app) : m_app(app) {}

    listData build(SMSMessage* msg);

private:
    QString correspondent(const SMSMessage* msg);
    QString timeText(const SMSMessage* msg);

    AppDelegateAccess* m_app;
    struct KeyHash {
        size_t operator()(const std::string& key) const { return qHashBits(key.data(), key.size()); }
    };
    std::unordered_map<std::string, QString, KeyHash> m_names;  // address kind and digits: shown
    QHash<int, QString> m_clock;
};

// The row as the shared row table shows it: the storage text with the status icon, the time
// sorting by its stamp, the message as the row's handle.
QLXRow SmsTableRow(listData row);

// One line per row, "memory | from | time | content | icon", for tests and logs.
QString SmsDumpRows(const std::vector<listData>& rows);
