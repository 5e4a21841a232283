/*
 * Finds resources by name and reads the property lists among them. Each lookup builds a path under
 * m_dir and answers it only if a file is there, so an empty m_dir or an absent file gives an empty
 * path. infoDictionary joins the shipped and the per-user Info.plist and keeps the result in
 * m_info, which serves the key getters. imageNamed goes from imagePath to ThemeNameFor to StandIn,
 * so a name unknown to the first two still gets an icon.
 */
#include "Bundle.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "AppPaths.h"
#include "DebugPrint.h"

namespace {

// "Copy.PNG" gives "Copy"; a name without the suffix comes back as it is.
QString StripPng(const QString& name) {
    return name.endsWith(".png", Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// A plain stand-in: a rounded square with the name's first letter.
QIcon StandIn(const QString& name) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x5b, 0x7d, 0xa8));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    // The last part of the name gives the letter, so "copy.png" shows C. An empty name leaves the
    // square blank.
    const QString base = QFileInfo(StripPng(name)).fileName();
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, base.left(1).toUpper());
    // The painter must be finished with pm before the icon is made from it.
    p.end();
    return QIcon(pm);
}

}  // namespace

Bundle::Bundle() : Bundle(AppPaths::ResourcesDir(), AppPaths::ConfigFile("Info.plist")) {}

Bundle::Bundle(const QString& resourcesDir, const QString& userInfoPlist)
    : m_dir(resourcesDir), m_userInfo(userInfoPlist) {}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    if (m_dir.isEmpty() || name.isEmpty()) return {};
    // Names are plain file names inside the resources: no way out of the folder.
    if (name.contains('/') || name.contains("..") || type.contains('/')) return {};
    QString file = name;
    // "Info" with type "plist" becomes "Info.plist", while "Info.plist" with the same type stays
    // as it is.
    if (!type.isEmpty() && !name.endsWith('.' + type)) file += '.' + type;
    const QString path = m_dir + '/' + file;
    return QFileInfo(path).isFile() ? path : QString();
}

QVariantMap Bundle::infoDictionary() const {
    if (m_loaded) return m_info;
    // Set before the reading, so a failed load is not tried again and later changes to either file
    // are not seen by this object.
    m_loaded = true;
    QVariant v;
    QString error;
    const QString shipped = pathForResource("Info", "plist");
    if (!shipped.isEmpty()) {
        if (ReadPlistFile(shipped, &v, &error) == PlistStatus::Ok && v.typeId() == QMetaType::QVariantMap)
            m_info = v.toMap();
        else
            DebugPrintA("[Bundle] %s cannot be read: %s\n", QFile::encodeName(shipped).constData(),
                        error.toLocal8Bit().constData());
    }
    if (!m_userInfo.isEmpty()) {
        // v may still hold the shipped value after a failed read, so st is tested before v is
        // used. A missing overlay is the normal case and is not logged.
        const PlistStatus st = ReadPlistFile(m_userInfo, &v, &error);
        if (st == PlistStatus::Ok && v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap overlay = v.toMap();
            // Whole top-level values are replaced: shipped A=1, B=2 with an overlay of B=3 gives
            // A=1, B=3. A dictionary inside is swapped, not merged.
            for (auto it = overlay.cbegin(); it != overlay.cend(); ++it) m_info.insert(it.key(), it.value());
        } else if (st != PlistStatus::Missing) {
            DebugPrintA("[Bundle] %s is ignored: %s\n", QFile::encodeName(m_userInfo).constData(),
                        st == PlistStatus::Ok ? "not a dictionary" : error.toLocal8Bit().constData());
        }
    }
    return m_info;
}

QVariant Bundle::objectForInfoDictionaryKey(const QString& key) const {
    return infoDictionary().value(key);
}

bool Bundle::boolForInfoDictionaryKey(const QString& key) const {
    // The type decides the test: the integer 2 is yes, but the text "2" is no. A missing key gives
    // an invalid variant, whose text is empty, hence no.
    const QVariant v = objectForInfoDictionaryKey(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong() != 0;
    const QString s = v.toString().trimmed();
    return s.compare("YES", Qt::CaseInsensitive) == 0 || s.compare("true", Qt::CaseInsensitive) == 0 ||
           s == "1";
}

// Passes on whatever ReadPlistFile gives without testing that the root is a dictionary, so the
// caller must check the type of value.
PlistStatus Bundle::dictionaryResource(const QString& name, QVariant* value, QString* error) const {
    const QString path = pathForResource(name, "plist");
    if (path.isEmpty()) {
        if (error) *error = QString("no resource %1").arg(name);
        return PlistStatus::Missing;
    }
    return ReadPlistFile(path, value, error);
}

QString Bundle::imagePath(const QString& name) const {
    if (m_dir.isEmpty() || name.isEmpty() || name.contains('/') || name.contains("..")) return {};
    const QString base = StripPng(name);
    // The name as given comes first, and png goes before svg: "copy" tries copy, copy.png,
    // copy.svg.
    for (const QString& candidate : {name, base + ".png", base + ".svg"}) {
        const QString path = m_dir + "/images/" + candidate;
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

QIcon Bundle::imageNamed(const QString& name) const {
    const QString path = imagePath(name);
    if (!path.isEmpty()) {
        QIcon icon(path);
        // A file that gives a null icon is treated like a missing one and falls through to the
        // theme.
        if (!icon.isNull()) return icon;
    }
    const QString theme = ThemeNameFor(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
    return StandIn(name);
}

QString Bundle::soundPath(const QString& name) const {
    if (m_dir.isEmpty() || name.isEmpty() || name.contains('/') || name.contains("..")) return {};
    // "ring" finds ring.wav, unless a file named just "ring" is there.
    for (const QString& candidate : {name, name + ".wav"}) {
        const QString path = m_dir + "/sounds/" + candidate;
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

// Matches words anywhere in the lower-cased name and takes the first hit in table order, so
// "New_Message.png" meets "new" before "message" and gives document-new. A new entry's place in
// the table therefore matters.
QString Bundle::ThemeNameFor(const QString& imageName) {
    // The freedesktop names that stand closest to the buttons the views draw.
    const QString n = StripPng(imageName).toLower();
    struct Pair {
        const char* word;
        const char* theme;
    };
    static const Pair table[] = {
        {"copy", "edit-copy"},         {"cut", "edit-cut"},
        {"paste", "edit-paste"},       {"delete", "edit-delete"},
        {"new", "document-new"},       {"save", "document-save"},
        {"download", "go-down"},       {"forward", "mail-forward"},
        {"reply", "mail-reply-sender"}, {"message", "mail-message-new"},
        {"call", "call-start"},        {"import_export", "document-open"},
        {"inbox", "mail-folder-inbox"}, {"outbox", "mail-folder-outbox"},
        {"sent", "mail-send"},         {"draft", "document-edit"},
        {"trash", "user-trash"},       {"folder", "folder"},
        {"connected", "network-transmit-receive"}, {"disconnected", "network-offline"},
    };
    for (const Pair& p : table)
        if (n.contains(p.word)) return p.theme;
    return {};
}
