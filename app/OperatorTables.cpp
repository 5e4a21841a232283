/*
 * Answers operator queries from two dictionaries of the bundle, each loaded through Table on first
 * use and kept for the life of the object. The caller's text is converted to a QString to serve as
 * the key.
 */
#include "OperatorTables.h"

#include "Bundle.h"
#include "DebugPrint.h"
#include "TextConv.h"

namespace {

QString ToQString(const CString& text) {
    return QString::fromStdString(CStringToUtf8(text));
}

}  // namespace

const QVariantMap& OperatorTables::Table(const char* name, std::optional<QVariantMap>& cache) {
    if (cache) return *cache;
    // The empty map is stored before the read, so a failed read is remembered too: later queries
    // find nothing and the file is not tried or reported again.
    cache.emplace();
    QVariant value;
    QString error;
    const PlistStatus status = m_bundle.dictionaryResource(name, &value, &error);
    if (status == PlistStatus::Ok && value.typeId() == QMetaType::QVariantMap) {
        *cache = value.toMap();
        return *cache;
    }
    if (status == PlistStatus::Ok) error = "it holds no dictionary";
    if (status != PlistStatus::Missing)
        DebugPrintA("[App]: the operator table %s cannot be used: %s\n", name, qPrintable(error));
    return *cache;
}

std::optional<QVariantMap> OperatorTables::FindOperInfor(const CString& oper) {
    const QVariant entry = Table("aplmn", m_aplmn).value(ToQString(oper));
    if (entry.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return entry.toMap();
}

std::optional<QString> OperatorTables::FindOperName(const CString& oper) {
    const QString text = ToQString(oper);
    bool digits = text.size() == 5 || text.size() == 6;
    for (const QChar c : text) digits = digits && c >= '0' && c <= '9';
    // "46001" is looked up, while "4600", "46001a" and an empty text come back as they are.
    if (!digits) return text;
    const QVariant name = Table("plmn", m_plmn).value(text);
    if (!name.isValid()) return std::nullopt;
    return name.toString();
}
