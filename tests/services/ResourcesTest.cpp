// The shipped resources: the strings table reads cleanly and holds every key the code uses;
// Info.plist and the sounds read.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "AppPaths.h"
#include "Bundle.h"
#include "Sound.h"
#include "StringsTable.h"
#include "TestApp.h"

namespace {

// Runs the resource files of the source tree through the program's own readers: StringsTable,
// Bundle, ParseWav and PlistFromBytes. One test scans the source folders for quoted keys and looks
// them up in the table, so a key used in code without an entry fails here. Another draws the
// images through Bundle onto a single sheet, and the last feeds altered copies of three files to
// their readers. Each test loads what it needs itself, so the tests do not depend on their order.
QString SourceResources() { return QString(QDIAL_SOURCE_DIR) + "/resources"; }

TEST(Resources, TheStringsTableReadsCleanly) {
    StringsTable table;
    QString error;
    ASSERT_TRUE(table.loadFile(SourceResources() + "/InfoPlist.strings", &error))
        << error.toStdString();
    // A lower bound instead of an exact count lets the table gain entries without a change here.
    EXPECT_GT(table.count(), 250);
    // The button keys of the message boxes and the caption are there.
    for (const char* key : {"MSGBOX_CAPTION", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO"})
        EXPECT_TRUE(table.contains(key)) << key;
    // Texts used as formats take the arguments their callers give.
    EXPECT_EQ(table.localizedStringWithFormat("IDS_PROMPT_REMAIN", {2}).count("2"), 1);
    EXPECT_TRUE(table.localizedStringWithFormat("IDS_ERROR_PBNAME_MAX", {QString("Long Name"), QString("Long")})
                    .contains("Long Name"));
    EXPECT_TRUE(table.localizedStringWithFormat("IDS_ERROR_PBFULL_COPY", {2u}).contains('2'));
}

// Lists the keys that the application's sources use and the strings table lacks.
TEST(Resources, EveryKeyTheCodeUsesIsInTheStringsTable) {
    StringsTable table;
    QString error;
    ASSERT_TRUE(table.loadFile(SourceResources() + "/InfoPlist.strings", &error));
    // The quotes belong to the pattern, so a key counts when it fills a whole literal:
    // "IDS_PROMPT_REMAIN" is found, but a key joined together at run time from "IDS_" and a suffix
    // is not.
    static const QRegularExpression key(
        "\"((?:IDS|IDR|ID)_[A-Za-z0-9_]+|MSGBOX_CAPTION|DIALUPSETTING_MSGBOX_CAPTION|"
        "SEARCH_CATEGORY_[A-Z]+)\"");
    // Entries pair the key with the file name, so a key missing in two differently named files is
    // listed twice, but repeated uses within one file give one entry.
    QSet<QString> missing;
    int files = 0;
    for (const char* dir : {"app", "platform", "Dialup", "sms", "phonebook", "call", "netservices"}) {
        QDirIterator it(QString(QDIAL_SOURCE_DIR) + '/' + dir, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (!f.open(QIODevice::ReadOnly)) continue;
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = key.globalMatch(text); m.hasNext();) {
                const QString k = m.next().captured(1);
                if (!table.contains(k)) missing.insert(k + " (" + it.fileName() + ")");
            }
        }
    }
    // With a wrong source folder nothing would be scanned, missing would stay empty and the test
    // would pass without having checked a key.
    EXPECT_GT(files, 0);
    // QSet has no fixed order; sorting keeps the failure message the same from run to run.
    QStringList list(missing.begin(), missing.end());
    list.sort();
    EXPECT_TRUE(list.isEmpty()) << "keys missing from InfoPlist.strings:\n  "
                                << list.join("\n  ").toStdString();
}

TEST(Resources, InfoPlistAndSoundsRead) {
    Bundle bundle(SourceResources(), QString());
    EXPECT_TRUE(bundle.boolForInfoDictionaryKey("ModuleSMS"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("SaveAudioFile").toString(), "NO");
    for (const char* name : {"message", "incoming", "waiting"}) {
        QFile f(bundle.soundPath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        WavSound s;
        QString error;
        EXPECT_TRUE(ParseWav(f.readAll(), &s, &error)) << name << ": " << error.toStdString();
        EXPECT_GT(s.frames.size(), 1000);
    }
}

}  // namespace

#include <QDir>
#include <QPainter>

namespace {

// Every shipped image draws; a contact sheet of them goes to the screenshots for a look.
TEST(Resources, EveryImageDrawsAndTheSheetIsWritten) {
    // QPixmap and text drawing need the application object, so it has to exist before the first
    // image is loaded.
    TestApp();
    Bundle bundle(SourceResources(), QString());
    const QStringList files = QDir(SourceResources() + "/images").entryList({"*.svg", "*.png"}, QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 90);
    const int columns = 8, cell = 96;
    // The row count is rounded up so that a partly filled last row still fits: 91 images give (91
    // + 7) / 8 = 12 rows, a sheet 1152 pixels high.
    QImage sheet(columns * cell, ((files.size() + columns - 1) / columns) * cell, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont f = p.font();
    f.setPixelSize(9);
    p.setFont(f);
    for (int i = 0; i < files.size(); ++i) {
        // Both extensions have four characters, so chopped(4) leaves the bare name; an image
        // stored as .svg must therefore be found under its .png name.
        const QString name = files[i].chopped(4) + ".png";  // asked for as the views do
        ASSERT_TRUE(bundle.hasImage(name)) << name.toStdString();
        const QPixmap pm = bundle.imageNamed(name).pixmap(32, 32);
        ASSERT_FALSE(pm.isNull()) << name.toStdString();
        const QImage img = pm.toImage();
        // A pixmap can be non-null and still fully transparent, so the pixels are searched until
        // one has some opacity.
        bool drawn = false;
        for (int y = 0; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) > 0;
        EXPECT_TRUE(drawn) << name.toStdString() << " is blank";
        // Image 9 lands in column 1 of row 1, at x = 96 and y = 96, and its 32 pixel picture is
        // centred across the cell at x = 128.
        const int x = (i % columns) * cell, y = (i / columns) * cell;
        p.drawPixmap(x + (cell - 32) / 2, y + 14, pm);
        p.drawText(QRect(x + 2, y + 54, cell - 4, 40), Qt::AlignHCenter | Qt::TextWordWrap, files[i].chopped(4));
    }
    // Painting has to end before the sheet is saved, while the painter still holds the image.
    p.end();
    EXPECT_TRUE(sheet.save(ScreenshotPath("resources_images")));
}

}  // namespace

#include <random>

#include "PropertyList.h"

namespace {

// The readers of outside files never crash nor hang on damaged input: the shipped files cut
// short and with bytes changed, a fixed series of them.
TEST(Resources, DamagedFilesAreRefusedOrReadNeverCrash) {
    auto read = [](const char* name) {
        QFile f(SourceResources() + '/' + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll();
    };
    const QByteArray strings = read("InfoPlist.strings");
    const QByteArray plist = read("Info.plist");
    // Keeping just the start of the sound gives the few changed bytes a better chance of hitting
    // its header.
    const QByteArray wav = read("sounds/message.wav").left(4096);
    // The fixed seed makes each run damage the files in the same way, so a failure can be
    // repeated.
    std::mt19937 rng(20261219);
    // Overwrites one to eight bytes and, in about a third of the calls, cuts the copy to a length
    // from 0 up to its full size. A byte may be replaced by its own value, so a copy can come out
    // unchanged and being read is no failure.
    auto damage = [&rng](QByteArray bytes) {
        const int changes = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < changes && !bytes.isEmpty(); ++i)
            bytes[static_cast<qsizetype>(rng() % bytes.size())] = static_cast<char>(rng() & 0xFF);
        if (rng() % 3 == 0) bytes.truncate(static_cast<qsizetype>(rng() % (bytes.size() + 1)));
        return bytes;
    };
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        StringsTable t;
        QString error;
        if (!t.loadData(damage(strings), &error)) {
            ++refused;
            EXPECT_FALSE(error.isEmpty());
        }
        QVariant v;
        if (!PlistFromBytes(damage(plist), &v, &error)) {
            EXPECT_FALSE(error.isEmpty());
        }
        WavSound s;
        if (!ParseWav(damage(wav), &s, &error)) {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    // At least one refusal in the 300 rounds shows that the damage really reaches the parser's
    // error paths.
    EXPECT_GT(refused, 0);
}

}  // namespace
