// Phonebook storages: selection, ranges, writing and erasing, names in each character set,
// and the call lists the modem keeps itself.
#include "SimModemFixture.h"

// Writes, reads and erases phonebook records over the AT port and compares the exact lines and
// error codes. The selected storage and character set stay in force from one command to the next,
// so each step depends on the last +CPBS and +CSCS before it. SetUp starts from the SIM storage
// with numeric errors. Length limits depend on how a name is stored, not on how it was typed.
class Phonebook : public SimModemFixture {
protected:
    void SetUp() override {
        SimModemFixture::SetUp();
        ASSERT_TRUE(at().command("AT+CMEE=1;+CPBS=\"SM\"").ok());
    }
};

TEST_F(Phonebook, WriteReadEraseInIra) {
    EXPECT_TRUE(at().command("AT+CPBW=5,\"491\",145,\"Anna\"").ok());
    // Record 5 is taken and 1 is free, so the entry lands in 1. The type left out becomes 145
    // because of the plus sign, which is itself not part of the number read back.
    EXPECT_TRUE(at().command("AT+CPBW=,\"+15550100\",,\"Bo\"").ok());  // first free record
    // A range lists just the used records, in the order of their index and not of writing.
    EXPECT_EQ(at().command("AT+CPBR=1,10").lines,
              (std::vector<std::string>{"+CPBR: 1,\"15550100\",145,\"Bo\"",
                                        "+CPBR: 5,\"491\",145,\"Anna\""}));
    EXPECT_EQ(at().command("AT+CPBS?").first("+CPBS"), "+CPBS: \"SM\",2,250");
    // Escaped quote and backslash in the V.250 string form.
    EXPECT_TRUE(at().command("AT+CPBW=7,\"1\",129,\"a\\22b\\5Cc\"").ok());
    // The escapes count only on input: \22 becomes a quote and \5C a backslash, and both are read
    // back as they are.
    EXPECT_EQ(at().command("AT+CPBR=7").first("+CPBR"), "+CPBR: 7,\"1\",129,\"a\"b\\c\"");
    EXPECT_TRUE(at().command("AT+CPBW=5").ok());
    auto empty = at().command("AT+CPBR=5");
    // An empty record within the range is no error; it gives OK without a line, whereas an index
    // outside gives 21.
    EXPECT_TRUE(empty.ok());
    EXPECT_TRUE(empty.lines.empty());
}

TEST_F(Phonebook, LimitsAndErrors) {
    struct Row {
        const char* cmd;
        const char* final;
    } rows[] = {
        {"AT+CPBR=0", "+CME ERROR: 21"},
        {"AT+CPBR=251", "+CME ERROR: 21"},
        {"AT+CPBW=251,\"1\",129,\"x\"", "+CME ERROR: 21"},
        {"AT+CPBW=1,\"1\",129,\"Fifteen letters\"", "+CME ERROR: 24"},
        {"AT+CPBW=1,\"12345678901234567890123456789012345678901\",129,\"x\"", "+CME ERROR: 26"},
        {"AT+CPBW=1,\"12a\",129,\"x\"", "+CME ERROR: 27"},
        {"AT+CPBW=1,\"1\",129,\"\xC3\xA9\"", "+CME ERROR: 25"},
        {"AT+CPBS=\"XX\"", "+CME ERROR: 3"},
        {"AT+CPBW=1,\"1\",129,\"unterminated", "ERROR"},
    };
    // Each row breaks one rule: 15 letters against 14, 41 digits against 40, a letter in the
    // number. The unterminated string gets a plain ERROR despite +CMEE=1.
    for (auto& r : rows) EXPECT_EQ(at().command(r.cmd).final, r.final) << r.cmd;
    // FD needs PIN2 for writing.
    ASSERT_TRUE(at().command("AT+CPBS=\"FD\"").ok());
    EXPECT_EQ(at().command("AT+CPBW=1,\"1\",129,\"x\"").final, "+CME ERROR: 17");
    // The refused write leaves the modem asking for PIN2; once it is entered, the same write
    // passes.
    EXPECT_EQ(at().command("AT+CPIN?").first("+CPIN"), "+CPIN: SIM PIN2");
    EXPECT_TRUE(at().command("AT+CPIN=\"5678\"").ok());
    EXPECT_TRUE(at().command("AT+CPBW=1,\"1\",129,\"x\"").ok());
}

