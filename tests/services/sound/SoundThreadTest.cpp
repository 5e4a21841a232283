// The sound player's thread, playing into ALSA's null device (no sound hardware needed).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Bundle.h"
#include "DebugPrint.h"
#include "Sound.h"

namespace {

class NullDevice : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(dir.filePath("res/sounds"));
        for (const char* name : {"message", "incoming", "waiting"})
            ASSERT_TRUE(QFile::copy(QString(QDIAL_SOURCE_DIR) + "/resources/sounds/" + name + ".wav",
                                    dir.filePath(QString("res/sounds/") + name + ".wav")));
    }
    QTemporaryDir dir;
};

TEST_F(NullDevice, PlaysQueuedSoundsAndStopsCleanly) {
    Bundle bundle(dir.filePath("res"), QString());
    {
        AlsaSoundPlayer player(&bundle, "null");
        EXPECT_TRUE(player.play("message"));
        EXPECT_TRUE(player.play("incoming"));
        EXPECT_TRUE(player.waitUntilIdle(10000));
        EXPECT_TRUE(player.available());
        EXPECT_TRUE(player.play("waiting"));
        EXPECT_TRUE(player.waitUntilIdle(10000));
    }
    // Destroyed with sounds still queued: the thread ends without playing them all.
    AlsaSoundPlayer busy(&bundle, "null");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(busy.play("incoming"));
}

}  // namespace
