// SIM Toolkit proactive commands (BER-TLV, COMPREHENSION-TLV data objects): the command buffer,
// the slot table, the list of decoded commands and the decoders of the commands the view answers.
//
// Every copy is bounded by the bytes received: a length that claims more than the data is
// refused, texts and lists live in owned containers, and no table is indexed past its end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CString.h"

// A proactive command is at most the tag, a two-byte length and 255 value bytes.
constexpr int kStkMaxCommandBytes = 258;
constexpr int kStkSlotCount = 8;
constexpr int kStkNoSlot = 255;
constexpr int kStkMaxItems = 50;
constexpr int kStkMaxFileRefs = 20;
constexpr int kStkMaxAddressOctets = 100;
constexpr int kStkMaxCapabilityBytes = 14;
constexpr int kStkMaxSubaddressBytes = 20;
constexpr int kStkMaxNextActions = 50;
constexpr int kStkToneAbsent = 170;
constexpr int kStkLetterUnknown = 512;

// Result codes of the decoder; 0 is success.
enum StkResult : int {
    STK_OK = 0,
    STK_EMPTY_STRING = 1,   // empty address or SS string in a mandatory object with CR
    STK_NO_DATA = 8,        // no data where an object was to be read
    STK_BAD_ARGUMENT = 10,  // missing argument, or a CR object beyond its limit
    STK_NO_BUFFER = 11,
    STK_TOO_LONG = 12,        // address, capability or subaddress beyond its limit, with CR
    STK_MALFORMED = 13,       // length field, object past the end, bad position, bad value
    STK_NOT_UNDERSTOOD = 17,  // not a proactive command, bad identities, mandatory object missing
    STK_BAD_DESTINATION = 22,
};

// General results of terminal responses used by the decoder's answers.
enum StkGeneralResult : uint8_t {
    STK_GR_OK = 0x00,
    STK_GR_SESSION_TERMINATED = 0x10,
    STK_GR_BACKWARD_MOVE = 0x11,
    STK_GR_BEYOND_CAPABILITIES = 0x30,
    STK_GR_TYPE_NOT_UNDERSTOOD = 0x31,
    STK_GR_DATA_NOT_UNDERSTOOD = 0x32,
    STK_GR_VALUES_MISSING = 0x36,
};

struct StkCmdBuffer {
    int32_t length = 0;
    std::array<uint8_t, kStkMaxCommandBytes + 1> bytes{};  // one spare for the terminating 0
};

struct StkCmdSlot {
    uint8_t free = 0;
    uint8_t tag = 0, length = 0, number = 0, type = 0, qualifier = 0;
    int32_t dest = 0;
    int32_t letter = 0;
    uint8_t flags = 0;  // bit 0: a non-CR object was passed over
};

// dcs, len = characters (or octets) + 1, 0 when absent; data without the terminating 0.
struct StkText {
    uint8_t dcs = 0;
    int len = 0;
    std::string data;
};

struct StkItem {
    uint8_t id = 0;
    int len = 0;       // text length + 1; 0 for an empty item object
    std::string text;  // coded like an alpha identifier
};

struct StkAddress {
    int32_t ton = 0;
    int32_t npi = 0;
    uint8_t tonNpi = 0;  // the byte as received
    int count = 0;
    std::vector<uint8_t> digits;  // one value 0-15 per digit
};

struct StkDuration {
    uint8_t present = 0, unit = 0, interval = 0;
};

struct StkData {
    int len = 0;
    std::string data;
};

struct StkFileRef {
    int len = 0;
    uint8_t mfCount = 0;
    std::string path;
};

struct StkBearers {
    int count = 0;
    std::vector<int32_t> codes;
};

struct StkUssdText {
    uint8_t dcs = 0;
    uint8_t dcsDecoded = 0;
    int len = 0;
    std::string data;
};

