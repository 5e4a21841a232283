/*
 * Turns a property-list tree into dial-up profiles and traffic totals, and back again. Loading
 * reads the tree through UserPlist and passes it to DialupSettingsFromPlist, which takes each
 * value through the tolerant readers Text and Count; saving builds the tree with
 * DialupSettingsToPlist and writes it. Profiles sit under keys numbered from 1 without a gap, in
 * vector order. Totals are written as decimal text, a form Count reads back.
 */
#include "DialupSettings.h"

#include <QVariantMap>

#include "PropertyList.h"

namespace {

// A whole number comes back as its decimal digits, so a phone number stored as a number still
// reads as text. A missing key gives an invalid QVariant and ends in the default case.
std::string Text(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(key);
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString().toStdString();
        case QMetaType::LongLong:
            return std::to_string(v.toLongLong());
        default:
            return "";
    }
}

// A "%qu" or "%ld" text, or a number; anything else reads as 0.
uint64_t Count(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(key);
    switch (v.typeId()) {
        case QMetaType::QString: {
            bool ok = false;
            // ok is false for text that is not purely a number, such as "12 KB", and for a value
            // past 64 bits.
            const qulonglong n = v.toString().trimmed().toULongLong(&ok);
            return ok ? n : 0;
        }
        case QMetaType::LongLong: {
            const qlonglong n = v.toLongLong();
            // A negative number cast to unsigned would become a huge count.
            return n > 0 ? static_cast<uint64_t>(n) : 0;
        }
        case QMetaType::Double: {
            const double d = v.toDouble();
            // Converting a double outside the target's range is undefined, so the limit stays just
            // below 2^64, about 1.845e19. NaN fails d > 0 and gives 0 as well.
            return d > 0 && d < 1.8e19 ? static_cast<uint64_t>(d) : 0;
        }
        default:
            return 0;
    }
}

}  // namespace

bool DialupSettingsFromPlist(const QVariant& root, DialupSettingsData* data) {
    *data = {};
    if (root.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap m = root.toMap();
    for (int n = 1;; ++n) {
        const QString key = QString::asprintf(dialupkey::kOperatorFormat, n);
        if (!m.contains(key)) break;
        // An entry that is not a dictionary turns into an empty map; it still takes its place in
        // the list, with empty fields.
        const QVariantMap op = m.value(key).toMap();
        ENTRYINFO e;
        e.servname = Text(op, dialupkey::kServName);
        e.number = Text(op, dialupkey::kNumber);
        e.username = Text(op, dialupkey::kUserName);
        e.apn = Text(op, dialupkey::kApn);
        // The presence of the key decides, not its text: an empty password also puts the service
        // name into the set.
        if (op.contains(dialupkey::kLegacyPasswd)) {
            e.passwd = Text(op, dialupkey::kLegacyPasswd);
            data->legacyPasswords.insert(e.servname);
        }
        data->profiles.push_back(std::move(e));
    }
    DialupTotals& t = data->totals;
    t.dayTx = Count(m, dialupkey::kDayTx);
    t.dayRx = Count(m, dialupkey::kDayRx);
    t.weekTx = Count(m, dialupkey::kWeekTx);
    t.weekRx = Count(m, dialupkey::kWeekRx);
    t.yearTx = Count(m, dialupkey::kYearTx);
    t.yearRx = Count(m, dialupkey::kYearRx);
    // A time past what time_t holds is no time at all: the totals roll over against 1970.
    const uint64_t reset = Count(m, dialupkey::kLastResetTime);
    t.lastResetTime = reset <= static_cast<uint64_t>(INT64_MAX) ? static_cast<time_t>(reset) : 0;
    return true;
}

QVariant DialupSettingsToPlist(const DialupSettingsData& data,
                               const std::set<std::string>& keepPasswd) {
    QVariantMap m;
    int n = 0;
    for (const ENTRYINFO& e : data.profiles) {
        QVariantMap op;
        op[dialupkey::kServName] = QString::fromStdString(e.servname);
        op[dialupkey::kNumber] = QString::fromStdString(e.number);
        op[dialupkey::kUserName] = QString::fromStdString(e.username);
        op[dialupkey::kApn] = QString::fromStdString(e.apn);
        // Matched by service name. Without the key, the next load leaves this name out of
        // legacyPasswords.
        if (keepPasswd.count(e.servname)) {
            op[dialupkey::kLegacyPasswd] = QString::fromStdString(e.passwd);
        }
        // Numbers are given afresh from 1, so removing a profile leaves no gap at which the next
        // load would stop.
        m[QString::asprintf(dialupkey::kOperatorFormat, ++n)] = op;
    }
    // Text carries the whole unsigned range, while a signed 64-bit number ends at 2^63 - 1.
    auto put = [&](const char* key, uint64_t v) { m[key] = QString::number(v); };
    const DialupTotals& t = data.totals;
    put(dialupkey::kDayTx, t.dayTx);
    put(dialupkey::kDayRx, t.dayRx);
    put(dialupkey::kWeekTx, t.weekTx);
    put(dialupkey::kWeekRx, t.weekRx);
    put(dialupkey::kYearTx, t.yearTx);
    put(dialupkey::kYearRx, t.yearRx);
    m[dialupkey::kLastResetTime] = QString::number(static_cast<qint64>(t.lastResetTime));
    return m;
}

bool LoadDialupSettings(DialupSettingsData* data) {
    *data = {};
    QVariant root;
    QString error;
    if (UserPlist::Read(dialupkey::kFileName, &root, &error) != PlistStatus::Ok) return false;
    return DialupSettingsFromPlist(root, data);
}

bool SaveDialupSettings(const DialupSettingsData& data, const std::set<std::string>& keepPasswd,
                        std::string* error) {
    QString e;
    if (UserPlist::Write(dialupkey::kFileName, DialupSettingsToPlist(data, keepPasswd), &e)) {
        return true;
    }
    // The caller's text is set on failure alone, and the pointer may be null.
    if (error) *error = e.toStdString();
    return false;
}
