/*
 * Holds the read marks in memory between Read and Write, with the SIM's IMSI as one more entry of
 * the same dictionary. m_valid says whether the file may be replaced; while it is false, changes
 * are dropped without a word and Write refuses.
 */
#include "SmsIndexMap.h"

#include "DebugPrint.h"
#include "PropertyList.h"

void SmsIndexMap::Read() {
    m_map.clear();
    m_valid = false;
    QVariant value;
    QString error;
    switch (UserPlist::Read(kFileName, &value, &error)) {
        case PlistStatus::Ok:
            if (value.typeId() == QMetaType::QVariantMap) {
                m_map = value.toMap();
                m_valid = true;
            } else {
                DebugPrintA("[App]: %s holds no dictionary; the read marks are not kept\n",
                            kFileName);
            }
            return;
        case PlistStatus::Missing:
            // A missing file still counts as valid, so a first run can collect marks and save
            // them.
            m_valid = true;
            return;
        case PlistStatus::Invalid:
        case PlistStatus::IoError:
            DebugPrintA("[App]: %s cannot be read (%s); the read marks are not kept\n", kFileName,
                        qPrintable(error));
            return;
    }
}

bool SmsIndexMap::Write(QString* error) {
    if (!m_valid) {
        if (error) *error = QString(kFileName) + " held no dictionary and is left as it is";
        return false;
    }
    return UserPlist::Write(kFileName, m_map, error);
}

std::optional<bool> SmsIndexMap::IsRead(int index) const {
    const auto it = m_map.constFind(QString::number(index));
    if (it == m_map.constEnd()) return std::nullopt;
    const int type = it->typeId();
    // A number counts as a mark too, 0 as unread and others as read; a value of another type, such
    // as a string, counts as no mark.
    if (type == QMetaType::Bool || type == QMetaType::LongLong || type == QMetaType::Int)
        return it->toBool();
    return std::nullopt;
}

void SmsIndexMap::SetRead(int index, bool read) {
    if (m_valid) m_map.insert(QString::number(index), read);
}

void SmsIndexMap::Remove(int index) {
    if (m_valid) m_map.remove(QString::number(index));
}

QString SmsIndexMap::Imsi() const {
    return m_map.value(kImsiKey).toString();
}

bool SmsIndexMap::AdoptImsi(const QString& imsi) {
    // A missing IMSI reads as an empty string, so marks stored without one are dropped when the
    // first real IMSI arrives.
    if (!m_valid || Imsi() == imsi) return false;
    m_map.clear();
    m_map.insert(kImsiKey, imsi);
    return true;
}
