// The application's resources: Info.plist keys, images by name, sounds, the dictionary
// resources of the folder trees and the other shipped property lists.
//
// Info.plist comes from the resources folder; a per-user Info.plist in the config folder
// overlays it key by key, so a user can set, say, the modem's identifiers without touching the
// installed files. Images are looked up in resources/images by the name as given and with ".png"
// or ".svg" added; a name the resources lack comes from the desktop's icon theme, and failing
// that a plain drawn stand-in, so a window never shows an empty button.
#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "PropertyList.h"

class Bundle {
public:
    // The resources folder to read (AppPaths::ResourcesDir() by default) and the per-user
    // Info.plist overlay (AppPaths' config folder by default; empty for none).
    Bundle();
    Bundle(const QString& resourcesDir, const QString& userInfoPlist);

    QString resourcePath() const { return m_dir; }
    // The path of name.type (type may be empty, or already part of name); empty when missing.
    QString pathForResource(const QString& name, const QString& type) const;

    // Info.plist with the overlay; loaded once, at the first use.
    QVariantMap infoDictionary() const;
    QVariant objectForInfoDictionaryKey(const QString& key) const;
    // "YES", "true", "1" and true count as yes; anything else, or a missing key, as no.
    bool boolForInfoDictionaryKey(const QString& key) const;

    // A shipped property list by name, with or without ".plist".
    PlistStatus dictionaryResource(const QString& name, QVariant* value, QString* error) const;

    // The image of name; see above. hasImage tells whether the resources hold it.
    QIcon imageNamed(const QString& name) const;
    bool hasImage(const QString& name) const { return !imagePath(name).isEmpty(); }
    QString imagePath(const QString& name) const;

    // A sound of the resources (sounds/name.wav and the like); empty when missing.
    QString soundPath(const QString& name) const;

    // The desktop icon-theme name used when the resources lack an image, or empty.
    static QString ThemeNameFor(const QString& imageName);

private:
    QString m_dir;
    QString m_userInfo;
    mutable bool m_loaded = false;
    mutable QVariantMap m_info;
};
