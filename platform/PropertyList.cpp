/*
 * Converts between libplist nodes and QVariant trees, and puts file access on top of that. Reading
 * goes from bytes to a node tree to a QVariant through ToVariant; writing goes back through
 * FromVariant to XML text and then to an atomic file write. Both converters recurse with a depth
 * count and build an error that names the place of the bad value. UserPlist adds the choice
 * between the per-user copy and the shipped default.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>
#include <cstdlib>
#include <cstring>
#include <plist/plist.h>

#include "AppPaths.h"
#include "DebugPrint.h"

namespace {

// Property-list dates count from 2001-01-01 00:00 UTC.
constexpr qint64 kPlistEpoch = 978307200;
// Nesting deeper than this is refused instead of followed (a hostile file must not exhaust
// the stack).
constexpr int kMaxDepth = 64;

// Frees a whole tree on every way out of a function. It is for root nodes only: children belong to
// their parent, and a copy of the holder would free the same node twice.
struct PlistHolder {
    plist_t node = nullptr;
    ~PlistHolder() {
        if (node) plist_free(node);
    }
};

// Fills *out from a node it only borrows. On failure each level puts its own key or index in front
// of the message while the recursion unwinds, so a bad value under operator1, then apn, reads
// "operator1/apn/value of an unknown type".
bool ToVariant(plist_t node, QVariant* out, int depth, QString* error) {
    // The root has depth 0, so depths 0 to 64 pass and 65 is refused.
    if (depth > kMaxDepth) {
        *error = "nested too deeply";
        return false;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = bool(b != 0);
            return true;
        }
        case PLIST_UINT: {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Negative integers are kept as their 64-bit two's complement.
            *out = static_cast<qint64>(v);
            return true;
        }
        case PLIST_UID: {
            uint64_t v = 0;
            // A UID becomes a plain qint64 in the tree, so writing that tree again gives an
            // integer node.
            plist_get_uid_val(node, &v);
            *out = static_cast<qint64>(v);
            return true;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = d;
            return true;
        }
        case PLIST_STRING: {
            // By pointer and length: the copying getter aborts the process on a string that
            // holds a NUL character, which any file can.
            uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            if (s && std::memchr(s, 0, len)) {
                *error = "a text with a NUL character";
                return false;
            }
            *out = QString::fromUtf8(s ? s : "", s ? static_cast<qsizetype>(len) : 0);
            return true;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            // This getter hands over a buffer of its own, hence the free once QByteArray has
            // copied it.
            plist_get_data_val(node, &d, &len);
            *out = QByteArray(d ? d : "", d ? static_cast<qsizetype>(len) : 0);
            free(d);
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The seconds are relative to 2001 and may be negative. With sec = -2 and usec =
            // 500000 the result is 1500 ms before the plist epoch, which matches the split made in
            // FromVariant.
            const qint64 ms = (kPlistEpoch + sec) * 1000 + usec / 1000;
            *out = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
            return true;
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                QVariant item;
                if (!ToVariant(plist_array_get_item(node, i), &item, depth + 1, error)) {
                    *error = QString::number(i) + '/' + *error;
                    return false;
                }
                list.append(item);
            }
            *out = list;
            return true;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                // A null value marks the end of the dictionary. The key is freed here as well,
                // since free accepts null.
                if (!val) {
                    free(key);
                    break;
                }
                const QString k = QString::fromUtf8(key ? key : "");
                free(key);
                QVariant item;
                if (!ToVariant(val, &item, depth + 1, error)) {
                    *error = k + '/' + *error;
                    // The iterator is a heap block of ours, so the failing path has to free it
                    // just as the normal one does.
                    free(it);
                    return false;
                }
                // QVariantMap sorts by key, so the order of the entries in the file is not kept,
                // and a repeated key leaves its last value.
                map.insert(k, item);
            }
            free(it);
            *out = map;
            return true;
        }
        case PLIST_KEY:
        case PLIST_NONE:
            break;
    }
    *error = "value of an unknown type";
    return false;
}

// Returns a new node that the caller owns, or null with *error set. A container under construction
// owns the items already added, so freeing it on failure frees them too.
plist_t FromVariant(const QVariant& v, int depth, QString* error) {
    if (depth > kMaxDepth) {
        *error = "nested too deeply";
        return nullptr;
    }
    switch (v.typeId()) {
        case QMetaType::Bool:
            return plist_new_bool(v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            // Negative numbers go out as their 64-bit two's complement, which ToVariant turns
            // back: -1 is stored as the largest uint64_t and cast to -1 again.
            return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return plist_new_uint(v.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return plist_new_real(v.toDouble());
        case QMetaType::QString:
            return plist_new_string(v.toString().toUtf8().constData());
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
        }
        case QMetaType::QDateTime: {
            const QDateTime t = v.toDateTime();
            // An invalid date leaves the switch and ends in the message at the bottom, like an
            // unsupported type.
            if (!t.isValid()) break;
            const qint64 ms = t.toMSecsSinceEpoch() - kPlistEpoch * 1000;
            qint64 sec = ms / 1000, rem = ms % 1000;
            // Division rounds toward zero, but the microseconds must not be negative. For ms =
            // -1500, sec = -1 and rem = -500 become sec = -2 and rem = 500, which is the same
            // instant.
            if (rem < 0) {
                rem += 1000;
                sec -= 1;
            }
            // A plist date node takes its seconds as int32_t, so a date too far from 2001 is
            // refused instead of wrapping.
            if (sec < INT32_MIN || sec > INT32_MAX) {
                *error = "date out of range";
                return nullptr;
            }
            return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rem * 1000));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            plist_t arr = plist_new_array();
            for (int i = 0; i < list.size(); ++i) {
                plist_t item = FromVariant(list[i], depth + 1, error);
                if (!item) {
                    *error = QString::number(i) + '/' + *error;
                    plist_free(arr);
                    return nullptr;
                }
                // The array takes ownership of the item here, so it must not be freed separately
                // afterwards.
                plist_array_append_item(arr, item);
            }
            return arr;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            // A hash is turned into a sorted map first, so the same content is written in the same
            // key order each time.
            const QVariantMap map = v.toMap();
            plist_t dict = plist_new_dict();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                plist_t item = FromVariant(it.value(), depth + 1, error);
                if (!item) {
                    *error = it.key() + '/' + *error;
                    plist_free(dict);
                    return nullptr;
                }
                plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
            }
            return dict;
        }
        default:
            break;
    }
    *error = QString("a %1 has no property-list form")
                 .arg(v.isValid() ? v.typeName() : "missing value");
    return nullptr;
}

}  // namespace

// *value is assigned only after the whole tree has converted, so a failure leaves the caller's
// value as it was. error may be null.
bool PlistFromBytes(const QByteArray& bytes, QVariant* value, QString* error) {
    QString why;
    // The upper bound also keeps the cast to uint32_t below from cutting the length short.
    if (bytes.isEmpty() || bytes.size() > 0x7fffffff) {
        if (error) *error = "empty file";
        return false;
    }
    PlistHolder root;
    const auto len = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(bytes.constData(), len))
        plist_from_bin(bytes.constData(), len, &root.node);
    else
        plist_from_xml(bytes.constData(), len, &root.node);
    if (!root.node) {
        if (error) *error = "not a property list";
        return false;
    }
    QVariant v;
    if (!ToVariant(root.node, &v, 0, &why)) {
        if (error) *error = why;
        return false;
    }
    *value = v;
    return true;
}

bool PlistToXml(const QVariant& value, QByteArray* xml, QString* error) {
    QString why;
    PlistHolder root;
    root.node = FromVariant(value, 0, &why);
    if (!root.node) {
        if (error) *error = why;
        return false;
    }
    char* text = nullptr;
    uint32_t len = 0;
    // libplist allocates the text. It is copied into *xml and then released with free.
    plist_to_xml(root.node, &text, &len);
    if (!text) {
        if (error) *error = "cannot form the XML text";
        return false;
    }
    *xml = QByteArray(text, static_cast<qsizetype>(len));
    free(text);
    return true;
}

// Keeps a missing file apart from one that exists but cannot be read. UserPlist::Read depends on
// this, because only a file that exists may be moved aside.
PlistStatus ReadPlistFile(const QString& path, QVariant* value, QString* error) {
    QByteArray bytes;
    bool missing = false;
    if (!ReadWholeFile(path, &bytes, error, &missing))
        return missing ? PlistStatus::Missing : PlistStatus::IoError;
    if (!PlistFromBytes(bytes, value, error)) return PlistStatus::Invalid;
    return PlistStatus::Ok;
}

bool WritePlistFile(const QString& path, const QVariant& value, QString* error, mode_t mode) {
    QByteArray xml;
    QString why;
    // The XML is complete before the disk is touched, so a tree that cannot be converted leaves
    // the existing file unchanged.
    if (!PlistToXml(value, &xml, &why)) {
        DebugPrintA("[Files] cannot write %s: %s\n", QFile::encodeName(path).constData(),
                    why.toLocal8Bit().constData());
        if (error) *error = why;
        return false;
    }
    return WriteFileAtomically(path, xml, mode, error);
}

QString UserPlist::UserPath(const QString& name) { return AppPaths::ConfigFile(name); }
QString UserPlist::DefaultPath(const QString& name) { return AppPaths::ResourceFile(name); }

PlistStatus UserPlist::Read(const QString& name, QVariant* value, QString* error) {
    const QString user = UserPath(name);
    QString why;
    const PlistStatus st = ReadPlistFile(user, value, &why);
    if (st == PlistStatus::Ok) return st;
    // A missing user copy is the normal first-run case and passes silently. Invalid and IoError
    // both lead to the rename.
    if (st != PlistStatus::Missing) {
        const QString aside =
            user + ".unreadable-" +
            QDateTime::currentDateTimeUtc().toString("yyyyMMdd-hhmmss-zzz");
        // QFile::rename does not overwrite an existing file, so an earlier copy set aside
        // survives. If the rename fails, the default is still read and the user file stays in
        // place.
        const bool kept = QFile::rename(user, aside);
        DebugPrintA("[Files] %s cannot be read (%s); %s\n", QFile::encodeName(user).constData(),
                    why.toLocal8Bit().constData(),
                    kept ? "kept it aside, reading the default"
                         : "cannot move it aside, reading the default");
    }
    const QString shipped = DefaultPath(name);
    // Without a default the result is Missing, even when a user copy was there but unreadable.
    if (shipped.isEmpty()) {
        if (error) *error = "no resources folder";
        return PlistStatus::Missing;
    }
    return ReadPlistFile(shipped, value, error);
}

bool UserPlist::Write(const QString& name, const QVariant& value, QString* error) {
    QString why;
    // The folder has to exist before WritePlistFile can create a file in it.
    if (!AppPaths::EnsureConfigDir(&why)) {
        DebugPrintA("[Files] cannot write %s: %s\n", name.toLocal8Bit().constData(),
                    why.toLocal8Bit().constData());
        if (error) *error = why;
        return false;
    }
    return WritePlistFile(UserPath(name), value, error, kPrivateFileMode);
}
