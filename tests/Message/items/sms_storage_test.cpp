// Messages on the simulated modem: sending in parts, writing, reading back, erasing, replacing,
// and the errors the modem gives.
#include <gtest/gtest.h>

#include "StorageFixture.h"
#include "Timing.h"
#include "TimingScale.h"

namespace {

// The tests build or decode an SMSMessage, run Send, Write, Read, Replace or Erase on it over
// conn, and check both ends: the result, err and fields of the message, and the commands, PDUs and
// storage records on the simulator's side. The sending tests decode the recorded PDUs again, so
// the text is compared as it went out. Long messages read back from storage arrive as one object
// per record and are joined in a folder before the comparison. The transcript grows through a
// test, so it is cleared where a count must start afresh.
class SmsStorage : public StorageFixture {};

// Sets both text fields: the 7-bit callers pass text and leave wtext empty, the UCS-2 callers (dcs
// 8) do the reverse.
SMSMessage PlainMessage(const std::string& to, int dcs, const std::string& text,
                        const std::wstring& wtext) {
    SMSMessage m;
    m.SetAddress(CString(to.c_str()));
    m.m_DataCodingScheme = dcs;
    m.message_text = text;
    m.message_wtext = wtext;
    return m;
}

// Each sent PDU decoded, as the network would see it.
struct SentPart {
    std::string header;
    std::wstring text;
};

// A PDU that fails to decode is reported but still adds an entry, so the result keeps one element
// for each PDU, in sending order.
std::vector<SentPart> Decode(const std::vector<std::string>& pdus) {
    std::vector<SentPart> out;
    for (const std::string& hex : pdus) {
        SMSMessage m;
        EXPECT_TRUE(m.DecodePdu(hex)) << hex;
        out.push_back({m.userdataheader, m.GetWText()});
    }
    return out;
}

// The concatenation header takes 6 octets with its length byte. That costs 7 septets of 160,
// leaving 153, or 3 UCS-2 characters of 70, leaving 67. So 161 characters go as 153 + 8, and 71 as
// 67 + 4.
TEST_F(SmsStorage, LongTextGoesInConcatenatedParts) {
    struct {
        const char* name;
        int dcs;
        std::string text;
        std::wstring wtext;
        // Characters, not septets: "[" is an escape pair of two septets. After 152 letters it
        // would end at septet 154, past the 153 of a part, so it moves on whole and the second
        // part has 1 + 8 = 9 characters.
        std::vector<size_t> sizes;  // characters of each part
    } cases[] = {
        {"7-bit single", 0, Latin(160), L"", {160}},
        {"7-bit two parts", 0, Latin(161), L"", {153, 8}},
        {"7-bit ten parts", 0, Latin(1530), L"", std::vector<size_t>(10, 153)},
        {"7-bit escaped characters never split",
         0,
         std::string(152, 'a') + "[" + std::string(8, 'b'),
         L"",
         {152, 9}},
        {"UCS-2 single", 8, "", Cyrillic(70), {70}},
        {"UCS-2 two parts", 8, "", Cyrillic(71), {67, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pdus() and CountCommands() look at the transcript, which would otherwise still hold the
        // parts of the previous case.
        sim().clearTranscript();
        SMSMessage m = PlainMessage("+15550123", c.dcs, c.text, c.wtext);
        // Starts at a value that is not success, so the 0 below shows that Send has set it.
        int err = -1;
        ASSERT_TRUE(m.Send(&conn, &err));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(m.GetStatus(), SMSMessage::kStatusSentByApp);

        const auto parts = Decode(Pdus());
        ASSERT_EQ(parts.size(), c.sizes.size());
        EXPECT_EQ(CountCommands("AT+CMGS="), c.sizes.size());
        std::wstring joined;
        for (size_t s = 0; s < parts.size(); ++s) {
            joined += parts[s].text;
            EXPECT_EQ(parts[s].text.size(), c.sizes[s]) << s;
            // A single part has no header, so the byte checks below must be skipped for it.
            if (parts.size() == 1) {
                EXPECT_TRUE(parts[s].header.empty());
                continue;
            }
            // An assertion, because the lines below index the header up to byte 4: element id 00,
            // length 03, reference, total, sequence number.
            ASSERT_EQ(parts[s].header.size(), 5u);
            // The explicit length is needed: the literal begins with a zero byte and would
            // otherwise give an empty string.
            EXPECT_EQ(parts[s].header.substr(0, 2), std::string("\x00\x03", 2));
            EXPECT_EQ(parts[s].header[2], parts[0].header[2]);  // one reference
            EXPECT_EQ(static_cast<size_t>(parts[s].header[3]), parts.size());
            EXPECT_EQ(static_cast<size_t>(parts[s].header[4]), s + 1);
        }
        EXPECT_EQ(joined, m.GetWText());
        // The simulator saw the same parts.
        const auto sent = sim().state().sms.sent;
        ASSERT_EQ(sent.size(), parts.size());
        // The last part received must carry the highest sequence number, which shows that the
        // parts went out in order.
        if (parts.size() > 1) {
            EXPECT_EQ(sent.back().concatSeq, static_cast<int>(parts.size()));
        }
        // The sent list is part of the modem state, apart from the transcript; left filled, it
        // would spoil the size check of the next case.
        sim().modify([](modemsim::ModemState& s) { s.sms.sent.clear(); });
    }
}

TEST_F(SmsStorage, TooLongOrUnsendableTextSendsNothing) {
    // The limit is ten parts: 1531 is 10 * 153 + 1 and 671 is 10 * 67 + 1, so both would need an
    // eleventh. The third message has coding 4, 8-bit data, which is refused as text.
    for (auto m : {PlainMessage("+15550123", 0, Latin(1531), L""),
                   PlainMessage("+15550123", 8, "", Cyrillic(671)),
                   PlainMessage("+15550123", 4, "\x01\x02", L"")}) {
        int err = -1;
        EXPECT_FALSE(m.Send(&conn, &err));
        EXPECT_EQ(err, 100);
    }
    // Counted over all three messages: they are refused before the first command, not after some
    // parts have gone.
    EXPECT_EQ(CountCommands("AT+CMGS"), 0u);
}

TEST_F(SmsStorage, SendErrorsReachTheCaller) {
    sim().modify([](modemsim::ModemState& s) { s.sms.failSendWith = 500; });
    // 200 characters make two parts, 153 + 47, so the single AT+CMGS below proves that the second
    // part was not tried.
    SMSMessage m = PlainMessage("+15550123", 0, Latin(200), L"");
    int err = 0;
    EXPECT_FALSE(m.Send(&conn, &err));
    EXPECT_EQ(err, 500);
    EXPECT_EQ(CountCommands("AT+CMGS"), 1u);  // the first failed part ends the send
    EXPECT_NE(m.GetStatus(), SMSMessage::kStatusSentByApp);

    // No network: +CMS ERROR 331.
    sim().modify([](modemsim::ModemState& s) {
        // The forced error has to go first, or it could hide the 331 that the missing network
        // gives.
        s.sms.failSendWith = 0;
        s.net.stat = 0;
    });
    EXPECT_FALSE(m.Send(&conn, &err));
    EXPECT_EQ(err, 331);
}

TEST_F(SmsStorage, SendThatTimesOutAnswersTimeOut) {
    // Shortens the wait for an answer that the fault below keeps back.
    ScopedTimingScale scale(0.1);
    sim().addFault(modemsim::Fault{modemsim::FaultKind::NoAnswer, "+CMGS", 0, 2, "", 1});
    SMSMessage m = PlainMessage("+15550123", 0, "hello", L"");
    int err = 0;
    EXPECT_FALSE(m.Send(&conn, &err));
    SetTimingScale(1);
    // The modem gave no error number here, so the time-out is told by a value of its own.
    EXPECT_EQ(err, 0x7f00);
}

TEST_F(SmsStorage, WriteReadBackFieldForField) {
    // A received UCS-2 message, unread: stored as read, as an SMS-DELIVER.
    SMSMessage in;
    ASSERT_TRUE(in.DecodePdu(DeliverPdu("+4915550100", 8, "", L"Привет, мир", "")));
    in.msgstatus = SMSMessage::kStatusUnread;
    int err = -1;
    ASSERT_TRUE(in.Write(&conn, "MT", &err));
    EXPECT_EQ(err, 0);
    ASSERT_EQ(in.m_index_list.size(), 1u);
    // After a write through "MT" the message names the storage that took it. A read leaves the
    // name that was asked for, hence "MT" for back further down.
    EXPECT_TRUE(in.memtype_str == CString("SM"));
    EXPECT_EQ(CountCommands("AT+CMGW="), 1u);
    const std::vector<std::string> cmds = Commands();
    // The command is AT+CMGW=<length>,<stat>, and stat 1 means received and read, although the
    // message was marked unread.
    EXPECT_NE(std::find_if(cmds.begin(), cmds.end(),
                           [](const std::string& c) {
                               return c.rfind("AT+CMGW=", 0) == 0 &&
                                      c.find(",1") != std::string::npos;
                           }),
              cmds.end());
    ASSERT_EQ(Pdus().size(), 1u);
    // No service centre, SMS-DELIVER.
    EXPECT_EQ(Pdus()[0].substr(0, 2), "00");
    // The low two bits of the first octet give the message type, 0 for SMS-DELIVER and 1 for
    // SMS-SUBMIT; the mask drops the flags above them.
    EXPECT_EQ(std::stoi(Pdus()[0].substr(2, 2), nullptr, 16) & 3, 0);

    SMSMessage back;
    ASSERT_TRUE(back.Read(&conn, "MT", in.m_index_list.front(), &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(back.GetStatus(), SMSMessage::kStatusRead);
    EXPECT_EQ(back.m_DestAddr, in.m_DestAddr);
    EXPECT_EQ(back.message_wtext, L"Привет, мир");
    EXPECT_EQ(back.m_DataCodingScheme, 8);
    EXPECT_EQ(back.m_ValidOrScaTimeStamp, in.m_ValidOrScaTimeStamp);
    EXPECT_EQ(back.m_Msg_Type_Indicator, 0);
    EXPECT_EQ(back.m_index_list, in.m_index_list);
    EXPECT_TRUE(back.memtype_str == CString("MT"));

    // A composed 7-bit message in three parts: stored unsent as SMS-SUBMIT parts.
    SMSMessage out = PlainMessage("5550123", 0, Latin(400), L"");
    // 400 characters are 153 + 153 + 94, so three records are written and the index list gets one
    // entry for each.
    ASSERT_TRUE(out.Write(&conn, "SM", &err));
    ASSERT_EQ(out.m_index_list.size(), 3u);
    OwnedFolder<SMSMessage> folder;
    for (int index : out.m_index_list) {
        auto* part = new SMSMessage;
        ASSERT_TRUE(part->Read(&conn, "SM", index, &err));
        EXPECT_EQ(part->GetStatus(), SMSMessage::kStatusUnsent);
        EXPECT_EQ(part->m_Msg_Type_Indicator, 1);
        folder.folder.AddItem(part);
    }
    // Each record was read as a message of its own. The merge must leave one item with the whole
    // text and the three record indexes in part order, equal to those the write gave.
    ASSERT_TRUE(folder.folder.MergeConcatenated());
    ASSERT_EQ(folder.folder.GetItemCount(), 1);
    EXPECT_EQ(folder.Items()[0]->message_text, Latin(400));
    EXPECT_EQ(folder.Items()[0]->m_index_list, out.m_index_list);
}

TEST_F(SmsStorage, WriteThroughMtWithTheSimFullLandsInMe) {
    // Every SIM record is taken, so a write through "MT" has to fall to the device memory.
    sim().modify([](modemsim::ModemState& s) {
        for (auto& slot : s.sms.sm)
            slot = modemsim::SmsRecord{1, "0004038121F300004210111195000001C8", 9};
    });
    const int simCapacity = static_cast<int>(sim().state().sms.sm.size());
    SMSMessage m = PlainMessage("5550123", 0, "into the device", L"");
    int err = -1;
    ASSERT_TRUE(m.Write(&conn, "MT", &err));
    ASSERT_EQ(m.m_index_list.size(), 1u);
    // Seen through "MT", device records are numbered after those of the SIM, so the index lies
    // above the SIM's capacity even though the first device slot was used.
    EXPECT_GT(m.m_index_list.front(), simCapacity);
    EXPECT_TRUE(m.memtype_str == CString("ME"));
    EXPECT_TRUE(sim().state().sms.me[0].has_value());

    SMSMessage back;
    ASSERT_TRUE(back.Read(&conn, "MT", m.m_index_list.front(), &err));
    EXPECT_EQ(back.message_text, "into the device");

    // An EMS message: the SIM has no room, so "SM" is refused without a write and "ME" takes it.
    SMSMessage ems = PlainMessage("5550123", 0, "", L"");
    EmsFromText(ems, L"EMS content");
    EXPECT_FALSE(ems.Write(&conn, "SM", &err));
    // The one command is the earlier write through "MT"; the refused write has added none.
    EXPECT_EQ(CountCommands("AT+CMGW"), 1u);
    ASSERT_TRUE(ems.Write(&conn, "ME", &err));
    EXPECT_TRUE(ems.memtype_str == CString("ME"));
    ASSERT_EQ(ems.m_index_list.size(), 1u);
    ASSERT_TRUE(back.Read(&conn, "ME", ems.m_index_list.front(), &err));
    EXPECT_EQ(back.message_text, "EMS content");
}

TEST_F(SmsStorage, FullStorageErasesThePartsAlreadyWritten) {
    // Room for two parts only.
    sim().modify([](modemsim::ModemState& s) {
        // The SIM gets two empty records and the device memory none, so the third of the three
        // parts finds no room anywhere.
        s.sms.sm.assign(2, std::nullopt);
        s.sms.me.assign(0, std::nullopt);
    });
    SMSMessage m = PlainMessage("5550123", 0, Latin(400), L"");
    int err = 0;
    EXPECT_FALSE(m.Write(&conn, "SM", &err));
    EXPECT_EQ(err, 322);  // memory full, as the modem said
    // Parts one and two had been stored before the failure. Both must be gone again, and the index
    // list empty, so that no fragment stays behind.
    EXPECT_FALSE(sim().state().sms.sm[0].has_value());
    EXPECT_FALSE(sim().state().sms.sm[1].has_value());
    EXPECT_TRUE(m.m_index_list.empty());
}

TEST_F(SmsStorage, EraseAndReplace) {
    // 100 UCS-2 characters are 67 + 33, two records; the 30 that replace them fit into one.
    SMSMessage m = PlainMessage("5550123", 8, "", Cyrillic(100));
    int err = -1;
    ASSERT_TRUE(m.Write(&conn, "SM", &err));
    const std::list<int> first = m.m_index_list;
    ASSERT_EQ(first.size(), 2u);

    m.message_wtext = Cyrillic(30, 5);
    ASSERT_TRUE(m.Replace(&conn, &err));
    EXPECT_EQ(err, 0);
    ASSERT_EQ(m.m_index_list.size(), 1u);
    const auto state = sim().state();
    int used = 0;
    for (const auto& slot : state.sms.sm) used += slot.has_value();
    // One used record means that the new text is stored and both old parts are erased.
    EXPECT_EQ(used, 1);
    SMSMessage back;
    ASSERT_TRUE(back.Read(&conn, "SM", m.m_index_list.front(), &err));
    EXPECT_EQ(back.message_wtext, Cyrillic(30, 5));

    ASSERT_TRUE(m.Erase(&conn, &err));
    EXPECT_TRUE(m.m_index_list.empty());
    for (const auto& slot : sim().state().sms.sm) EXPECT_FALSE(slot.has_value());

    // Nothing stored: nothing sent.
    sim().clearTranscript();
    // With an empty index list Erase succeeds without a command, which the cleared transcript
    // makes visible.
    EXPECT_TRUE(m.Erase(&conn, &err));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(SmsStorage, ReadRefusesWhatIsNoMessage) {
    SMSMessage good;
    ASSERT_TRUE(good.DecodePdu(DeliverPdu("5550100", 0, "previous", L"", "")));
    int err = -1;
    ASSERT_TRUE(good.Write(&conn, "SM", &err));
    const int goodIndex = good.m_index_list.front();

    // A status report and a record whose hex is damaged.
    sim().modify([](modemsim::ModemState& s) {
        // Records are numbered from 1 and the array from 0, so sm[10] and sm[11] are read as 11
        // and 12.
        s.sms.sm[10] =
            modemsim::SmsRecord{0, "0006420B915155051032F042101111950000421011119500000000", 25};
        s.sms.sm[11] = modemsim::SmsRecord{0, "00040381", 20};
    });
    SMSMessage m;
    // The object is filled by a good read first, so that the loop can tell whether a failed read
    // leaves old text behind. The text must go, while the index list stays that of the good
    // record.
    ASSERT_TRUE(m.Read(&conn, "SM", goodIndex, &err));
    ASSERT_EQ(m.message_text, "previous");
    for (int index : {11, 12}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(m.Read(&conn, "SM", index, &err));
        EXPECT_NE(err, 0);
        EXPECT_NE(m.message_text, "previous");
        EXPECT_EQ(m.m_index_list, std::list<int>{goodIndex});
    }
    // An empty record: +CMS ERROR 321.
    EXPECT_FALSE(m.Read(&conn, "SM", 20, &err));
    EXPECT_EQ(err, 321);
    // A storage the modem does not know.
    EXPECT_FALSE(m.Read(&conn, "XX", 1, &err));
    EXPECT_EQ(err, 302);
}

TEST_F(SmsStorage, LowerCaseHexFromTheModemReads) {
    SMSMessage m;
    ASSERT_TRUE(m.DecodePdu(DeliverPdu("5550100", 8, "", L"ДА", "")));
    int err = -1;
    ASSERT_TRUE(m.Write(&conn, "SM", &err));
    // Switched on after the write, so that it is the read that meets the lower-case digits.
    sim().modify([](modemsim::ModemState& s) { s.sw.lowerHex = true; });
    SMSMessage back;
    ASSERT_TRUE(back.Read(&conn, "SM", m.m_index_list.front(), &err));
    EXPECT_EQ(back.message_wtext, L"ДА");
}

}  // namespace

namespace {

class SmsEmsStorage : public StorageFixture {};

// Messages of the folders carry EMS content: they go in the segments the EMS library packs.
TEST_F(SmsEmsStorage, EmsContentGoesInItsPackedSegments) {
    for (int dcs : {0, 8}) {
        SCOPED_TRACE(dcs);
        sim().clearTranscript();
        // Both plain text fields stay empty, so the text that arrives can come only from the EMS
        // content.
        SMSMessage m = PlainMessage("+15550123", dcs, "", L"");
        // 300 characters at 7 bits and 150 in UCS-2 are both too long for one message, whose
        // limits are 160 and 70.
        const std::string latin = Latin(300);
        const std::wstring text =
            dcs == 8 ? Cyrillic(150) : std::wstring(latin.begin(), latin.end());
        EmsFromText(m, text);
        int err = -1;
        ASSERT_TRUE(m.Send(&conn, &err));
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(m.m_TPUD_list.empty());
        const auto parts = Decode(Pdus());
        // No exact count, since the EMS packing decides where the segments end.
        ASSERT_GE(parts.size(), 2u);
        std::wstring joined;
        for (size_t s = 0; s < parts.size(); ++s) {
            uint8_t key[4];
            SMSMessage probe;
            probe.userdataheader = parts[s].header;
            // The part numbers are taken through GetConcatInfo, not from fixed offsets, so the
            // check does not depend on what else the header holds. key[2] is the total, key[3] the
            // sequence number from 1.
            ASSERT_TRUE(probe.GetConcatInfo(key)) << s;
            EXPECT_EQ(key[2], parts.size());
            EXPECT_EQ(key[3], s + 1);
            joined += parts[s].text;
        }
        EXPECT_EQ(joined, text);

        // Written through "MT", read back and joined: the same text.
        ASSERT_TRUE(m.Write(&conn, "MT", &err));
        // Write must pack the content into as many segments as Send did, one record for each.
        ASSERT_EQ(m.m_index_list.size(), parts.size());
        OwnedFolder<SMSMessage> folder;
        for (int index : m.m_index_list) {
            auto* part = new SMSMessage;
            ASSERT_TRUE(part->Read(&conn, "MT", index, &err));
            folder.folder.AddItem(part);
        }
        ASSERT_TRUE(folder.folder.MergeConcatenated());
        ASSERT_EQ(folder.folder.GetItemCount(), 1);
        EXPECT_EQ(EmsText(*folder.Items()[0]), text);
        // Empties the records used, so that the next coding does not start with them still taken.
        ASSERT_TRUE(m.Erase(&conn, &err));
    }
}

}  // namespace
