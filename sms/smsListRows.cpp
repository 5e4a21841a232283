#include "smsListRows.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

#include "AppDelegateAccess.h"
#include "EMSLib/ems_api.h"
#include "SMSMessage.h"
#include "SmsConstants.h"
#include "WCharToString.h"

const char* SmsListColumnKey(int column) {
    switch (column) {
        case kSmsColMemory:
            return "MemoryCell";
        case kSmsColFromTo:
            return "FromToCell";
        case kSmsColTime:
            return "TimeCell";
        case kSmsColContent:
            return "ContentCell";
        default:
            return "";
    }
}

const QString& listData::text(int column) const {
    static const QString none;
    switch (column) {
        case kSmsColMemory:
            return memory;
        case kSmsColFromTo:
            return fromTo;
        case kSmsColTime:
            return time;
        case kSmsColContent:
            return content;
        default:
            return none;
    }
}

QString SmsMemoryText(const QString& memType) {
    return memType == QString::fromWCharArray(kSmsStorageSim) ? QStringLiteral("SIM") : memType;
}

QString SmsIconKey(const QString& memType, int status, int sendStatus) {
    static const QString sim = QString::fromWCharArray(kSmsStorageSim);
    static const QString device = QString::fromWCharArray(kSmsStorageDevice);
    // A sent or failed message shows how its sending went, wherever it is stored.
    if (sendStatus == 0) return QStringLiteral("Send_successful");
    if (sendStatus == 1) return QStringLiteral("Send_failed");
    const bool unread = status == 1;
    const bool read = status == 2;
    if (memType.compare(sim, Qt::CaseInsensitive) == 0)
        return unread ? QStringLiteral("UnRead_SIM")
               : read ? QStringLiteral("Read_SIM")
                      : QStringLiteral("sim");
    if (memType.compare(device, Qt::CaseInsensitive) == 0)
        return unread ? QStringLiteral("UnRead")
               : read ? QStringLiteral("Read")
                      : QStringLiteral("me");
    return QStringLiteral("pc");
}

const std::vector<QString>& SmsIconKeys() {
    static const std::vector<QString> keys = {"me",       "pc",          "sim",
                                              "Read",     "UnRead",      "UnRead_SIM",
                                              "Read_SIM", "Send_failed", "Send_successful"};
    return keys;
}

int64_t SmsTimeKey(const SMSMessage* msg) {
    if (!msg) return 0;
    struct tm t {};
    msg->GetTimeStamp(&t);
    int64_t key = static_cast<int64_t>(t.tm_year) + 1900;
    key = key * 13 + t.tm_mon;
    key = key * 32 + t.tm_mday;
    key = key * 24 + t.tm_hour;
    key = key * 60 + t.tm_min;
    key = key * 61 + t.tm_sec;  // a leap second still sorts after :59
    return key;
}

QString SmsRowBuilder::timeText(const SMSMessage* msg) {
    // As utility::getTime prints it ("%Y/%m/%d %X"); the clock part, which the locale shapes,
    // is made once per second of the day.
    struct tm t {};
    msg->GetTimeStamp(&t);
    const int second = (t.tm_hour * 60 + t.tm_min) * 60 + t.tm_sec;
    auto it = m_clock.constFind(second);
    if (it == m_clock.constEnd()) {
        struct tm clock {};
        clock.tm_hour = t.tm_hour;
        clock.tm_min = t.tm_min;
        clock.tm_sec = t.tm_sec;
        char buf[64];
        const size_t n = strftime(buf, sizeof buf, "%X", &clock);
        it = m_clock.insert(second, QString::fromLocal8Bit(buf, static_cast<qsizetype>(n)));
    }
    char date[32];
    const int n = std::snprintf(date, sizeof date, "%04d/%02d/%02d ", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday);
    QString text;
    text.reserve(n + it->size());
    text.append(QLatin1StringView(date, n));
    text.append(*it);
    return text;
}

QString SmsRowBuilder::correspondent(const CString& address) {
    const QString number = WCharToString::CStringToNSString(address);
    auto it = m_names.constFind(number);
    if (it != m_names.constEnd()) return *it;
    QString shown = number;
    if (m_app && !number.isEmpty()) {
        std::optional<QString> names = m_app->convertNumber(address);
        if (names && !names->isEmpty()) shown = *names;
    }
    m_names.insert(number, shown);
    return shown;
}

namespace {

// The storage text and raw name as shared strings: three names cover nearly every row.
void SetMemory(listData& row, const CString& mem) {
    static const QString sim = QString::fromWCharArray(kSmsStorageSim);
    static const QString device = QString::fromWCharArray(kSmsStorageDevice);
    static const QString computer = QString::fromWCharArray(kSmsStorageComputer);
    static const QString simText = SmsMemoryText(sim);
    if (mem == kSmsStorageSim) {
        row.memType = sim;
        row.memory = simText;
    } else if (mem == kSmsStorageDevice) {
        row.memType = row.memory = device;
    } else if (mem == kSmsStorageComputer) {
        row.memType = row.memory = computer;
    } else {
        row.memType = WCharToString::CStringToNSString(mem);
        row.memory = SmsMemoryText(row.memType);
    }
}

// The EMS record's text, read in place (big-endian UTF-16).
QString EmsText(const EMSMessageData* ems) {
    if (!ems || !ems->textBuffer || ems->textLength < 2) return QString("");
    const int units = ems->textLength / 2;
    QString text(units, Qt::Uninitialized);
    const auto* b = reinterpret_cast<const unsigned char*>(ems->textBuffer);
    QChar* out = text.data();
    for (int i = 0; i < units; ++i)
        out[i] = QChar(static_cast<char16_t>(b[2 * i] << 8 | b[2 * i + 1]));
    return text;
}

}  // namespace

listData SmsRowBuilder::build(SMSMessage* msg) {
    listData row;
    if (!msg) return row;
    row.pMsg = msg;
    CString mem;
    msg->GetMemType(mem);
    SetMemory(row, mem);
    CString address;
    msg->GetAddress(address);
    row.fromTo = correspondent(address);
    row.time = timeText(msg);
    row.timeKey = SmsTimeKey(msg);
    const SMSMessage* constMsg = msg;  // the reading form: it never makes a record
    EMSMessageData* ems = nullptr;
    constMsg->GetEmsData(&ems);
    row.content = EmsText(ems);
    row.icon = SmsIconKey(row.memType, msg->GetStatus(), msg->GetSendStatus());
    return row;
}

QLXRow SmsTableRow(listData d) {
    QLXRow row;
    row.cells.resize(kSmsColCount);
    row.cells[kSmsColMemory] = {std::move(d.memory), {}, std::move(d.icon)};
    row.cells[kSmsColFromTo] = {std::move(d.fromTo), {}, {}};
    row.cells[kSmsColTime] = {std::move(d.time), QVariant(static_cast<qint64>(d.timeKey)), {}};
    row.cells[kSmsColContent] = {std::move(d.content), {}, {}};
    row.data = QVariant::fromValue<void*>(d.pMsg);
    return row;
}

QString SmsDumpRows(const std::vector<listData>& rows) {
    QStringList lines;
    for (const listData& r : rows)
        lines << QStringList{r.memory, r.fromTo, r.time, r.content, r.icon}.join(" | ");
    return lines.join('\n');
}
