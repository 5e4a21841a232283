// Every terminal response and envelope of the conformance vectors is built byte for byte from its
// inputs.
#include "StkEncoder.h"
#include "StkTestData.h"

using nlohmann::json;

namespace {

StkBytes Bytes(const json& hex) {
    return HexBytes(hex.get<std::string>());
}

// Area code and cell identity fall back to 0 when the vector has none. The extended and E-UTRAN
// identities are assigned only when present, so otherwise the defaults of StkLocationInfo stand
// and the encoder can go by them.
StkLocationInfo Location(const json& j) {
    StkLocationInfo l;
    l.mcc = j["mcc"];
    l.mnc = j["mnc"];
    l.lac = j.value("lac_or_tac", 0);
    l.ci = j.value("ci", 0);
    if (j.contains("ext_ci")) l.extCi = j["ext_ci"].get<int>();
    if (j.contains("eutran_ci")) l.eutranCi = j["eutran_ci"].get<uint32_t>();
    return l;
}

// The caller gives the whole tag, comprehension-required bit included: 0x86 is 0x06 with that bit
// (0x80) set, and the vectors need one or the other depending on the envelope.
StkBytes Address(uint8_t tag, const json& j, const char* key = "number") {
    return StkEncodeAddress(tag, j["ton_npi"].get<uint8_t>(), j[key].get<std::string>());
}

// Shared by the timer management response and the timer expiration envelope. The value object
// follows the identifier and is left out when the vector has none.
StkBytes Timer(const json& t) {
    StkBytes out = StkEncodeTimerId(t["id"].get<uint8_t>());
    if (t.contains("value"))
        StkAppend(out, StkEncodeTimerValue(t["value"]["hour"], t["value"]["minute"],
                                           t["value"]["second"]));
    return out;
}

// A yes/no answer wins over text: when it is present, dcs and text are not read and need not
// exist.
StkBytes ResponseText(const json& t) {
    if (t.contains("yes_no_answer")) return StkEncodeYesNo(t["yes_no_answer"].get<bool>());
    return StkEncodeTextString(t["dcs"].get<uint8_t>(), FromUtf8(t["text"]));
}

// The default 0xB8 is tag 0x38 with the comprehension-required bit. OPEN CHANNEL passes the plain
// 0x38 instead.
StkBytes Channel(const json& ch, uint8_t tag = 0xB8) {
    return StkEncodeChannelStatus(Bytes(ch["channel_status_bytes"]), tag);
}

// The six parameters are passed by position, so their order here is the order in the encoded
// object. The "gprs" member is read without a check and must be there.
StkBytes Bearer(const json& b) {
    const json& g = b["gprs"];
    return StkEncodeBearerDescription(
        b["type"].get<uint8_t>(),
        {g["precedence"].get<uint8_t>(), g["delay"].get<uint8_t>(), g["reliability"].get<uint8_t>(),
         g["peak"].get<uint8_t>(), g["mean"].get<uint8_t>(), g["pdp_type"].get<uint8_t>()});
}

// The objects that follow the result, in the order the command's response carries them.
StkBytes ResponseObjects(const json& in) {
    // Each block below is guarded by contains, because indexing a const json object with a missing
    // key is undefined. A vector that matches no block gives an empty list, and the response then
    // ends after its result.
    StkBytes out;
    // Both input commands have the same response shape, an optional text and then an optional
    // duration. The duration takes tag 0x04 here, without the comprehension-required bit, while
    // POLL INTERVAL below leaves the tag to the encoder's default.
    if (in.contains("get_inkey") || in.contains("get_input")) {
        const json& g = in.contains("get_inkey") ? in["get_inkey"] : in["get_input"];
        if (g.contains("text")) StkAppend(out, ResponseText(g["text"]));
        if (g.contains("duration"))
            StkAppend(out,
                      StkEncodeDuration(g["duration"]["unit"], g["duration"]["interval"], 0x04));
    }
    if (in.contains("select_item")) StkAppend(out, StkEncodeItemId(in["select_item"]["item_id"]));
    if (in.contains("poll_interval")) {
        const json& d = in["poll_interval"]["duration"];
        StkAppend(out, StkEncodeDuration(d["unit"], d["interval"]));
    }
    if (in.contains("timer_mgmt")) StkAppend(out, Timer(in["timer_mgmt"]));
    if (in.contains("run_at_command"))
        StkAppend(out, StkEncodeAtResponse(in["run_at_command"]["at_response"]));
    if (in.contains("provide_local_info")) {
        const json& p = in["provide_local_info"];
        if (p.contains("location")) StkAppend(out, StkEncodeLocationInfo(Location(p["location"])));
        if (p.contains("imei")) StkAppend(out, StkEncodeImei(p["imei"]));
        if (p.contains("imeisv")) StkAppend(out, StkEncodeImeisv(p["imeisv"]));
        // The channel list is nested inside the measurement results, so it can only follow them
        // and never appears alone.
        if (p.contains("nmr")) {
            StkAppend(out, StkEncodeNmr(Bytes(p["nmr"]["nmr"])));
            if (p["nmr"].contains("bcch_ch_list"))
                StkAppend(out, StkEncodeBcchList(p["nmr"]["bcch_ch_list"]["channels"]));
        }
        if (p.contains("datetime")) {
            const json& d = p["datetime"];
            StkAppend(out, StkEncodeDateTime(d["year"], d["month"], d["day"], d["hour"],
                                             d["minute"], d["second"], d["timezone"]));
        }
        if (p.contains("language")) StkAppend(out, StkEncodeLanguage(p["language"]));
        if (p.contains("timing_advance"))
            StkAppend(out, StkEncodeTimingAdvance(p["timing_advance"]["status"],
                                                  p["timing_advance"]["advance"]));
        if (p.contains("access_technology"))
            StkAppend(out, StkEncodeAccessTechnology(p["access_technology"]));
        if (p.contains("esn")) StkAppend(out, StkEncodeEsn(p["esn"]));
        if (p.contains("battery_charge"))
            StkAppend(out, StkEncodeBatteryState(p["battery_charge"]));
    }
    // The channel status may be missing, but the bearer description and buffer size are written
    // whenever this block runs.
    if (in.contains("open_channel")) {
        const json& o = in["open_channel"];
        if (o.contains("channel")) StkAppend(out, Channel(o["channel"], 0x38));
        StkAppend(out, Bearer(o["bearer_description"]));
        StkAppend(out, StkEncodeBufferSize(o["buffer_size"]));
    }
    // The received data comes first, then the count of octets still waiting. SEND DATA below
    // answers with a length object alone.
    if (in.contains("receive_data")) {
        StkAppend(out, StkEncodeChannelData(Bytes(in["receive_data"]["rx_data"])));
        StkAppend(out, StkEncodeChannelDataLength(in["receive_data"]["channel_data_remaining"]));
    }
    if (in.contains("send_data"))
        StkAppend(out, StkEncodeChannelDataLength(in["send_data"]["channel_data_length"]));
    if (in.contains("channel_status")) StkAppend(out, Channel(in["channel_status"]["channel"]));
    return out;
}

// The command details take tag 0x81 and the device identities come from the vector. The result is
// encoded before the call, with empty additional information when the vector names none, and
// ResponseObjects supplies what follows it. For command 1 of type 0x25 with result 0 and no
// objects this gives 8103012500, 82028281, 830100.
StkBytes TerminalResponse(const json& in) {
    const json& res = in["result"];
    const StkBytes result = StkEncodeResult(
        res["general_result"],
        res.contains("additional_info") ? Bytes(res["additional_info"]) : StkBytes{});
    return StkTerminalResponse(0x81, in["command_number"], in["command_type"], in["qualifier"],
                               in["source_device"], in["destination_device"], result,
                               ResponseObjects(in));
}

// Gives only the objects specific to the event; the event list and device identities that precede
// them are written by Envelope. An event with none of these keys adds nothing.
StkBytes EventObjects(const json& ev) {
    StkBytes out;
    if (ev.contains("mt_call")) {
        // The vector holds a single number here, wrapped as a list of one. The disconnected event
        // below gives its identifiers as a hex string that may hold several.
        StkAppend(out, StkEncodeTransactionIds({ev["mt_call"]["transaction_id"].get<uint8_t>()}));
        if (ev["mt_call"].contains("caller_address"))
            StkAppend(out, Address(0x06, ev["mt_call"]["caller_address"]));
    }
    if (ev.contains("call_connected"))
        StkAppend(out,
                  StkEncodeTransactionIds({ev["call_connected"]["transaction_id"].get<uint8_t>()}));
    if (ev.contains("call_disconnected")) {
        const json& d = ev["call_disconnected"];
        StkAppend(out, StkEncodeTransactionIds(Bytes(d["transaction_ids"])));
        if (d.contains("cause")) StkAppend(out, StkEncodeCause(Bytes(d["cause"])));
    }
    // The location object is optional and uses tag 0x13, without the comprehension-required bit,
    // unlike the call in ResponseObjects that keeps the encoder's default.
    if (ev.contains("location_status")) {
        const json& l = ev["location_status"];
        StkAppend(out, StkEncodeLocationStatus(l["state"]));
        if (l.contains("info")) StkAppend(out, StkEncodeLocationInfo(Location(l["info"]), 0x13));
    }
    // The vector states these flags as the numbers 0 and 1 while the encoder takes booleans, hence
    // the comparisons with 1.
    if (ev.contains("card_reader_status")) {
        const json& c = ev["card_reader_status"];
        StkAppend(out, StkEncodeCardReaderStatus(c["id"], c["removable"] == 1, c["present"] == 1,
                                                 c["id1_size"] == 1, c["card_present"] == 1,
                                                 c["card_powered"] == 1));
    }
    if (ev.contains("language_selection"))
        StkAppend(out, StkEncodeLanguage(ev["language_selection"]));
    if (ev.contains("browser_termination"))
        StkAppend(out, StkEncodeBrowserTerminationCause(ev["browser_termination"]["cause"]));
    if (ev.contains("data_available")) {
        StkAppend(out, Channel(ev["data_available"]["channel"]));
        StkAppend(out, StkEncodeChannelDataLength(ev["data_available"]["channel_data_length"]));
    }
    if (ev.contains("channel_status")) StkAppend(out, Channel(ev["channel_status"]["channel"]));
    // The access technology gets the explicit tag 0xBF, which is 0x3F with the
    // comprehension-required bit.
    if (ev.contains("network_rejection")) {
        const json& n = ev["network_rejection"];
        StkAppend(out, StkEncodeTrackingArea(n["tai"]["mcc"], n["tai"]["mnc"], n["tai"]["tac"]));
        StkAppend(out, StkEncodeAccessTechnology(n["access_tech"], 0xBF));
        StkAppend(out, StkEncodeUpdateAttachType(n["update_attach"]));
        StkAppend(out, StkEncodeRejectionCause(n["cause"]));
    }
    return out;
}

// Menu selection and event download return early because their layout differs. The other envelopes
// share one path: device identities, then the objects of whichever key is present, then the
// wrapping with the vector's tag.
StkBytes Envelope(const json& in) {
    const uint8_t tag = in["envelope_tag"];
    const uint8_t src = in["source_device"], dst = in["destination_device"];
    StkBytes objects;
    // StkMenuSelection builds the whole envelope itself, so tag, src and dst are not used on this
    // path. The final byte comparison still shows whether they agree with the vector.
    if (in.contains("menu_selection")) {
        const json& m = in["menu_selection"];
        // The form the view sends.
        if (!m.contains("help_request")) return StkMenuSelection(m["item_id"]);
        return StkMenuSelection(m["item_id"], m["help_request"] == 1);
    }
    // The event list goes ahead of the device identities here, whereas the envelopes further down
    // start with the device identities.
    if (in.contains("event_download")) {
        const json& ev = in["event_download"];
        objects = StkEncodeEventList(ev["event"]);
        StkAppend(objects, StkEncodeDeviceIds(src, dst));
        StkAppend(objects, EventObjects(ev));
        return StkEnvelope(tag, objects);
    }
    // Control by the card names its device identities without the comprehension-required bit.
    objects = StkEncodeDeviceIds(src, dst, in.contains("sms_mo_control") ? 0x02 : 0x82);
    if (in.contains("sms_pp_download")) {
        const json& p = in["sms_pp_download"];
        StkAppend(objects, Address(0x06, p["address"]));
        const json& m = p["message"];
        StkSmsDeliver sms;
        sms.udhi = m.value("udhi", 0) == 1;
        // The shift binds tighter than the or, so the type lands in bits 4 to 6 and the plan in
        // the low four, with the top bit set: type 1 and plan 1 give 0x80 | 0x10 | 0x01 = 0x91.
        sms.oaTonNpi = static_cast<uint8_t>(0x80 | m["oaddr"]["number_type"].get<int>() << 4 |
                                            m["oaddr"]["numbering_plan"].get<int>());
        sms.oaDigits = m["oaddr"]["address"];
        sms.pid = m["pid"];
        sms.dcs = m["dcs"];
        const json& t = m["scts"];
        sms.year = t["year"], sms.month = t["month"], sms.day = t["day"];
        sms.hour = t["hour"], sms.minute = t["minute"], sms.second = t["second"];
        sms.timezone = t["timezone"];
        // The length is taken from the vector, not from the size of ud, because for 7-bit text it
        // counts septets: ten characters say 10 but fill nine octets.
        sms.udl = m["udl"];
        sms.ud = Bytes(m["ud"]);
        StkAppend(objects, StkEncodeSmsDeliverTpdu(sms));
    }
    if (in.contains("cbs_pp_download")) {
        const json& p = in["cbs_pp_download"]["page"];
        // The fields go in unpacked and StkEncodeCbsPage lays them out. The user data is already
        // coded in the vector and is passed on as octets.
        StkCbsPage page;
        page.gs = p["gs"], page.messageCode = p["message_code"];
        page.updateNumber = p["update_number"], page.messageId = p["message_identifier"];
        page.dcs = p["dcs"], page.page = p["page"], page.maxPages = p["max_pages"];
        page.ud = Bytes(p["ud"]);
        StkAppend(objects, StkEncodeCbsPage(page));
    }
    // The called address has the comprehension-required bit (0x86), though the addresses in the
    // SMS control block below do not. The optional capability configuration has to sit between
    // address and location.
    if (in.contains("call_control")) {
        const json& c = in["call_control"];
        StkAppend(objects, Address(0x86, c["address"]));
        if (c.contains("ccp1")) StkAppend(objects, StkEncodeCapabilityConfig(Bytes(c["ccp1"])));
        StkAppend(objects, StkEncodeLocationInfo(Location(c["location"]), 0x13));
    }
    // Both addresses carry the same tag, so only their order tells the service centre, which comes
    // first, from the destination.
    if (in.contains("sms_mo_control")) {
        const json& c = in["sms_mo_control"];
        StkAppend(objects, Address(0x06, c["sc_address"]));
        StkAppend(objects, Address(0x06, c["dest_address"]));
        StkAppend(objects, StkEncodeLocationInfo(Location(c["location"]), 0x13));
    }
    if (in.contains("timer_expiration")) StkAppend(objects, Timer(in["timer_expiration"]));
    return StkEnvelope(tag, objects);
}

class StkResponseTable : public ::testing::TestWithParam<json> {};

// Any kind other than "envelope" is built as a terminal response. The whole message is compared as
// one hex string, so a wrong tag bit, a swapped object or a wrong length all fail here.
TEST_P(StkResponseTable, BuildsTheSameBytes) {
    const json& e = GetParam();
    STK_SKIP_MISSING(e);
    const StkBytes built =
        e["kind"] == "envelope" ? Envelope(e["input"]) : TerminalResponse(e["input"]);
    EXPECT_EQ(StkBytesToHex(built), e["bytes"].get<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Vectors, StkResponseTable,
                         ::testing::ValuesIn(StkVectorCases("responses.json")), StkCaseName);

// The answers the view sends are built from the decoded command's own header.
TEST(StkResponseFromHeader, AnswersEachCommandWithItsOwnDetails) {
    // Each row is a command as received, the general result to answer with, and the complete
    // response expected.
    struct Case {
        const char* command;
        uint8_t general;
        const char* response;
    } cases[] = {
        // A menu of three items, accepted.
        {"D0208103012500820281828503546974"
         "8F0401497431"
         "8F0402497432"
         "8F0403497433",
         0x00, "810301250082028281830100"},
        // A command type that is not decoded: its own details, not the previous command's.
        {"D009810307260482028182", STK_GR_TYPE_NOT_UNDERSTOOD, "810307260482028281830131"},
        // Command details in the form without the comprehension-required bit go back so.
        {"D00B0103022100820281028D00", 0x00, "010302210082028281830100"},
    };
    // The header is read from the command and handed to the response unchanged: in the second row
    // 8103072604 comes back as it was. The device identities are turned round to 8281, even in the
    // last row, whose command was addressed to 02 and not 82. The header must be valid also for a
    // type that is not decoded, since nothing else identifies the command being answered.
    for (const Case& c : cases) {
        const StkDecodeOutcome o = DecodeFresh(c.command);
        ASSERT_TRUE(o.headerValid) << c.command;
        EXPECT_EQ(StkBytesToHex(StkTerminalResponse(o.header, c.general)), c.response);
    }
}

TEST(StkResponseFromHeader, FullLengthInputIsNeverCut) {
    // 255 octets of value: the text string takes the two-byte length form.
    const CString text(std::string(239, '7').c_str());
    // Only the fields that matter for the layout are set; the rest of the slot keeps its defaults.
    StkCmdSlot header;
    header.tag = 0x81, header.number = 1, header.type = 0x23;
    const StkBytes r = StkTerminalResponse(header, 0, StkEncodeTextString(0x04, text));
    // Details (5), device identities (4) and result (3) take 12 octets. The text string adds its
    // tag, two length octets, the coding scheme and 239 characters, 255 in total. The size is
    // asserted because the checks below index into the response.
    ASSERT_EQ(r.size(), 12u + 3 + 1 + 239);
    EXPECT_EQ(r[12], 0x8D);
    // The object's length is 240, the coding scheme plus 239 characters. That is above 0x7F, so it
    // is written as 0x81 followed by the length.
    EXPECT_EQ(r[13], 0x81);
    EXPECT_EQ(r[14], 240);
    EXPECT_EQ(r.back(), '7');
}

}  // namespace
