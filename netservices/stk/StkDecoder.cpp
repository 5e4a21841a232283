// The decoder frame (header, slots, data-object location) and the command decoders as tables:
// one handler per data object, and per command the objects in order with their presence.
#include "StkDecoder.h"

#include <algorithm>

// Command headers, claimed through StkAllocSlot and named by index in the records. A decode that
// gets past its header leaves the slot claimed, which is why StkDecodeHex frees them all before it
// starts.
std::array<StkCmdSlot, kStkSlotCount> g_stkCmdSlots{};
StkCmdList g_stkCmdList;

namespace {

// What the current decode found out, for its caller's answer; main thread only, like the lists.
StkDecodeOutcome s_outcome;

// Tags
constexpr uint8_t kTagProactive = 0xD0;
// Tags are held without their top bit; StkTagMatches accepts an object with or without it.
constexpr uint8_t kTagDeviceIds = 0x02;
constexpr uint8_t kTagDuration = 0x04;
constexpr uint8_t kTagAlpha = 0x05;
constexpr uint8_t kTagAddress = 0x06;
constexpr uint8_t kTagCapability = 0x07;
constexpr uint8_t kTagSubaddress = 0x08;
constexpr uint8_t kTagSsString = 0x09;
constexpr uint8_t kTagUssdString = 0x0A;
constexpr uint8_t kTagSmsTpdu = 0x0B;
constexpr uint8_t kTagTextString = 0x0D;
constexpr uint8_t kTagTone = 0x0E;
constexpr uint8_t kTagItem = 0x0F;
constexpr uint8_t kTagItemId = 0x10;
constexpr uint8_t kTagResponseLength = 0x11;
constexpr uint8_t kTagNextAction = 0x18;
constexpr uint8_t kTagEventList = 0x19;
constexpr uint8_t kTagDtmf = 0x2C;
constexpr uint8_t kTagBrowserId = 0x30;
constexpr uint8_t kTagUrl = 0x31;
constexpr uint8_t kTagBearer = 0x32;
constexpr uint8_t kTagFileRef = 0x33;

// --- Data-object machinery ---

// The further data objects of one command, read through a position that only moves forward.
struct Reader {
    // Not owned: it points into the vector DecodeByRule keeps alive while the objects are read.
    const uint8_t* data = nullptr;
    int len = 0;
    int pos = 0;
    // Where the following object starts. StkSetNextPos fills it in and Advance moves pos there, so
    // a parser can fail without having moved past its object.
    int next = 0;
    // Turns false once the data is used up exactly, which ends the reading of further objects.
    bool more = true;
    int slotIndex = 0;
};

// One located data object.
struct Tlv {
    uint8_t tag = 0;
    // The comprehension-required bit, the tag's top bit; Fault uses it to choose between failing
    // and passing over.
    bool cr = false;
    const uint8_t* value = nullptr;
    int length = 0;
    // Offset in the reader's data just past the value, where the next object begins.
    int end = 0;
};

// Absent can be forgiven for an optional object, while Error fails the command whatever the
// presence.
enum class Find { Found, Absent, Error };

StkCmdSlot* SlotOf(const Reader& r) {
    return r.slotIndex >= 0 && r.slotIndex < kStkSlotCount ? &g_stkCmdSlots[r.slotIndex] : nullptr;
}

// Bit 0 marks a command that was decoded in spite of something out of place. AppendRecord copies
// the slot after parsing, so the mark goes along with the record.
void Flag(const Reader& r) {
    if (StkCmdSlot* s = SlotOf(r)) s->flags |= 1;
}

// Answers how many octets the length takes: 1 below 0x80, 2 for 0x81 followed by the length
// itself. Other first octets give 0, which callers must reject before they use the size as an
// offset.
int StkLengthFieldSize(uint8_t b) {
    if (b < 0x80) return 1;
    if (b == 0x81) return 2;
    return 0;
}

// Tag 0x0D matches both 0x0D and 0x8D, the second being the form with the comprehension-required
// bit.
bool StkTagMatches(uint8_t b, uint8_t tag) {
    return b == tag || (b > 0x80 && b - 0x80 == tag);
}

bool StkIsCrTag(uint8_t b) {
    return b > 0x80;
}

bool StkPosValid(int pos, int len) {
    return (pos >= 0 && pos < len) || (pos == 0 && len == 0);
}

// Ignores the top bit. StkFindTag asks this to tell an object that is merely out of place from one
// that demands comprehension and is unknown.
bool KnownTag(uint8_t b) {
    const uint8_t low = b & 0x7F;
    return (low >= 0x01 && low <= 0x3A) || low == 0x3C || low == 0x3E || low == 0x47 || low == 0x48;
}

// Steps over whole objects from r.pos until one has the tag.
Find StkScanForTag(Reader& r, uint8_t tag) {
    int q = r.pos;
    while (q < r.len) {
        if (StkTagMatches(r.data[q], tag)) {
            r.pos = q;
            // A match with no room for its length is an error here, since StkLocate reads the
            // octet after a found tag without checking again.
            if (q == r.len - 1 || (q == r.len - 2 && r.data[q + 1] == 0x81)) return Find::Error;
            return Find::Found;
        }
        if (q + 1 >= r.len) {
            r.pos = q;
            return Find::Error;
        }
        const int lfs = StkLengthFieldSize(r.data[q + 1]);
        // All length octets must be inside the data before the length is read from them.
        if (lfs == 0 || q + lfs >= r.len) {
            r.pos = q;
            return Find::Error;
        }
        const int length = lfs == 1 ? r.data[q + 1] : r.data[q + 2];
        // May step past the end when a value is cut off; the loop then stops and the last line
        // tells the cases apart. With 5 octets in all, a first object of length 3 ends at 5 and
        // gives Absent, while length 4 ends at 6 and gives Error.
        q += 1 + lfs + length;
    }
    r.pos = std::min(q, r.len);
    return q == r.len ? Find::Absent : Find::Error;
}

// Looks first at the object under r.pos. An optional object is expected exactly there, while a
// mandatory one may be searched for further on, stepping over what lies between.
Find StkFindTag(Reader& r, uint8_t tag, bool optional) {
    if (r.slotIndex < 0 || r.slotIndex >= kStkSlotCount || !r.data || r.pos < 0 || r.pos >= r.len)
        return Find::Error;
    const uint8_t b = r.data[r.pos];
    if (StkTagMatches(b, tag)) {
        // A tag without room for its length is a cut-off object.
        if (r.pos == r.len - 1 || (r.pos == r.len - 2 && r.data[r.pos + 1] == 0x81))
            return optional ? Find::Absent : Find::Error;
        return Find::Found;
    }
    // An unknown object that requires comprehension stops the command, even when the object looked
    // for is optional.
    if (!KnownTag(b) && StkIsCrTag(b)) return Find::Error;
    // The position stays put, so the next rule of the command can try the same object.
    if (optional) return Find::Absent;
    // The mandatory object is not where it was expected, so the slot is flagged before the objects
    // in between are skipped.
    Flag(r);
    return StkScanForTag(r, tag);
}

// Found is present; absent is an error only for a mandatory object.
int StkTagPresent(Find f, bool optional, bool* present) {
    *present = f == Find::Found;
    if (f == Find::Found) return STK_OK;
    if (f == Find::Absent && optional) return STK_OK;
    // Sets the specific answer now, because the code returned below is the same as for a damaged
    // object; AnswerFor prefers an answer already set.
    if (f == Find::Absent) s_outcome.answer = STK_GR_VALUES_MISSING;
    return STK_NOT_UNDERSTOOD;
}

// Leaves pos alone and prepares the move for Advance. Ending exactly at len is the normal end of
// the data, while ending beyond it means a value was cut off.
int StkSetNextPos(Reader& r, int pos) {
    r.more = true;
    if (pos < r.len) {
        r.next = pos;
        return STK_OK;
    }
    if (pos == r.len) {
        r.next = pos;
        r.more = false;
        return STK_OK;
    }
    return STK_MALFORMED;
}

// Locates the object and reads its length; *present tells whether there is one to read.
int StkLocate(Reader& r, uint8_t tag, bool optional, Tlv* tlv, bool* present) {
    *present = false;
    r.more = true;
    // A command without any data gets its own code, apart from the malformed ones.
    if (!r.data || r.len == 0) {
        r.more = false;
        return STK_NO_DATA;
    }
    if (!StkPosValid(r.pos, r.len)) return STK_MALFORMED;
    const int code = StkTagPresent(StkFindTag(r, tag, optional), optional, present);
    if (code != STK_OK) return code;
    // The next position is the current one, so Advance does not skip the object that was found in
    // place of the absent one.
    if (!*present) return StkSetNextPos(r, r.pos);
    const int p = r.pos;
    // Found guarantees an octet after the tag, so p + 1 is within the data.
    const int lfs = StkLengthFieldSize(r.data[p + 1]);
    if (lfs == 0 || p + lfs >= r.len) return STK_MALFORMED;
    tlv->tag = r.data[p];
    tlv->cr = StkIsCrTag(r.data[p]);
    tlv->length = lfs == 1 ? r.data[p + 1] : r.data[p + 2];
    const int start = p + 1 + lfs;
    tlv->value = r.data + start;
    // For 0D 03 04 41 42 at position 0 the length field takes one octet, the value starts at 2 and
    // end is 5.
    tlv->end = start + tlv->length;
    // Once this passes, a parser may read value[0] to value[length - 1] without looking at the
    // reader's length. A zero length still gets through, so parsers test for it before reading
    // value[0].
    if (tlv->end > r.len) return STK_MALFORMED;
    return STK_OK;
}

// A fault in an object: the error when the object has the comprehension-required bit, else the
// object is passed over with the slot flagged.
int Fault(const Reader& r, const Tlv& t, int code) {
    if (t.cr) return code;
    Flag(r);
    // Callers test this answer as a condition, which relies on STK_OK being zero. They then go on
    // to Done, so a forgiven object is stepped over whole.
    return STK_OK;
}

// Moves on by the object's stated length and not by what the parser used, so surplus octets in a
// value are ignored.
int Done(Reader& r, const Tlv& t) {
    return StkSetNextPos(r, t.end);
}

// Counts the item objects after an optional leading alpha identifier.
int StkCountItems(const uint8_t* data, int len) {
    int q = 0, count = 0;
    // Gives the offset after the object at the position, or -1 when its length cannot be read; the
    // loop below stops on either a negative offset or one past the end.
    auto step = [&](int at) {
        if (at + 1 >= len) return -1;
        const int lfs = StkLengthFieldSize(data[at + 1]);
        if (lfs == 0 || at + lfs >= len) return -1;
        return at + 1 + lfs + (lfs == 1 ? data[at + 1] : data[at + 2]);
    };
    if (q < len && StkTagMatches(data[q], kTagAlpha)) q = step(q);
    while (q >= 0 && q < len && StkTagMatches(data[q], kTagItem)) {
        // Counted before its length is looked at, so a cut-off last item is included.
        ++count;
        q = step(q);
    }
    return count;
}

// --- Parsers, one per data object ---
// Each takes the reader at the object's position, the record and whether the object is optional.

int StkParseTextString(Reader& r, uint8_t tag, bool optional, StkText* out) {
    Tlv t;
    bool present;
    // The parsers share this opening: on an error or an absent optional object they return before
    // touching their output, which keeps the record's earlier value.
    if (int c = StkLocate(r, tag, optional, &t, &present); c != STK_OK || !present) return c;
    *out = StkText{};
    // A null text (no coding scheme either) is present and empty, which some commands use.
    out->len = 1;
    // The first octet is the coding scheme and the rest the text, so a value of one octet passes a
    // text length of 0.
    if (t.length >= 1) StkDecodeText(tag, t.value[0], t.value + 1, t.length - 1, out);
    return Done(r, t);
}

// Keeps the octets undecoded and notes their form in dcs. len is one more than the octets: a title
// of 5 octets has len 6, and a present but empty one has len 1.
int StkParseAlphaId(Reader& r, bool optional, StkText* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagAlpha, optional, &t, &present); c != STK_OK || !present) return c;
    out->data.assign(reinterpret_cast<const char*>(t.value), static_cast<size_t>(t.length));
    // 0x80 to 0x82 as first octet open the SIM's UCS-2 forms of an alpha field, hence 0x08;
    // anything else is marked 0x04, one octet per character.
    out->dcs = (t.length > 0 && t.value[0] >= 0x80 && t.value[0] <= 0x82) ? 0x08 : 0x04;
    out->len = t.length + 1;
    return Done(r, t);
}

