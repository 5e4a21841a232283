// The simulator's own SMS and cell-broadcast PDU coding (TS 23.040, TS 23.041, TS 23.038):
// encoders for what the network delivers, and a reader for the SMS-SUBMIT PDUs it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace modemsim {

struct SmsTime {
    int year = 24;  // two digits
    int month = 1, day = 1, hour = 12, minute = 0, second = 0;
    int tzQuarters = 0;  // signed, quarters of an hour east of UTC
};

// Data coding groups the encoder knows; class bits may be added to dcs.
enum : int { kDcs7bit = 0x00, kDcs8bit = 0x04, kDcsUcs2 = 0x08 };

struct SmsDeliver {
    std::string sca;     // "+491710760000"; empty writes the zero-length form 00
    std::string sender;  // digits, "+" and digits, or an alphanumeric name
    int senderToa = -1;  // type of address octet; -1 derives it from sender
    int pid = 0;
    int dcs = kDcs7bit;
    SmsTime time;
    std::vector<uint8_t> udh;   // information elements without the length octet
    std::u16string text;        // for the 7-bit and UCS-2 schemes
    std::vector<uint8_t> data;  // for the 8-bit scheme
    bool moreMessages = false;
    bool replyPath = false;
    bool statusReportIndication = false;
};

// The whole PDU as hex (service-centre address first), and its TPDU length in octets.
struct EncodedPdu {
    std::string hex;
    int tpduLength = 0;
};

// nullopt when the text has no form in the chosen scheme or does not fit one message.
std::optional<EncodedPdu> encodeDeliver(const SmsDeliver& m, bool lowerHex = false);

// Cuts a long text into concatenated parts (element 00, 8-bit reference) that each fit one
// message; a text that fits gives one part without header.
std::vector<SmsDeliver> splitDeliver(const SmsDeliver& whole, uint8_t reference);

struct StatusReport {
    std::string sca;
    int messageReference = 0;
    std::string recipient;
    SmsTime serviceCentreTime, dischargeTime;
    int status = 0;  // 0 delivered
};
EncodedPdu encodeStatusReport(const StatusReport& r, bool lowerHex = false);

// One 88-octet cell-broadcast page (TS 23.041 9.4.1.2).
struct CbPage {
    int geographicalScope = 3;  // 0 cell immediate, 1 PLMN, 2 location area, 3 cell normal
    int messageCode = 0;
    int updateNumber = 0;
    int messageId = 50;
    int dcs = 0x0F;  // default alphabet, language unspecified
    int page = 1, pages = 1;
    std::u16string text;  // at most 93 characters in the default alphabet
};
std::optional<std::string> encodeCbPage(const CbPage& p, bool lowerHex = false);
// Splits a text into pages of 93 characters.
std::vector<CbPage> splitCb(const CbPage& whole);

// What the simulator reads out of an SMS-SUBMIT (or SMS-DELIVER written to storage).
struct SmsInfo {
    int mti = -1;  // 0 deliver, 1 submit
    int firstOctet = 0;
    int messageReference = 0;
    std::string address;  // destination of a submit, originator of a deliver
    int dcs = 0;
    bool statusReportRequest = false;
    std::vector<uint8_t> udh;
    std::u16string text;
    int concatRef = -1, concatTotal = 0, concatSeq = 0;
};

// Parses a full PDU (service-centre address first); the TPDU must be tpduLength octets.
// Answers an error text on failure.
std::optional<SmsInfo> parseSmsPdu(const std::string& hex, int tpduLength, std::string* error);

// Encodes an address field (TS 23.040 9.1.2.5): "+49..." international, digits unknown,
// anything else alphanumeric.
std::vector<uint8_t> encodeAddress(const std::string& address, int toa = -1);
std::vector<uint8_t> encodeSca(const std::string& address);
std::vector<uint8_t> encodeTime(const SmsTime& t);

}  // namespace modemsim
