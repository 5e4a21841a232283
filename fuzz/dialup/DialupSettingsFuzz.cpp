// DialUpSetting.plist as a file can hold it: any bytes, XML or binary. What reads as settings
// writes back and reads again to the same profiles and totals.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "DialupSettings.h"
#include "PropertyList.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool SameTotals(const DialupTotals& a, const DialupTotals& b) {
    return a.dayTx == b.dayTx && a.dayRx == b.dayRx && a.weekTx == b.weekTx &&
           a.weekRx == b.weekRx && a.yearTx == b.yearTx && a.yearRx == b.yearRx &&
           a.lastResetTime == b.lastResetTime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QVariant root;
    QString error;
    if (!PlistFromBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)),
                        &root, &error)) {
        return 0;
    }
    DialupSettingsData settings;
    if (!DialupSettingsFromPlist(root, &settings)) {
        Check(settings.profiles.empty());
        return 0;
    }
    for (const std::string& name : settings.legacyPasswords) {
        bool found = false;
        for (const ENTRYINFO& e : settings.profiles) found = found || e.servname == name;
        Check(found);
    }
    QByteArray xml;
    // A text a property list cannot carry is refused by the writer, not written broken.
    if (!PlistToXml(DialupSettingsToPlist(settings, settings.legacyPasswords), &xml, &error)) {
        return 0;
    }
    QVariant again;
    Check(PlistFromBytes(xml, &again, &error));
    DialupSettingsData back;
    Check(DialupSettingsFromPlist(again, &back));
    Check(back.profiles == settings.profiles);
    Check(back.legacyPasswords == settings.legacyPasswords);
    Check(SameTotals(back.totals, settings.totals));
    return 0;
}
