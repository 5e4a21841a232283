/*
 * Works out the config, profile and resources folders and makes the first two on request. Each
 * getter takes g_lock and asks Override for the setter's value or the environment's; if both are
 * empty it goes to the system's locations or, for resources, to a search that starts at the
 * running executable. The setters take the same lock, so a new override holds from the next call
 * on. EnsureConfigDir and EnsureProfileDir pass the folder found this way to MakePrivateDir, which
 * creates and checks it.
 */
#include "AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_lock;  // guards the overrides: a path may be asked for on any thread
QString g_config, g_profile, g_resources;

// The setter's value wins over the environment. An unset or empty variable gives an empty text,
// which the callers take as no override. They hold g_lock here, since set refers to one of the
// guarded globals.
QString Override(const QString& set, const char* env) {
    if (!set.isEmpty()) return set;
    return qEnvironmentVariable(env);
}

QString ExecutableDir() {
    char buf[4096];
    // readlink adds no terminating zero, so one byte of buf is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

bool LooksLikeResources(const QString& dir) {
    return QFileInfo(dir + "/InfoPlist.strings").isFile() || QFileInfo(dir + "/Info.plist").isFile();
}

}  // namespace

QString AppPaths::FindResourcesFrom(const QString& exe) {
    if (exe.isEmpty()) return {};
    // Installed: <prefix>/bin/program and <prefix>/share/quorvel-dialer/resources.
    const QString installed = QDir::cleanPath(exe + "/../share/quorvel-dialer/resources");
    if (LooksLikeResources(installed)) return installed;
    // Build tree: the build copies resources/ to its top folder; programs sit a few levels below.
    QString dir = exe;
    // From /w/build/bin/tools the five rounds look for resources in tools, bin, build, /w and /.
    for (int up = 0; up < 5 && !dir.isEmpty(); ++up) {
        if (LooksLikeResources(dir + "/resources")) return QDir::cleanPath(dir + "/resources");
        const QString parent = QFileInfo(dir).path();
        // The root is its own parent, so the climb ends there.
        if (parent == dir) break;
        dir = parent;
    }
    return {};
}

QString AppPaths::Join(const QString& dir, const QString& name) {
    // Without this, a missing resources folder would turn "Info.plist" into "/Info.plist", a file
    // at the root.
    if (dir.isEmpty()) return {};
    return dir + '/' + name;
}

QString AppPaths::ConfigDir() {
    std::lock_guard<std::mutex> hold(g_lock);
    const QString set = Override(g_config, "QDIAL_CONFIG_DIR");
    if (!set.isEmpty()) return set;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
           kAppFolder;
}

QString AppPaths::ProfileDir() {
    std::lock_guard<std::mutex> hold(g_lock);
    const QString set = Override(g_profile, "QDIAL_PROFILE_DIR");
    if (!set.isEmpty()) return set;
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) docs = QDir::homePath() + "/Documents";
    return docs + '/' + kAppFolder;
}

QString AppPaths::ResourcesDir() {
    std::lock_guard<std::mutex> hold(g_lock);
    const QString set = Override(g_resources, "QDIAL_RESOURCES_DIR");
    if (!set.isEmpty()) return set;
    // The search runs once, at the first call without an override, and an empty result is kept
    // too. The override is tested before it, so one set later still counts.
    static const QString found = FindResourcesFrom(ExecutableDir());
    return found;
}

bool AppPaths::MakePrivateDir(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) *error = "no folder";
        return false;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        if (!QDir().mkpath(parent)) {
            if (error) *error = QString("cannot create %1").arg(parent);
            return false;
        }
        // The last level has its own mkdir, apart from mkpath, so that it is private from the
        // moment it exists. EEXIST is let through because another process may have made the folder
        // since the check above; the stat below then decides.
        if (mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
            if (error) *error = QString("cannot create %1: %2").arg(path, strerror(errno));
            return false;
        }
    }
    struct stat st {};
    // stat follows links, so a link to a folder passes, while a plain file or a dangling link
    // gives false.
    if (stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error) *error = QString("%1 is not a folder").arg(path);
        return false;
    }
    return true;
}

bool AppPaths::EnsureConfigDir(QString* error) { return MakePrivateDir(ConfigDir(), error); }
bool AppPaths::EnsureProfileDir(QString* error) { return MakePrivateDir(ProfileDir(), error); }

void AppPaths::SetConfigDir(const QString& path) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_config = path;
}
void AppPaths::SetProfileDir(const QString& path) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_profile = path;
}
void AppPaths::SetResourcesDir(const QString& path) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_resources = path;
}