// An empty item object stands for "no menu" and is valid only as the one item of its command.
int StkParseItem(Reader& r, bool optional, int itemCount, StkCmdRecord* rec) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagItem, optional, &t, &present); c != STK_OK || !present) return c;
    // itemCount is the count StkCountItems made in advance, so the first empty item can already be
    // refused when more follow.
    if (t.length == 0 && itemCount > 1) {
        s_outcome.answer = STK_GR_DATA_NOT_UNDERSTOOD;
        return STK_MALFORMED;
    }
    // Items beyond the limit are flagged and stepped over, which keeps the objects after the list
    // readable.
    if (static_cast<int>(rec->items.size()) < kStkMaxItems) {
        StkItem item;
        if (t.length > 0) {
            item.id = t.value[0];
            item.text.assign(reinterpret_cast<const char*>(t.value + 1),
                             static_cast<size_t>(t.length - 1));
            // Counts the identifier too: the value 01 41 42 gives id 1, the text "AB" and len 3.
            item.len = t.length;
        }
        rec->items.push_back(std::move(item));
    } else {
        Flag(r);
    }
    return Done(r, t);
}

int StkParseItemsNextAction(Reader& r, bool optional, StkData* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagNextAction, optional, &t, &present); c != STK_OK || !present)
        return c;
    // Too long a list is dropped whole rather than cut, leaving out as it was unless the object
    // demands comprehension.
    if (t.length > kStkMaxNextActions) {
        if (int c = Fault(r, t, STK_BAD_ARGUMENT)) return c;
        return Done(r, t);
    }
    out->data.assign(reinterpret_cast<const char*>(t.value), static_cast<size_t>(t.length));
    out->len = t.length;
    return Done(r, t);
}

