// The USB search settings: the shipped Info.plist, the per-user overlay and --usb.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "AppPaths.h"
#include "SearchCriteria.h"

namespace {

// Wraps a body in the XML header and the plist element, so that each case shows only the part it
// is about. Texts meant to be no property list bypass it.
std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Owns a fresh directory under /tmp for as long as the object lives and removes it with everything
// in it. The path is empty if the directory could not be made.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qdial-criteria-XXXXXX";
        m_path = ::mkdtemp(tmpl) ? tmpl : "";
    }
    ~TempDir() {
        // The path is the fixed template with the characters mkdtemp filled in, so it holds no
        // quote that could end the quoting early.
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    // Writing the same name again replaces the old contents, which the tests use to swap files
    // between loads. The temporary stream is closed at the end of its statement, so the text is in
    // the file before the path is returned.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string p = m_path + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Sets an environment variable for one scope and puts the old state back afterwards. The
// environment belongs to the whole process, so without this the change would leak into later
// tests.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // flag tells a variable that was unset from one that was set to an empty text.
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // below do.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(SearchCriteria, TheShippedInfoPlistHoldsPlaceholdersThatMatchNoDevice) {
    const std::string dir = AppPaths::ResourcesDir().toStdString();
    ASSERT_FALSE(dir.empty());
    // All fields start at 1, so the 0, 2 and -1 expected below can only have come from the file.
    _searchCritical c{1, 1, 1, 1, 1, 1};
    std::string error;
    ASSERT_TRUE(ReadSearchPlist(dir + "/Info.plist", &c, &error)) << error;
    // Vendor 0 is assigned to nobody, so the search finds nothing until the user sets it.
    EXPECT_EQ(c, (_searchCritical{0, 0, 0, 2, 1, -1}));
}

TEST(SearchCriteria, PlistValuesAndRefusals) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // The fields run product, vendor, modem, COM port, voice, CD-ROM. Product comes before
        // vendor, so the first case's vendor 4660 and product 22136 read {22136, 4660, ...}.
        _searchCritical want;  // starting from {7, 7, 7, 7, 7, 7}
        const char* errorPart;
    };
    // No plist below contains a 7, so a 7 in the result marks a field the reader did not touch. In
    // the second case only the vendor, 0x1234, and the COM port, 2, change.
    const _searchCritical start{7, 7, 7, 7, 7, 7};
    const Case cases[] = {
        {"all integers",
         Plist("<dict><key>kIOVenderIDKey</key><integer>4660</integer>"
               "<key>kIOProductIDKey</key><integer>22136</integer>"
               "<key>kModemInterfaceNumberKey</key><integer>0</integer>"
               "<key>kCOMPortInterfaceNumberKey</key><integer>3</integer>"
               "<key>kVoicePortInterfaceNumberKey</key><integer>4</integer>"
               "<key>kCDROMInterfaceNumberKey</key><integer>-1</integer></dict>"),
         true, {22136, 4660, 0, 3, 4, -1}, ""},
        {"texts in hex and decimal, other keys kept",
         Plist("<dict><key>kIOVenderIDKey</key><string>0x1234</string>"
               "<key>kCOMPortInterfaceNumberKey</key><string>2</string>"
               "<key>SomethingElse</key><true/></dict>"),
         true, {7, 0x1234, 7, 2, 7, 7}, ""},
        {"empty dictionary changes nothing", Plist("<dict/>"), true, start, ""},
        {"an array is no dictionary", Plist("<array><integer>1</integer></array>"), false, start,
         "dictionary"},
        {"a boolean is no number",
         Plist("<dict><key>kIOVenderIDKey</key><true/></dict>"), false, start, "kIOVenderIDKey"},
        {"a text that is no number",
         Plist("<dict><key>kVoicePortInterfaceNumberKey</key><string>2a</string></dict>"), false,
         start, "kVoicePortInterfaceNumberKey"},
        {"out of range",
         Plist("<dict><key>kIOVenderIDKey</key><integer>99999999999</integer></dict>"), false,
         start, "range"},
        {"not a property list", "vendor = 0x1234\n", false, start, "property list"},
        {"empty file", "", false, start, "property list"},
    };
    TempDir dir;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        _searchCritical c = start;
        std::string error;
        EXPECT_EQ(ReadSearchPlist(dir.Write("Info.plist", t.text), &c, &error), t.ok);
        // Checked for refusals too: their expected value is the starting one, so a failed read
        // must leave the structure as it was.
        EXPECT_EQ(c, t.want);
        if (!t.ok) {
            EXPECT_NE(error.find(t.errorPart), std::string::npos) << error;
        }
    }
    // For this reader a missing file is a failure like any other, and it changes nothing either.
    _searchCritical c = start;
    std::string error;
    EXPECT_FALSE(ReadSearchPlist(dir.Path() + "/missing.plist", &c, &error));
    EXPECT_EQ(c, start);
}

