/*
 * Collects the USB numbers by which the modem is searched, from up to three layers.
 * LoadSearchCriteria applies the shipped Info.plist, then the user's Info.plist, then the --usb
 * text, and a later layer replaces only the fields it names. Both parsers go through the kFields
 * table and work on a copy, so a layer that fails changes nothing.
 */
#include "SearchCriteria.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "AppPaths.h"
#include "PropertyList.h"

namespace {

// Ties one member of _searchCritical to its two outside names. A new row is enough to make both
// the plist reader and the --usb parser accept a field, though their help texts list the keys by
// hand.
struct Field {
    const char* key;     // Info.plist
    const char* option;  // --usb
    int32_t _searchCritical::*member;
};
constexpr Field kFields[] = {
    {kIOVenderIDKey, "vendor", &_searchCritical::vendorID},
    {kIOProductIDKey, "product", &_searchCritical::productID},
    {kModemInterfaceNumberKey, "modem", &_searchCritical::modemInterfaceNumber},
    {kCOMPortInterfaceNumberKey, "at", &_searchCritical::rs232InterfaceNumber},
    {kVoicePortInterfaceNumberKey, "voice", &_searchCritical::voiceInterfaceNumber},
    {kCDROMInterfaceNumberKey, "cdrom", &_searchCritical::cdromInterfaceNumber},
};

// A whole text as one 32-bit number: decimal, 0x hex, or negative decimal.
bool NumberFromText(std::string_view text, int32_t* value) {
    std::string s(text);
    // The empty text needs its own check: strtoll would consume nothing, and the end test below
    // would accept it as 0.
    if (s.empty() || s.size() > 16) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    // Both signed and unsigned 32-bit spellings are accepted, and the upper half wraps: 0xffffffff
    // is stored as -1.
    if (v < INT32_MIN || v > UINT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

std::string Quoted(std::string_view s) {
    std::string q;
    q.reserve(s.size() + 2);
    q.append(1, '"').append(s).append(1, '"');
    return q;
}

}  // namespace

// Lays the keys found in the file over *criteria. An absent key keeps the value already there; one
// bad key rejects the whole file and leaves *criteria untouched.
bool ReadSearchPlist(const std::string& path, _searchCritical* criteria, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    QVariant root;
    QString why;
    if (ReadPlistFile(QFile::decodeName(path.c_str()), &root, &why) != PlistStatus::Ok)
        return fail("not a property list (" + why.toStdString() + ")");
    if (root.typeId() != QMetaType::QVariantMap) return fail("not a property list with a dictionary");
    const QVariantMap dict = root.toMap();
    _searchCritical c = *criteria;
    for (const Field& f : kFields) {
        const auto it = dict.find(QString::fromLatin1(f.key));
        if (it == dict.end()) continue;
        int32_t v = 0;
        // ToVariant delivers plist integers as qint64, so this is the integer case. Booleans and
        // reals fall through to the error.
        if (it->typeId() == QMetaType::LongLong) {
            const qint64 n = it->toLongLong();
            if (n < INT32_MIN || n > static_cast<qint64>(UINT32_MAX))
                return fail(std::string(f.key) + " is out of range");
            v = static_cast<int32_t>(n);
        } else if (it->typeId() == QMetaType::QString) {
            if (!NumberFromText(it->toString().toStdString(), &v))
                return fail(std::string(f.key) + " is not a number");
        } else {
            return fail(std::string(f.key) + " is not a number");
        }
        c.*f.member = v;
    }
    *criteria = c;
    return true;
}

bool ParseUsbCriteria(std::string_view text, _searchCritical* criteria, std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = "--usb: " + why;
        return false;
    };
    if (text.empty()) return fail("needs KEY=NUMBER (vendor, product, modem, at, voice, cdrom)");
    _searchCritical c = *criteria;
    unsigned seen = 0;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        // Without a further comma, the length npos takes the rest of the text. A trailing comma
        // therefore yields an empty last item, which is refused for having no equals sign.
        const std::string_view item =
            text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos)
            return fail(Quoted(item) + " is not KEY=NUMBER");
        const std::string_view key = item.substr(0, eq);
        const Field* field = nullptr;
        for (const Field& f : kFields)
            if (key == f.option) field = &f;
        if (!field)
            return fail("unknown key " + Quoted(key) +
                        " (use vendor, product, modem, at, voice or cdrom)");
        // The bit is the row's index in kFields: modem is row 2 and gets 1u << 2 = 4. The table
        // must not outgrow the bits of an unsigned.
        const unsigned bit = 1u << (field - kFields);
        if (seen & bit) return fail(std::string(key) + " given twice");
        seen |= bit;
        int32_t v = 0;
        if (!NumberFromText(item.substr(eq + 1), &v))
            return fail(std::string(key) + "= needs a number (decimal or 0x hex)");
        c.*field->member = v;
        if (comma == std::string_view::npos) break;
        // In "vendor=0x10,at=2" the comma is at 11, so the next item starts at 12 and is "at=2".
        pos = comma + 1;
    }
    *criteria = c;
    return true;
}

// A file that is missing or unreadable is at most noted in the log and skipped. Only a bad --usb
// text makes this fail, and then *criteria keeps its old content.
bool LoadSearchCriteria(std::string_view usbOption, _searchCritical* criteria, std::string* log,
                        std::string* error) {
    _searchCritical c;
    auto note = [&](const std::string& line) {
        if (log) log->append(line).append("\n");
    };
    const std::string shipped = QFile::encodeName(AppPaths::ResourceFile("Info.plist")).toStdString();
    std::string why;
    if (shipped.empty() || !QFileInfo(QFile::decodeName(shipped.c_str())).isFile())
        note("no resources folder with Info.plist found; the USB search has no modem set");
    else if (!ReadSearchPlist(shipped, &c, &why))
        note(why + "; left out");
    const std::string user = QFile::encodeName(AppPaths::ConfigFile("Info.plist")).toStdString();
    if (QFileInfo(QFile::decodeName(user.c_str())).isFile()) {
        // c already holds the shipped values here, so the user's file needs only the keys that
        // differ.
        if (ReadSearchPlist(user, &c, &why))
            note("USB search settings from " + user);
        else
            note(why + "; left out");
    }
    if (!usbOption.empty() && !ParseUsbCriteria(usbOption, &c, error)) return false;
    *criteria = c;
    return true;
}

std::string DescribeCriteria(const _searchCritical& c) {
    char buf[160];
    // The casts print a negative ID as eight hex digits. Even with the widest values the text has
    // 102 characters, which fits the buffer; a longer format needs a new count.
    std::snprintf(buf, sizeof buf,
                  "vendor 0x%04x, product 0x%04x, interfaces modem %d, AT %d, voice %d",
                  static_cast<unsigned>(c.vendorID), static_cast<unsigned>(c.productID),
                  c.modemInterfaceNumber, c.rs232InterfaceNumber, c.voiceInterfaceNumber);
    return buf;
}
