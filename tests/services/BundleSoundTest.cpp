// The bundle (Info.plist with its per-user overlay, images, resources), the sound player and its
// WAV reader, and the environment objects.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AppEnvironment.h"
#include "AppPaths.h"
#include "Bundle.h"
#include "DebugPrint.h"
#include "PropertyList.h"
#include "Sound.h"
#include "TestApp.h"

namespace {

// Writes a file and creates its parent directories as needed. A file that cannot be opened marks
// the test as failed but only leaves this helper, so the caller goes on.
void Put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Low byte first, as WAVE files store numbers: 16000 is 0x3E80 and becomes 80 3E 00 00.
QByteArray Le32(quint32 v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
// With the low byte first, the first two of the four bytes are the 16-bit value.
QByteArray Le16(quint16 v) { return Le32(v).left(2); }

// The id must have exactly four characters, which is why "fmt " carries a blank. The size field
// counts the body alone, while an odd body gets a padding byte after it: "abc" is stored with size
// 3 but takes 8 + 3 + 1 = 12 bytes.
QByteArray Chunk(const char* id, const QByteArray& body) {
    QByteArray c = QByteArray(id, 4) + Le32(quint32(body.size())) + body;
    if (body.size() & 1) c.append('\0');
    return c;
}

// Builds the 16-byte PCM format body. The two derived fields are bytes per second and bytes per
// frame: 16-bit mono at 16000 gives 16000 * 1 * 16 / 8 = 32000 and 1 * 16 / 8 = 2.
QByteArray Fmt(quint16 tag, quint16 channels, quint32 rate, quint16 bits) {
    return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * channels * bits / 8) +
           Le16(quint16(channels * bits / 8)) + Le16(bits);
}

// The RIFF size covers the four letters of WAVE and the chunks, but not the eight bytes of the
// RIFF header itself.
QByteArray Wav(const QByteArray& chunks) { return "RIFF" + Le32(quint32(4 + chunks.size())) + "WAVE" + chunks; }

TEST(Bundle, InfoKeysComeFromTheResourcesWithThePerUserOverlay) {
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("res")));
    ASSERT_TRUE(WritePlistFile(dir.filePath("res/Info.plist"),
                               QVariantMap{{"ModuleSMS", QString("YES")},
                                           {"ModuleCall", QString("NO")},
                                           {"kIOVenderIDKey", qint64(1)}},
                               &error, kPublicFileMode))
        << error.toStdString();
    ASSERT_TRUE(WritePlistFile(dir.filePath("user.plist"),
                               QVariantMap{{"kIOVenderIDKey", qint64(0x1234)}}, &error));
    Bundle b(dir.filePath("res"), dir.filePath("user.plist"));
    EXPECT_TRUE(b.boolForInfoDictionaryKey("ModuleSMS"));
    EXPECT_FALSE(b.boolForInfoDictionaryKey("ModuleCall"));
    // A key found in neither file reads as false.
    EXPECT_FALSE(b.boolForInfoDictionaryKey("ModuleStk"));
    // The overlay replaces single keys: the vendor comes from user.plist, while ModuleSMS above
    // still comes from the resources.
    EXPECT_EQ(b.objectForInfoDictionaryKey("kIOVenderIDKey").toLongLong(), 0x1234);

    // An overlay that is no property list is ignored with a log line.
    Put(dir.filePath("bad.plist"), "garbage");
    // The capture has to exist before the second bundle is made, or the line about the ignored
    // overlay could be missed.
    DebugCapture log;
    Bundle withBad(dir.filePath("res"), dir.filePath("bad.plist"));
    EXPECT_EQ(withBad.objectForInfoDictionaryKey("kIOVenderIDKey").toLongLong(), 1);
    EXPECT_NE(log.Text().find("is ignored"), std::string::npos);
}

