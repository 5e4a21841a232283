// The user's choices that outlive a run (the view shown last, roaming, the storage and the
// new-message options), under their fixed key names. A key that was never set is missing, which
// is not the same as 0: the typed getters answer an empty optional for it.
//
// QSettingsDefaults keeps them in an INI file in the per-user config folder; MemoryDefaults is
// the test double.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <optional>

class QSettings;

// The keys.
inline constexpr const char kDefaultsViewTag[] = "ViewTag";
inline constexpr const char kDefaultsRoamingAllow[] = "RoamingAllow";
inline constexpr const char kDefaultsMemory[] = "Memory";
inline constexpr const char kDefaultsNewSMSSaveMode[] = "NewSMSSaveMode";
inline constexpr const char kDefaultsShowNotificationMsgArriving[] = "showNotificationMsgArriving";
inline constexpr const char kDefaultsPlaySoundMsgArriving[] = "playSoundMsgArriving";

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // An invalid QVariant when the key is missing.
    virtual QVariant objectForKey(const QString& key) const = 0;
    virtual void setObject(const QVariant& value, const QString& forKey) = 0;
    virtual void removeObjectForKey(const QString& key) = 0;
    // Writes pending changes out; false with the reason (also logged) when they cannot be kept.
    virtual bool synchronize(QString* error = nullptr) = 0;

    bool contains(const QString& key) const { return objectForKey(key).isValid(); }
    // Empty when missing or not a number ("abc" in a hand-edited file).
    std::optional<qint64> integerForKey(const QString& key) const;
    // Empty when missing; numbers count as true when not 0, texts "true"/"YES"/"1" as true.
    std::optional<bool> boolForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    // The value, or fallback when the key is missing or unreadable.
    qint64 integerForKey(const QString& key, qint64 fallback) const {
        return integerForKey(key).value_or(fallback);
    }
    void setInteger(qint64 value, const QString& forKey) { setObject(QVariant(value), forKey); }
    void setBool(bool value, const QString& forKey) { setObject(QVariant(value), forKey); }
};

class QSettingsDefaults : public UserDefaults {
public:
    // The file "defaults.conf" in the per-user config folder (created when needed), or the one
    // given.
    QSettingsDefaults();
    explicit QSettingsDefaults(const QString& file);
    ~QSettingsDefaults() override;

    QVariant objectForKey(const QString& key) const override;
    void setObject(const QVariant& value, const QString& forKey) override;
    void removeObjectForKey(const QString& key) override;
    bool synchronize(QString* error = nullptr) override;

    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryDefaults : public UserDefaults {
public:
    QVariant objectForKey(const QString& key) const override { return m_values.value(key); }
    void setObject(const QVariant& value, const QString& forKey) override {
        m_values.insert(forKey, value);
    }
    void removeObjectForKey(const QString& key) override { m_values.remove(key); }
    bool synchronize(QString* error = nullptr) override;

    // For tests: what synchronize answers and how often it ran.
    void failNextSynchronize(const QString& reason) { m_failReason = reason; }
    int synchronizeCount() const { return m_syncs; }
    const QVariantMap& values() const { return m_values; }

private:
    QVariantMap m_values;
    QString m_failReason;
    int m_syncs = 0;
};
