// smsIndexMap.plist: the read marks of the messages in the handset inbox, kept across runs. A
// dictionary: the storage index in decimal ("%d") to a boolean (YES read, NO unread), and
// "imsiKey" to the IMSI of the SIM those indices belong to. Read at start from the per-user copy
// (else the shipped default), written at exit to the per-user copy.
#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

class SmsIndexMap {
public:
    static constexpr const char* kFileName = "smsIndexMap.plist";
    static constexpr const char* kImsiKey = "imsiKey";

    // Loads the file. A missing file gives an empty map. A file that is there but holds no
    // dictionary gives no map: marks are then dropped and the file is not written over.
    void Read();
    // Saves the map; false, with the reason, when there is no map or the write failed.
    bool Write(QString* error = nullptr);

    bool HasMap() const { return m_valid; }
    // The mark of a handset inbox index; nullopt when there is none.
    std::optional<bool> IsRead(int index) const;
    void SetRead(int index, bool read);
    // The storage slot was emptied: a message stored there later is a new one.
    void Remove(int index);
    QString Imsi() const;
    // A SIM other than the one the marks belong to empties the map and keeps its IMSI; answers
    // whether the map was emptied.
    bool AdoptImsi(const QString& imsi);

    const QVariantMap& Map() const { return m_map; }

private:
    QVariantMap m_map;
    bool m_valid = false;
};
