/*
 * Loads key and text pairs from a strings file and fills printf-like formats from a list of
 * variants. loadFile passes the bytes to loadData, which decodes them and lets a Reader walk the
 * entries into m_texts. Lookups fall back on the key, and localizedStringWithFormat hands the text
 * found to format. Entries are added as they are read, so a load that fails midway leaves the
 * earlier ones in the table.
 */
#include "StringsTable.h"

#include <QStringDecoder>

#include "AtomicFile.h"

namespace {

// Reads the text of a strings file, one entry at a time.
class Reader {
public:
    explicit Reader(const QString& text) : m_s(text) {}

    // Skips blanks and comments. False with the reason on an unclosed comment.
    bool skipSpace(QString* error) {
        for (;;) {
            while (m_i < m_s.size() && m_s[m_i].isSpace()) step();
            if (peek("/*")) {
                const int start = m_line;
                const qsizetype end = m_s.indexOf("*/", m_i + 2);
                if (end < 0) {
                    *error = QString("line %1: comment not closed").arg(start);
                    return false;
                }
                while (m_i < end + 2) step();
            } else if (peek("//")) {
                while (m_i < m_s.size() && m_s[m_i] != '\n') step();
            } else {
                return true;
            }
        }
    }
    bool atEnd() const { return m_i >= m_s.size(); }
    int line() const { return m_line; }

    // A quoted text with its escapes, or a bare word of letters, digits and "_.-".
    bool word(QString* out, QString* error) {
        out->clear();
        if (atEnd()) return fail("text expected", error);
        if (m_s[m_i] != '"') {
            // Stops at the first other character without consuming it: in OK; the word is OK and
            // the semicolon is left for the caller. None of these characters is a newline, so the
            // line count need not follow.
            while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == '_' ||
                                        m_s[m_i] == '.' || m_s[m_i] == '-'))
                out->append(m_s[m_i++]);
            // An empty bare word is an error, whereas an empty quoted text is accepted.
            return out->isEmpty() ? fail("quoted text expected", error) : true;
        }
        const int start = m_line;
        step();
        // Line breaks inside the quotes are kept as part of the text.
        while (m_i < m_s.size()) {
            const QChar c = m_s[m_i];
            if (c == '"') {
                step();
                return true;
            }
            if (c != '\\') {
                out->append(c);
                step();
                continue;
            }
            step();
            // A backslash as the very last character ends up in the "not closed" error below.
            if (atEnd()) break;
            const QChar e = m_s[m_i];
            step();
            switch (e.unicode()) {
                case 'n': out->append('\n'); break;
                case 't': out->append('\t'); break;
                case 'r': out->append('\r'); break;
                case '0': out->append(QChar(0)); break;
                case 'u':
                case 'U': {
                    const int digits = e == 'u' ? 4 : 8;
                    if (m_i + digits > m_s.size())
                        return fail("incomplete \\u escape", error);
                    bool ok = false;
                    const uint code = m_s.mid(m_i, digits).toUInt(&ok, 16);
                    if (!ok || code > 0x10FFFF) return fail("bad \\u escape", error);
                    for (int k = 0; k < digits; ++k) step();
                    const char32_t cp = code;
                    out->append(QString::fromUcs4(&cp, 1));
                    break;
                }
                default:
                    out->append(e);  // \" \\ \' and any other character stand for themselves
                    break;
            }
        }
        *error = QString("line %1: quoted text not closed").arg(start);
        return false;
    }

    bool expect(QChar c, QString* error) {
        if (atEnd() || m_s[m_i] != c)
            return fail(QString("'%1' expected").arg(c), error);
        step();
        return true;
    }
    bool peekChar(QChar c) const { return !atEnd() && m_s[m_i] == c; }

private:
    bool peek(const char* two) const {
        return m_i + 1 < m_s.size() && m_s[m_i] == two[0] && m_s[m_i + 1] == two[1];
    }
    // Needs m_i inside the text. Newlines are counted here alone, so anything that may pass one
    // has to advance with step().
    void step() {
        if (m_s[m_i] == '\n') ++m_line;
        ++m_i;
    }
    // Returns false so that a caller can report and leave in one statement.
    bool fail(const QString& what, QString* error) {
        *error = QString("line %1: %2").arg(m_line).arg(what);
        return false;
    }

    // A reference, so the text must outlive the Reader.
    const QString& m_s;
    qsizetype m_i = 0;
    int m_line = 1;
};

// A byte order mark picks the encoding and is left out of the text; without one the bytes must be
// UTF-8.
bool Decode(const QByteArray& bytes, QString* text, QString* error) {
    QStringConverter::Encoding enc = QStringConverter::Utf8;
    qsizetype skip = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = QStringConverter::Utf16LE;
        skip = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = QStringConverter::Utf16BE;
        skip = 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call.
    QStringDecoder decoder(enc, QStringConverter::Flag::Stateless);
    *text = decoder.decode(QByteArrayView(bytes).sliced(skip));
    if (decoder.hasError()) {
        *error = enc == QStringConverter::Utf8 ? "not valid UTF-8 text" : "not valid UTF-16 text";
        return false;
    }
    return true;
}

QString Integer(const QVariant& v, bool isUnsigned, bool wide) {
    bool ok = false;
    if (isUnsigned) {
        // A negative value shows as the C library would: its two's complement at the width.
        const qlonglong s = v.toLongLong(&ok);
        // For -1 this gives 4294967295, or 18446744073709551615 when wide.
        if (ok && s < 0)
            return wide ? QString::number(static_cast<quint64>(s))
                        : QString::number(static_cast<quint32>(s));
        // A value that is not negative is shown in full, even without a length modifier.
        return QString::number(v.toULongLong());
    }
    const qlonglong s = v.toLongLong(&ok);
    if (ok) return QString::number(s);
    // Text that is no number shows as 0, and one above the signed range wraps:
    // "18446744073709551615" shows as -1.
    return QString::number(static_cast<qlonglong>(v.toULongLong()));
}

}  // namespace