// Record kinds.
enum StkKind : int32_t {
    STK_KIND_NONE = 0,
    STK_KIND_DISPLAY_TEXT = 1,
    STK_KIND_GET_INKEY = 2,
    STK_KIND_GET_INPUT = 3,
    STK_KIND_LAUNCH_BROWSER = 4,
    STK_KIND_PLAY_TONE = 6,
    STK_KIND_SELECT_ITEM = 11,
    STK_KIND_SEND_SMS = 12,
    STK_KIND_SEND_SS = 13,
    STK_KIND_SEND_USSD = 14,
    STK_KIND_SET_UP_CALL = 15,
    STK_KIND_SET_UP_MENU = 17,
    STK_KIND_IDLE_MODE_TEXT = 18,
    STK_KIND_SEND_DTMF = 23,
};

// One record for every kind: each kind fills the fields it has, the rest stay zero.
struct StkCmdRecord {
    int32_t kind = STK_KIND_NONE;
    int32_t slotIndex = 0;
    uint8_t number = 0;

    // Qualifier fields.
    uint8_t highPriority = 0, waitForUser = 0, helpAvailable = 0, softKey = 0, echo = 0;
    uint8_t redial = 0, packingRequired = 0;
    int32_t responseKind = 0, packed = 0, presentation = 0, condition = 0, launchMode = 0;

    // Data objects.
    StkText text, alpha, gateway;
    uint8_t minLength = 0, maxLength = 0;
    int itemCount = 0;
    std::vector<StkItem> items;  // at most kStkMaxItems
    uint8_t defaultItem = 0;
    StkData nextActions, tpdu, dtmf, url;
    StkAddress address, ssString;
    StkUssdText ussd;
    StkDuration duration;
    int32_t tone = 0;
    uint8_t browserId = 0;
    StkBearers bearers;
    int32_t fileCount = 0;
    std::vector<StkFileRef> files;  // at most kStkMaxFileRefs
    StkData capability, subaddress;
};

struct StkCmdNode {
    StkCmdRecord record;
    StkCmdSlot slot;
};

// The decoded commands, oldest first; the view uses it as a stack of open commands.
class StkCmdList {
public:
    void Reset() { m_nodes.clear(); }
    void Append(const StkCmdRecord& record, const StkCmdSlot& slot) {
        m_nodes.push_back({record, slot});
    }
    bool Empty() const { return m_nodes.empty(); }
    int Size() const { return static_cast<int>(m_nodes.size()); }
    // Null when the list is empty.
    const StkCmdNode* Newest() const { return m_nodes.empty() ? nullptr : &m_nodes.back(); }
    // The node below the newest; null when there is none.
    const StkCmdNode* BelowNewest() const {
        return m_nodes.size() < 2 ? nullptr : &m_nodes[m_nodes.size() - 2];
    }
    void RemoveNewest() {
        if (!m_nodes.empty()) m_nodes.pop_back();
    }
    // Drops every node below the newest.
    void KeepNewestOnly() {
        if (m_nodes.size() > 1) m_nodes.erase(m_nodes.begin(), m_nodes.end() - 1);
    }
    const StkCmdNode& At(int i) const { return m_nodes.at(static_cast<size_t>(i)); }

private:
    std::vector<StkCmdNode> m_nodes;
};

extern std::array<StkCmdSlot, kStkSlotCount> g_stkCmdSlots;
extern StkCmdList g_stkCmdList;

// --- Hexadecimal text ---
// Two digits per byte, either case. Answers the byte count, or -1 for an odd-length text, a
// character that is not a hex digit, or more bytes than outSize; out is then untouched.
int StkHexToBytes(const CString& hex, unsigned char* out, int outSize);
int StkHexToBytes(const std::string& hex, unsigned char* out, int outSize);
bool StkHexToBuffer(const CString& hex, StkCmdBuffer* buffer);
// Two upper-case digits per byte; answers 2 x n.
int StkBytesToHex(const unsigned char* data, CString* out, int n);
std::string StkBytesToHex(const std::vector<uint8_t>& data);

// --- Slots and letters ---
int StkAllocSlot();
void StkFreeSlot(int index);
void StkFreeAllSlots();
int StkCommandCode(unsigned type, int* letter);

