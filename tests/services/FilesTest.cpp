// Paths, the atomic writer, property lists with the per-user copy rule, and the user defaults.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>
#include <plist/plist.h>
#include <sys/stat.h>

#include "AppPaths.h"
#include "AtomicFile.h"
#include "DebugPrint.h"
#include "PropertyList.h"
#include "UserDefaults.h"

namespace {

// Yields the permission bits, with setuid, setgid and sticky, and drops the file type: a folder's
// 040700 becomes 0700. A path that cannot be read gives 0, so a comparison with 0600 or 0700 fails
// rather than passing by chance.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A file that cannot be opened reads as empty, just like one with no bytes. A check against ""
// therefore needs a second one, such as ModeOf, to prove that the file exists.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// ASSERT_TRUE leaves this helper but not the calling test, which goes on after the failure. Parent
// folders are not created, so the caller makes them first. The bytes are flushed when f closes at
// the end of the function.
void WriteRaw(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Points the three folders into a fresh temporary folder for the test's lifetime.
class FolderScope {
public:
    // The config and profile folders are only named here, so each test starts as on a first run
    // and the code under test has to create them. The resources folder is made at once because
    // tests write their shipped defaults straight into it.
    FolderScope() {
        AppPaths::SetConfigDir(tmp.filePath("config/Quorvel Dialer"));
        AppPaths::SetProfileDir(tmp.filePath("docs/Quorvel Dialer"));
        QDir().mkpath(tmp.filePath("res"));
        AppPaths::SetResourcesDir(tmp.filePath("res"));
    }
    // Empty values take the setters' overrides away again. This body runs before tmp is destroyed,
    // so the paths are given up before the folder is deleted.
    ~FolderScope() {
        AppPaths::SetConfigDir({});
        AppPaths::SetProfileDir({});
        AppPaths::SetResourcesDir({});
    }
    QString path(const QString& rel) const { return tmp.filePath(rel); }
    QTemporaryDir tmp;
};

// Sets one environment variable and puts the earlier state back on destruction. Several scopes in
// one test unwind in reverse order, and a bare qputenv or qunsetenv made in between is undone as
// well.
class EnvScope {
public:
    EnvScope(const char* name, const QByteArray& value) : m_name(name) {
        // qgetenv returns an empty array both for an unset variable and for an empty one. The flag
        // keeps the two apart, so a variable that was not set is removed again instead of being
        // left empty.
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~EnvScope() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

TEST(AppPaths, FollowTheXdgFoldersUnlessOverridden) {
    QTemporaryDir home;
    EnvScope h("HOME", home.path().toLocal8Bit());
    EnvScope c("XDG_CONFIG_HOME", home.filePath("cfg").toLocal8Bit());
    QDir().mkpath(home.filePath("cfg"));
    // The documents folder is read from this file in XDG_CONFIG_HOME. $HOME in it stands for the
    // temporary home set above, which is why the profile folder is expected under Papers there.
    WriteRaw(home.filePath("cfg/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // These two scopes are here for their restoring. The variables are then unset outright,
    // because the first checks need them missing and not merely empty.
    EnvScope e1("QDIAL_CONFIG_DIR", "");
    EnvScope e2("QDIAL_PROFILE_DIR", "");
    qunsetenv("QDIAL_CONFIG_DIR");
    qunsetenv("QDIAL_PROFILE_DIR");

    EXPECT_EQ(AppPaths::ConfigDir(), home.filePath("cfg/Quorvel Dialer"));
    EXPECT_EQ(AppPaths::ProfileDir(), home.filePath("Papers/Quorvel Dialer"));

    // The environment overrides the system's folders, a setter overrides the environment.
    qputenv("QDIAL_PROFILE_DIR", "/elsewhere/profile");
    EXPECT_EQ(AppPaths::ProfileDir(), "/elsewhere/profile");
    AppPaths::SetProfileDir("/set/profile");
    EXPECT_EQ(AppPaths::ProfileDir(), "/set/profile");
    EXPECT_EQ(AppPaths::ProfileFile("QLX.bin"), "/set/profile/QLX.bin");
    // Clearing the setter brings the environment's value back into force. It also keeps the
    // override from leaking into later tests, since no FolderScope guards this one.
    AppPaths::SetProfileDir({});
    EXPECT_EQ(AppPaths::ProfileDir(), "/elsewhere/profile");
}

TEST(AppPaths, ProfileFolderIsCreatedPrivate) {
    FolderScope scope;
    const mode_t old = umask(0);  // a lax umask must not open the folder up
    QString error;
    EXPECT_TRUE(AppPaths::EnsureProfileDir(&error)) << error.toStdString();
    // The umask belongs to the whole process, so it goes back right after the call. The check in
    // between is an EXPECT, which does not return early and so cannot skip this line.
    umask(old);
    // With the umask at 0, a folder made with the usual 0777 would keep all those bits, so 0700
    // can only come from the code asking for it.
    EXPECT_EQ(ModeOf(AppPaths::ProfileDir()), 0700u);
    // A second call on the existing folder is fine.
    EXPECT_TRUE(AppPaths::EnsureProfileDir(&error));

    // A file where the folder should be is refused with a reason.
    WriteRaw(scope.path("blocker"), "x");
    EXPECT_FALSE(AppPaths::MakePrivateDir(scope.path("blocker"), &error));
    EXPECT_FALSE(error.isEmpty());
    // Here the parent is a regular file, so the folder cannot be created at all; above, the path
    // itself was taken.
    EXPECT_FALSE(AppPaths::MakePrivateDir(scope.path("blocker/inner"), &error));
}

// Looks up the resources with no override, so the result depends on where the test program runs
// from. The variable is unset in case the caller's shell sets it.
TEST(AppPaths, ResourcesAreFoundBesideTheBuildTree) {
    EnvScope e("QDIAL_RESOURCES_DIR", "");
    qunsetenv("QDIAL_RESOURCES_DIR");
    const QString dir = AppPaths::ResourcesDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(QFile::exists(dir + "/InfoPlist.strings"));
}

// Builds both layouts in one temporary root. The installed one holds just Info.plist and the build
// one just InfoPlist.strings, so either file is enough to mark a folder as the resources.
TEST(AppPaths, ResourcesAreFoundInstalledAndInABuildTree) {
    QTemporaryDir root;
    QDir().mkpath(root.filePath("usr/bin"));
    QDir().mkpath(root.filePath("usr/share/quorvel-dialer/resources"));
    WriteRaw(root.filePath("usr/share/quorvel-dialer/resources/Info.plist"), "<plist/>");
    QDir().mkpath(root.filePath("build/tests/services"));
    QDir().mkpath(root.filePath("build/resources"));
    WriteRaw(root.filePath("build/resources/InfoPlist.strings"), "");
    QDir().mkpath(root.filePath("empty/resources"));  // a folder without the files is no match
    EXPECT_EQ(AppPaths::FindResourcesFrom(root.filePath("usr/bin")),
              root.filePath("usr/share/quorvel-dialer/resources"));
    // The search climbs: from build/tests/services it goes up two levels to build, whose resources
    // folder matches. The next check starts in build itself.
    EXPECT_EQ(AppPaths::FindResourcesFrom(root.filePath("build/tests/services")),
              root.filePath("build/resources"));
    EXPECT_EQ(AppPaths::FindResourcesFrom(root.filePath("build")), root.filePath("build/resources"));
    // The build and usr folders beside "empty" do hold resources, but they are not picked up from
    // here; no match gives an empty string.
    EXPECT_EQ(AppPaths::FindResourcesFrom(root.filePath("empty")), "");
}

TEST(AtomicFile, WritesWithTheModeAndReplacesWholly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    // The old text is longer than the new, so writing over it in place without truncating would
    // leave a tail that the content check catches.
    WriteRaw(path, "old contents that are longer");
    // This umask would cut 0644 down to 0600. Finding 0644 afterwards shows that the mode is set
    // explicitly and not left to the umask.
    const mode_t old = umask(0077);
    QString error;
    EXPECT_TRUE(WriteFileAtomically(path, "new", kPublicFileMode, &error));
    umask(old);
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ModeOf(path), 0644u);
    // Empty data is a valid write and not an error. The mode also goes from 0644 to 0600, so it
    // comes from the argument and is not taken over from the file being replaced.
    EXPECT_TRUE(WriteFileAtomically(path, QByteArray(), kPrivateFileMode, &error));
    EXPECT_EQ(ReadAll(path), "");
    EXPECT_EQ(ModeOf(path), 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailureGivesTheReasonLogsItAndKeepsTheOldFile) {
    QTemporaryDir dir;
    WriteRaw(dir.filePath("plain"), "x");
    struct Case {
        QString path;
        const char* reasonPart;
    } cases[] = {
        {dir.filePath("missing/file"), "No such file"},
        {dir.filePath("plain/file"), "Not a directory"},
        {QString(), "no file name"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps an earlier case's log text from satisfying this
        // one's checks.
        DebugCapture log;
        QString error;
        EXPECT_FALSE(WriteFileAtomically(c.path, "data", kPrivateFileMode, &error));
        EXPECT_TRUE(error.contains(c.reasonPart)) << error.toStdString();
        EXPECT_NE(log.Text().find("[Files] cannot write"), std::string::npos);
        EXPECT_NE(log.Text().find(c.reasonPart), std::string::npos) << log.Text();
    }
    // A folder in the target's place: the rename fails and the folder stays.
    QDir().mkpath(dir.filePath("target/inside"));
    QString error;
    // A regular file cannot be renamed over a folder, so this failure comes after the data has
    // been written to a temporary file, which then has to be cleaned up.
    EXPECT_FALSE(WriteFileAtomically(dir.filePath("target"), "data", kPrivateFileMode, &error));
    EXPECT_TRUE(QFileInfo(dir.filePath("target/inside")).isDir());
    // Only files are counted, so the target folder does not add to the number. A leftover
    // temporary file would make it 2.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // "plain"
}

// Covers each kind of value the round trip has to keep, with edge values: an empty string, an
// empty map, an empty list inside a list, and text outside ASCII.
QVariantMap SampleTree() {
    QVariantMap op;
    op["servname"] = QString("Home net");
    op["apn"] = QString("internet");
    QVariantMap m;
    m["operator1"] = op;
    m["flag"] = true;
    m["off"] = false;
    m["count"] = qint64(42);
    m["negative"] = qint64(-7);
    // 2 to the power of 40 does not fit in 32 bits, so a narrowing on the way would show.
    m["big"] = qint64(1) << 40;
    // 0.25 is exact in binary, so writing it as decimal text and reading it back can be compared
    // with plain equality.
    m["ratio"] = 0.25;
    m["text"] = QString::fromUtf8("Grüße 中文 😀");
    m["empty"] = QString();
    // The length is given because the data starts with a NUL; without it the array would end there
    // and be empty.
    m["bytes"] = QByteArray("\x00\x01\xff", 3);
    // A whole second in UTC, because dates in an XML property list carry no fractions of a second.
    m["when"] = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58), Qt::UTC);
    m["list"] = QVariantList{qint64(1), QString("two"), QVariantList{}};
    m["nothing"] = QVariantMap{};
    return m;
}

TEST(PropertyList, RoundTripsEveryKindOfValueInXmlAndReadsBinary) {
    const QVariantMap tree = SampleTree();
    QByteArray xml;
    QString error;
    ASSERT_TRUE(PlistToXml(tree, &xml, &error)) << error.toStdString();
    EXPECT_TRUE(xml.startsWith("<?xml"));
    QVariant back;
    ASSERT_TRUE(PlistFromBytes(xml, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.toMap(), tree);

    // The binary form of the same tree reads alike.
    plist_t node = nullptr;
    // libplist itself converts the XML to binary, so the reader is tested on a binary form that
    // does not come from the code under test.
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &node);
    ASSERT_NE(node, nullptr);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    plist_free(node);
    // QByteArray copies the bytes here, so libplist's buffer can be freed on the next line.
    const QByteArray binary(bin, static_cast<qsizetype>(len));
    free(bin);
    ASSERT_TRUE(binary.startsWith("bplist"));
    QVariant fromBin;
    ASSERT_TRUE(PlistFromBytes(binary, &fromBin, &error)) << error.toStdString();
    EXPECT_EQ(fromBin.toMap(), tree);

    // Plain ints and string lists are accepted on the way out.
    QVariantMap loose{{"n", 5}, {"names", QStringList{"a", "b"}}};
    ASSERT_TRUE(PlistToXml(loose, &xml, &error));
    ASSERT_TRUE(PlistFromBytes(xml, &back, &error));
    // The int comes back as a 64-bit integer and the string list as a plain list: the values
    // survive, but not their original Qt types.
    EXPECT_EQ(back.toMap()["n"], QVariant(qint64(5)));
    EXPECT_EQ(back.toMap()["names"].toList(), (QVariantList{QString("a"), QString("b")}));
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
    QByteArray deep = "<plist>";
    // Each array is closed again, so this document is well formed; it is refused for its nesting
    // of 200 levels.
    for (int i = 0; i < 200; ++i) deep += "<array>";
    for (int i = 0; i < 200; ++i) deep += "</array>";
    deep += "</plist>";
    // The last case states its length, 96 bytes, because a NUL would otherwise end it early. Its
    // literal is split before the 1 so that the compiler does not read \01 as a single escape.
    const QByteArray cases[] = {
        "",
        "just text",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b</dict></plist>",
        "bplist00\x01\x02",
        deep,
        // A NUL inside a text (the parser takes it; reading it used to abort the process).
        QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>0\0\0"
                   "1</string></dict></plist>",
                   96),
    };
    for (const QByteArray& bytes : cases) {
        // The marker value shows that a failed read leaves the caller's variable as it was, so a
        // default put there beforehand survives.
        QVariant v = QString("untouched");
        QString error;
        EXPECT_FALSE(PlistFromBytes(bytes, &v, &error)) << bytes.left(60).toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(v, QVariant(QString("untouched")));
    }
}

TEST(PropertyList, AValueWithNoPlistFormIsNamedAndNothingIsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.plist");
    WriteRaw(path, "before");
    QVariantMap op{{"pos", QPoint(1, 2)}};
    QVariantMap tree{{"operator1", op}};
    DebugCapture log;
    QString error;
    EXPECT_FALSE(WritePlistFile(path, tree, &error));
    // The error starts with the keys from the root down, joined by a slash, so the offending value
    // can be found in a nested tree.
    EXPECT_TRUE(error.startsWith("operator1/pos")) << error.toStdString();
    EXPECT_NE(log.Text().find("operator1/pos"), std::string::npos);
    // The old content survives because a tree that cannot be converted fails before the target is
    // replaced.
    EXPECT_EQ(ReadAll(path), "before");
}

TEST(UserPlist, ReadsTheUserCopyElseTheDefaultAndWritesTheUserCopy) {
    FolderScope scope;
    const QString name = "DialUpSetting.plist";
    QString error;
    QVariant v;
    // Neither copy exists yet, which has a status of its own, Missing, and is thus told apart from
    // a successful read.
    EXPECT_EQ(UserPlist::Read(name, &v, &error), PlistStatus::Missing);

    const QVariantMap shipped{{"dayTx", QString("0")}};
    ASSERT_TRUE(WritePlistFile(UserPlist::DefaultPath(name), shipped, &error, kPublicFileMode));
    ASSERT_EQ(UserPlist::Read(name, &v, &error), PlistStatus::Ok);
    EXPECT_EQ(v.toMap(), shipped);

    const QVariantMap mine{{"dayTx", QString("1234")}};
    // Nothing has created the config folder up to here, so Write has to make it before it can
    // store the file.
    ASSERT_TRUE(UserPlist::Write(name, mine, &error)) << error.toStdString();
    EXPECT_EQ(ModeOf(UserPlist::UserPath(name)), 0600u);
    EXPECT_TRUE(UserPlist::UserPath(name).startsWith(AppPaths::ConfigDir()));
    // Both copies exist now and the user's wins: 1234 is read, not the shipped 0.
    ASSERT_EQ(UserPlist::Read(name, &v, &error), PlistStatus::Ok);
    EXPECT_EQ(v.toMap(), mine);
    // The shipped default is never written.
    ASSERT_EQ(ReadPlistFile(UserPlist::DefaultPath(name), &v, &error), PlistStatus::Ok);
    EXPECT_EQ(v.toMap(), shipped);
}

TEST(UserPlist, AnUnreadableUserCopyIsKeptAsideAndTheDefaultRead) {
    FolderScope scope;
    const QString name = "smsIndexMap.plist";
    QString error;
    const QVariantMap shipped{{"imsiKey", QString()}};
    ASSERT_TRUE(WritePlistFile(UserPlist::DefaultPath(name), shipped, &error));
    // WriteRaw does not create folders, so the config folder must exist before the damaged copy is
    // planted.
    ASSERT_TRUE(AppPaths::EnsureConfigDir(&error));
    // Cut off before its value and closing tags, so it cannot be parsed.
    WriteRaw(UserPlist::UserPath(name), "<plist><dict><key>1</key>");

    DebugCapture log;
    QVariant v;
    // The status is Ok although the user copy is broken, because the default was read in its
    // place. The caller learns of the damage from the log, not from the status.
    ASSERT_EQ(UserPlist::Read(name, &v, &error), PlistStatus::Ok);
    EXPECT_EQ(v.toMap(), shipped);
    EXPECT_NE(log.Text().find("kept it aside"), std::string::npos) << log.Text();
    const QStringList aside =
        QDir(AppPaths::ConfigDir()).entryList({name + ".unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The set-aside copy holds the very same bytes, so the user's data can still be recovered by
    // hand.
    EXPECT_EQ(ReadAll(AppPaths::ConfigFile(aside[0])), "<plist><dict><key>1</key>");
}

TEST(UserPlist, AWriteThatCannotBeDoneIsReported) {
    FolderScope scope;
    // With a file at "config", the folder below it cannot be created, so the write fails even for
    // a user with full rights.
    WriteRaw(scope.path("config"), "a file where the config folder should be");
    DebugCapture log;
    QString error;
    EXPECT_FALSE(UserPlist::Write("AutoDial.plist", QVariantMap{{"a", QString("1")}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(log.Text().find("cannot write"), std::string::npos);
}

TEST(UserDefaults, AMissingKeyIsNotZero) {
    FolderScope scope;
    MemoryDefaults memory;
    QSettingsDefaults settings(scope.path("config/Quorvel Dialer/defaults.conf"));
    // Both stores go through the same checks by way of the base class. The casts give the list one
    // element type, which the compiler could not deduce from two different pointers.
    for (UserDefaults* d : {static_cast<UserDefaults*>(&memory),
                            static_cast<UserDefaults*>(&settings)}) {
        EXPECT_FALSE(d->integerForKey(kDefaultsViewTag).has_value());
        EXPECT_FALSE(d->boolForKey(kDefaultsRoamingAllow).has_value());
        EXPECT_EQ(d->integerForKey(kDefaultsViewTag, 3), 3);
        d->setInteger(0, kDefaultsViewTag);
        d->setBool(false, kDefaultsRoamingAllow);
        ASSERT_TRUE(d->integerForKey(kDefaultsViewTag).has_value());
        EXPECT_EQ(*d->integerForKey(kDefaultsViewTag), 0);
        // A stored 0 must win over the fallback of 3. Code that took 0 to mean missing would
        // return 3 here.
        EXPECT_EQ(d->integerForKey(kDefaultsViewTag, 3), 0);
        EXPECT_EQ(d->boolForKey(kDefaultsRoamingAllow), std::optional<bool>(false));
        d->removeObjectForKey(kDefaultsViewTag);
        EXPECT_FALSE(d->contains(kDefaultsViewTag));
        QString error;
        EXPECT_TRUE(d->synchronize(&error)) << error.toStdString();
    }
}

TEST(UserDefaults, SettingsSurviveARunAndBadValuesReadAsMissing) {
    FolderScope scope;
    const QString file = scope.path("config/Quorvel Dialer/defaults.conf");
    {
        // The block destroys this object before the file is opened again, so the checks below read
        // what reached the disk.
        QSettingsDefaults d(file);
        d.setInteger(2, kDefaultsNewSMSSaveMode);
        d.setInteger(1, kDefaultsPlaySoundMsgArriving);
        d.setObject(QString("abc"), kDefaultsMemory);
        QString error;
        ASSERT_TRUE(d.synchronize(&error)) << error.toStdString();
    }
    EXPECT_EQ(ModeOf(scope.path("config/Quorvel Dialer")), 0700u);
    QSettingsDefaults again(file);
    EXPECT_EQ(again.integerForKey(kDefaultsNewSMSSaveMode), std::optional<qint64>(2));
    // Stored as the integer 1 and read as a bool: numbers are accepted as flags.
    EXPECT_EQ(again.boolForKey(kDefaultsPlaySoundMsgArriving), std::optional<bool>(true));
    // "abc" is no number, so the integer read reports it as missing instead of giving 0. The text
    // itself stays readable, as the next check shows.
    EXPECT_FALSE(again.integerForKey(kDefaultsMemory).has_value());
    EXPECT_EQ(again.stringForKey(kDefaultsMemory), std::optional<QString>("abc"));
}

TEST(UserDefaults, ASyncThatFailsIsReported) {
    FolderScope scope;
    WriteRaw(scope.path("config"), "a file where the folder should be");
    QSettingsDefaults d(scope.path("config/Quorvel Dialer/defaults.conf"));
    d.setInteger(1, kDefaultsViewTag);
    DebugCapture log;
    QString error;
    EXPECT_FALSE(d.synchronize(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(log.Text().find("cannot write"), std::string::npos);

    MemoryDefaults memory;
    // The failure applies to one call only: the first synchronize reports it and the second
    // succeeds again.
    memory.failNextSynchronize("disk full");
    EXPECT_FALSE(memory.synchronize(&error));
    EXPECT_EQ(error, "disk full");
    EXPECT_TRUE(memory.synchronize(&error));
}

}  // namespace
