// Terminal responses and envelopes: the framing of both, and one encoder per data object that
// they carry. Lengths of 128 and more take the two-byte form, so a full-length text is never cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CString.h"
#include "StkDecoder.h"

using StkBytes = std::vector<uint8_t>;

// Device identities.
constexpr uint8_t kStkDevKeypad = 0x01;
constexpr uint8_t kStkDevDisplay = 0x02;
constexpr uint8_t kStkDevUicc = 0x81;
constexpr uint8_t kStkDevTerminal = 0x82;
constexpr uint8_t kStkDevNetwork = 0x83;

// Envelope tags.
constexpr uint8_t kStkEnvSmsPpDownload = 0xD1;
constexpr uint8_t kStkEnvCbsPpDownload = 0xD2;
constexpr uint8_t kStkEnvMenuSelection = 0xD3;
constexpr uint8_t kStkEnvCallControl = 0xD4;
constexpr uint8_t kStkEnvMoSmsControl = 0xD5;
constexpr uint8_t kStkEnvEventDownload = 0xD6;
constexpr uint8_t kStkEnvTimerExpiration = 0xD7;

// One data object: the tag as given (with or without the comprehension-required bit), the
// length in one or two bytes, the value. A value beyond 255 bytes is cut to 255.
StkBytes StkTlv(uint8_t tag, const StkBytes& value);
void StkAppend(StkBytes& out, const StkBytes& more);

// --- Data objects ---
StkBytes StkEncodeDeviceIds(uint8_t source, uint8_t destination, uint8_t tag = 0x82);
StkBytes StkEncodeResult(uint8_t general, const StkBytes& additional = {});
// A text string in the coding scheme dcs: 0x00 packed default alphabet, 0x04 default alphabet
// one character per octet, 0x08 UCS2 (characters beyond 0xFFFF as surrogate pairs).
StkBytes StkEncodeTextString(uint8_t dcs, const CString& text);
StkBytes StkEncodeYesNo(bool yes);
StkBytes StkEncodeDuration(uint8_t unit, uint8_t interval, uint8_t tag = 0x84);
StkBytes StkEncodeItemId(uint8_t id);
StkBytes StkEncodeHelpRequest();
StkBytes StkEncodeTimerId(uint8_t id);
StkBytes StkEncodeTimerValue(int hour, int minute, int second);
StkBytes StkEncodeAtResponse(const std::string& text);
// Address: the type-of-number byte and digits as characters (0-9 * # c d e); tag 0x86 or 0x06.
StkBytes StkEncodeAddress(uint8_t tag, uint8_t tonNpi, const std::string& number);

struct StkLocationInfo {
    std::string mcc, mnc;
    int lac = 0;
    int ci = 0;
    std::optional<int> extCi;
    std::optional<uint32_t> eutranCi;  // 28 bits, in place of ci and extCi
};
StkBytes StkEncodeLocationInfo(const StkLocationInfo& info, uint8_t tag = 0x93);
StkBytes StkEncodeImei(const std::string& imei);
StkBytes StkEncodeImeisv(const std::string& imeisv);
StkBytes StkEncodeNmr(const StkBytes& nmr);
StkBytes StkEncodeBcchList(const std::vector<int>& channels);
StkBytes StkEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                           uint8_t timezone);
StkBytes StkEncodeLanguage(const std::string& language);
StkBytes StkEncodeTimingAdvance(uint8_t status, uint8_t advance);
StkBytes StkEncodeAccessTechnology(uint8_t technology, uint8_t tag = 0x3F);
StkBytes StkEncodeEsn(uint32_t esn);
StkBytes StkEncodeBatteryState(uint8_t state);
StkBytes StkEncodeChannelStatus(const StkBytes& status, uint8_t tag = 0xB8);
// Bearer description: type and its parameters as given.
StkBytes StkEncodeBearerDescription(uint8_t type, const StkBytes& parameters);
StkBytes StkEncodeBufferSize(int size);
StkBytes StkEncodeChannelData(const StkBytes& data);
StkBytes StkEncodeChannelDataLength(uint8_t length);
StkBytes StkEncodeEventList(uint8_t event);
StkBytes StkEncodeTransactionIds(const StkBytes& ids);
StkBytes StkEncodeCause(const StkBytes& cause);
StkBytes StkEncodeLocationStatus(uint8_t state);
StkBytes StkEncodeCardReaderStatus(int id, bool removable, bool present, bool id1Size,
                                   bool cardPresent, bool cardPowered);
StkBytes StkEncodeBrowserTerminationCause(uint8_t cause);
// The parameters as a length byte and the bearer capability contents.
StkBytes StkEncodeCapabilityConfig(const StkBytes& ccp);
StkBytes StkEncodeTrackingArea(const std::string& mcc, const std::string& mnc, int tac);
StkBytes StkEncodeUpdateAttachType(uint8_t type);
StkBytes StkEncodeRejectionCause(uint8_t cause);

// The SMS-DELIVER of an SMS-PP download.
struct StkSmsDeliver {
    bool udhi = false;
    uint8_t oaTonNpi = 0x91;
    std::string oaDigits;
    uint8_t pid = 0, dcs = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint8_t timezone = 0;
    int udl = 0;
    StkBytes ud;
};
StkBytes StkEncodeSmsDeliverTpdu(const StkSmsDeliver& sms);

// A cell-broadcast page.
struct StkCbsPage {
    int gs = 0, messageCode = 0, updateNumber = 0, messageId = 0;
    uint8_t dcs = 0;
    int page = 1, maxPages = 1;
    StkBytes ud;
};
StkBytes StkEncodeCbsPage(const StkCbsPage& page);

// --- Framing ---
// Command details as received, device identities, result, then the objects given.
StkBytes StkTerminalResponse(uint8_t detailsTag, uint8_t number, uint8_t type, uint8_t qualifier,
                             uint8_t source, uint8_t destination, const StkBytes& result,
                             const StkBytes& objects = {});
// From a decoded command's own header: source the terminal, destination the card.
StkBytes StkTerminalResponse(const StkCmdSlot& header, uint8_t general,
                             const StkBytes& objects = {});
// The envelope tag and its objects in the order given.
StkBytes StkEnvelope(uint8_t tag, const StkBytes& objects);
StkBytes StkMenuSelection(uint8_t itemId, bool helpRequest = false);