// --- Text ---
enum StkAlphabet : int {
    STK_ALPHABET_8BIT = 0,
    STK_ALPHABET_UCS2 = 1,
    STK_ALPHABET_UCS2_LANG = 2,
    STK_ALPHABET_7BIT = 3
};
// The alphabet of a coding scheme by the SMS rules (text strings) or the cell-broadcast rules
// (USSD strings and the other objects).
int StkDcsAlphabet(bool cellBroadcast, unsigned char dcs);
// Unpacks octets of packed septets into one septet value per byte. When the octets end exactly
// on a septet boundary a last septet of 0 (or, with ussdPadding, a carriage return) is padding.
std::string StkUnpack7Bit(const unsigned char* packed, int octets, bool ussdPadding = false);
// Septet values (0-127) into packed octets.
std::vector<uint8_t> StkPack7Bit(const std::string& septets);
// The text of a text string (or default text) value after its coding scheme byte.
void StkDecodeText(int tag, unsigned char dcs, const unsigned char* data, int octets, StkText* out);

// Texts for people: an alpha identifier or item text (GSM default alphabet unpacked, or the
// UCS2 forms 0x80, 0x81 and 0x82), a decoded text string, a decoded USSD string.
CString StkAlphaToCString(const std::string& bytes);
CString StkTextToCString(const StkText& text);
CString StkUssdToCString(const StkUssdText& ussd);
// BCD digit values as characters: 0-9, then * # c d e and nothing for 0xF.
std::string StkDigitsToString(const std::vector<uint8_t>& digits);

// --- Decoding ---
// What a decode did, beyond the result code: whether a record was appended, the command's own
// header (also when nothing was appended, so the answer names this command), and the general
// result a terminal response gives when the command is not carried out.
struct StkDecodeOutcome {
    int result = STK_OK;
    bool appended = false;
    bool headerValid = false;  // command details and device identities were read
    StkCmdSlot header;
    uint8_t answer = STK_GR_OK;  // the general result to answer with when not appended or failed
};

// The entry: validates the command, decodes it by its type and, for the types that have a
// record, appends it to g_stkCmdList. Types without a decoder answer 0 and append nothing.
int StkDecodeProactive(StkCmdBuffer* buffer, StkDecodeOutcome* outcome = nullptr);
// Frees every slot, then decodes: what the view does for each command it receives.
StkDecodeOutcome StkDecodeHex(const CString& hex);

// Reads the header; on success *data holds the further data objects (empty when none).
int StkParseHeader(const StkCmdBuffer* buffer, std::vector<uint8_t>* data, int* slotIndex);

// Type of number (0-3, else 255) and numbering plan (0, 1, 3, 4, 9, 15, else 255) of an address.
int StkDecodeTonNpi(uint8_t b, StkAddress* address, int* npi);

// The decoders, by type of command.
int StkDecodeDisplayText(StkCmdBuffer* buffer);
int StkDecodeGetInkey(StkCmdBuffer* buffer);
int StkDecodeGetInput(StkCmdBuffer* buffer);
int StkDecodeLaunchBrowser(StkCmdBuffer* buffer);
int StkDecodePlayTone(StkCmdBuffer* buffer);
int StkDecodePollInterval(StkCmdBuffer* buffer);
int StkDecodeSelectItem(StkCmdBuffer* buffer);
int StkDecodeSendSms(StkCmdBuffer* buffer);
int StkDecodeSendSs(StkCmdBuffer* buffer);
int StkDecodeSendUssd(StkCmdBuffer* buffer);
int StkDecodeSendDtmf(StkCmdBuffer* buffer);
int StkDecodeSetUpCall(StkCmdBuffer* buffer);
int StkDecodeSetUpEventList(StkCmdBuffer* buffer);
int StkDecodeSetUpMenu(StkCmdBuffer* buffer);
int StkDecodeIdleModeText(StkCmdBuffer* buffer);
