// The frame and the decoders on hand-made commands: the edge cases of the format, the bounds of
// every copy, and a truncation sweep of every conformance vector.
#include "StkTestData.h"

namespace {

// Wraps the value objects after a header of command number 1, destination dest.
std::string Command(const std::string& type, const std::string& qualifier,
                    const std::string& objects, const std::string& dest = "82") {
    const std::string value = "810301" + type + qualifier + "820281" + dest + objects;
    const size_t n = value.size() / 2;
    char len[8];
    snprintf(len, sizeof len, n >= 0x80 ? "81%02X" : "%02X", static_cast<unsigned>(n));
    return "D0" + std::string(len) + value;
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const StkCmdRecord* Newest() {
    return g_stkCmdList.Newest() ? &g_stkCmdList.Newest()->record : nullptr;
}

TEST(StkFrame, RefusesWhatIsNoCommand) {
    struct Case {
        const char* name;
        std::string hex;
        int result;
    } cases[] = {
        {"tag 0x50 is no proactive command", "5009810301218082028102", STK_NOT_UNDERSTOOD},
        {"length field 0x82", "D0820009810301218082028102", STK_MALFORMED},
        {"length larger than the data", "D020810301218082028102", STK_MALFORMED},
        {"value too short for the header", "D00481030121", STK_MALFORMED},
        {"source not the card", "D00B8103012180820282028D00", STK_NOT_UNDERSTOOD},
        {"device identities of length 3", "D00C810301218082038102008D00", STK_NOT_UNDERSTOOD},
        {"destination 0x04", "D00B8103012180820281048D00", STK_BAD_DESTINATION},
        {"empty", "", STK_NOT_UNDERSTOOD},
    };
    for (const Case& c : cases) {
        const StkDecodeOutcome o = DecodeFresh(c.hex);
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_FALSE(o.appended && o.result == STK_OK) << c.name;
    }
    // The destination is kept in the slot even when it is refused.
    DecodeFresh("D00B8103012180820281048D00");
    EXPECT_EQ(g_stkCmdSlots[0].dest, 4);
}

TEST(StkFrame, HexTextIsReadInEitherCaseAndRefusedWhenItDoesNotFit) {
    const StkDecodeOutcome upper = DecodeFresh(Command("21", "80", "8D020441"));
    const StkDecodeOutcome lower = DecodeFresh("d00d8103012180820281828d020441");
    EXPECT_EQ(lower.result, STK_OK);
    EXPECT_TRUE(lower.appended && upper.appended);

    StkCmdBuffer buffer;
    EXPECT_FALSE(
        StkHexToBuffer(CString(std::string(2 * (kStkMaxCommandBytes + 1), 'A').c_str()), &buffer));
    EXPECT_TRUE(
        StkHexToBuffer(CString(std::string(2 * kStkMaxCommandBytes, 'A').c_str()), &buffer));
    EXPECT_EQ(buffer.length, kStkMaxCommandBytes);
    for (const char* bad : {"D0 9", "D0G9", "D09"})
        EXPECT_FALSE(StkHexToBuffer(CString(bad), &buffer)) << bad;

    CString hex;
    const unsigned char bytes[] = {0xD3, 0x07, 0x0A};
    EXPECT_EQ(StkBytesToHex(bytes, &hex, 3), 6);
    EXPECT_EQ(hex, CString("D3070A"));
}

TEST(StkFrame, HeaderFormsAndSlots) {
    // Both forms of the command details tag.
    EXPECT_EQ(DecodeFresh("D00D0103012180820281828D020441").result, STK_OK);
    EXPECT_EQ(DecodeFresh(Command("21", "80", "8D020441")).result, STK_OK);
    EXPECT_EQ(g_stkCmdSlots[0].free, 0);
    EXPECT_EQ(g_stkCmdSlots[0].letter, 'A');

    // Command details of length 2 still decode, the slot marked free again.
    const StkDecodeOutcome o = DecodeFresh("D00D8102012180820281828D020441");
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(g_stkCmdSlots[0].free, 1);

    // Header alone: no record for a DISPLAY TEXT, and its answer says a value is missing.
    const StkDecodeOutcome bare = DecodeFresh("D009810301218082028102");
    EXPECT_EQ(bare.result, STK_OK);
    EXPECT_FALSE(bare.appended);
    EXPECT_EQ(bare.answer, STK_GR_VALUES_MISSING);

    // Letters refined by the qualifier of PROVIDE LOCAL INFORMATION.
    DecodeFresh(Command("26", "06", ""));
    EXPECT_EQ(g_stkCmdSlots[0].letter, ']');
    DecodeFresh(Command("26", "04", ""));
    EXPECT_EQ(g_stkCmdSlots[0].letter, 'T');
    int letter = 0;
    StkCommandCode(0x99, &letter);
    EXPECT_EQ(letter, kStkLetterUnknown);

    // Eight slots, then none.
    StkFreeAllSlots();
    for (int i = 0; i < kStkSlotCount; ++i) EXPECT_EQ(StkAllocSlot(), i);
    EXPECT_EQ(StkAllocSlot(), kStkNoSlot);
}

TEST(StkFrame, ObjectsOutOfOrderOrUnknown) {
    // A mandatory text after an unknown object without the CR bit is found, the slot flagged.
    StkDecodeOutcome o = DecodeFresh(Command("21", "80",
                                             "3B0100"
                                             "8D020441"));
    EXPECT_EQ(o.result, STK_OK);
    ASSERT_TRUE(o.appended);
    EXPECT_EQ(Utf8(StkTextToCString(Newest()->text)), "A");
    EXPECT_EQ(g_stkCmdSlots[0].flags & 1, 1);

    // An unknown object with the CR bit where an optional one is looked for.
    o = DecodeFresh(Command("20", "00", "BB0100", "03"));
    EXPECT_EQ(o.result, STK_NOT_UNDERSTOOD);
    EXPECT_EQ(o.answer, STK_GR_DATA_NOT_UNDERSTOOD);

    // An object that claims more than the command holds.
    o = DecodeFresh(Command("21", "80", "8D090441"));
    EXPECT_EQ(o.result, STK_MALFORMED);
    EXPECT_FALSE(o.appended);
}

TEST(StkText, SeptetsCodingSchemesAndTextForms) {
    // Seven octets of seven characters: the eighth septet is padding.
    const std::vector<uint8_t> seven = StkPack7Bit("1234567");
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(StkUnpack7Bit(seven.data(), 7), "1234567");
    // Eight characters fill the same octets, and a trailing '@' (0) is kept when it is not at
    // a septet boundary.
    const std::vector<uint8_t> eight = StkPack7Bit("12345678");
    EXPECT_EQ(StkUnpack7Bit(eight.data(), 7), "12345678");
    const std::string at("AB\0", 3);
    const std::vector<uint8_t> withAt = StkPack7Bit(at);
    EXPECT_EQ(StkUnpack7Bit(withAt.data(), static_cast<int>(withAt.size())), at);

    // Packed "Hello" in a text string.
    DecodeFresh(Command("21", "80", "8D0600C8329BFD06"));
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->text.data, "Hello");
    EXPECT_EQ(Newest()->text.len, 6);
    EXPECT_EQ(Newest()->text.dcs, 0x04);

    // Default-alphabet characters that Latin-1 places elsewhere.
    DecodeFresh(Command("21", "80", "8D0404001102"));
    EXPECT_EQ(Utf8(StkTextToCString(Newest()->text)), "@_$");

    struct Dcs {
        bool cb;
        uint8_t dcs;
        int alphabet;
    } schemes[] = {
        {false, 0x00, STK_ALPHABET_7BIT},     {false, 0x04, STK_ALPHABET_8BIT},
        {false, 0x08, STK_ALPHABET_UCS2},     {false, 0xF4, STK_ALPHABET_8BIT},
        {false, 0xF0, STK_ALPHABET_7BIT},     {false, 0x44, STK_ALPHABET_8BIT},
        {false, 0xE0, STK_ALPHABET_UCS2},     {true, 0x0F, STK_ALPHABET_7BIT},
        {true, 0x44, STK_ALPHABET_8BIT},      {true, 0x48, STK_ALPHABET_UCS2},
        {true, 0x11, STK_ALPHABET_UCS2_LANG}, {true, 0xF4, STK_ALPHABET_8BIT},
    };
    for (const Dcs& d : schemes)
        EXPECT_EQ(StkDcsAlphabet(d.cb, d.dcs), d.alphabet) << int(d.dcs) << " cb " << d.cb;

    // The alpha identifier forms.
    struct Alpha {
        std::string hex;
        const char* text;
    } alphas[] = {
        {"", ""},
        {"48656C6C6FFFFF", "Hello"},
        {"80041704140420FFFF", "\xD0\x97\xD0\x94\xD0\xA0"},
        {"8103089761A0",
         "\xD0\x97"
         "a\xD0\xA0"},
        {"820304108794A0", "\xD0\x97\xD0\xA4\xD0\xB0"},
        {"8102", ""},
    };
    for (const Alpha& a : alphas) {
        const std::vector<uint8_t> b = HexBytes(a.hex);
        EXPECT_EQ(Utf8(StkAlphaToCString(std::string(b.begin(), b.end()))), a.text) << a.hex;
    }
}

TEST(StkDecoders, MenusAndItems) {
    const std::string title = "850454657374";
    const std::string items =
        "8F0401416161"
        "8F0402426262"
        "8F0403436363";

    StkDecodeOutcome o = DecodeFresh(Command("25", "00", title + items));
    EXPECT_EQ(o.result, STK_OK);
    ASSERT_EQ(Newest()->kind, STK_KIND_SET_UP_MENU);
    EXPECT_EQ(Newest()->itemCount, 3);
    EXPECT_EQ(Newest()->items[2].id, 3);
    EXPECT_EQ(Newest()->items[2].text, "Ccc");

    // Without a title: refused, yet a record is kept.
    o = DecodeFresh(Command("25", "00", items));
    EXPECT_EQ(o.result, STK_NOT_UNDERSTOOD);
    EXPECT_TRUE(o.appended);
    EXPECT_EQ(Newest()->kind, STK_KIND_SET_UP_MENU);

    // A title and no item: a value is missing, not a valid empty menu.
    o = DecodeFresh(Command("25", "00", title));
    EXPECT_NE(o.result, STK_OK);
    EXPECT_EQ(o.answer, STK_GR_VALUES_MISSING);

    // One null item removes the menu.
    o = DecodeFresh(Command("25", "00", title + "8F00"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(Newest()->itemCount, 1);
    EXPECT_EQ(Newest()->items[0].len, 0);

    // SELECT ITEM without a title reads its items.
    o = DecodeFresh(Command("24", "00", items + "100102"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(Newest()->alpha.len, 0);
    EXPECT_EQ(Newest()->itemCount, 3);
    EXPECT_EQ(Newest()->defaultItem, 2);

    // More items than a record holds: the first fifty, the slot flagged.
    std::string many;
    for (int i = 1; i <= 60; ++i) {
        char item[16];
        snprintf(item, sizeof item, "8F01%02X", i);
        many += item;
    }
    o = DecodeFresh(Command("25", "00", "8500" + many));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(Newest()->itemCount, kStkMaxItems);
    EXPECT_EQ(Newest()->items.back().id, kStkMaxItems);
    EXPECT_EQ(g_stkCmdSlots[0].flags & 1, 1);
}

TEST(StkDecoders, InputAndQualifiers) {
    const std::string prompt = "8D05044E616D65";
    StkDecodeOutcome o = DecodeFresh(Command("23", "05", prompt + "910105"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_FALSE(o.appended);
    EXPECT_EQ(o.answer, STK_GR_BEYOND_CAPABILITIES);

    o = DecodeFresh(Command("23", "04", prompt + "91020105"));
    ASSERT_TRUE(o.appended);
    EXPECT_EQ(Newest()->echo, 0);
    EXPECT_EQ(Newest()->responseKind, 2);
    EXPECT_EQ(Newest()->minLength, 1);
    EXPECT_EQ(Newest()->maxLength, 5);

    o = DecodeFresh(Command("23", "01", prompt));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_FALSE(o.appended);
    EXPECT_EQ(o.answer, STK_GR_VALUES_MISSING);

    struct Inkey {
        const char* qualifier;
        int responseKind;
    } inkeys[] = {{"00", 2}, {"01", 0}, {"03", 3}, {"04", 1}, {"85", 1}};
    for (const Inkey& k : inkeys) {
        DecodeFresh(Command("22", k.qualifier, prompt));
        ASSERT_NE(Newest(), nullptr);
        EXPECT_EQ(Newest()->responseKind, k.responseKind) << k.qualifier;
    }
    EXPECT_EQ(Newest()->helpAvailable, 1);

    // A text of 240 octets keeps its length.
    DecodeFresh(Command("21", "00", "8D81F104" + Repeat("41", 240)));
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->text.len, 241);
    EXPECT_EQ(Newest()->text.data.size(), 240u);
}

TEST(StkDecoders, OtherCommands) {
    // PLAY TONE with an unknown tone.
    DecodeFresh(Command("20", "00", "8E0109", "03"));
    EXPECT_EQ(Newest()->tone, kStkToneAbsent);

    // LAUNCH BROWSER with a reserved qualifier: the record alone.
    StkDecodeOutcome o = DecodeFresh(Command("15", "01", "3100"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(Newest()->kind, STK_KIND_LAUNCH_BROWSER);
    EXPECT_EQ(Newest()->launchMode, 0);
    EXPECT_EQ(Newest()->url.len, 0);

    // Twenty-one file references: twenty kept, what follows not read.
    o = DecodeFresh(Command("15", "02", "3100" + Repeat("33023F00", 21) + "0D020441" + "050142"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_EQ(Newest()->fileCount, kStkMaxFileRefs);
    EXPECT_EQ(Newest()->files[0].mfCount, 1);
    EXPECT_EQ(Newest()->gateway.len, 0);
    EXPECT_EQ(Newest()->alpha.len, 0);

    // POLLING OFF and POLL INTERVAL keep no record.
    o = DecodeFresh(Command("04", "00", ""));
    EXPECT_FALSE(o.appended);
    o = DecodeFresh(Command("03", "00", "84020114"));
    EXPECT_EQ(o.result, STK_OK);
    EXPECT_FALSE(o.appended);

    // SET UP EVENT LIST: a record of kind 0.
    o = DecodeFresh(Command("05", "00", "99020405"));
    EXPECT_TRUE(o.appended);
    EXPECT_EQ(Newest()->kind, STK_KIND_NONE);
    EXPECT_EQ(g_stkCmdList.Newest()->slot.type, 0x05);

    // SET UP CALL: address, condition and redial.
    o = DecodeFresh(Command("10", "03", "8604912143F5", "83"));
    EXPECT_EQ(o.result, STK_OK);
    const StkAddress& a = Newest()->address;
    EXPECT_EQ(a.ton, 1);
    EXPECT_EQ(a.npi, 1);
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(StkDigitsToString(a.digits), "12345");
    EXPECT_EQ(Newest()->condition, 1);
    EXPECT_EQ(Newest()->redial, 1);

    // An empty SS string with the CR bit.
    o = DecodeFresh(Command("11", "00", "8900", "83"));
    EXPECT_EQ(o.result, STK_EMPTY_STRING);
    // An address beyond 100 octets with the CR bit.
    o = DecodeFresh(Command("10", "00", "866691" + Repeat("21", 101), "83"));
    EXPECT_EQ(o.result, STK_TOO_LONG);
}

// Every vector cut short: as received the length field claims more than is there, and re-framed
// with a matching length every object parser meets a cut object. Nothing reads past the bytes.
TEST(StkDecoders, TruncationSweepOfEveryVector) {
    nlohmann::json all;
    QDIAL_LOAD_TESTDATA(all, "stk/commands.json");
    for (const auto& e : all) {
        const std::vector<uint8_t> bytes = HexBytes(e["pdu"]);
        const size_t head = bytes.size() > 1 && bytes[1] == 0x81 ? 3 : 2;
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            StkCmdBuffer buffer;
            std::copy(bytes.begin(), bytes.begin() + static_cast<long>(cut), buffer.bytes.begin());
            buffer.length = static_cast<int>(cut);
            g_stkCmdList.Reset();
            StkFreeAllSlots();
            StkDecodeOutcome o;
            EXPECT_NE(StkDecodeProactive(&buffer, &o), STK_OK) << e["name"] << " cut " << cut;
            EXPECT_FALSE(o.appended && o.result == STK_OK);

            if (cut <= head) continue;
            // The same prefix with its length field telling the truth.
            const size_t value = cut - head;
            std::vector<uint8_t> framed{0xD0};
            if (value >= 0x80) framed.push_back(0x81);
            framed.push_back(static_cast<uint8_t>(value));
            framed.insert(framed.end(), bytes.begin() + static_cast<long>(head),
                          bytes.begin() + static_cast<long>(cut));
            std::copy(framed.begin(), framed.end(), buffer.bytes.begin());
            buffer.length = static_cast<int>(framed.size());
            g_stkCmdList.Reset();
            StkFreeAllSlots();
            StkDecodeProactive(&buffer, &o);
            if (const StkCmdRecord* r = Newest()) {
                EXPECT_LE(r->text.data.size(), value * 8 / 7);
                EXPECT_LE(r->alpha.data.size(), value);
                EXPECT_LE(r->items.size(), static_cast<size_t>(kStkMaxItems));
            }
        }
    }
}

}  // namespace