TEST(Bundle, FindsImagesWithAndWithoutTheirExtensionAndNeverShowsNone) {
    TestApp();
    QTemporaryDir dir;
    QImage img(8, 8, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is saved.
    img.fill(Qt::red);
    QDir().mkpath(dir.filePath("res/images"));
    ASSERT_TRUE(img.save(dir.filePath("res/images/copy normal.png")));
    Put(dir.filePath("res/images/icoConnected.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' "
        "height='16' fill='green'/></svg>");
    // The content is no real sound; only the lookup of the path is tested.
    Put(dir.filePath("res/sounds/message.wav"), "x");
    Put(dir.filePath("res/Menus.plist"), "<plist><dict><key>a</key><string>b</string></dict></plist>");
    Bundle b(dir.filePath("res"), QString());

    EXPECT_TRUE(b.hasImage("copy normal.png"));
    EXPECT_TRUE(b.hasImage("copy normal"));
    EXPECT_TRUE(b.hasImage("icoConnected.png"));  // drawn as SVG, asked for by its .png name
    // Seen from the res directory this path leads back to the image saved above, yet it must not
    // be found: names that climb with ".." are turned down.
    EXPECT_FALSE(b.hasImage("../res/images/copy normal.png"));
    EXPECT_FALSE(b.imageNamed("copy normal").isNull());
    EXPECT_FALSE(b.imageNamed("icoConnected.png").pixmap(16, 16).isNull());
    // Missing from the resources: the theme's or a drawn stand-in, never nothing.
    EXPECT_FALSE(b.imageNamed("no such image.png").pixmap(16, 16).isNull());

    EXPECT_EQ(b.soundPath("message"), dir.filePath("res/sounds/message.wav"));
    // For sounds and resources a refused name gives an empty path.
    EXPECT_EQ(b.soundPath("../message"), "");
    QVariant v;
    QString error;
    EXPECT_EQ(b.dictionaryResource("Menus", &v, &error), PlistStatus::Ok);
    // The name works with and without its extension.
    EXPECT_EQ(b.dictionaryResource("Menus.plist", &v, &error), PlistStatus::Ok);
    EXPECT_EQ(v.toMap().value("a").toString(), "b");
    // A resource that is not there has its own status, so callers can tell it from one that was
    // read.
    EXPECT_EQ(b.dictionaryResource("Nope", &v, &error), PlistStatus::Missing);
    EXPECT_EQ(b.pathForResource("../etc/passwd", ""), "");
}

TEST(Wav, ReadsPcmAndRefusesTheRest) {
    const QByteArray mono16 = Fmt(1, 1, 16000, 16);
    // The extensible form adds a 2-byte size and 22 more bytes: 2 for the valid bits, 4 for the
    // channel mask and 16 for the subformat. The subformat begins with the real tag, here 1 for
    // PCM, so the reader has to look there and not at 0xFFFE.
    QByteArray extensible = Fmt(0xFFFE, 1, 16000, 16) + Le16(22) + Le16(16) + Le32(4) + Le16(1) +
                            QByteArray(14, '\0');
    struct Case {
        const char* what;
        QByteArray bytes;
        // Despite the name, this counts bytes. Three bytes of 16-bit mono hold one whole frame of
        // 2 bytes, so 2 is expected; stereo 8-bit "wxyz" is two frames and gives 4.
        int frames;  // bytes of sample data; -1: refused
        const char* errorPart;
    } cases[] = {
        {"mono 16-bit", Wav(Chunk("fmt ", mono16) + Chunk("data", QByteArray(8, 'a'))), 8, ""},
        {"stereo 8-bit, odd chunk before the data",
         Wav(Chunk("fmt ", Fmt(1, 2, 8000, 8)) + Chunk("LIST", "abc") + Chunk("data", "wxyz")), 4, ""},
        {"extensible PCM", Wav(Chunk("fmt ", extensible) + Chunk("data", "ab")), 2, ""},
        {"a half frame at the end is dropped", Wav(Chunk("fmt ", mono16) + Chunk("data", "abc")), 2, ""},
        {"not RIFF", "RIFX0000WAVE", -1, "not a WAVE file"},
        {"too short", "RIFF", -1, "not a WAVE file"},
        {"float samples", Wav(Chunk("fmt ", Fmt(3, 1, 16000, 32)) + Chunk("data", "abcd")), -1, "not PCM"},
        {"24-bit", Wav(Chunk("fmt ", Fmt(1, 1, 16000, 24)) + Chunk("data", "abc")), -1, "8- and 16-bit"},
        {"six channels", Wav(Chunk("fmt ", Fmt(1, 6, 16000, 16)) + Chunk("data", "ab")), -1, "mono and stereo"},
        {"data first", Wav(Chunk("data", "ab") + Chunk("fmt ", mono16)), -1, "before the format"},
        {"no data", Wav(Chunk("fmt ", mono16)), -1, "no sample data"},
        {"chunk past the end", Wav(Chunk("fmt ", mono16) + "data" + Le32(1000) + "ab"), -1, "past the end"},
        {"huge chunk size", Wav("fmt " + Le32(0xFFFFFFF0u)), -1, "past the end"},
    };
    // The huge chunk size guards the bounds check against wrapping: its body starts at byte 20,
    // and 20 + 0xFFFFFFF0 in 32 bits is 4, which would seem to lie inside the file.
    for (const Case& c : cases) {
        WavSound s;
        QString error;
        const bool ok = ParseWav(c.bytes, &s, &error);
        EXPECT_EQ(ok, c.frames >= 0) << c.what << ": " << error.toStdString();
        if (ok)
            EXPECT_EQ(s.frames.size(), c.frames) << c.what;
        else
            EXPECT_TRUE(error.contains(c.errorPart)) << c.what << ": " << error.toStdString();
    }
}

TEST(Sound, WithNoDeviceItSaysSoOnceAndPlaysNothing) {
    QTemporaryDir dir;
    // A valid file of 160 silent frames, so that playing it can fail only for want of a device.
    Put(dir.filePath("res/sounds/message.wav"),
        Wav(Chunk("fmt ", Fmt(1, 1, 16000, 16)) + Chunk("data", QByteArray(320, '\0'))));
    Bundle b(dir.filePath("res"), QString());
    DebugCapture log;
    AlsaSoundPlayer player(&b, "qdial_no_such_device");
    // An unknown name is refused with a log line of its own, apart from the one about the device.
    EXPECT_FALSE(player.play("no such sound"));
    EXPECT_NE(log.Text().find("no such sound"), std::string::npos);
    EXPECT_FALSE(player.play("message"));
    // The second attempt is there for the log check below: it fails again but must not repeat the
    // message.
    EXPECT_FALSE(player.play("message"));
    EXPECT_FALSE(player.available());
    const std::string text = log.Text();
    const auto first = text.find("no sound device");
    // Asserted because npos + 1 wraps to 0 and the search below would start over from the
    // beginning.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("no sound device", first + 1), std::string::npos);
}

TEST(Environment, TheTestEnvironmentIsCurrentWhileItLivesAndReadsTheResources) {
    TestApp();
    AppEnvironment* before = AppEnvironment::current();
    // Lives outside the inner block because the environment still reports into it while being
    // destroyed.
    QStringList seen;
    {
        TestEnvironment env;
        EXPECT_EQ(AppEnvironment::current(), &env);
        EXPECT_GT(env.strings->count(), 0);
        EXPECT_NE(env.tr("MSGBOX_CAPTION"), "MSGBOX_CAPTION");
        // A key without a text comes back unchanged, so the line above proves that MSGBOX_CAPTION
        // really was looked up.
        EXPECT_EQ(env.tr("IDS_NOT_A_KEY"), "IDS_NOT_A_KEY");
        env.onUnexpected = [&](const QString& w) { seen << w; };
        // No box was announced, so this one goes to the handler, and also to the environment's own
        // list compared below.
        env.messageBoxes->run("MSGBOX_CAPTION", "IDS_X", 0);
        EXPECT_EQ(seen.size(), 1);
        EXPECT_EQ(env.unexpected(), seen);
        env.sound->play("message");
        EXPECT_EQ(env.sounds.played(), QStringList{"message"});
        // An expected box that never comes is told when the environment ends.
        env.boxes.expect("MSGBOX_CAPTION", "IDS_NEVER", 0, 1);
        // Drops the first report, so that the single one counted after the block is the one made
        // at destruction.
        seen.clear();
        env.onUnexpected = [&seen](const QString& w) { seen << w; };
    }
    // The environment that was current before is put back, so nested environments unwind
    // correctly.
    EXPECT_EQ(AppEnvironment::current(), before);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].contains("IDS_NEVER"));
}

}  // namespace