int StkParseItemId(Reader& r, bool optional, uint8_t* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagItemId, optional, &t, &present); c != STK_OK || !present) return c;
    // An empty identifier fails with or without the comprehension bit, since this goes around
    // Fault.
    if (t.length == 0) return STK_MALFORMED;
    *out = t.value[0];
    // Zero is stored all the same; the flag alone tells that it was odd.
    if (*out == 0) Flag(r);
    return Done(r, t);
}

int StkParseResponseLength(Reader& r, bool optional, uint8_t* minLength, uint8_t* maxLength) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagResponseLength, optional, &t, &present); c != STK_OK || !present)
        return c;
    // Both limits are needed, so a single octet counts as a fault and neither output is written.
    if (t.length < 2) {
        if (int c = Fault(r, t, STK_MALFORMED)) return c;
        return Done(r, t);
    }
    *minLength = t.value[0];
    *maxLength = t.value[1];
    return Done(r, t);
}

int StkParseTone(Reader& r, bool optional, int32_t* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagTone, optional, &t, &present); c != STK_OK || !present) return c;
    if (t.length < 1) {
        if (int c = Fault(r, t, STK_MALFORMED)) return c;
        return Done(r, t);
    }
    // Codes 1 to 8 and 16 to 18 are kept. Others count as no tone and not as an error: 17 stays
    // 17, while 9 becomes kStkToneAbsent.
    const int v = t.value[0];
    *out = ((v >= 1 && v <= 8) || (v >= 16 && v <= 18)) ? v : kStkToneAbsent;
    return Done(r, t);
}

int StkParseDuration(Reader& r, bool optional, StkDuration* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagDuration, optional, &t, &present); c != STK_OK || !present)
        return c;
    if (t.length < 2) {
        if (int c = Fault(r, t, STK_MALFORMED)) return c;
        return Done(r, t);
    }
    out->unit = t.value[0];
    // An unknown unit does not fail the command: it is stored, but present stays 0 and the
    // interval is not taken over, so readers should test present first.
    if (out->unit <= 2) {
        out->interval = t.value[1];
        out->present = 1;
    } else {
        out->present = 0;
    }
    return Done(r, t);
}

}  // namespace

// Splits the octet before an address into its type and plan, using 255 for values it does not
// know, and keeps the raw octet as well. 0x91 gives type 1 and plan 1; 0xD1 has bit 6 set and
// gives type 255. The npi pointer may be null.
int StkDecodeTonNpi(uint8_t b, StkAddress* address, int* npi) {
    address->tonNpi = b;
    address->ton = (b & 0x40) ? 255 : (b >> 4) & 0x07;
    const int n = b & 0x0F;
    address->npi = (n == 0 || n == 1 || n == 3 || n == 4 || n == 9 || n == 15) ? n : 255;
    if (npi) *npi = address->npi;
    return STK_OK;
}

namespace {

// Reads addresses and supplementary service strings alike, as the tag decides. The output is reset
// once the object is found, so nothing of an earlier value remains.
int StkParseAddress(Reader& r, uint8_t tag, bool optional, StkAddress* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, tag, optional, &t, &present); c != STK_OK || !present) return c;
    *out = StkAddress{};
    if (t.length == 0) {
        // Without a type octet both parts are unknown, which 255 stands for.
        out->ton = out->npi = 255;
        if (!optional && t.cr) return STK_EMPTY_STRING;
        return Done(r, t);
    }
    StkDecodeTonNpi(t.value[0], out, nullptr);
    const int octets = t.length - 1;
    // The limit leaves out the type octet. When an overlong address is forgiven, the type and plan
    // are kept and the digits stay empty.
    if (octets > kStkMaxAddressOctets) {
        if (int c = Fault(r, t, STK_TOO_LONG)) return c;
        return Done(r, t);
    }
    // Each octet holds two digits, the low half first, and a high half of F in the last octet is
    // filler. 21 43 F5 gives 1, 2, 3, 4, 5 and a count of 5. An F elsewhere is kept as a digit
    // value.
    for (int i = 0; i < octets; ++i) {
        const uint8_t b = t.value[1 + i];
        out->digits.push_back(b & 0x0F);
        if (i == octets - 1 && (b >> 4) == 0x0F) break;
        out->digits.push_back(b >> 4);
    }
    out->count = static_cast<int>(out->digits.size());
    return Done(r, t);
}

// A value copied as received, up to a limit (0 for none) beyond which the object is a fault.
int StkParseBytes(Reader& r, uint8_t tag, bool optional, int limit, int tooLong, StkData* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, tag, optional, &t, &present); c != STK_OK || !present) return c;
    // An overlong value clears the output before the fault is weighed, so a forgiven object reads
    // as empty.
    if (limit > 0 && t.length > limit) {
        *out = StkData{};
        if (int c = Fault(r, t, tooLong)) return c;
        return Done(r, t);
    }
    out->data.assign(reinterpret_cast<const char*>(t.value), static_cast<size_t>(t.length));
    out->len = t.length;
    return Done(r, t);
}

int StkParseCapabilityConfig(Reader& r, bool optional, StkData* out) {
    return StkParseBytes(r, kTagCapability, optional, kStkMaxCapabilityBytes, STK_TOO_LONG, out);
}

