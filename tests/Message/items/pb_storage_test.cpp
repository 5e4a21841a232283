// Contacts and call records on the simulated modem: the name in each character set at the SIM's
// limits, the record the modem chooses, erase, replace and the call-history time.
#include <gtest/gtest.h>

#include "PhoneBookItem.h"
#include "StorageFixture.h"

namespace {

// Two kinds of evidence are used here: the phonebook state of the simulator and the transcript of
// AT commands. Book, Used and Put deal with the first, LastWrite and LastCharset with the second.
class PbStorage : public StorageFixture {
protected:
    // Returned by value, so the result is a snapshot. Call it again after a command that may have
    // changed the storage.
    modemsim::Phonebook Book(const std::string& name) { return sim().state().pb.books[name]; }
    int Used(const std::string& name) {
        int n = 0;
        // has_value() adds 1 for a filled record and 0 for an empty one. The temporary phonebook
        // lives through the loop because the range is a member of it.
        for (const auto& e : Book(name).entries) n += e.has_value();
        return n;
    }
    // Fills a record behind the client's back, without an AT command. The index counts from 1 as
    // on the modem, so record 1 is entries[0]; an index of 0 would wrap to a huge offset.
    void Put(const std::string& book, int index, const std::string& number, int type,
             const std::u16string& name, const std::string& time = "") {
        sim().modify([&](modemsim::ModemState& s) {
            s.pb.books[book].entries[size_t(index - 1)] =
                modemsim::PbEntry{number, type, name, time};
        });
    }
    // Scans the whole transcript and keeps the last match, so retries or earlier writes are passed
    // over. rfind with position 0 matches at the start of the command alone. The result is empty
    // when nothing was written.
    std::string LastWrite() {
        std::string last;
        for (const std::string& c : Commands())
            if (c.rfind("AT+CPBW=", 0) == 0) last = c;
        return last;
    }
    // Selections of UCS2 are skipped: the phonebook returns to UCS2 after a write, and that last
    // command would hide the character set used for the name itself.
    std::string LastCharset() {
        std::string last;
        for (const std::string& c : Commands())
            if (c.rfind("AT+CSCS=", 0) == 0 && c != "AT+CSCS=\"UCS2\"") last = c;
        return last;
    }
};

// Whole units are appended until n is reached, then the surplus is cut: "abc" with 14 grows to 15
// characters and loses its last one. An empty unit with n above 0 would loop forever.
std::wstring Repeat(const std::wstring& unit, size_t n) {
    std::wstring s;
    while (s.size() < n) s += unit;
    return s.substr(0, n);
}

// The SIM's names are 14 characters here: 14 in IRA, (14 - 1) / 2 = 6 in UCS2 and 14 - 3 = 11 in
// the 0x81 form.
TEST_F(PbStorage, NameCodingTable) {
    // The last three rows ask for the 0x81 form but expect plain UCS2 digits: for pure ASCII, for
    // characters from two half pages (é lies outside 0x0400 to 0x047F), and for a modem without
    // the form. In the first two of them the 0x81 character set is still the one selected.
    struct {
        const char* name;
        int charset;
        bool modemTakes0x81;
        std::wstring text;
        const char* cscs;   // the character set selected for the write
        // IRA escapes a quote as \22 and a backslash as \5C. UCS2 takes four hex digits a
        // character. In 810308419691, 81 marks the form, 03 is the length and 08 the half page,
        // 0x08 << 7 = 0x0400; 41 is a plain A, 96 is 0x0400 + 0x16 = Ж and 91 is 0x0400 + 0x11 =
        // Б.
        std::string param;  // the name parameter of AT+CPBW
        bool written;
    } cases[] = {
        {"IRA", 0, true, L"Anna", "AT+CSCS=\"IRA\"", "\"Anna\"", true},
        {"IRA with a quote and a backslash", 0, true, L"A \"B\" \\", "AT+CSCS=\"IRA\"",
         "\"A \\22B\\22 \\5C\"", true},
        {"IRA at the limit", 0, true, Repeat(L"abc", 14), "AT+CSCS=\"IRA\"", "\"abcabcabcabcab\"",
         true},
        {"IRA beyond the limit", 0, true, Repeat(L"abc", 15), "AT+CSCS=\"IRA\"",
         "\"abcabcabcabcabc\"", false},
        {"UCS2", 1, true, L"Анна", "", "\"0410043d043d0430\"", true},
        {"UCS2 at the limit", 1, true, Repeat(L"Жё", 6), "", "\"041604510416045104160451\"", true},
        {"0x81 form", 2, true, L"AЖБ", "AT+CSCS=\"UCS2_0x81\"", "\"810308419691\"", true},
        {"0x81 form at the limit", 2, true, Repeat(L"Жa", 11), "AT+CSCS=\"UCS2_0x81\"",
         "\"810b089661966196619661966196\"", true},
        {"0x81 asked, ASCII only", 2, true, L"Bob", "AT+CSCS=\"UCS2_0x81\"", "\"0042006f0062\"",
         true},
        {"0x81 asked, two half pages", 2, true, L"AЖБé", "AT+CSCS=\"UCS2_0x81\"",
         "\"00410416041100e9\"", true},
        {"0x81 asked, modem lacks it", 2, false, L"AЖБ", "", "\"004104160411\"", true},
    };
    // Moves on only after a successful write. The row that is refused leaves its record free, and
    // the next row uses the same index.
    int index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        conn.m_b0x81CharSet = c.modemTakes0x81;
        // Without this, LastWrite and LastCharset could report commands of an earlier row.
        sim().clearTranscript();
        PhoneBookItem p;
        p.SetNameAndNumber(CString(c.text.c_str()), "+491", c.charset);
        p.m_index = index;
        int err = -1;
        EXPECT_EQ(p.Write(&conn, "SM", &err), c.written);
        // The plus sign is not sent as part of the number: "+491" becomes the digits 491 with
        // address type 145.
        const std::string expected = "AT+CPBW=" + std::to_string(index) + ",\"491\",145," + c.param;
        EXPECT_EQ(LastWrite(), expected);
        EXPECT_EQ(LastCharset(), c.cscs);
        // Whatever the name needed, the phonebook is left in UCS2.
        EXPECT_EQ(sim().state().pb.charset, "UCS2");
        // The connection's own note of the character set has to agree with the modem's, or later
        // names would be coded for the wrong set.
        EXPECT_EQ(conn.m_cur_charset, "UCS2");
        if (!c.written) {
            EXPECT_EQ(err, 24);  // text string too long
            continue;
        }
        PhoneBookItem back;
        ASSERT_TRUE(back.Read(&conn, "SM", index, &err));
        EXPECT_TRUE(back.m_name == CString(c.text.c_str()));
        EXPECT_EQ(back.m_addr.num_str, "+491");
        // 145 is 0x91, and its type-of-number bits, (0x91 >> 4) & 7, give 1, international.
        EXPECT_EQ(back.m_addr.AddrType, 1);
        EXPECT_EQ(back.GetIndex(), index);
        ++index;
    }
}