TEST(SearchCriteria, UsbOption) {
    struct Case {
        const char* text;
        bool ok;
        // Keys that are not given keep the defaults: "at=3,vendor=4660" yields 0 for product,
        // modem and voice and -1 for the CD-ROM interface.
        _searchCritical want;  // starting from the defaults
        const char* errorPart;
    };
    const _searchCritical d;
    // The keys may come in any order. A trailing comma leaves an empty last item, which is refused
    // as not KEY=NUMBER, while "vendor=" has its '=' and fails for lack of a number.
    const Case cases[] = {
        {"vendor=0x1234,product=0x0001,modem=0,at=2,voice=1,cdrom=5", true,
         {1, 0x1234, 0, 2, 1, 5}, ""},
        {"at=3,vendor=4660", true, {0, 4660, 0, 3, 0, -1}, ""},
        {"", false, d, "KEY=NUMBER"},
        {"vendor", false, d, "not KEY=NUMBER"},
        {"vendor=0x1234,", false, d, "not KEY=NUMBER"},
        {"vendor=", false, d, "needs a number"},
        {"vendor=12z", false, d, "needs a number"},
        {"serial=1", false, d, "unknown key"},
        {"at=1,at=2", false, d, "twice"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.text);
        _searchCritical c;
        std::string error;
        EXPECT_EQ(ParseUsbCriteria(t.text, &c, &error), t.ok);
        EXPECT_EQ(c, t.want);
        if (!t.ok) {
            EXPECT_NE(error.find(t.errorPart), std::string::npos) << error;
        }
    }
}

TEST(SearchCriteria, TheUserFileOverridesTheShippedOneAndTheOptionOverridesBoth) {
    // Declared before the two variables below, so the directories are removed only after the
    // environment has stopped pointing at them.
    TempDir resources, config;
    ScopedEnv r("QDIAL_RESOURCES_DIR", resources.Path());
    ScopedEnv u("QDIAL_CONFIG_DIR", config.Path());
    resources.Write("Info.plist",
                    Plist("<dict><key>kIOVenderIDKey</key><integer>1</integer>"
                          "<key>kCOMPortInterfaceNumberKey</key><integer>2</integer></dict>"));
    _searchCritical c;
    std::string log, error;

    // The config directory is still empty, which is no error: the shipped values stand alone. The
    // empty first argument means no --usb option was given.
    ASSERT_TRUE(LoadSearchCriteria("", &c, &log, &error));
    EXPECT_EQ(c.vendorID, 1);
    EXPECT_EQ(c.rs232InterfaceNumber, 2);

    config.Write("Info.plist", Plist("<dict><key>kIOVenderIDKey</key><integer>9</integer></dict>"));
    ASSERT_TRUE(LoadSearchCriteria("", &c, &log, &error));
    EXPECT_EQ(c.vendorID, 9);
    EXPECT_EQ(c.rs232InterfaceNumber, 2);  // not in the user file: the shipped value

    // The option is applied last, so its 0x10, which is 16, wins over the 9 in the user file and
    // the shipped 1.
    ASSERT_TRUE(LoadSearchCriteria("vendor=0x10", &c, &log, &error));
    EXPECT_EQ(c.vendorID, 16);

    // A broken user file is left out with a line in the log, never half applied.
    config.Write("Info.plist", Plist("<dict><key>kIOVenderIDKey</key><string>x</string>"
                                     "<key>kCOMPortInterfaceNumberKey</key><integer>5</integer>"
                                     "</dict>"));
    // Emptied so that the "left out" found below must come from the next load.
    log.clear();
    ASSERT_TRUE(LoadSearchCriteria("", &c, &log, &error));
    // The same structure still held 16 from the load before. Getting 1 shows that a load starts
    // afresh and not from what the caller passes in.
    EXPECT_EQ(c.vendorID, 1);
    // The 5 in the broken file is valid by itself, but the bad vendor next to it discards the
    // whole file.
    EXPECT_EQ(c.rs232InterfaceNumber, 2);
    EXPECT_NE(log.find("left out"), std::string::npos) << log;

    // A bad option fails the load, unlike a bad user file, which costs only a log line.
    EXPECT_FALSE(LoadSearchCriteria("vendor=?", &c, &log, &error));
    EXPECT_NE(error.find("--usb"), std::string::npos);
}

}  // namespace
