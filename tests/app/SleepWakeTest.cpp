// Sleep and wake: power-off, ports closed, the sleep let go; the wake taking the inhibitor again
// and searching anew; answers that come late or belong to an earlier sleep touch nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "SleepWake.h"

namespace {

class RecordingHost : public SleepWakeHost {
public:
    int powerOffAnswer = 0;
    std::ostringstream log;
    int PostPowerOff(long n) override {
        log << "poweroff" << n << " ";
        return powerOffAnswer;
    }
    void CloseAllPorts() override { log << "close "; }
    void AllowSleep() override { log << "allow "; }
    void TakeInhibitor() override { log << "inhibit "; }
    void RestartDeviceSearch() override { log << "search "; }
    void NoteWillSleep() override { log << "note "; }
};

// Events: "S" will sleep, "W" did wake, "a<n>" the power-off answer of sleep n.
void Play(SleepWake& sw, const std::string& events) {
    std::istringstream in(events);
    std::string e;
    while (in >> e) {
        if (e == "S") sw.OnWillSleep();
        if (e == "W") sw.OnDidWake();
        if (e[0] == 'a') sw.OnPowerOffAnswer(std::stol(e.substr(1)));
    }
}

TEST(SleepWake, Sequences) {
    struct Case {
        const char* what;
        int powerOffAnswer;
        const char* events;
        const char* log;
    };
    const Case cases[] = {
        {"answer, then wake", 0, "S a1 W", "note poweroff1 close allow inhibit search "},
        {"refused power-off lets the sleep go at once", 1024, "S W",
         "note poweroff1 close allow inhibit search "},
        {"wake with the answer pending closes the ports before the search; the late answer "
         "closes nothing",
         0, "S W a1", "note poweroff1 close inhibit search "},
        {"an answer of an earlier sleep is not this sleep's", 0, "S W a1 S a1 a2",
         "note poweroff1 close inhibit search note poweroff2 close allow "},
        {"repeated signals count once", 0, "S S a1 W W",
         "note poweroff1 close allow inhibit search "},
        {"an answer with no sleep", 0, "a0 a1 W", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        host.powerOffAnswer = c.powerOffAnswer;
        SleepWake sw(host);
        Play(sw, c.events);
        EXPECT_EQ(host.log.str(), c.log);
    }
}

}  // namespace
