#include "smsListRows.h"

#include <QStringList>
#include <QtEndian>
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

namespace {

enum class Storage { Sim, Device, Other };

QString IconKey(Storage storage, int status, int sendStatus) {
    // A sent or failed message shows how its sending went, wherever it is stored.
    if (sendStatus == 0) return QStringLiteral("Send_successful");
    if (sendStatus == 1) return QStringLiteral("Send_failed");
    const bool unread = status == 1;
    const bool read = status == 2;
    if (storage == Storage::Sim)
        return unread ? QStringLiteral("UnRead_SIM")
               : read ? QStringLiteral("Read_SIM")
                      : QStringLiteral("sim");
    if (storage == Storage::Device)
        return unread ? QStringLiteral("UnRead")
               : read ? QStringLiteral("Read")
                      : QStringLiteral("me");
    return QStringLiteral("pc");
}

}  // namespace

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

namespace {

char16_t* PutDigits(char16_t* out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

}  // namespace

QString SmsRowBuilder::timeText(const SMSMessage* msg) {
    // As utility::getTime prints it ("%Y/%m/%d %X"); the clock part, which the locale shapes,
    // is made once per second of the day. The date is put digit by digit: a formatted print per
    // row costs more than the rest of the row.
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
    const int year = t.tm_year + 1900;
    // "%04d" as the date prints it; years past 9999 or before 0 do not come from a time stamp.
    if (year < 0 || year > 9999) {
        char date[32];
        const int n = std::snprintf(date, sizeof date, "%04d/%02d/%02d ", year, t.tm_mon + 1,
                                    t.tm_mday);
        return QLatin1StringView(date, n) + *it;
    }
    constexpr int kDate = 11;  // "yyyy/mm/dd "
    QString text(kDate + it->size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    out = PutDigits(out, year, 4);
    *out++ = u'/';
    out = PutDigits(out, (t.tm_mon + 1) % 100, 2);
    *out++ = u'/';
    out = PutDigits(out, t.tm_mday % 100, 2);
    *out++ = u' ';
    std::copy_n(reinterpret_cast<const char16_t*>(it->constData()), it->size(), out);
    return text;
}

QString SmsRowBuilder::correspondent(const SMSMessage* msg) {
    // Keyed by the address as the message holds it, so a sender met again costs no conversion.
    const GSMAddress& addr = msg->m_DestAddr;
    const std::string key = (addr.AddrType == 5 ? 'a' : 'n') + addr.num_str;
    auto it = m_names.find(key);
    if (it != m_names.end()) return it->second;
    CString address;
    msg->GetAddress(address);
    QString shown = WCharToString::CStringToNSString(address);
    if (m_app && !shown.isEmpty()) {
        std::optional<QString> names = m_app->convertNumber(address);
        if (names && !names->isEmpty()) shown = *names;
    }
    m_names.emplace(key, shown);
    return shown;
}

namespace {

// A storage name as the message holds it, against one of the names, without a call per row.
bool IsStorage(const CString& mem, const wchar_t* name) {
    const wchar_t* m = mem.GetString();
    return m && m[0] == name[0] && m[0] && m[1] == name[1] && m[1] && m[2] == 0;
}

// The storage text and raw name as shared strings: three names cover nearly every row. Answers
// the storage for the icon.
Storage SetMemory(listData& row, const CString& mem) {
    static const QString sim = QString::fromWCharArray(kSmsStorageSim);
    static const QString device = QString::fromWCharArray(kSmsStorageDevice);
    static const QString computer = QString::fromWCharArray(kSmsStorageComputer);
    static const QString simText = SmsMemoryText(sim);
    if (IsStorage(mem, kSmsStorageSim)) {
        row.memType = sim;
        row.memory = simText;
        return Storage::Sim;
    }
    if (IsStorage(mem, kSmsStorageDevice)) {
        row.memType = row.memory = device;
        return Storage::Device;
    }
    if (IsStorage(mem, kSmsStorageComputer)) {
        row.memType = row.memory = computer;
        return Storage::Other;
    }
    // Any other spelling: the icon still knows SIM and device names in either case.
    row.memType = WCharToString::CStringToNSString(mem);
    row.memory = SmsMemoryText(row.memType);
    return row.memType.compare(sim, Qt::CaseInsensitive) == 0      ? Storage::Sim
           : row.memType.compare(device, Qt::CaseInsensitive) == 0 ? Storage::Device
                                                                   : Storage::Other;
}

// The EMS record's text, read in place (big-endian UTF-16).
QString EmsText(const EMSMessageData* ems) {
    if (!ems || !ems->textBuffer || ems->textLength < 2) return QString("");
    const int units = ems->textLength / 2;
    QString text(units, Qt::Uninitialized);
    qFromBigEndian<char16_t>(ems->textBuffer, units, text.data());
    return text;
}

}  // namespace

listData SmsRowBuilder::build(SMSMessage* msg) {
    listData row;
    if (!msg) return row;
    row.pMsg = msg;
    const Storage storage = SetMemory(row, msg->memtype_str);
    row.fromTo = correspondent(msg);
    row.time = timeText(msg);
    row.timeKey = SmsTimeKey(msg);
    const SMSMessage* constMsg = msg;  // the reading form: it never makes a record
    EMSMessageData* ems = nullptr;
    constMsg->GetEmsData(&ems);
    row.content = EmsText(ems);
    row.icon = IconKey(storage, msg->GetStatus(), msg->GetSendStatus());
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
