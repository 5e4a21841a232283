// The core formats numbers in the "C" locale even after the user interface has switched the
// process to the user's locale (one with a decimal comma here).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CString.h"
#include "DebugPrint.h"
#include "TextConv.h"
#include "TextPrint.h"

namespace {

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_saved = current ? current : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name)) return;
        // None installed: build one from the system's locale sources into a private folder.
        char pattern[] = "/tmp/qdial-locale-XXXXXX";
        if (!mkdtemp(pattern)) GTEST_SKIP() << "no temporary folder";
        m_folder = pattern;
        const std::string command =
            "localedef -i de_DE -f UTF-8 " + m_folder + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no locale with a decimal comma";
        setenv("LOCPATH", m_folder.c_str(), 1);
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "locale not usable";
    }

    void TearDown() override {
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (!m_folder.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(m_folder);
        }
    }

    std::string m_saved;
    std::string m_folder;
};

}  // namespace

TEST_F(CommaLocale, CoreFormattingKeepsTheDecimalPoint) {
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    ASSERT_STREQ(plain, "2,5") << "the locale did not take effect";

    CString s;
    s.Format(L"%.1f|%d", 2.5, 1234567);
    EXPECT_EQ(s, L"2.5|1234567");
    wchar_t buffer[512];
    WideSprintf(buffer, L"%.2f", 0.25);
    EXPECT_EQ(std::wstring(buffer), L"0.25");
    EXPECT_EQ(FormatNarrow("%.1f", 7.5), "7.5");
    DebugCapture capture;
    DebugPrintA("%.1f ", 1.5);
    DebugPrintW(L"%.1f", 3.5);
    EXPECT_EQ(capture.Text(), "1.5 3.5");

    KeepCNumericLocale();
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    EXPECT_STREQ(plain, "2.5");
}
