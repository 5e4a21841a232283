// Saving the profile after changes: changes close together saved once, quit saving at once,
// a failing save told once and tried again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProfileAutosave.h"

namespace {

class Autosave : public ::testing::Test {
protected:
    std::vector<bool> results;  // answers of the next saves; true once they run out
    int saves = 0;
    std::vector<int> scheduled;
    ProfileAutosave autosave{[this](std::string* error) {
                                 const bool ok = saves < static_cast<int>(results.size())
                                                     ? results[static_cast<size_t>(saves)]
                                                     : true;
                                 ++saves;
                                 if (!ok) *error = "disk full";
                                 return ok;
                             },
                             [this](int ms) { scheduled.push_back(ms); }};
};

TEST_F(Autosave, ChangesCloseTogetherAreSavedOnce) {
    for (int i = 0; i < 500; ++i) autosave.Changed();
    EXPECT_EQ(scheduled, std::vector<int>{ProfileAutosave::kDelayMs});
    EXPECT_EQ(saves, 0);
    autosave.OnTimer();
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(autosave.Pending());
    autosave.OnTimer();  // nothing changed since
    EXPECT_EQ(saves, 1);
    autosave.Changed();
    EXPECT_EQ(scheduled.size(), 2u);
    EXPECT_TRUE(autosave.Flush());  // quit: at once, the timer still to come
    EXPECT_EQ(saves, 2);
    autosave.OnTimer();
    EXPECT_EQ(saves, 2);
    EXPECT_TRUE(autosave.Flush());  // quit saves even with nothing pending
    EXPECT_EQ(saves, 3);
}

TEST_F(Autosave, FailureIsToldOnceAndTriedAgain) {
    results = {false, false, true, false};
    autosave.Changed();
    autosave.OnTimer();
    EXPECT_EQ(autosave.TakeFailureNotice(), std::optional<std::string>("disk full"));
    EXPECT_FALSE(autosave.TakeFailureNotice());
    EXPECT_TRUE(autosave.Pending());
    autosave.Changed();
    autosave.OnTimer();
    EXPECT_FALSE(autosave.TakeFailureNotice());  // still the same trouble
    EXPECT_TRUE(autosave.Flush());
    EXPECT_FALSE(autosave.Pending());
    autosave.Changed();
    autosave.OnTimer();
    EXPECT_TRUE(autosave.TakeFailureNotice());  // a new failure after a good save
    EXPECT_EQ(saves, 4);
}

}  // namespace