int StkParseSubaddress(Reader& r, bool optional, StkData* out) {
    return StkParseBytes(r, kTagSubaddress, optional, kStkMaxSubaddressBytes, STK_TOO_LONG, out);
}

// With a limit of 0 the length test is off, so the error code passed along is never used.
int StkParseSmsTpdu(Reader& r, bool optional, StkData* out) {
    return StkParseBytes(r, kTagSmsTpdu, optional, 0, 0, out);
}

int StkParseDtmfString(Reader& r, bool optional, StkData* out) {
    return StkParseBytes(r, kTagDtmf, optional, 0, 0, out);
}

int StkParseUrl(Reader& r, bool optional, StkData* out) {
    return StkParseBytes(r, kTagUrl, optional, 0, 0, out);
}

int StkParseUssdString(Reader& r, bool optional, StkUssdText* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagUssdString, optional, &t, &present); c != STK_OK || !present)
        return c;
    *out = StkUssdText{};
    if (t.length == 0) return Done(r, t);
    // Two schemes are kept: dcs as received, and dcsDecoded for the form in which data is stored,
    // which differs once septets are unpacked.
    out->dcs = out->dcsDecoded = t.value[0];
    const int octets = t.length - 1;
    if (StkDcsAlphabet(true, out->dcs) == STK_ALPHABET_7BIT) {
        out->data = StkUnpack7Bit(t.value + 1, octets, true);
        // The unpacked text has one character per octet, so bit 2 is set to mark it as 8-bit.
        // Where the scheme still reads as 7-bit, 0xF4 replaces it: 0x0F, for one, already contains
        // that bit and would stay the same.
        out->dcsDecoded = out->dcs | 0x04;
        if (StkDcsAlphabet(true, out->dcsDecoded) == STK_ALPHABET_7BIT) out->dcsDecoded = 0xF4;
        out->len = static_cast<int>(out->data.size()) + 1;
    } else {
        out->data.assign(reinterpret_cast<const char*>(t.value + 1), static_cast<size_t>(octets));
        out->len = octets + 1;
    }
    return Done(r, t);
}

// Zero is the one identifier accepted. Another value is stored before Fault decides, so it remains
// in the record when the object is passed over.
int StkParseBrowserId(Reader& r, bool optional, uint8_t* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagBrowserId, optional, &t, &present); c != STK_OK || !present)
        return c;
    if (t.length == 0) {
        if (int c = Fault(r, t, STK_MALFORMED)) return c;
        return Done(r, t);
    }
    *out = t.value[0];
    if (*out != 0)
        if (int c = Fault(r, t, STK_NOT_UNDERSTOOD)) return c;
    return Done(r, t);
}

int StkParseBearer(Reader& r, bool optional, StkBearers* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagBearer, optional, &t, &present); c != STK_OK || !present) return c;
    *out = StkBearers{};
    for (int i = 0; i < t.length; ++i) {
        const uint8_t b = t.value[i];
        // Codes above 3 become 255 and keep their place, so count equals both the object's length
        // and the size of codes. An unknown code does not fail the command.
        out->codes.push_back(b <= 3 ? b : 255);
        if (b > 3 && b != 255 && !t.cr) Flag(r);
    }
    out->count = t.length;
    return Done(r, t);
}

int StkParseProvisioningFile(Reader& r, bool optional, StkFileRef* out) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagFileRef, optional, &t, &present); c != STK_OK || !present)
        return c;
    out->path.assign(reinterpret_cast<const char*>(t.value), static_cast<size_t>(t.length));
    out->len = t.length;
    out->mfCount = 0;
    // Each 3F 00 pair is the SIM's master file identifier, which opens a full path: 3F 00 7F 10 3F
    // 00 counts two. File identifiers take two octets, so the loop steps by two and ignores an odd
    // last one.
    for (int i = 0; i + 1 < t.length; i += 2)
        if (t.value[i] == 0x3F && t.value[i + 1] == 0x00) ++out->mfCount;
    return Done(r, t);
}

int StkParseEventList(Reader& r, bool optional, bool* events) {
    Tlv t;
    bool present;
    if (int c = StkLocate(r, kTagEventList, optional, &t, &present); c != STK_OK || !present)
        return c;
    for (int i = 0; i < t.length; ++i) {
        // The caller's array must have 11 entries, for codes 0 to 10. A higher code without the
        // comprehension bit is flagged and the rest of the list is still read.
        if (t.value[i] <= 10) {
            events[t.value[i]] = true;
        } else if (int c = Fault(r, t, STK_BAD_ARGUMENT)) {
            return c;
        }
    }
    return Done(r, t);
}

// --- Command tables ---

enum class Presence {
    // May be reached by stepping over other objects, which flags the slot.
    Mandatory,
    // Read only if it stands at the current position.
    Optional,
    AlphaIfFirst,  // the title of a list: read only when it is the first object
    Items,         // the first item mandatory, then optional up to the counted items
    FileRefs,      // repeated while the next object is one, at most kStkMaxFileRefs
};

// One data object of a command: which parser and where its value goes.
enum class Object {
    TextString,
    Alpha,
    // Has the same tag as TextString but fills another field; the order in the command's rules
    // decides which of the two is meant.
    Gateway,
    Items,
    NextAction,
    DefaultItem,
    ResponseLength,
    Tone,
    Duration,
    Address,
    SsString,
    Capability,
    Subaddress,
    SmsTpdu,
    UssdString,
    DtmfString,
    BrowserId,
    Url,
    Bearer,
    FileRefs,
    EventList,
};

struct ObjectRule {
    Object object;
    Presence presence;
};

enum class Append {
    // Even after a failed header or object, with whatever had been read by then.
    Always,
    OnText,         // only when the header and the text succeeded
    OnFullSuccess,  // only when every object succeeded
    Never,
    AsKindNone,  // always, as a record of kind 0
};

struct CommandRule {
    uint8_t type;
    StkKind kind;
    Append append;
    // May be null. It runs before the objects are read, and only after a good header.
    void (*qualifier)(uint8_t q, StkCmdRecord* rec);
    // The order matters: the reader does not go back, so an optional object listed too late is
    // missed.
    std::vector<ObjectRule> objects;
};

// Bit 0 asks for letters; without it the answer is 2 whatever bit 1 holds. With it, bit 1 chooses:
// 0x01 gives 0 and 0x03 gives 3.
int ResponseKind(uint8_t q) {
    if (!(q & 0x01)) return 2;
    return (q & 0x02) ? 3 : 0;
}

using P = Presence;
using O = Object;

