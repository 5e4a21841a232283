// The shared SIM Toolkit vectors as tables, and small helpers of the tests that read them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "StkDecoder.h"
#include "TestData.h"
#include "TextConv.h"

// One test case per entry, named after the entry. Without the vectors there is one case that
// says why (the test skips it when the folder is absent and fails on a damaged file).
inline std::vector<nlohmann::json> StkVectorCases(const std::string& file) {
    nlohmann::json all;
    std::string why;
    if (!LoadTestData("stk/" + file, all, why))
        return {nlohmann::json{{"name", "missing"}, {"missing", why}}};
    return std::vector<nlohmann::json>(all.begin(), all.end());
}

#define STK_SKIP_MISSING(entry)                                                    \
    do {                                                                           \
        if ((entry).contains("missing")) {                                         \
            const std::string why_ = (entry)["missing"];                           \
            if (why_.find("not found") != std::string::npos) GTEST_SKIP() << why_; \
            FAIL() << why_;                                                        \
        }                                                                          \
    } while (0)

inline std::string StkCaseName(const ::testing::TestParamInfo<nlohmann::json>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param["name"].get<std::string>();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

inline std::vector<uint8_t> HexBytes(const std::string& hex) {
    std::vector<uint8_t> out(hex.size() / 2);
    const int n = StkHexToBytes(hex, out.data(), static_cast<int>(out.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

inline std::string Utf8(const CString& text) {
    return CStringToUtf8(text);
}

inline CString FromUtf8(const std::string& text) {
    return Utf8ToCString(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// Decodes one command as the view does: slots freed, the list emptied first.
inline StkDecodeOutcome DecodeFresh(const std::string& hex) {
    g_stkCmdList.Reset();
    return StkDecodeHex(CString(hex.c_str()));
}
