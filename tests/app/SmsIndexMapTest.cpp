// smsIndexMap.plist: read marks and the IMSI across runs, the shipped default, the per-user
// copy, and a file that holds no dictionary left alone.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "AppPaths.h"
#include "PropertyList.h"
#include "SmsIndexMap.h"

namespace {

// Checks that read marks and the IMSI pass through the file unchanged, with every path pointed
// into a temporary directory of the test's own. A test calls Read() first, changes marks, then
// calls Write(); a second SmsIndexMap reads the result, so what it returns came from disk and not
// from memory. Byte comparisons before and after show which files must stay as they were.
class IndexMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Neither directory exists yet. The first test relies on that to start with no file at
        // all; the others create the one they need.
        AppPaths::SetConfigDir(m_dir.path() + "/config");
        AppPaths::SetResourcesDir(m_dir.path() + "/resources");
    }
    // The paths are static and outlast the fixture, so they are reset before the temporary
    // directory is removed.
    void TearDown() override {
        AppPaths::SetConfigDir(QString());
        AppPaths::SetResourcesDir(QString());
    }
    // A file that cannot be opened gives the same empty array as an empty one.
    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir m_dir;
};

TEST_F(IndexMap, MarksAndImsiSurviveARun) {
    SmsIndexMap map;
    map.Read();
    ASSERT_TRUE(map.HasMap());
    // IsRead() returns an optional: this checks that there is no mark at all, whereas a stored
    // "unread" is optional(false), as for 12 below.
    EXPECT_FALSE(map.IsRead(3));
    EXPECT_TRUE(map.AdoptImsi("262011234567890"));
    map.SetRead(3, true);
    map.SetRead(12, false);
    QString error;
    ASSERT_TRUE(map.Write(&error)) << qPrintable(error);

    const QByteArray xml = Contents(UserPlist::UserPath(SmsIndexMap::kFileName));
    EXPECT_TRUE(xml.contains("<key>3</key>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<true/>"));
    EXPECT_TRUE(xml.contains("<key>12</key>"));
    EXPECT_TRUE(xml.contains("<false/>"));
    EXPECT_TRUE(xml.contains("<key>imsiKey</key>"));

    SmsIndexMap next;
    next.Read();
    EXPECT_EQ(next.IsRead(3), std::optional<bool>(true));
    EXPECT_EQ(next.IsRead(12), std::optional<bool>(false));
    EXPECT_EQ(next.Imsi(), "262011234567890");
    EXPECT_FALSE(next.AdoptImsi("262011234567890"));
    EXPECT_TRUE(next.AdoptImsi("262029999999999"));  // another SIM: its marks start afresh
    EXPECT_FALSE(next.IsRead(3));
}

TEST_F(IndexMap, ShippedDefaultIsReadAndNeverWritten) {
    ASSERT_TRUE(AppPaths::MakePrivateDir(AppPaths::ResourcesDir(), nullptr));
    const QString shipped = AppPaths::ResourceFile(SmsIndexMap::kFileName);
    // Entry 2 holds a string instead of a boolean and so must count as having no mark.
    QVariantMap defaults{{"imsiKey", ""}, {"1", true}, {"2", QString("not a mark")}};
    ASSERT_TRUE(WritePlistFile(shipped, defaults, nullptr, kPublicFileMode));
    const QByteArray before = Contents(shipped);

    SmsIndexMap map;
    map.Read();
    ASSERT_TRUE(map.HasMap());
    EXPECT_EQ(map.IsRead(1), std::optional<bool>(true));
    EXPECT_FALSE(map.IsRead(2));
    map.SetRead(1, false);
    ASSERT_TRUE(map.Write());
    EXPECT_EQ(Contents(shipped), before);
    SmsIndexMap next;
    next.Read();
    EXPECT_EQ(next.IsRead(1), std::optional<bool>(false));
}

TEST_F(IndexMap, FileWithoutDictionaryIsLeftAlone) {
    ASSERT_TRUE(AppPaths::EnsureConfigDir(nullptr));
    const QString user = UserPlist::UserPath(SmsIndexMap::kFileName);
    ASSERT_TRUE(WritePlistFile(user, QVariantList{1, 2, 3}, nullptr));
    const QByteArray before = Contents(user);

    SmsIndexMap map;
    map.Read();
    EXPECT_FALSE(map.HasMap());
    // Without a map the change is dropped, and Write() fails with an error text rather than
    // replacing the list.
    map.SetRead(4, true);
    EXPECT_FALSE(map.IsRead(4));
    EXPECT_FALSE(map.AdoptImsi("262011234567890"));
    QString error;
    EXPECT_FALSE(map.Write(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Contents(user), before);
}

}  // namespace