// Built on the first call and then shared. Apart from 0x03 and 0x04, which StkDecodeProactive
// routes itself, a type without a row here has only its header read.
const std::vector<CommandRule>& CommandRules() {
    static const std::vector<CommandRule> rules = {
        {0x21,
         STK_KIND_DISPLAY_TEXT,
         Append::OnText,
         [](uint8_t q, StkCmdRecord* r) {
             r->highPriority = q & 0x01;
             r->waitForUser = (q >> 7) & 1;
         },
         {{O::TextString, P::Mandatory}}},
        {0x22,
         STK_KIND_GET_INKEY,
         Append::OnText,
         [](uint8_t q, StkCmdRecord* r) {
             // Bit 2 asks for a yes or no answer and overrides the two alphabet bits.
             r->responseKind = (q & 0x04) ? 1 : ResponseKind(q);
             r->helpAvailable = (q >> 7) & 1;
         },
         {{O::TextString, P::Mandatory}}},
        {0x23,
         STK_KIND_GET_INPUT,
         Append::OnFullSuccess,
         [](uint8_t q, StkCmdRecord* r) {
             r->responseKind = ResponseKind(q);
             r->packed = (q >> 3) & 1;
             r->helpAvailable = (q >> 7) & 1;
             // Bit 2 asks for hidden input, so the sense is turned round.
             r->echo = (q & 0x04) ? 0 : 1;
         },
         {{O::TextString, P::Mandatory}, {O::ResponseLength, P::Mandatory}}},
        {0x15,
         STK_KIND_LAUNCH_BROWSER,
         Append::Always,
         [](uint8_t q, StkCmdRecord* r) { r->launchMode = (q == 2 || q == 3) ? q : 0; },
         {{O::BrowserId, P::Optional},
          {O::Url, P::Mandatory},
          {O::Bearer, P::Optional},
          {O::FileRefs, P::FileRefs},
          {O::Gateway, P::Optional},
          {O::Alpha, P::Optional}}},
        {0x20,
         STK_KIND_PLAY_TONE,
         Append::Always,
         [](uint8_t, StkCmdRecord* r) { r->tone = kStkToneAbsent; },
         {{O::Alpha, P::Optional}, {O::Tone, P::Optional}, {O::Duration, P::Optional}}},
        {0x03, STK_KIND_NONE, Append::Never, nullptr, {{O::Duration, P::Mandatory}}},
        {0x04, STK_KIND_NONE, Append::Never, nullptr, {}},
        {0x24,
         STK_KIND_SELECT_ITEM,
         Append::Always,
         [](uint8_t q, StkCmdRecord* r) {
             // Bit 1 counts only when bit 0 is set: 0x01 gives 1, 0x03 gives 2, and 0x02 gives 0.
             r->presentation = (q & 0x01) ? ((q & 0x02) ? 2 : 1) : 0;
             r->softKey = (q >> 2) & 1;
             r->helpAvailable = (q >> 7) & 1;
         },
         {{O::Alpha, P::AlphaIfFirst},
          {O::Items, P::Items},
          {O::NextAction, P::Optional},
          {O::DefaultItem, P::Optional}}},
        {0x25,
         STK_KIND_SET_UP_MENU,
         Append::Always,
         [](uint8_t q, StkCmdRecord* r) {
             r->softKey = q & 0x01;
             r->helpAvailable = (q >> 7) & 1;
         },
         {{O::Alpha, P::Mandatory}, {O::Items, P::Items}}},
        {0x13,
         STK_KIND_SEND_SMS,
         Append::Always,
         [](uint8_t q, StkCmdRecord* r) { r->packingRequired = q & 0x01; },
         {{O::Alpha, P::Optional}, {O::Address, P::Optional}, {O::SmsTpdu, P::Optional}}},
        {0x11,
         STK_KIND_SEND_SS,
         Append::Always,
         nullptr,
         {{O::Alpha, P::Optional}, {O::SsString, P::Mandatory}}},
        {0x12,
         STK_KIND_SEND_USSD,
         Append::Always,
         nullptr,
         {{O::Alpha, P::Optional}, {O::UssdString, P::Mandatory}}},
        {0x14,
         STK_KIND_SEND_DTMF,
         Append::Always,
         nullptr,
         {{O::Alpha, P::Optional}, {O::DtmfString, P::Mandatory}}},
        {0x10,
         STK_KIND_SET_UP_CALL,
         Append::Always,
         [](uint8_t q, StkCmdRecord* r) {
             // Qualifiers come in pairs, the odd one of each asking for redial: 2 and 3 both give
             // condition 1, and 3 also sets redial. Above 5 both fields are 0.
             r->condition = q <= 5 ? q / 2 : 0;
             r->redial = (q == 1 || q == 3 || q == 5) ? 1 : 0;
         },
         {{O::Alpha, P::Optional},
          {O::Address, P::Mandatory},
          {O::Capability, P::Optional},
          {O::Subaddress, P::Optional},
          {O::Duration, P::Optional}}},
        {0x05, STK_KIND_NONE, Append::AsKindNone, nullptr, {{O::EventList, P::Mandatory}}},
        {0x28, STK_KIND_IDLE_MODE_TEXT, Append::Always, nullptr, {{O::TextString, P::Mandatory}}},
    };
    return rules;
}

const CommandRule* RuleFor(uint8_t type) {
    for (const CommandRule& rule : CommandRules())
        if (rule.type == type) return &rule;
    return nullptr;
}

// Per decode: the record, and what the objects of no record go into.
struct Scratch {
    StkCmdRecord rec;
    // Takes the duration of commands that have no record of their own, so it does not end up in
    // rec.
    StkDuration pollDuration;
    // One entry for each code StkParseEventList accepts; the two sizes must change together.
    bool events[11] = {};
    bool gotText = false;
    bool gotResponseLength = false;
    // Kept apart from the parse result, because DecodeByRule judges it differently for commands
    // that are kept and those that are not.
    bool mandatoryUnread = false;  // the data ended before a mandatory object
};

