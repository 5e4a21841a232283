// Every proactive command of the conformance vectors: the ones we decode give their fields, the
// others are answered as not understood from their own header.
#include <set>

#include "StkTestData.h"

using nlohmann::json;

namespace {

// A type listed here must leave a record when its vector decodes. Types outside it must not: 0x03
// and 0x04 are then expected as beyond capabilities, any other as type not understood. Adding a
// decoder for a type means adding it here, or its vector fails on the appended check.
const std::set<int> kDecodedTypes = {0x05, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                     0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x28};

// Vectors that we read differently from the suite, and why.
const std::set<std::string> kReadDifferently = {
    // A null text with an icon that is not self-explanatory: icons are not read here, so the
    // command decodes; the view has no icon to show either way.
    "Setup Idle Mode Text 2.4.1",
};

// Each octet holds two digits, the low half first, so 0x21 gives 1 and then 2. The loop variable
// is unsigned because shifting a negative char would not give a clean high digit for octets from
// 0x80 up.
std::string Digits(const std::string& bcd) {
    std::vector<uint8_t> digits;
    for (unsigned char b : bcd) {
        digits.push_back(b & 0x0F);
        digits.push_back(b >> 4);
    }
    return StkDigitsToString(digits);
}

std::string Hex(const std::string& bytes) {
    return StkBytesToHex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The vectors keep the digits under different names, "number" for a dialled address and "ss" for a
// supplementary service string, hence the key parameter. The count field must agree with the
// digits actually stored.
void ExpectAddress(const json& want, const StkAddress& got, const char* numberKey) {
    EXPECT_EQ(got.tonNpi, want["ton_npi"].get<int>());
    EXPECT_EQ(StkDigitsToString(got.digits), want[numberKey].get<std::string>());
    EXPECT_EQ(got.count, static_cast<int>(got.digits.size()));
}

// A vector without the key demands nothing. The length is checked first so that an object that was
// skipped shows up as not read rather than as a wrong text.
void ExpectAlpha(const json& f, const char* key, const StkText& alpha) {
    if (!f.contains(key)) return;
    EXPECT_GT(alpha.len, 0) << key << " was not read";
    EXPECT_EQ(Utf8(StkAlphaToCString(alpha.data)), f[key].get<std::string>()) << key;
}

// Compares the newest record with the fields a vector names. Nearly every check is guarded by
// contains, so a field the vector leaves out is not checked at all, even if the record holds
// something for it. The command number is expected in the slot and in the record alike.
void ExpectFields(const json& f, const StkCmdNode& node) {
    const StkCmdRecord& r = node.record;
    EXPECT_EQ(node.slot.number, f["command_number"].get<int>());
    EXPECT_EQ(node.slot.dest, f["destination_device"].get<int>());
    EXPECT_EQ(r.number, f["command_number"].get<int>());

    // LAUNCH BROWSER keeps its text in gateway, the other kinds in text. Both keys are then tried
    // against the one object chosen here.
    const StkText& text = r.kind == STK_KIND_LAUNCH_BROWSER ? r.gateway : r.text;
    for (const char* key : {"text", "gateway_proxy_text"}) {
        if (!f.contains(key)) continue;
        EXPECT_GT(text.len, 0) << key << " was not read";
        EXPECT_EQ(Utf8(StkTextToCString(text)), f[key].get<std::string>()) << key;
    }
    // Only UCS-2 or not is compared, not the raw scheme: packed 7-bit text is unpacked on reading
    // and its record then carries 0x04, so a vector with scheme 0 would never match directly.
    if (f.contains("text_dcs")) {
        EXPECT_EQ(StkDcsAlphabet(false, text.dcs) == STK_ALPHABET_UCS2, f["text_dcs"] == 8);
    }

    ExpectAlpha(f, "alpha_id", r.alpha);
    ExpectAlpha(f, "alpha_id_user_confirmation", r.alpha);
    // A null identifier that was present has length 1, which tells it from an absent one, whose
    // length is 0.
    if (f.contains("alpha_id_form") && f["alpha_id_form"].is_null()) {
        EXPECT_EQ(r.alpha.len, 1);
    }

    // The count is asserted because the loop indexes the record by the vector's size. A mismatch
    // leaves this function, so the later fields go unchecked.
    if (f.contains("items")) {
        const json& items = f["items"];
        ASSERT_EQ(r.itemCount, static_cast<int>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(r.items[i].id, items[i]["id"].get<int>()) << "item " << i;
            EXPECT_EQ(Utf8(StkAlphaToCString(r.items[i].text)), items[i]["text"].get<std::string>())
                << "item " << i;
        }
    }
    // DISPLAY TEXT and GET INKEY keep no duration, SET UP MENU no next actions.
    if (f.contains("next_actions") && r.kind == STK_KIND_SELECT_ITEM) {
        // The record keeps the next actions as raw octets, one per command type, so the expected
        // list is turned into the same form.
        std::string want;
        for (int t : f["next_actions"]) want += static_cast<char>(t);
        EXPECT_EQ(r.nextActions.data, want);
    }
    if (f.contains("default_item")) {
        EXPECT_EQ(r.defaultItem, f["default_item"].get<int>());
    }
    if (f.contains("duration") && r.kind != STK_KIND_DISPLAY_TEXT && r.kind != STK_KIND_GET_INKEY) {
        EXPECT_EQ(r.duration.present, 1);
        EXPECT_EQ(r.duration.unit, f["duration"]["unit"].get<int>());
        EXPECT_EQ(r.duration.interval, f["duration"]["interval"].get<int>());
    }
    if (f.contains("tone")) {
        EXPECT_EQ(r.tone, f["tone"].get<int>());
    }
    if (f.contains("response_length")) {
        EXPECT_EQ(r.minLength, f["response_length"]["min"].get<int>());
        EXPECT_EQ(r.maxLength, f["response_length"]["max"].get<int>());
    }
    if (f.contains("address")) ExpectAddress(f["address"], r.address, "number");
    // The service centre of an SMS command lands in the same address field that a call uses for
    // its number.
    if (f.contains("sms") && f["sms"].contains("smsc"))
        ExpectAddress(f["sms"]["smsc"], r.address, "number");
    if (f.contains("ss_string")) ExpectAddress(f["ss_string"], r.ssString, "ss");
    if (f.contains("sms_tpdu")) {
        EXPECT_EQ(Hex(r.tpdu.data), f["sms_tpdu"].get<std::string>());
    }
    if (f.contains("dtmf_string")) {
        EXPECT_EQ(Digits(r.dtmf.data), f["dtmf_string"].get<std::string>());
    }
    if (f.contains("ussd_string")) {
        EXPECT_EQ(r.ussd.dcs, f["ussd_string"]["dcs"].get<int>());
        EXPECT_EQ(Utf8(StkUssdToCString(r.ussd)), f["ussd_string"]["text"].get<std::string>());
    }
    if (f.contains("capability_configuration")) {
        EXPECT_EQ(Hex(r.capability.data), f["capability_configuration"].get<std::string>());
    }
    if (f.contains("subaddress")) {
        EXPECT_EQ(Hex(r.subaddress.data), f["subaddress"].get<std::string>());
    }
    if (f.contains("url")) {
        EXPECT_EQ(r.url.data, f["url"].get<std::string>());
    }
    // The number of bearers is asserted before the codes are indexed by position.
    if (f.contains("bearer")) {
        ASSERT_EQ(r.bearers.count, static_cast<int>(f["bearer"].size()));
        for (size_t i = 0; i < f["bearer"].size(); ++i)
            EXPECT_EQ(r.bearers.codes[i], f["bearer"][i].get<int>());
    }
}

class StkCommandTable : public ::testing::TestWithParam<json> {};

TEST_P(StkCommandTable, DecodesOrAnswersFromItsOwnHeader) {
    const json& e = GetParam();
    STK_SKIP_MISSING(e);
    const json& f = e["fields"];
    const int type = e["command_type"];
    const std::string result = f["parse_result"];
    const StkDecodeOutcome o = DecodeFresh(e["pdu"]);

    // A refusal may show as an error result or as STK_OK with no record kept, as for a DISPLAY
    // TEXT that is a bare header. Both are accepted, provided the header was read, since the
    // answer is built from it.
    if (result != "ok" && !kReadDifferently.count(e["name"])) {
        // Not carried out: the answer names this command and says why.
        EXPECT_TRUE(o.result != STK_OK || !o.appended);
        ASSERT_TRUE(o.headerValid);
        EXPECT_EQ(o.header.type, type);
        const int want = result == "required values missing"       ? STK_GR_VALUES_MISSING
                         : result == "command type not understood" ? STK_GR_TYPE_NOT_UNDERSTOOD
                                                                   : STK_GR_DATA_NOT_UNDERSTOOD;
        // For a type that is not decoded the reason the suite gives does not matter: its objects
        // are not looked at, so the answer is always type not understood.
        if (kDecodedTypes.count(type)) {
            EXPECT_EQ(o.answer, want);
        } else {
            EXPECT_EQ(o.answer, STK_GR_TYPE_NOT_UNDERSTOOD);
        }
        return;
    }

    ASSERT_EQ(o.result, STK_OK);
    ASSERT_TRUE(o.headerValid);
    EXPECT_EQ(o.header.number, f["command_number"].get<int>());
    EXPECT_EQ(o.header.type, type);
    EXPECT_EQ(o.header.qualifier, e["qualifier"].get<int>());
    // The frame and header decode with STK_OK even for these types; what sets them apart is that
    // nothing is appended and the answer is already decided.
    if (!kDecodedTypes.count(type)) {
        EXPECT_FALSE(o.appended);
        EXPECT_EQ(g_stkCmdList.Size(), 0);
        EXPECT_EQ(o.answer, type == 0x03 || type == 0x04 ? STK_GR_BEYOND_CAPABILITIES
                                                         : STK_GR_TYPE_NOT_UNDERSTOOD);
        return;
    }
    // Both checks are fatal because the lines after them dereference the newest node.
    ASSERT_TRUE(o.appended);
    ASSERT_NE(g_stkCmdList.Newest(), nullptr);
    EXPECT_EQ(g_stkCmdList.Newest()->slot.type, type);
    ExpectFields(f, *g_stkCmdList.Newest());
}

INSTANTIATE_TEST_SUITE_P(Vectors, StkCommandTable,
                         ::testing::ValuesIn(StkVectorCases("commands.json")), StkCaseName);

}  // namespace
