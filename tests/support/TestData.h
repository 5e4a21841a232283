// The shared vectors of real devices (replies, PDUs, SIM Toolkit commands) as JSON tables.
//
//   nlohmann::json cases;
//   QDIAL_LOAD_TESTDATA(cases, "modem/pdus.json");   // skips the test when the folder is absent
//   for (const auto& c : cases) { SCOPED_TRACE(c.value("name", "")); ... }
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#ifndef QDIAL_TESTDATA_DIR
#define QDIAL_TESTDATA_DIR ""
#endif

// The file's JSON in out; false with the reason when the folder or the file is missing.
inline bool LoadTestData(const std::string& relative, nlohmann::json& out, std::string& why) {
    const std::string dir = QDIAL_TESTDATA_DIR;
    const std::string path = dir + "/" + relative;
    std::ifstream in(path);
    if (dir.empty() || !in) {
        why = "test vectors not found at " + path +
              " (configure with -DQDIAL_TESTDATA_DIR=<shared>/testdata)";
        return false;
    }
    out = nlohmann::json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_array()) {
        why = path + " is not a JSON array";
        return false;
    }
    return true;
}

// A missing folder skips the test; a damaged file fails it.
#define QDIAL_LOAD_TESTDATA(var, relative)                        \
    do {                                                          \
        std::string why_;                                         \
        if (!LoadTestData(relative, var, why_)) {                 \
            if (why_.find("not found") != std::string::npos)      \
                GTEST_SKIP() << why_;                             \
            FAIL() << why_;                                       \
        }                                                         \
    } while (0)