int ParseObject(Reader& r, const ObjectRule& rule, bool optional, Scratch& s) {
    StkCmdRecord& rec = s.rec;
    switch (rule.object) {
        case O::TextString: {
            const int c = StkParseTextString(r, kTagTextString, optional, &rec.text);
            // A null text passes this test, as StkParseTextString gives it len 1; an empty DISPLAY
            // TEXT is therefore still appended.
            s.gotText = c == STK_OK && rec.text.len > 0;
            return c;
        }
        case O::Gateway:
            return StkParseTextString(r, kTagTextString, optional, &rec.gateway);
        case O::Alpha:
            return StkParseAlphaId(r, optional, &rec.alpha);
        case O::Items:
            return STK_OK;  // the driver reads them one by one
        case O::NextAction:
            return StkParseItemsNextAction(r, optional, &rec.nextActions);
        case O::DefaultItem:
            return StkParseItemId(r, optional, &rec.defaultItem);
        case O::ResponseLength: {
            const int c = StkParseResponseLength(r, optional, &rec.minLength, &rec.maxLength);
            s.gotResponseLength = c == STK_OK;
            return c;
        }
        case O::Tone:
            return StkParseTone(r, optional, &rec.tone);
        case O::Duration:
            // Relies on DecodeByRule having set the kind before any object is read.
            return StkParseDuration(r, optional,
                                    rec.kind == STK_KIND_NONE ? &s.pollDuration : &rec.duration);
        case O::Address:
            return StkParseAddress(r, kTagAddress, optional, &rec.address);
        case O::SsString:
            return StkParseAddress(r, kTagSsString, optional, &rec.ssString);
        case O::Capability:
            return StkParseCapabilityConfig(r, optional, &rec.capability);
        case O::Subaddress:
            return StkParseSubaddress(r, optional, &rec.subaddress);
        case O::SmsTpdu:
            return StkParseSmsTpdu(r, optional, &rec.tpdu);
        case O::UssdString:
            return StkParseUssdString(r, optional, &rec.ussd);
        case O::DtmfString:
            return StkParseDtmfString(r, optional, &rec.dtmf);
        case O::BrowserId:
            return StkParseBrowserId(r, optional, &rec.browserId);
        case O::Url:
            return StkParseUrl(r, optional, &rec.url);
        case O::Bearer:
            return StkParseBearer(r, optional, &rec.bearers);
        case O::FileRefs:
            return STK_OK;  // the driver repeats them
        case O::EventList:
            return StkParseEventList(r, optional, s.events);
    }
    return STK_OK;
}

// Moves to the next object after a parser; false when the command has no more data.
bool Advance(Reader& r) {
    r.pos = r.next;
    return r.more;
}

// Reads the objects of a command in order; answers the first error.
int ParseObjects(Reader& r, const CommandRule& rule, Scratch& s) {
    for (const ObjectRule& obj : rule.objects) {
        // Running out of data is no error in itself: the remaining rules are only checked for a
        // mandatory object that was missed.
        if (!r.more) {
            if (obj.presence == P::Mandatory || obj.presence == P::Items) s.mandatoryUnread = true;
            continue;
        }
        switch (obj.presence) {
            case P::Mandatory:
            case P::Optional: {
                // An absent optional object also comes back as STK_OK, and Advance then stays
                // where it was.
                if (int c = ParseObject(r, obj, obj.presence == P::Optional, s)) return c;
                Advance(r);
                break;
            }
            case P::AlphaIfFirst: {
                // Tested here so that a list without a title goes straight on to its items, with
                // the position unchanged.
                if (r.pos != 0 || r.len == 0 || !StkTagMatches(r.data[0], kTagAlpha)) break;
                if (int c = StkParseAlphaId(r, true, &s.rec.alpha)) return c;
                Advance(r);
                break;
            }
            case P::Items: {
                // Counts from the start of the data and not from r.pos, which works because at
                // most an alpha identifier may come before the items.
                const int count = StkCountItems(r.data, r.len);
                s.rec.itemCount = 0;
                // At least one round is made, with the first item mandatory, so a command without
                // any item fails in StkParseItem instead of passing as an empty list.
                for (int i = 0; i < std::max(count, 1) && r.more; ++i) {
                    if (int c = StkParseItem(r, i > 0, count, &s.rec)) {
                        // Set on the error path too, because the record is appended even after a
                        // failure and its count has to match the items in it.
                        s.rec.itemCount = static_cast<int>(s.rec.items.size());
                        return c;
                    }
                    Advance(r);
                }
                s.rec.itemCount = static_cast<int>(s.rec.items.size());
                break;
            }
            case P::FileRefs: {
                while (r.more && r.pos < r.len && StkTagMatches(r.data[r.pos], kTagFileRef)) {
                    if (s.rec.fileCount == kStkMaxFileRefs) return STK_OK;  // the rest unread
                    StkFileRef ref;
                    if (int c = StkParseProvisioningFile(r, true, &ref)) return c;
                    s.rec.files.push_back(std::move(ref));
                    s.rec.fileCount = static_cast<int>(s.rec.files.size());
                    Advance(r);
                }
                break;
            }
        }
    }
    return STK_OK;
}

// The general result that answers a command that failed to decode.
uint8_t AnswerFor(int code) {
    // An answer set where the fault was found is more exact than one derived from the code, so it
    // wins.
    if (s_outcome.answer != STK_GR_OK) return s_outcome.answer;
    return code == STK_OK ? STK_GR_OK : STK_GR_DATA_NOT_UNDERSTOOD;
}

int AppendRecord(const StkCmdRecord& rec, int slotIndex) {
    // Works on a local copy, so the header goes with the record and marking it as in use does not
    // change the table. An index out of range gives a default header.
    StkCmdSlot slot;
    if (slotIndex >= 0 && slotIndex < kStkSlotCount) slot = g_stkCmdSlots[slotIndex];
    slot.free = 0;
    g_stkCmdList.Append(rec, slot);
    s_outcome.appended = true;
    return STK_OK;
}