TEST_F(Phonebook, NamesInUcs2AndTheHalfPageForm) {
    ASSERT_TRUE(at().command("AT+CSCS=\"UCS2\"").ok());
    EXPECT_TRUE(at().command("AT+CPBW=1,\"123\",129,\"004104160411\"").ok());
    EXPECT_EQ(at().command("AT+CPBR=1").first("+CPBR"), "+CPBR: 1,\"123\",129,\"004104160411\"");
    EXPECT_EQ(at().command("AT+CPBW=2,\"1\",129,\"0041XY\"").final, "+CME ERROR: 25");
    // The 0x81 form: length, half-page base / 128, then one octet per character.
    ASSERT_TRUE(at().command("AT+CSCS=\"UCS2_0x81\"").ok());
    // Length 3, base 08 * 128 = 0x400. 41 has its top bit clear and is a plain A; 96 and 91 give
    // 0x400 + 0x16 and 0x400 + 0x11, so this is the name 004104160411.
    EXPECT_TRUE(at().command("AT+CPBW=2,\"456\",129,\"810308419691\"").ok());
    EXPECT_EQ(at().command("AT+CPBR=2").first("+CPBR"), "+CPBR: 2,\"456\",129,\"810308419691\"");
    // A name that no half page holds is answered as plain UCS-2.
    EXPECT_TRUE(at().command("AT+CPBW=3,\"7\",129,\"0041041600E9\"").ok());
    // 00E9 lies outside both ASCII and the half page at 0x400 that 0416 needs.
    EXPECT_EQ(at().command("AT+CPBR=3").first("+CPBR"), "+CPBR: 3,\"7\",129,\"0041041600E9\"");
    ASSERT_TRUE(at().command("AT+CSCS=\"UCS2\"").ok());
    EXPECT_EQ(at().command("AT+CPBR=2").first("+CPBR"), "+CPBR: 2,\"456\",129,\"004104160411\"");
    ASSERT_TRUE(at().command("AT+CSCS=\"IRA\"").ok());
    // Each character that the set lacks is shown as one question mark; the stored name is not
    // changed.
    EXPECT_EQ(at().command("AT+CPBR=2").first("+CPBR"), "+CPBR: 2,\"456\",129,\"A??\"");
    // Without the 0x81 character set it is refused.
    sim().control("switch ucs2_0x81 0");
    EXPECT_EQ(at().command("AT+CSCS=\"UCS2_0x81\"").final, "+CME ERROR: 4");
}

