/*
 * Loads and saves the three start and quit options as a map of number strings in one property
 * list. Read() turns each key into an int and sets present only when the file was readable.
 */
#include "AutoDialFile.h"

#include <QVariantMap>

#include "DebugPrint.h"
#include "PropertyList.h"

namespace {

// A boolean turns into "true" or "false", which toInt refuses, hence the separate case below; " 1
// " gives 1, and a missing key or other text gives 0.
int NumberOf(const QVariantMap& map, const char* key) {
    // A string with a decimal number; a hand-edited number or boolean is taken too.
    const QVariant v = map.value(key);
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    if (ok) return n;
    return v.typeId() == QMetaType::Bool ? v.toBool() : 0;
}

}  // namespace

AutoDialOptions AutoDialOptions::Read() {
    AutoDialOptions o;
    QVariant value;
    QString error;
    const PlistStatus st = UserPlist::Read(kAutoDialFile, &value, &error);
    if (st != PlistStatus::Ok) {
        if (st != PlistStatus::Missing)
            DebugPrintA("[Settings]: %s cannot be read: %s\n", kAutoDialFile, qPrintable(error));
        // The caller gets present false and three zeros; a missing file is not logged.
        return o;
    }
    o.present = true;
    const QVariantMap map = value.toMap();
    o.autoDial = NumberOf(map, kAutoDialAfterToolStartup);
    o.minimizeToDock = NumberOf(map, kMinizeToDockWhenCloseTool);
    o.disconnectWhenExit = NumberOf(map, kDisconnectDialupconnectionWhenExitTool);
    return o;
}

// The map starts empty, so it carries these three keys and no others.
bool AutoDialOptions::Write() const {
    QVariantMap map;
    map.insert(kAutoDialAfterToolStartup, QString::number(autoDial));
    map.insert(kMinizeToDockWhenCloseTool, QString::number(minimizeToDock));
    map.insert(kDisconnectDialupconnectionWhenExitTool, QString::number(disconnectWhenExit));
    QString error;
    if (UserPlist::Write(kAutoDialFile, map, &error)) return true;
    DebugPrintA("[Settings]: %s cannot be written: %s\n", kAutoDialFile, qPrintable(error));
    return false;
}
