// The command-line forms of the port sources, and the fixed-paths source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "PortSource.h"

namespace {

// One table row. The port list also sets the expected verdict: the loop below wants true exactly
// when it is not empty, so a row cannot ask for success with zero ports. The error text is looked
// at for refusals alone.
struct FixedCase {
    const char* text;
    // Compared with ==, so the order of the entries counts as well as their contents.
    std::vector<FixedPort> ports;  // empty: refused
    const char* errorPart;         // a piece of the refusal's text
};

TEST(FixedPorts, ParsesGoodTextsAndRefusesBadOnes) {
    const FixedCase cases[] = {
        {"at=/dev/ttyUSB2", {{PORT_AT, "/dev/ttyUSB2"}}, ""},
        // Any order in; modem, AT, voice out, as a device search reports them.
        {"voice=/dev/ttyUSB3,at=/dev/ttyUSB2,modem=/dev/ttyUSB0",
         {{PORT_MODEM, "/dev/ttyUSB0"}, {PORT_AT, "/dev/ttyUSB2"}, {PORT_VOICE, "/dev/ttyUSB3"}},
         ""},
        {"at=/dev/pts/7,modem=/dev/pts/8",
         {{PORT_MODEM, "/dev/pts/8"}, {PORT_AT, "/dev/pts/7"}},
         ""},
        // Everything after the first '=' is the path.
        {"at=/tmp/a=b", {{PORT_AT, "/tmp/a=b"}}, ""},
        {"at=relative/tty", {{PORT_AT, "relative/tty"}}, ""},
        {"", {}, "needs at=PATH"},
        {"modem=/dev/ttyUSB0", {}, "AT port"},
        {"voice=/dev/ttyUSB3,modem=/dev/ttyUSB0", {}, "AT port"},
        {"at", {}, "not KEY=PATH"},
        {"at=/dev/a,,voice=/dev/b", {}, "not KEY=PATH"},
        {"at=/dev/a,", {}, "not KEY=PATH"},
        {"at=", {}, "no path"},
        {"at=/dev/a,voice=", {}, "no path"},
        {"at=/dev/a,at=/dev/b", {}, "twice"},
        {"AT=/dev/a", {}, "unknown port"},
        {" at=/dev/a", {}, "unknown port"},
        {"pcui=/dev/a", {}, "unknown port"},
        {"=/dev/a", {}, "unknown port"},
        {"at=/dev/a,modem=/dev/a", {}, "at and modem name the same path"},
        {"voice=/dev/b,modem=/dev/a,at=/dev/b", {}, "voice and at name the same path"},
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The stale entry checks both outcomes: a success has to replace it, not append to it, and
        // a refusal has to leave it in place, which the size of 1 below confirms.
        std::vector<FixedPort> ports{{9, "stale"}};
        std::string error;
        const bool ok = ParseFixedPorts(c.text, &ports, &error);
        EXPECT_EQ(ok, !c.ports.empty()) << error;
        if (ok) {
            EXPECT_EQ(ports, c.ports);
        } else {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            EXPECT_EQ(ports.size(), 1u) << "a refusal leaves the output alone";
        }
    }
}

TEST(FixedPorts, RefusesPathsTheReceiverCannotHold) {
    std::string error;
    // A null output is allowed and just validates the text. The slash plus kMaxPortPath - 1
    // letters makes a path of exactly kMaxPortPath characters, the longest accepted; the next line
    // adds one more.
    EXPECT_TRUE(ParseFixedPorts("at=/" + std::string(kMaxPortPath - 1, 'x'), nullptr, &error));
    EXPECT_FALSE(ParseFixedPorts("at=/" + std::string(kMaxPortPath, 'x'), nullptr, &error));
    // The number is written out, not taken from kMaxPortPath, so a new limit that shows in the
    // message needs this line changed too.
    EXPECT_NE(error.find("longer than 255"), std::string::npos) << error;
    // The explicit length of 11 keeps the NUL and the b after it. Built from the bare literal, the
    // string would end at the NUL and become the acceptable "at=/dev/a".
    EXPECT_FALSE(ParseFixedPorts(std::string("at=/dev/a\0b", 11), nullptr, &error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
}

// One command line with its expected result. For a refused row only the error text is compared, so
// its source, profile and help values are fillers.
struct OptionsCase {
    std::vector<std::string> args;
    bool ok;
    PortOptions::Source source;
    const char* profile;
    bool help;
    const char* errorPart;
};

TEST(PortOptions, ReadsTheCommandLine) {
    using S = PortOptions::Source;
    // An option written as one argument ends at its first '=':
    // "--ports=at=/dev/ttyUSB2,voice=/dev/ttyUSB3" hands "at=/dev/ttyUSB2,voice=/dev/ttyUSB3" to
    // the port parser. A bare --simulate picks the profile "ready". --usb leaves the source at
    // Devices and is refused next to either of the other two.
    const OptionsCase cases[] = {
        {{}, true, S::Devices, "", false, ""},
        {{"--simulate"}, true, S::Simulated, "ready", false, ""},
        {{"--simulate=pin"}, true, S::Simulated, "pin", false, ""},
        {{"--ports", "at=/dev/ttyUSB2"}, true, S::Fixed, "", false, ""},
        {{"--ports=at=/dev/ttyUSB2,voice=/dev/ttyUSB3"}, true, S::Fixed, "", false, ""},
        {{"--help"}, true, S::Devices, "", true, ""},
        {{"-h", "--simulate"}, true, S::Simulated, "ready", true, ""},
        {{"--simulate="}, false, S::Devices, "", false, "profile"},
        {{"--ports"}, false, S::Devices, "", false, "needs at=PATH"},
        {{"--ports", "modem=/dev/x"}, false, S::Devices, "", false, "AT port"},
        {{"--simulate", "--ports=at=/dev/x"}, false, S::Devices, "", false, "only one"},
        {{"--simulate", "--simulate=pin"}, false, S::Devices, "", false, "only one"},
        {{"--simulated"}, false, S::Devices, "", false, "unknown option"},
        {{"-simulate"}, false, S::Devices, "", false, "unknown option"},
        {{"at=/dev/x"}, false, S::Devices, "", false, "unknown option"},
        {{"--simulate=bogus"}, false, S::Devices, "", false, "no profile \"bogus\""},
        {{"--simulate=READY"}, false, S::Devices, "", false, "no profile"},
        {{"--usb", "vendor=0x1234,at=2"}, true, S::Devices, "", false, ""},
        {{"--usb=vendor=4660"}, true, S::Devices, "", false, ""},
        {{"--usb"}, false, S::Devices, "", false, "needs KEY=NUMBER"},
        {{"--usb=vendor=x"}, false, S::Devices, "", false, "needs a number"},
        {{"--usb=at=1", "--usb=at=2"}, false, S::Devices, "", false, "twice"},
        {{"--simulate", "--usb=at=1"}, false, S::Devices, "", false, "not with"},
        {{"--usb=at=1", "--ports=at=/dev/x"}, false, S::Devices, "", false, "not with"},
    };
    for (const OptionsCase& c : cases) {
        std::string joined;
        // The joined text only labels failures; the parser gets the separate arguments.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        PortOptions o;
        std::string error;
        // A wrong verdict ends the whole test here, because the checks below would then read
        // fields that mean nothing.
        ASSERT_EQ(ParsePortOptions(c.args, &o, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.source, c.source);
        EXPECT_EQ(o.profile, c.profile);
        EXPECT_EQ(o.help, c.help);
        // The port list is filled for the fixed source and stays empty for the other two.
        EXPECT_EQ(o.ports.empty(), c.source != S::Fixed);
    }
}

// A scratch directory with one of each kind of thing a mistyped --ports path may name.
class PortPaths : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so it has to cope with
    // a fixture that is only partly built.
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/portpaths-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        const int f = ::open((dir + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(f, 0);
        ::close(f);
        ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
        // A failure is caught at the bind below, which cannot succeed on descriptor -1.
        sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/sock", dir.c_str());
        // Binding is what creates the socket's directory entry. Nothing listens on it, since only
        // the file type matters.
        ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The master stays open until TearDown because the terminal at the other end exists only
        // as long as it does. O_NOCTTY keeps it from becoming the controlling terminal of the test
        // process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        // ptsname returns a static buffer that a later call overwrites, hence the copy into a
        // string.
        tty = ::ptsname(master);
        ASSERT_EQ(::symlink(tty.c_str(), (dir + "/tty-link").c_str()), 0);
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the entries go first. Unlinking tty-link
        // removes the link and leaves the terminal alone.
        for (const char* n : {"file", "fifo", "sock", "tty-link"}) ::unlink((dir + "/" + n).c_str());
        ::rmdir(dir.c_str());
        if (sock >= 0) ::close(sock);
        if (master >= 0) ::close(master);
    }
    std::string dir, tty;
    // The value -1 means not opened, which lets TearDown skip the close after an early failure in
    // SetUp.
    int sock = -1, master = -1;
};

TEST_F(PortPaths, RefusesWhatCanNeverBeAModemAndWaitsForWhatIsNotThereYet) {
    struct Case {
        std::string spec;
        const char* errorPart;  // null: accepted
    };
    // A missing last component is accepted, as the device may still appear, but a path that runs
    // through a regular file is refused. /dev/null and /dev/zero are character devices, so their
    // file type alone would not rule them out; they fail for not being terminals.
    const Case cases[] = {
        {"at=" + tty, nullptr},
        {"at=" + dir + "/not-yet", nullptr},
        {"at=" + tty + ",modem=" + dir + "/not-yet", nullptr},
        {"at=" + dir + "/file", "is a regular file, not a serial port"},
        {"at=" + dir, "is a directory, not a serial port"},
        {"at=" + dir + "/fifo", "is a FIFO, not a serial port"},
        {"at=" + dir + "/sock", "is a socket, not a serial port"},
        {"at=/dev/null", "is not a terminal"},
        {"at=" + tty + ",voice=/dev/zero", "voice=/dev/zero is not a terminal"},
        {"at=" + dir + "/file/tty", "cannot be a serial port: Not a directory"},
        // One device under two names.
        {"at=" + tty + ",modem=" + dir + "/tty-link", "is the same device as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        std::vector<FixedPort> ports;
        std::string error;
        // Each text has to pass the parser first, so a refusal below comes from looking at the
        // file system. The tty-link row gets through because its two paths differ as text.
        ASSERT_TRUE(ParseFixedPorts(c.spec, &ports, &error)) << error;
        const bool ok = CheckPortPaths(ports, &error);
        EXPECT_EQ(ok, c.errorPart == nullptr) << error;
        // The second condition keeps a null pointer out of find when a row that should be accepted
        // is refused.
        if (!ok && c.errorPart) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
        }
    }
}

TEST(PortOptions, UsageNamesEveryOption) {
    const std::string usage = PortOptionsUsage("quorvel-dialer");
    for (const char* word :
         {"quorvel-dialer", "--simulate", "--ports", "at=PATH", "--usb", "--help"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(FixedPortSource, ReportsEachPortOnceAtStart) {
    std::vector<FixedPort> ports;
    // The voice port is written first on purpose: the reports below have to come in the parser's
    // fixed order, AT before voice.
    ASSERT_TRUE(ParseFixedPorts("voice=/dev/v,at=/dev/a", &ports, nullptr));
    FixedPortSource source(ports);
    std::vector<FixedPort> reports;
    std::string error;
    // The reports are checked without any waiting, so Start has to deliver them before it returns.
    ASSERT_TRUE(source.Start(
        [&](const char* path, int kind) {
            // A null path would mean a removed port. Turning it into "(null)" avoids building a
            // string from a null pointer and makes the comparison below fail visibly.
            reports.push_back({kind, path ? path : "(null)"});
        },
        &error));
    EXPECT_EQ(reports, (std::vector<FixedPort>{{PORT_AT, "/dev/a"}, {PORT_VOICE, "/dev/v"}}));
    source.Stop();
    EXPECT_EQ(reports.size(), 2u) << "stopping reports nothing";
    EXPECT_NE(source.Describe().find("at=/dev/a"), std::string::npos);
    // A source without a callback has nobody to report to, so Start refuses it.
    EXPECT_FALSE(FixedPortSource(ports).Start(nullptr, &error));
}

}  // namespace
