// Where the application keeps and finds its files:
// - the per-user config folder (XDG config home, "Quorvel Dialer" inside it) for the user
//   defaults and the per-user copies of the property lists shipped in resources/;
// - the profile folder Documents/"Quorvel Dialer" (XDG documents folder), created 0700, for the
//   profile file, the saved USSD codes and the call recordings;
// - the resources folder (Info.plist, strings table, images, sounds, shipped property lists),
//   found beside the executable in the build tree and under share/ when installed.
// Each can be overridden, for tests and unusual set-ups: by a setter, else by the environment
// variables QDIAL_CONFIG_DIR, QDIAL_PROFILE_DIR and QDIAL_RESOURCES_DIR.
#pragma once

#include <QString>

class AppPaths {
public:
    static constexpr const char* kAppFolder = "Quorvel Dialer";

    // The folders; none is created here.
    static QString ConfigDir();
    static QString ProfileDir();
    // Empty when no resources folder is found.
    static QString ResourcesDir();

    // A file inside each folder.
    static QString ConfigFile(const QString& name) { return Join(ConfigDir(), name); }
    static QString ProfileFile(const QString& name) { return Join(ProfileDir(), name); }
    static QString ResourceFile(const QString& name) { return Join(ResourcesDir(), name); }

    // Creates the folder (and its parents) when missing, the last level with mode 0700; an
    // existing folder is left as it is. False with the reason when it cannot be made.
    static bool EnsureConfigDir(QString* error);
    static bool EnsureProfileDir(QString* error);
    static bool MakePrivateDir(const QString& path, QString* error);

    // The resources folder for a program in exeDir: <exeDir>/../share/quorvel-dialer/resources
    // when installed, else a "resources" folder in exeDir or up to four levels above it (the
    // build tree). Empty when none holds Info.plist or InfoPlist.strings.
    static QString FindResourcesFrom(const QString& exeDir);

    // Overrides for tests; an empty text goes back to the environment and the system's folders.
    static void SetConfigDir(const QString& path);
    static void SetProfileDir(const QString& path);
    static void SetResourcesDir(const QString& path);

private:
    static QString Join(const QString& dir, const QString& name);
};