bool StringsTable::loadData(const QByteArray& bytes, QString* error) {
    QString text;
    QString why;
    if (!Decode(bytes, &text, &why)) {
        if (error) *error = why;
        return false;
    }
    Reader r(text);
    for (;;) {
        if (!r.skipSpace(&why)) break;
        // The only successful way out, and it lies between entries: a file that ends inside an
        // entry is an error.
        if (r.atEnd()) return true;
        QString key, value;
        if (!r.word(&key, &why)) break;
        if (!r.skipSpace(&why)) break;
        if (r.peekChar(';')) {  // "KEY"; stands for "KEY" = "KEY";
            r.expect(';', &why);
            m_texts.insert(key, key);
            continue;
        }
        // Evaluation stops at the first step that fails, so why holds that step's reason.
        if (!r.expect('=', &why) || !r.skipSpace(&why) || !r.word(&value, &why) ||
            !r.skipSpace(&why) || !r.expect(';', &why))
            break;
        m_texts.insert(key, value);
    }
    if (error) *error = why;
    return false;
}

bool StringsTable::loadFile(const QString& path, QString* error) {
    QByteArray bytes;
    QString why;
    if (!ReadWholeFile(path, &bytes, &why, nullptr, 16 * 1024 * 1024)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    if (!loadData(bytes, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

QString StringsTable::localizedString(const QString& key) const {
    const auto it = m_texts.constFind(key);
    // A missing key is shown as itself, so keys can be readable text.
    return it == m_texts.cend() ? key : it.value();
}

QString StringsTable::localizedStringWithFormat(const QString& key,
                                                const QVariantList& args) const {
    return format(localizedString(key), args);
}

// Arguments are fetched from the list by index, so a format that asks for more than it was given
// yields empty text for them.
QString StringsTable::format(const QString& fmt, const QVariantList& args) {
    QString out;
    out.reserve(fmt.size() + 16);
    int next = 0;  // the argument of the next directive without a position
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out.append(fmt[i]);
            continue;
        }
        // Remembers the percent sign, so that a directive that cannot be handled is copied to the
        // output as written.
        const qsizetype start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out.append('%');
            continue;
        }
        // %[n$][flags][width][length]conversion
        int position = -1;
        // Looks ahead without moving i, because the digits are a position only when a $ follows.
        // "%2$@" selects index 1, while in "%5d" the 5 is read again as the width.
        qsizetype j = i;
        while (j < fmt.size() && fmt[j].isDigit()) ++j;
        if (j > i && j < fmt.size() && fmt[j] == '$') {
            position = fmt.mid(i, j - i).toInt() - 1;
            i = j + 1;
        }
        bool zero = false, left = false;
        // '+' and the blank are accepted but change nothing.
        while (i < fmt.size() && (fmt[i] == '0' || fmt[i] == '-' || fmt[i] == '+' || fmt[i] == ' ')) {
            if (fmt[i] == '0') zero = true;
            if (fmt[i] == '-') left = true;
            ++i;
        }
        int width = 0;
        // The limit is tested before each digit, so the width stays at 9999 or below. A fifth
        // digit is then taken as the conversion, which is unknown, and the directive is copied as
        // text.
        while (i < fmt.size() && fmt[i].isDigit() && width < 1000)
            width = width * 10 + fmt[i++].digitValue();
        bool wide = false;
        while (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'h' || fmt[i] == 'q' || fmt[i] == 'z')) {
            // 'h' is passed over without narrowing the value.
            if (fmt[i] != 'h') wide = true;
            ++i;
        }
        // Catches a directive cut off by the end of the text and positions above 100.
        if (i >= fmt.size() || position < -1 || position > 99) {
            out.append(fmt.mid(start, i - start + (i < fmt.size() ? 1 : 0)));
            continue;
        }
        const QChar conv = fmt[i];
        QString piece;
        bool known = true;
        const int index = position >= 0 ? position : next;
        // A missing argument becomes an invalid variant, whose empty text is still padded to the
        // width.
        const QVariant arg = index < args.size() ? args[index] : QVariant();
        switch (conv.unicode()) {
            case '@':
            case 's': piece = arg.toString(); break;
            case 'd':
            case 'i': piece = arg.isValid() ? Integer(arg, false, wide) : QString(); break;
            case 'u': piece = arg.isValid() ? Integer(arg, true, wide) : QString(); break;
            case 'c': piece = arg.toString().left(1); break;
            default: known = false; break;
        }
        if (!known) {
            // No argument is used up: "%f %d" with the single argument 7 gives "%f 7".
            out.append(fmt.mid(start, i - start + 1));
            continue;
        }
        // Directives with a position leave the counter alone: "%2$@ %@" with a and b gives "b a".
        if (position < 0) ++next;
        if (piece.size() < width) {
            // Zeros go between the sign and the digits: "%05d" with -42 lacks two characters and
            // becomes "-0042". Left alignment pads with blanks even when the zero flag is set.
            const QString pad(width - piece.size(), zero && !left && conv != '@' ? '0' : ' ');
            if (left)
                piece += pad;
            else if (zero && piece.startsWith('-'))
                piece = '-' + pad + piece.mid(1);
            else
                piece = pad + piece;
        }
        out.append(piece);
    }
    return out;
}
