/*
 * Turns loosely typed stored values into optional numbers, flags and texts, over a store kept in
 * an INI file or in memory. The typed getters read through the virtual objectForKey, so both
 * stores share one set of conversion rules. In the file store, changes are held by QSettings;
 * synchronize makes the folder first and then writes them out, and the destructor does so a last
 * time.
 */
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "AppPaths.h"
#include "DebugPrint.h"

std::optional<qint64> UserDefaults::integerForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (!v.isValid()) return std::nullopt;
    // A boolean turns into the text "true" or "false", which the number parse below would refuse,
    // so it is answered first.
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    bool ok = false;
    // Goes through text because an INI file hands numbers back as strings: " 42 " gives 42, while
    // "abc" and an empty text fail.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok) return n;
    // Reached by a double whose text is no whole number: 2.75 gives 2, the fraction being cut off.
    if (v.typeId() == QMetaType::Double) return static_cast<qint64>(v.toDouble());
    return std::nullopt;
}

std::optional<bool> UserDefaults::boolForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString s = v.toString().trimmed();
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) return n != 0;
    // Other texts, "no" and "on" among them, give false and not a missing value.
    return s.compare("true", Qt::CaseInsensitive) == 0 || s.compare("yes", Qt::CaseInsensitive) == 0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = objectForKey(key);
    if (!v.isValid()) return std::nullopt;
    return v.toString();
}

QSettingsDefaults::QSettingsDefaults() : QSettingsDefaults(AppPaths::ConfigFile("defaults.conf")) {}

QSettingsDefaults::QSettingsDefaults(const QString& file)
    : m_settings(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

QSettingsDefaults::~QSettingsDefaults() {
    // No caller is left to take the reason; synchronize has logged it by then.
    QString ignored;
    synchronize(&ignored);
}

QVariant QSettingsDefaults::objectForKey(const QString& key) const {
    return m_settings->value(key);
}

void QSettingsDefaults::setObject(const QVariant& value, const QString& forKey) {
    m_settings->setValue(forKey, value);
}

void QSettingsDefaults::removeObjectForKey(const QString& key) { m_settings->remove(key); }

QString QSettingsDefaults::fileName() const { return m_settings->fileName(); }

bool QSettingsDefaults::synchronize(QString* error) {
    QString why;
    const QString dir = QFileInfo(fileName()).absolutePath();
    if (!AppPaths::MakePrivateDir(dir, &why)) {
        DebugPrintA("[Files] cannot write %s: %s\n", QFile::encodeName(fileName()).constData(),
                    why.toLocal8Bit().constData());
        if (error) *error = why;
        return false;
    }
    m_settings->sync();
    switch (m_settings->status()) {
        case QSettings::NoError:
            return true;
        case QSettings::AccessError:
            why = "cannot write the file";
            break;
        case QSettings::FormatError:
            why = "the file is not in settings form";
            break;
    }
    DebugPrintA("[Files] cannot write %s: %s\n", QFile::encodeName(fileName()).constData(),
                why.toLocal8Bit().constData());
    if (error) *error = why;
    return false;
}

bool MemoryDefaults::synchronize(QString* error) {
    // Counted before the failure is looked at, so a call that fails counts too.
    ++m_syncs;
    if (m_failReason.isEmpty()) return true;
    if (error) *error = m_failReason;
    // One call uses up the failure; the next one succeeds again.
    m_failReason.clear();
    return false;
}