TEST_F(PbStorage, WriteClearsTheExtraFieldsAndRecordsTheStorage) {
    PhoneBookItem p;
    p.SetNameAndNumber(L"Anna", "5550100", 0);
    p.m_index = 5;
    // The e-mail has no place in the AT+CPBW command, so after the write the item must not claim
    // that the record holds it.
    p.m_adv_pb_item.m_email = L"anna@example.org";
    int err = -1;
    ASSERT_TRUE(p.Write(&conn, "ME", &err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(*p.GetMemType() == CString("ME"));
    EXPECT_EQ(p.m_adv_pb_item, Advanced_PBItem_Struct());
    EXPECT_TRUE(Book("ME").entries[4].has_value());
}

TEST_F(PbStorage, ModemChosenRecordIsLearnt) {
    Put("SM", 1, "5550001", 129, u"One");
    Put("SM", 2, "5550002", 129, u"Two");
    Put("SM", 4, "5550004", 129, u"Four");
    PhoneBookItem p;
    p.SetNameAndNumber(L"New", "5550100", 1);
    // Index 0 leaves the choice to the modem: the command goes out with an empty index,
    // "AT+CPBW=,". Records 1, 2 and 4 are taken, so the new entry lands in 3, and Write has to
    // find that out.
    p.m_index = 0;
    int err = -1;
    ASSERT_TRUE(p.Write(&conn, "SM", &err));
    EXPECT_EQ(LastWrite().rfind("AT+CPBW=,", 0), 0u);
    EXPECT_EQ(p.GetIndex(), 3);

    // Replace within the storage, the new content without a record of its own: no duplicate.
    PhoneBookItem changed = p;
    changed.m_name = L"Renamed";
    changed.m_index = 0;
    ASSERT_TRUE(p.Replace(&conn, &err, &changed));
    // Three records were filled at the start and one was added. A count of 5 would mean that the
    // renamed entry had been written beside the old one.
    EXPECT_EQ(Used("SM"), 4);
    EXPECT_EQ(p.GetIndex(), 3);
    PhoneBookItem back;
    ASSERT_TRUE(back.Read(&conn, "SM", 3, &err));
    EXPECT_TRUE(back.m_name == CString(L"Renamed"));

    ASSERT_TRUE(p.Erase(&conn, &err));
    EXPECT_FALSE(Book("SM").entries[2].has_value());
    EXPECT_EQ(Used("SM"), 3);

    // An entry that never learnt a record is not erased.
    PhoneBookItem unknown;
    unknown.m_index = 0;
    unknown.SetMemType("SM");
    // The successful erase above sent an AT+CPBW of its own, which must not be counted here.
    sim().clearTranscript();
    EXPECT_FALSE(unknown.Erase(&conn, &err));
    EXPECT_EQ(CountCommands("AT+CPBW"), 0u);
}

// The record is learnt from one range read, whether the modem keeps the name or cuts it to fit.
TEST_F(PbStorage, ModemChosenRecordFromOneRangeRead) {
    struct Case {
        const char* what;
        bool shorten;
        const wchar_t* name;
        const wchar_t* stored;
    } cases[] = {
        {"name kept", false, L"Carla", L"Carla"},
        {"name cut to the record", true, L"Maximiliana Rosalind", L"Maximiliana Ro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one simulator, so the storage is emptied first. That makes record 3 the
        // first free one in both rows.
        sim().modify([&](modemsim::ModemState& s) {
            s.sw.pbShortenNames = c.shorten;
            for (auto& e : s.pb.books["SM"].entries) e.reset();
        });
        Put("SM", 1, "5550001", 129, u"One");
        // "Carl" is also the beginning of "Carla", so neither the number nor a loose comparison of
        // prefixes is enough to tell record 2 from the new record 3.
        Put("SM", 2, "5550100", 129, u"Carl");  // the same number, another name
        PhoneBookItem p;
        p.SetNameAndNumber(c.name, "5550100", PhoneBookItem::kCharsetUcs2);
        p.m_index = 0;
        sim().clearTranscript();
        int err = -1;
        ASSERT_TRUE(p.Write(&conn, "SM", &err));
        EXPECT_EQ(p.GetIndex(), 3);
        PhoneBookItem back;
        ASSERT_TRUE(back.Read(&conn, "SM", 3, &err));
        EXPECT_TRUE(back.m_name == CString(c.stored));
        size_t reads = 0;
        // AT+CPBR=? asks for the supported range and reads no record, so it is left out of the
        // count.
        for (const std::string& cmd : Commands())
            if (cmd.rfind("AT+CPBR=", 0) == 0 && cmd != "AT+CPBR=?") ++reads;
        EXPECT_EQ(CountCommands("AT+CPBR=1,"), 1u) << "one range read, not one per record";
        EXPECT_LE(reads, 3u);  // the range, the chosen record, the read back
        ASSERT_TRUE(p.Erase(&conn, &err));
        EXPECT_FALSE(Book("SM").entries[2].has_value());
    }
}

TEST_F(PbStorage, EraseJudgesByWhatTheRecordHolds) {
    Put("SM", 6, "5550006", 129, u"Six");
    PhoneBookItem p;
    p.SetMemType("SM");
    p.m_index = 6;
    int err = -1;
    // Refused and still there.
    sim().addFault(modemsim::Fault{modemsim::FaultKind::Error, "+CPBW=6", 0, 2, "", 1});
    // After the refusal the record itself decides. Record 6 is still filled, so Erase fails with
    // 100. The fault is used up by this attempt, and the next one gets through.
    EXPECT_FALSE(p.Erase(&conn, &err));
    EXPECT_EQ(err, 100);
    EXPECT_TRUE(Book("SM").entries[5].has_value());
    // Erased.
    EXPECT_TRUE(p.Erase(&conn, &err));
    EXPECT_EQ(err, 0);
    // Refused, but the record reads back empty: erased all the same.
    sim().addFault(modemsim::Fault{modemsim::FaultKind::Error, "+CPBW=6", 0, 2, "", 1});
    // The step before emptied record 6. The same refusal now counts as success, since the wanted
    // state is already there.
    EXPECT_TRUE(p.Erase(&conn, &err));
    EXPECT_EQ(err, 0);
}

TEST_F(PbStorage, ReplaceIntoAnotherStorageAndBackOnFailure) {
    Put("SM", 2, "5550002", 129, u"Old");
    PhoneBookItem old;
    int err = -1;
    ASSERT_TRUE(old.Read(&conn, "SM", 2, &err));

    PhoneBookItem moved = old;
    moved.SetMemType("ME");
    moved.m_index = 9;
    moved.m_name = L"Moved";
    // On success the old item takes over the storage and index of the new one, so it describes ME
    // record 9 afterwards and can be used for the next Replace.
    ASSERT_TRUE(old.Replace(&conn, &err, &moved));
    EXPECT_FALSE(Book("SM").entries[1].has_value());
    EXPECT_TRUE(Book("ME").entries[8].has_value());
    EXPECT_TRUE(*old.GetMemType() == CString("ME"));
    EXPECT_EQ(old.GetIndex(), 9);

    // The new write fails: the old entry is written back where it was.
    PhoneBookItem back = old;
    back.SetMemType("SM");
    back.m_index = 2;
    back.m_name = L"Back";
    sim().addFault(modemsim::Fault{modemsim::FaultKind::CmeError, "+CPBW=2,", 20, 2, "", 1});
    // The comma in the fault's pattern limits it to commands that carry further parameters after
    // index 2. The write back to ME record 9 does not match and succeeds.
    EXPECT_FALSE(old.Replace(&conn, &err, &back));
    // The caller gets the error of the failed write, not the result of the write that restored the
    // old entry.
    EXPECT_EQ(err, 20);
    ASSERT_TRUE(Book("ME").entries[8].has_value());
    EXPECT_EQ(Book("ME").entries[8]->name, u"Moved");
    EXPECT_TRUE(*old.GetMemType() == CString("ME"));
}

TEST_F(PbStorage, CallRecordTime) {
    Put("RC", 1, "491", 145, u"Bob", "09/12/31,10:20:30");
    Put("RC", 2, "5550100", 129, u"", "09/12/31");
    Put("RC", 3, "5550101", 129, u"Eve");
    // One item serves all the reads on purpose: a time left over from record 1 would show up in
    // the checks of records 2 and 3.
    PhoneBookItem p;
    int err = -1;
    ASSERT_TRUE(p.Read(&conn, "RC", 1, &err));
    EXPECT_EQ(p.m_addr.num_str, "+491");
    EXPECT_EQ(p.m_addr.AddrType, 1);
    EXPECT_TRUE(p.m_name == CString(L"Bob"));
    // The year is kept as the two digits the modem sends: "09" gives 9, not 2009.
    EXPECT_EQ(p.m_CHTimeStamp.Year, 9);
    EXPECT_EQ(p.m_CHTimeStamp.Month, 12);
    EXPECT_EQ(p.m_CHTimeStamp.Day, 31);
    EXPECT_EQ(p.m_CHTimeStamp.Hour, 10);
    EXPECT_EQ(p.m_CHTimeStamp.Minute, 20);
    EXPECT_EQ(p.m_CHTimeStamp.Second, 30);
    EXPECT_TRUE(*p.GetMemType() == CString("RC"));

    // A time without its clock part is not taken, nor is the previous record's kept.
    ASSERT_TRUE(p.Read(&conn, "RC", 2, &err));
    EXPECT_EQ(p.m_CHTimeStamp, GSMTimeStamp());
    ASSERT_TRUE(p.Read(&conn, "RC", 3, &err));
    EXPECT_EQ(p.m_CHTimeStamp, GSMTimeStamp());

    // An empty record is no entry.
    EXPECT_FALSE(p.Read(&conn, "RC", 4, &err));
    EXPECT_NE(err, 0);
    EXPECT_FALSE(p.Read(&conn, "", 1, &err));
    EXPECT_EQ(err, 100);
}

}  // namespace
