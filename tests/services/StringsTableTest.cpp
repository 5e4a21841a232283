// The strings table: its file form, missing keys, and the formats of its texts.
#include <gtest/gtest.h>

#include "StringsTable.h"
#include "TestApp.h"

namespace {

// Feeds small hand-written files to StringsTable::loadData and checks what localizedString then
// answers, for good input, for several encodings and for broken input. A failed load reports its
// reason through the error argument and still leaves the entries read before the fault in the
// table. The last test covers the formatter, first through the static format() with its arguments,
// then through localizedStringWithFormat, which looks the format up by key.
TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
    const QByteArray file =
        "/* a comment\n over two lines */\n"
        "\"IDS_A\" = \"Plain\";\n"
        "// a line comment\n"
        "\"IDS_B\"=\"Tab\\there, \\\"quoted\\\", back\\\\slash\\nnew line\";\n"
        "\"IDS_C\" = \"\\u00e9t\\u00E9 \\U0001F600\";\n"
        "IDS_D = \"bare key\";\n"
        "\"IDS_E\" = \"Grüße\";\n"
        "\"IDS_A\" = \"Later wins\";\n"
        "\"IDS_EMPTY\" = \"\";\n";
    StringsTable t;
    QString error;
    ASSERT_TRUE(t.loadData(file, &error)) << error.toStdString();
    EXPECT_EQ(t.localizedString("IDS_A"), "Later wins");
    EXPECT_EQ(t.localizedString("IDS_B"), "Tab\there, \"quoted\", back\\slash\nnew line");
    EXPECT_EQ(t.localizedString("IDS_C"), QString::fromUtf8("été 😀"));
    EXPECT_EQ(t.localizedString("IDS_D"), "bare key");
    EXPECT_EQ(t.localizedString("IDS_E"), QString::fromUtf8("Grüße"));
    EXPECT_TRUE(t.contains("IDS_EMPTY"));
    // An entry with empty text answers an empty string, while an absent key answers its own name;
    // contains() tells directly whether the key is there.
    EXPECT_EQ(t.localizedString("IDS_EMPTY"), "");
    EXPECT_EQ(t.localizedString("IDS_MISSING"), "IDS_MISSING");
}

TEST(StringsTable, ReadsEveryEncodingItsByteOrderMarkNames) {
    const QString text = QString::fromUtf8("\"K\" = \"Ünïcode 中\";");
    // Both arrays start with their byte order mark, and the loop adds each 16-bit unit in the
    // matching order: 中 is U+4E2D, so le gets 2D 4E and be gets 4E 2D.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // The first form has no mark and must be read as UTF-8.
    const QByteArray forms[] = {text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8(), le, be};
    for (const QByteArray& bytes : forms) {
        StringsTable t;
        QString error;
        ASSERT_TRUE(t.loadData(bytes, &error)) << error.toStdString();
        EXPECT_EQ(t.localizedString("K"), QString::fromUtf8("Ünïcode 中"));
    }
}

TEST(StringsTable, ABadFileNamesTheLineAndKeepsWhatCameBefore) {
    struct Case {
        QByteArray bytes;
        const char* errorPart;
    } cases[] = {
        {"\"A\" = \"a\";\n\"B\" = \"b\"\n\"C\" = \"c\";", "line 3: ';' expected"},
        {"\"A\" = \"a\";\n\"B\" = \"never closed;\n", "line 2: quoted text not closed"},
        {"\"A\" = \"a\";\n/* open", "line 2: comment not closed"},
        {"\"A\" = \"a\";\n\"B\" \"b\";", "line 2: '=' expected"},
        {"\"A\" = \"a\";\n\"B\" = \"\\u12", "line 2: incomplete \\u escape"},
        {"\"A\" = \"a\";\n\"B\" = \"\\uzzzz\";", "bad \\u escape"},
        {"\"A\" = \"a\";\n= \"b\";", "line 2: quoted text expected"},
    };
    for (const Case& c : cases) {
        StringsTable t;
        QString error;
        EXPECT_FALSE(t.loadData(c.bytes, &error)) << c.bytes.toStdString();
        EXPECT_TRUE(error.contains(c.errorPart)) << error.toStdString();
        EXPECT_EQ(t.localizedString("A"), "a");
        // The broken entry must not be stored, so looking up B gives back the key itself.
        EXPECT_EQ(t.localizedString("B"), "B");
    }
    StringsTable t;
    QString error;
    // C3 opens a two-byte sequence, but 28 cannot continue it. The whole message is compared, and
    // it names no line.
    EXPECT_FALSE(t.loadData("\"A\" = \"\xC3\x28\";", &error));
    EXPECT_EQ(error, "not valid UTF-8 text");
}

TEST(StringsTable, FormatsObjectsNumbersAndPositions) {
    // The length prefix sets the width of a number: -1 prints as 4294967295 with %u, in 32 bits,
    // but as 18446744073709551615 with %lu, in 64. A missing argument prints as nothing, an
    // unsupported %x stays as written, and inserted text is not scanned for formats again.
    struct Case {
        const char* format;
        QVariantList args;
        const char* expected;
    } cases[] = {
        {"%d %@", {12, QString("contacts")}, "12 contacts"},
        {"Dialling %@...", {QString("Anna")}, "Dialling Anna..."},
        {"%u left", {3u}, "3 left"},
        {"%u", {-1}, "4294967295"},
        {"%lu", {-1}, "18446744073709551615"},
        {"%ld bytes, %lld, %qu", {qint64(1) << 40, -5, 7}, "1099511627776 bytes, -5, 7"},
        {"%2$@ before %1$@", {QString("one"), QString("two")}, "two before one"},
        {"%1$d and again %1$d", {9}, "9 and again 9"},
        {"%04d/%02d/%02d", {2024, 2, 9}, "2024/02/09"},
        {"100%% sure", {}, "100% sure"},
        {"%@ missing", {}, " missing"},
        {"%x stays", {255}, "%x stays"},
        {"ends with %", {}, "ends with %"},
        {"%s and %@", {QString("a"), 5}, "a and 5"},
        {"%@ is not a format", {QString("%d")}, "%d is not a format"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringsTable::format(c.format, c.args), QString(c.expected)) << c.format;

    StringsTable t;
    t.insert("IDS_PROMPT_REMAIN", "%d tries left");
    EXPECT_EQ(t.localizedStringWithFormat("IDS_PROMPT_REMAIN", {2}), "2 tries left");
    EXPECT_EQ(t.localizedStringWithFormat("IDS_NOPE", {2}), "IDS_NOPE");
}

}  // namespace
