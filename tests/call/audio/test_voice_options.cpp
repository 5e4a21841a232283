// The call audio's switches as the Info.plist writes them.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "Bundle.h"
#include "VoiceMgr.h"

namespace {

// An Info.plist of string keys; a null value leaves the key out.
VoiceOptions Read(const char* save, const char* record, const char* play, const char* stop) {
    // The folder is removed when this function returns, so the options must be read before then
    // and returned by value.
    QTemporaryDir dir;
    QString body;
    const std::pair<const char*, const char*> keys[] = {
        {"SaveAudioFile", save}, {"kVoiceRecord", record}, {"kVoicePlay", play},
        {"kVoiceStopImmediately", stop}};
    // A null adds no key at all, while an empty string still writes the key with an empty element.
    for (auto [key, value] : keys)
        if (value) body += QString("<key>%1</key><string>%2</string>\n").arg(key, value);
    QFile f(dir.path() + "/Info.plist");
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" + body +
             "</dict></plist>\n")
                .toUtf8());
    // Closing writes out what is buffered, so the parser below finds the whole file.
    f.close();
    return VoiceOptions::FromBundle(Bundle(dir.path(), QString()));
}

// The keys differ in two ways. A missing key leaves saving off but turns the other three on, and
// "yes" in lower case turns playing on but not saving. A word such as "later" counts as off for
// stopping at once.
TEST(VoiceOptions, InfoPlistSwitches) {
    struct Row {
        const char *save, *record, *play, *stop;
        bool saveOn, recordOn, playOn, stopOn;
    } rows[] = {
        {"NO", "YES", "YES", "YES", false, true, true, true},  // as shipped
        {"YES", nullptr, nullptr, nullptr, true, true, true, true},
        {"yes", "no", "yes", "No", false, false, true, false},  // lower-case yes saves nothing
        {"Yes", "yEs", "no", "later", false, true, false, false},
        {nullptr, "", "", "", false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.save ? r.save : "(none)");
        const VoiceOptions o = Read(r.save, r.record, r.play, r.stop);
        EXPECT_EQ(o.saveAudioFile, r.saveOn);
        EXPECT_EQ(o.record, r.recordOn);
        EXPECT_EQ(o.play, r.playOn);
        EXPECT_EQ(o.stopAtOnce, r.stopOn);
    }
}

}  // namespace
