// A Connection opened on the simulated modem's AT port, for the storage operations of the items.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Connection.h"
#include "ItemHelpers.h"
#include "SimModemFixture.h"

class StorageFixture : public SimModemFixture {
protected:
    static void NoUrc(ATRESULT*) {}

    void SetUp() override {
        SimModemFixture::SetUp();
        if (HasFatalFailure()) return;
        EnsureEmsPool();
        // The Connection is the only reader of the port.
        at().close();
        ASSERT_TRUE(conn.Open(sim().atPath().c_str(), &NoUrc));
        ASSERT_EQ(conn.SetErrorReport(1), 0);
        ASSERT_EQ(conn.SetSmsFormat(0), 0);
        conn.ProbeUcs2x81();
        sim().clearTranscript();
    }
    void TearDown() override {
        conn.Close();
        SimModemFixture::TearDown();
    }

    // Command lines (or the PDUs sent after a prompt) the modem received, in order.
    std::vector<std::string> Received(bool pdus) {
        std::vector<std::string> out;
        for (const auto& e : sim().transcript())
            if (e.pdu == pdus && e.port == modemsim::PortKind::At) out.push_back(e.text);
        return out;
    }
    std::vector<std::string> Commands() { return Received(false); }
    std::vector<std::string> Pdus() { return Received(true); }
    size_t CountCommands(const std::string& prefix) {
        size_t n = 0;
        for (const std::string& c : Commands()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    Connection conn;
};
