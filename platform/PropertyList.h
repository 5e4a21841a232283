// Property lists: the settings files of the application (dial-up profiles, start and exit
// behaviour, the read marks of handset messages, saved USSD codes, operator tables).
//
// A file is read into a QVariant tree (QVariantMap for dictionaries, QVariantList for arrays,
// QString, bool, qint64, double, QByteArray, QDateTime in UTC) and written back in XML form,
// atomically. Reading also accepts the binary form.
//
// Files that ship in resources/ as defaults and that the application rewrites (AutoDial.plist,
// DialUpSetting.plist, smsIndexMap.plist) are read from the per-user copy in the config folder
// when it exists, else from resources/, and are always written to the per-user copy.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <sys/types.h>

#include "AtomicFile.h"

enum class PlistStatus {
    Ok,
    Missing,   // no such file
    Invalid,   // not a property list, or one we cannot read
    IoError,   // the file is there but cannot be read
};

// Bytes (XML or binary) to a tree. False with the reason.
bool PlistFromBytes(const QByteArray& bytes, QVariant* value, QString* error);
// A tree to XML. False with the reason when the tree holds a value a property list cannot
// carry (the error names its place, "operator1/apn").
bool PlistToXml(const QVariant& value, QByteArray* xml, QString* error);

PlistStatus ReadPlistFile(const QString& path, QVariant* value, QString* error);
// Atomic; 0600 unless told otherwise. Failures are logged and returned.
bool WritePlistFile(const QString& path, const QVariant& value, QString* error,
                    mode_t mode = kPrivateFileMode);

// The per-user copy rule for a file of the given name ("DialUpSetting.plist").
class UserPlist {
public:
    // Where the per-user copy is and where the shipped default is.
    static QString UserPath(const QString& name);
    static QString DefaultPath(const QString& name);

    // The per-user copy when it exists and reads, else the shipped default. A per-user copy
    // that cannot be read is renamed aside (name + ".unreadable-" and the time) and logged, so that the next
    // write does not destroy what it held, and the default is read instead. Missing when there
    // is neither.
    static PlistStatus Read(const QString& name, QVariant* value, QString* error);
    // Always to the per-user copy (the config folder is created when missing), mode 0600.
    static bool Write(const QString& name, const QVariant& value, QString* error);
};