TEST_F(Phonebook, NameLengthCountsTheOctetsOfTheSimRecord) {
    // The SIM's names have 14 octets: 14 default-alphabet characters, (14 - 1) / 2 = 6 in the
    // 0x80 form, 14 - 3 = 11 in the 0x81 form.
    EXPECT_EQ(at().command("AT+CPBR=?").first("+CPBR"), "+CPBR: (1-250),40,14");
    EXPECT_EQ(at().command("AT+CPBW=?").first("+CPBW"), "+CPBW: (1-250),40,(129,145),14");
    // Each limit is tried from both sides. Twelve letters and an escaped bracket make 12 + 2 = 14
    // octets and fit, thirteen make 15. The 0x82 form has a base of two octets, which leaves 14 -
    // 4 = 10 characters. An odd number of hex digits is an invalid text (25), not one too long
    // (24).
    struct Row {
        const char* charset;
        const char* name;
        const char* final;
    } rows[] = {
        {"IRA", "abcdefghijklmn", "OK"},
        {"IRA", "abcdefghijkl[", "OK"},  // an escaped extra takes two octets
        {"IRA", "abcdefghijklm[", "+CME ERROR: 24"},
        // Names the default alphabet holds are stored in it, whichever set they came in.
        {"UCS2", "004100420043004400450046004700480049005000510052005B", "OK"},
        {"UCS2", "004100420043004400450046004700480049005000510052005300540055", "+CME ERROR: 24"},
        {"UCS2", "00410042004300440045004600470", "+CME ERROR: 25"},
        {"UCS2", "041604170418041904200421", "OK"},
        {"UCS2", "0416041704180419042004210422", "+CME ERROR: 24"},
        {"UCS2_0x81", "810B089696969696969696969696", "OK"},
        {"UCS2_0x81", "810C08969696969696969696969696", "+CME ERROR: 24"},
        {"UCS2_0x81", "820A041000010203040506070809", "OK"},
        {"UCS2_0x81", "820B04100001020304050607080900", "+CME ERROR: 24"},
        {"UCS2_0x81", "80041604170418041904200421", "OK"},
        {"UCS2_0x81", "800416041704180419042004210422", "+CME ERROR: 24"},
        {"UCS2_0x81", "0416041704180419042004210422", "+CME ERROR: 24"},
        {"UCS2_0x81", "0041004200430044004500460047004800490050005100520053", "OK"},
    };
    // Each row sets its own character set and overwrites record 9, so rows do not depend on what
    // earlier ones stored.
    auto write = [&](const Row& row) {
        EXPECT_TRUE(at().command(std::string("AT+CSCS=\"") + row.charset + "\"").ok());
        auto a = at().command(std::string("AT+CPBW=9,\"1\",129,\"") + row.name + "\"");
        EXPECT_EQ(a.final, row.final) << row.charset << " " << row.name;
    };
    for (const Row& row : rows) write(row);
    // A modem that keeps every UCS2 name in the 0x80 form.
    sim().control("switch pbucs2wide 1");
    // Now even Latin letters typed in UCS2 stop at six, as (14 - 1) / 2 gives. Names in the 0x81
    // form and in IRA keep their limits of 11 and 14.
    const Row wide[] = {
        {"UCS2", "004100420043004400450046", "OK"},
        {"UCS2", "0041004200430044004500460047", "+CME ERROR: 24"},
        {"UCS2_0x81", "0041004200430044004500460047", "+CME ERROR: 24"},
        {"UCS2_0x81", "810B084142434445464748494A4B", "OK"},
        {"IRA", "abcdefghijklmn", "OK"},
    };
    for (const Row& row : wide) write(row);
    // The device's own phonebook counts characters.
    ASSERT_TRUE(at().command("AT+CSCS=\"UCS2\"").ok());
    ASSERT_TRUE(at().command("AT+CPBS=\"ME\"").ok());
    EXPECT_EQ(at().command("AT+CPBR=?").first("+CPBR"), "+CPBR: (1-500),40,30");
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "0416";
    // Thirty Cyrillic letters fit here, where the SIM storage took six of them in UCS2; one more
    // is refused.
    EXPECT_TRUE(at().command("AT+CPBW=1,\"1\",129,\"" + thirty + "\"").ok());
    EXPECT_EQ(at().command("AT+CPBW=1,\"1\",129,\"" + thirty + "0416\"").final, "+CME ERROR: 24");
}

TEST_F(Phonebook, CallListsAreKeptByTheModem) {
    // The dialled number gets a name first, so that the call list can show it.
    ASSERT_TRUE(at().command("AT+CPBW=1,\"15550123\",129,\"Carol\"").ok());
    ASSERT_TRUE(at().command("ATD15550123;").ok());
    ASSERT_TRUE(at().command("ATH").ok());
    ASSERT_GT(sim().ring("+15550777"), 0);
    // The caller may hang up only after the call has been signalled; ending unanswered puts it
    // into the missed list.
    ASSERT_TRUE(at().waitLine("RING"));
    ASSERT_TRUE(sim().remoteHangup());
    ASSERT_TRUE(at().waitLine("NO CARRIER"));
    ASSERT_TRUE(at().command("AT+CPBS=\"LD\"").ok());
    auto ld = at().command("AT+CPBR=1");
    ASSERT_EQ(ld.lines.size(), 1u);
    // The comparison ends at the opening quote of the next field, whose text is left open.
    EXPECT_EQ(ld.lines[0].substr(0, 33), "+CPBR: 1,\"15550123\",129,\"Carol\",\"");
    ASSERT_TRUE(at().command("AT+CPBS=\"MC\"").ok());
    // This number is in no record, so the name stays empty.
    EXPECT_EQ(at().command("AT+CPBR=1").first("+CPBR").substr(0, 28),
              "+CPBR: 1,\"15550777\",145,\"\",\"");
    EXPECT_EQ(at().command("AT+CPBW=2,\"1\",129,\"x\"").final, "+CME ERROR: 3");
    EXPECT_TRUE(at().command("AT+CPBW=1").ok());  // entries can be erased
    // Erasing takes the entry out of the count: 0 of 20 are used.
    EXPECT_EQ(at().command("AT+CPBS?").first("+CPBS"), "+CPBS: \"MC\",0,20");
}