// The decoder every command of the table shares.
int DecodeByRule(StkCmdBuffer* buffer, uint8_t type) {
    const CommandRule* rule = RuleFor(type);
    if (!buffer) return type == 0x21 ? STK_NO_BUFFER : STK_BAD_ARGUMENT;
    if (!rule) return STK_OK;
    Scratch s;
    std::vector<uint8_t> data;
    int slotIndex = kStkNoSlot;
    // On an early failure slotIndex keeps kStkNoSlot and data stays empty, so the steps below have
    // to allow for both.
    int result = StkParseHeader(buffer, &data, &slotIndex);
    const bool headerOk = result == STK_OK;
    const uint8_t qualifier =
        slotIndex < kStkSlotCount ? g_stkCmdSlots[static_cast<size_t>(slotIndex)].qualifier : 0;

    // A command whose data is empty keeps the default kind in its record. PLAY TONE is let through
    // because all of its objects are optional.
    if (headerOk && (!data.empty() || type == 0x20)) {
        s.rec.kind = rule->kind;
        s.rec.slotIndex = slotIndex;
        s.rec.number = g_stkCmdSlots[static_cast<size_t>(slotIndex)].number;
    }
    if (headerOk && rule->qualifier) rule->qualifier(qualifier, &s.rec);

    const bool skipObjects = !headerOk || data.empty();
    // Answers STK_OK without a record; the answer set here is what reports the refusal, and
    // StkDecodeProactive leaves it alone because it is no longer STK_GR_OK.
    if (headerOk && type == 0x23 && (qualifier & 0x05) == 0x05) {
        s_outcome.answer = STK_GR_BEYOND_CAPABILITIES;  // hidden input of letters
        return STK_OK;
    }
    // An unsupported launch mode is recorded with mode 0 and none of its objects read.
    if (headerOk && type == 0x15 && qualifier != 0 && qualifier != 2 && qualifier != 3) {
        return AppendRecord(s.rec, slotIndex);
    }
    if (headerOk && type == 0x04) return STK_OK;  // POLLING OFF has nothing further

    Reader r;
    r.data = data.data();
    r.len = static_cast<int>(data.size());
    r.slotIndex = slotIndex;
    if (!skipObjects) {
        result = ParseObjects(r, *rule, s);
    } else if (headerOk) {
        // ParseObjects does not run on empty data, so the missing mandatory objects are noted here
        // in the same way.
        for (const ObjectRule& obj : rule->objects)
            if (obj.presence == P::Mandatory || obj.presence == P::Items) s.mandatoryUnread = true;
    }
    // A command that is kept must not look complete without its mandatory objects; the ones that
    // are then not appended answer 0 as before.
    if (headerOk && result == STK_OK && s.mandatoryUnread) {
        s_outcome.answer = STK_GR_VALUES_MISSING;
        if (rule->append == Append::Always || rule->append == Append::AsKindNone)
            result = STK_NOT_UNDERSTOOD;
    }

    switch (rule->append) {
        case Append::Always:
            AppendRecord(s.rec, slotIndex);
            break;
        case Append::AsKindNone: {
            // Carries the slot and number alone, so no other field of the scratch record reaches
            // the list.
            StkCmdRecord bare;
            bare.slotIndex = s.rec.slotIndex;
            bare.number = s.rec.number;
            AppendRecord(bare, slotIndex);
            break;
        }
        case Append::OnText:
            if (headerOk && result == STK_OK && s.gotText) AppendRecord(s.rec, slotIndex);
            break;
        case Append::OnFullSuccess:
            // Needs the response length as well as a good result, because data that ends after the
            // text still leaves the result at STK_OK.
            if (headerOk && result == STK_OK && s.gotResponseLength) AppendRecord(s.rec, slotIndex);
            break;
        case Append::Never:
            break;
    }
    return result;
}

}  // namespace

// Claims the lowest free slot. When all are taken it answers kStkNoSlot, which callers must test
// before indexing.
int StkAllocSlot() {
    for (int i = 0; i < kStkSlotCount; ++i) {
        if (g_stkCmdSlots[static_cast<size_t>(i)].free == 1) {
            g_stkCmdSlots[static_cast<size_t>(i)].free = 0;
            return i;
        }
    }
    return kStkNoSlot;
}

// An index out of range is ignored. The fields return to their defaults, except free, which
// becomes 1 for StkAllocSlot, and the qualifier, which stays until the next header overwrites it.
void StkFreeSlot(int index) {
    if (index < 0 || index >= kStkSlotCount) return;
    StkCmdSlot& s = g_stkCmdSlots[static_cast<size_t>(index)];
    const uint8_t qualifier = s.qualifier;
    s = StkCmdSlot{};
    s.free = 1;
    s.qualifier = qualifier;
}

void StkFreeAllSlots() {
    for (int i = 0; i < kStkSlotCount; ++i) StkFreeSlot(i);
}

// Translates a command type into its letter, such as 0x21 into 'A'. An unknown type is not an
// error: it gives kStkLetterUnknown with STK_OK, so callers have to look at the letter.
int StkCommandCode(unsigned type, int* letter) {
    if (!letter) return STK_BAD_ARGUMENT;
    static const std::pair<unsigned, char> table[] = {
        {0x01, 'I'}, {0x02, 'E'}, {0x03, 'G'}, {0x04, 'S'}, {0x05, 'P'}, {0x10, 'O'},  {0x11, 'M'},
        {0x12, 'N'}, {0x13, 'L'}, {0x14, 'U'}, {0x15, 'D'}, {0x20, 'F'}, {0x21, 'A'},  {0x22, 'B'},
        {0x23, 'C'}, {0x24, 'K'}, {0x25, 'Q'}, {0x26, 'H'}, {0x27, 'W'}, {0x28, 'R'},  {0x34, 'J'},
        {0x35, 'V'}, {0x40, 'X'}, {0x41, 'Y'}, {0x42, '['}, {0x43, 'Z'}, {0x44, '\\'},
    };
    *letter = kStkLetterUnknown;
    for (const auto& [t, l] : table)
        if (t == type) *letter = l;
    return STK_OK;
}

