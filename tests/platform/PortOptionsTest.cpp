// The command-line forms of the port sources, and the fixed-paths source.
#include <gtest/gtest.h>

#include "PortSource.h"

namespace {

struct FixedCase {
    const char* text;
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
    };
    for (const FixedCase& c : cases) {
        SCOPED_TRACE(c.text);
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
    EXPECT_TRUE(ParseFixedPorts("at=/" + std::string(kMaxPortPath - 1, 'x'), nullptr, &error));
    EXPECT_FALSE(ParseFixedPorts("at=/" + std::string(kMaxPortPath, 'x'), nullptr, &error));
    EXPECT_NE(error.find("longer than 255"), std::string::npos) << error;
    EXPECT_FALSE(ParseFixedPorts(std::string("at=/dev/a\0b", 11), nullptr, &error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
}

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
    };
    for (const OptionsCase& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        PortOptions o;
        std::string error;
        ASSERT_EQ(ParsePortOptions(c.args, &o, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(o.source, c.source);
        EXPECT_EQ(o.profile, c.profile);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.ports.empty(), c.source != S::Fixed);
    }
}

TEST(PortOptions, UsageNamesEveryOption) {
    const std::string usage = PortOptionsUsage("quorvel-dialer");
    for (const char* word : {"quorvel-dialer", "--simulate", "--ports", "at=PATH", "--help"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
}

TEST(FixedPortSource, ReportsEachPortOnceAtStart) {
    std::vector<FixedPort> ports;
    ASSERT_TRUE(ParseFixedPorts("voice=/dev/v,at=/dev/a", &ports, nullptr));
    FixedPortSource source(ports);
    std::vector<FixedPort> reports;
    std::string error;
    ASSERT_TRUE(source.Start(
        [&](const char* path, int kind) {
            reports.push_back({kind, path ? path : "(null)"});
        },
        &error));
    EXPECT_EQ(reports, (std::vector<FixedPort>{{PORT_AT, "/dev/a"}, {PORT_VOICE, "/dev/v"}}));
    source.Stop();
    EXPECT_EQ(reports.size(), 2u) << "stopping reports nothing";
    EXPECT_NE(source.Describe().find("at=/dev/a"), std::string::npos);
    EXPECT_FALSE(FixedPortSource(ports).Start(nullptr, &error));
}

}  // namespace