// Checks the frame, claims a slot for the header and copies the objects after it into data. In D0
// 0C 81 03 01 21 80 82 02 81 02 the length takes one octet, so the number is 01, the type 21, the
// qualifier 80 and the destination 02. Failures after the slot is claimed still report its index.
int StkParseHeader(const StkCmdBuffer* buffer, std::vector<uint8_t>* data, int* slotIndex) {
    if (!buffer || !data || !slotIndex) return STK_BAD_ARGUMENT;
    data->clear();
    // The stated length is not relied on, so reads stay within the buffer even when it is negative
    // or too large.
    const int total = std::clamp(buffer->length, 0, kStkMaxCommandBytes);
    const uint8_t* b = buffer->bytes.data();
    if (total < 2) return STK_MALFORMED;
    const int lfs = StkLengthFieldSize(b[1]);
    if (lfs != 1 && lfs != 2) return STK_MALFORMED;
    if (lfs == 2 && total < 3) return STK_MALFORMED;
    const int v = b[lfs];
    // The value must be there in full and hold the command details and device identities.
    if (v > total - (lfs + 1) || v < 9) return STK_MALFORMED;

    // Claimed only after the length checks, so a malformed frame does not use up a slot. The least
    // value of 9 also keeps the fixed reads up to b[lfs + 9] inside the frame.
    const int idx = StkAllocSlot();
    *slotIndex = idx;
    if (idx == kStkNoSlot) return STK_BAD_ARGUMENT;
    StkCmdSlot& slot = g_stkCmdSlots[static_cast<size_t>(idx)];
    slot.tag = b[lfs + 1];
    slot.length = b[lfs + 2];
    if (slot.length != 3) {
        // Freeing resets the entry, so the tag and length have to be stored again.
        StkFreeSlot(idx);
        slot.tag = b[lfs + 1];
        slot.length = b[lfs + 2];
    }
    slot.number = b[lfs + 3];
    slot.type = b[lfs + 4];
    slot.qualifier = b[lfs + 5];
    StkCommandCode(slot.type, &slot.letter);
    // Letter 'H' covers several requests that only the qualifier tells apart; 6 and 4 get letters
    // of their own.
    if (slot.letter == 'H' && slot.qualifier == 6) slot.letter = ']';
    if (slot.letter == 'H' && slot.qualifier == 4) slot.letter = 'T';
    // Saved before the device identities are checked, so that a command refused below can still be
    // named in the answer.
    s_outcome.header = slot;
    s_outcome.headerValid = true;

    // The identities must come next, hold two octets and name 0x81, the card, as the source.
    if (!StkTagMatches(b[lfs + 6], kTagDeviceIds) || b[lfs + 7] != 2 || b[lfs + 8] != 0x81) {
        s_outcome.answer = STK_GR_DATA_NOT_UNDERSTOOD;
        return STK_NOT_UNDERSTOOD;
    }
    slot.dest = b[lfs + 9];
    // Saved again because the destination was not yet known the first time.
    s_outcome.header = slot;
    const int d = slot.dest;
    // Keypad, display, earpiece, the card readers, the channels, the card, terminal and network.
    if (!((d >= 0x01 && d <= 0x03) || (d >= 0x10 && d <= 0x17) || (d >= 0x21 && d <= 0x27) ||
          (d >= 0x81 && d <= 0x83))) {
        s_outcome.answer = STK_GR_DATA_NOT_UNDERSTOOD;
        return STK_BAD_DESTINATION;
    }
    // The first nine octets of the value are the header. With v of 12 and a one-octet length this
    // copies b[11] to b[13], three octets; with v of 9 data stays empty.
    if (v > 9) data->assign(b + lfs + 10, b + lfs + 1 + v);
    return STK_OK;
}

// This and the entries below apply their own command's rules whatever type the buffer names;
// choosing by type is left to StkDecodeProactive, which also resets s_outcome first.
int StkDecodeDisplayText(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x21);
}
int StkDecodeGetInkey(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x22);
}
int StkDecodeGetInput(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x23);
}
int StkDecodeLaunchBrowser(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x15);
}
int StkDecodePlayTone(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x20);
}
int StkDecodeSelectItem(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x24);
}
int StkDecodeSendSms(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x13);
}
int StkDecodeSendSs(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x11);
}
int StkDecodeSendUssd(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x12);
}
int StkDecodeSendDtmf(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x14);
}
int StkDecodeSetUpCall(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x10);
}
int StkDecodeSetUpEventList(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x05);
}
int StkDecodeSetUpMenu(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x25);
}
int StkDecodeIdleModeText(StkCmdBuffer* buffer) {
    return DecodeByRule(buffer, 0x28);
}

// Serves both polling commands by looking at the type octet. A buffer too short to have one is
// treated as 0x03, and the header check then refuses it.
int StkDecodePollInterval(StkCmdBuffer* buffer) {
    if (!buffer) return STK_BAD_ARGUMENT;
    const int lfs = buffer->length >= 2 ? StkLengthFieldSize(buffer->bytes[1]) : 0;
    const uint8_t type = lfs && buffer->length > lfs + 4 ? buffer->bytes[lfs + 4] : 0x03;
    return DecodeByRule(buffer, type == 0x04 ? 0x04 : 0x03);
}

// Resets the shared outcome, picks the decoder by the type octet and settles the general result
// for the answer. The tests run from the outside in, each making sure of the octets the next one
// reads.
int StkDecodeProactive(StkCmdBuffer* buffer, StkDecodeOutcome* outcome) {
    s_outcome = StkDecodeOutcome{};
    int result = STK_OK;
    if (!buffer) {
        result = STK_BAD_ARGUMENT;
    } else if (buffer->length < 1 || buffer->length > kStkMaxCommandBytes ||
               buffer->bytes[0] != kTagProactive) {
        result = STK_NOT_UNDERSTOOD;
    } else if (buffer->length < 2 || StkLengthFieldSize(buffer->bytes[1]) == 0) {
        result = STK_MALFORMED;
    } else {
        const int lfs = StkLengthFieldSize(buffer->bytes[1]);
        // Type 0 stands for a frame that ends before its type; it has no rule, so the header check
        // reports the fault.
        const uint8_t type = buffer->length > lfs + 4 ? buffer->bytes[lfs + 4] : 0;
        if (type == 0x03 || type == 0x04) {
            result = StkDecodePollInterval(buffer);
            // Polling commands are understood but not carried out, so success in decoding still
            // gives a refusal.
            if (result == STK_OK) s_outcome.answer = STK_GR_BEYOND_CAPABILITIES;
        } else if (RuleFor(type)) {
            result = DecodeByRule(buffer, type);
        } else {
            // No decoder: read the header alone, so the answer names this command.
            std::vector<uint8_t> data;
            int slot = kStkNoSlot;
            const int header = StkParseHeader(buffer, &data, &slot);
            // A good header leaves the result at STK_OK, and only the answer tells that the type
            // has no decoder.
            s_outcome.answer = header == STK_OK ? static_cast<uint8_t>(STK_GR_TYPE_NOT_UNDERSTOOD)
                                                : AnswerFor(header);
            result = header;
        }
    }
    if (result != STK_OK) s_outcome.answer = AnswerFor(result);
    // Decoding without error is not enough: when no record was appended and no answer chosen,
    // success would be reported for a command nobody will handle.
    if (result == STK_OK && !s_outcome.appended && s_outcome.answer == STK_GR_OK)
        s_outcome.answer = STK_GR_VALUES_MISSING;
    s_outcome.result = result;
    if (outcome) *outcome = s_outcome;
    return result;
}

// Decodes one command given as hexadecimal text. Text that does not convert returns before the
// slots are freed, so it leaves them as they were.
StkDecodeOutcome StkDecodeHex(const CString& hex) {
    StkCmdBuffer buffer;
    StkDecodeOutcome outcome;
    if (!StkHexToBuffer(hex, &buffer)) {
        outcome.result = STK_MALFORMED;
        outcome.answer = STK_GR_DATA_NOT_UNDERSTOOD;
        return outcome;
    }
    StkFreeAllSlots();
    StkDecodeProactive(&buffer, &outcome);
    return outcome;
}
