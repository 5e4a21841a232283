// Segmentation: an EMS message into at most ten SMS user-data segments (header
// elements first, then text) and back.
//
// Segment units: octets for 8-bit and UCS-2, septets for the 7-bit alphabet,
// where header octets count as ceil(octets * 8 / 7) and a character of the
// extension table takes two (escape and code). Element positions count
// characters from the start of the segment's text.
#include "ems_segment_proc.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "CodePages.h"
#include "ems_init.h"
#include "ems_obj_proc.h"
#include "ems_position_proc.h"
#include "ems_txt_proc.h"

namespace {

// One character of a 7-bit segment's text. A byte no septet decodes to (a damaged record) is
// read as the alphabet's fall-back, as writing it back would make it.
uint32_t SeptetTextChar(uint8_t c) {
    const uint32_t u = PartCharToUnicode(c);
    return u >= 0x80 && u <= 0x9F ? '_' : u;
}

}  // namespace

namespace {

constexpr uint8_t kIeiConcat8 = 0x00;
constexpr uint8_t kIeiPort8 = 0x04;
constexpr uint8_t kIeiPort16 = 0x05;
constexpr uint8_t kIeiConcat16 = 0x08;
// Decode accepts kIeiTextFormat to kIeiVarPic as one range, so these values must stay adjacent.
constexpr uint8_t kIeiTextFormat = 0x0A;
constexpr uint8_t kIeiPredefSound = 0x0B;
constexpr uint8_t kIeiUserSound = 0x0C;
constexpr uint8_t kIeiPredefAnim = 0x0D;
constexpr uint8_t kIeiLargeAnim = 0x0E;
constexpr uint8_t kIeiSmallAnim = 0x0F;
constexpr uint8_t kIeiLargePic = 0x10;
constexpr uint8_t kIeiSmallPic = 0x11;
constexpr uint8_t kIeiVarPic = 0x12;

constexpr int kConcatElement = 5;  // 00 03 ref total seq
constexpr int kPortElement = 6;    // 05 04 dst dst src src
// A received header length octet of this or more cannot belong to a segment.
constexpr int kMaxHeaderOctet = 140;

// Seven characters, so 14 bytes as UCS-2. The room checks before EMSInsertMissingSegmentText use
// that 14 and have to follow a change of this text.
const char kMissingText[] = "(.....)";

bool HasPorts(const EMSMessageData* msg) {
    return msg->PortNum.isPortNumSet != 0;
}

// The offset counts bytes and the text is stored high octet first. The caller makes sure that
// offset + 1 is still inside the text.
uint32_t UnitAt(const EMSMessageData* msg, int offset) {
    const auto* t = reinterpret_cast<const uint8_t*>(msg->textBuffer);
    return (static_cast<uint32_t>(t[offset]) << 8) | t[offset + 1];
}

// A 7-bit segment carries part text, one octet per character; what it cannot hold goes as '_'.
uint8_t PartOctet(uint32_t unit) {
    const int c = UnicodeToPartChar(unit);
    return static_cast<uint8_t>(c < 0 ? '_' : c);
}

// Septets of the 7-bit character at a byte offset: the PDU coder escapes the extension table's.
int Septets(const EMSMessageData* msg, int offset) {
    // Measured on the octet after PartOctet's substitution, so the count agrees with what
    // PlaceInSegment writes.
    return Latin1ToGsmExt(PartOctet(UnitAt(msg, offset))) != kGsmNoCharacter ? 2 : 1;
}

// Escaped characters of a 7-bit text before each character: before[i] counts those among the
// first i characters. Built once per pack, so that counting a range costs nothing.
struct EscapeCounts {
    // One entry more than there are characters, for the count before the first. For the other
    // codings just before[0] is set, and TextUnits does not look here then.
    uint16_t before[EMS_MAX_TEXT_BYTES / 2 + 1];
    explicit EscapeCounts(const EMSMessageData* msg) {
        before[0] = 0;
        const int chars = msg->dcs == EMS_DCS_DEFAULT ? msg->textLength / 2 : 0;
        // Three characters of which the second is escaped give 0, 0, 1, 1.
        for (int i = 0; i < chars; ++i)
            before[i + 1] = static_cast<uint16_t>(before[i] + Septets(msg, 2 * i) - 1);
    }
};

// Text units of a byte range of the UCS-2 text.
int TextUnits(const EMSMessageData* msg, int from, int to, const EscapeCounts* esc = nullptr) {
    // A unit is an octet for UCS-2, so a byte range is its own size; for 8-bit, two bytes of text
    // make one unit.
    if (msg->dcs == EMS_DCS_UCS2) return to - from;
    if (msg->dcs != EMS_DCS_DEFAULT) return (to - from) / 2;
    if (to <= from) return 0;
    // Characters plus the escapes inside the range. For the three characters above, bytes 0 to 6
    // give 3 + 1 - 0 = 4 septets.
    if (esc) return (to - from) / 2 + esc->before[to / 2] - esc->before[from / 2];
    int units = 0;
    for (int off = from; off + 1 < to; off += 2) units += Septets(msg, off);
    return units;
}

// Bytes of the longest run of text from a byte offset, up to end, that takes at most units.
int UnitsToBytes(const EMSMessageData* msg, int from, int units, int end) {
    if (msg->dcs == EMS_DCS_UCS2) {
        // Whole 16-bit units, and never the first half of a surrogate pair without the second.
        int n = std::min(units, end - from) & ~1;
        // The pair test applies when text is cut. The result can be 0, when just one unit of room
        // is left before a pair; the packer then opens the next segment.
        if (n >= 2 && from + n < end) {
            const uint32_t last = UnitAt(msg, from + n - 2);
            if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
        }
        return n;
    }
    if (msg->dcs != EMS_DCS_DEFAULT) return std::min(units * 2, end - from);
    // An escaped character is not split: with 3 septets and costs of 1, 2 and 1, two characters
    // fit and 4 bytes are returned.
    int off = from;
    while (off + 1 < end) {
        const int cost = Septets(msg, off);
        if (cost > units) break;
        units -= cost;
        off += 2;
    }
    return off - from;
}

// Bytes of UCS-2 text that a received segment's octets become.
int OctetsToBytes(const EMSMessageData* msg, int octets) {
    return msg->dcs == EMS_DCS_UCS2 ? octets : octets * 2;
}

int HeaderUnits(const EMSMessageData* msg, int octets) {
    return EMSOctetsToChars(msg->dcs, static_cast<uint16_t>(octets));
}

// Units of the text placed in a segment: the current one holds the text from its start offset
// to the pack position, the one before it the text just before that start.
int PlacedUnits(const EMSMessageData* msg, int seg, const EscapeCounts* esc = nullptr) {
    // segDataLen counts one octet per 7-bit character and misses the escapes, so septets are
    // counted again from the text. That is possible for the current segment and the one before it,
    // whose text is the 2 * octets bytes ahead of segStartOffset. Older segments give the plain
    // octet count.
    const EMSInternalData* in = EMSInternal(msg);
    const int octets = in->segDataLen[seg] - in->segUdhLen[seg];
    if (msg->dcs != EMS_DCS_DEFAULT) return octets;
    if (seg == in->segIndex) return TextUnits(msg, in->segStartOffset, in->textOffset, esc);
    if (seg + 1 == in->segIndex)
        return TextUnits(msg, in->segStartOffset - 2 * octets, in->segStartOffset, esc);
    return octets;
}

// Units a segment holds: its header plus the text placed in it.
int UsedUnits(const EMSMessageData* msg, int seg, const EscapeCounts* esc = nullptr) {
    const EMSInternalData* in = EMSInternal(msg);
    return HeaderUnits(msg, in->segUdhLen[seg]) + PlacedUnits(msg, seg, esc);
}

// Octets kept free at the front of a segment for what EMSPack fills in later: length octet,
// concatenation and ports, 1 + 5 + 6 = 12 at most. Segments after the first reserve the
// concatenation element even while isConcat is still 0.
int SegmentHeaderRoom(const EMSMessageData* msg, bool first) {
    if (!msg->udhi) return 0;
    int room = 1;
    if (!first || msg->isConcat) room += kConcatElement;
    if (HasPorts(msg)) room += kPortElement;
    return room;
}

// Walks the object list once and spreads elements and text over the segments. A segment's text is
// placed when the segment is closed or after the last object, because header elements are appended
// at the current end and have to stand before all text. Progress lives in EMSInternalData, where
// PackedSegments, EMSUpdateReminder and EMSPack read it afterwards.
class Packer {
public:
    // Needs segCapacity from EMSResetReminder and the flags from EMSSetUdhiFlags. Without write
    // the same arithmetic runs but no segment buffer is touched, so a trial and a real pack give
    // the same lengths.
    Packer(EMSMessageData* msg, char** segments, bool write)
        : msg_(msg), in_(EMSInternal(msg)), write_(write && segments), esc_(msg) {
        in_->segIndex = 0;
        in_->segStartOffset = 0;
        in_->textOffset = 0;
        in_->pendingTfObj = nullptr;
        in_->pendingInList = 0;
        in_->segments = segments;
        in_->packStatus = 0;
        std::memset(in_->segDataLen, 0, EMS_MAX_SEG_NUM);
        std::memset(in_->segUdhLen, 0, EMS_MAX_SEG_NUM);
        cap_ = in_->segCapacity;
        const int room = SegmentHeaderRoom(msg, true);
        // The reserved front counts in both lengths, so elements and text land behind it.
        in_->segDataLen[0] = in_->segUdhLen[0] = static_cast<uint8_t>(room);
    }

    // A status other than 0 ends the loops. A leftover format piece is released on the way out
    // whatever the status, since it is in no list.
    uint8_t Run() {
        for (_EMSObject* o = msg_->listHead; o && !in_->packStatus; o = o->next) {
            Flush(o, o->next);
            // A format cut at a segment edge continues before the next object.
            while (in_->pendingTfObj && !in_->packStatus) {
                _EMSObject* next = o->next;
                // The next object stands at or before the piece's start, so it goes first; the
                // piece is looked at again after it.
                if (next && in_->pendingTfObj->OffsetToText >= next->OffsetToText) break;
                _EMSObject* rest = in_->pendingTfObj;
                Flush(rest, next);
                // Flush may have replaced the piece by a shorter one, which must be kept. If it is
                // still the same piece, it has been dealt with and the pointer is cleared before
                // the release.
                if (in_->pendingTfObj == rest) in_->pendingTfObj = nullptr;
                ReleaseEMSObject(rest);
            }
        }
        if (!in_->packStatus) PlaceAll(msg_->textLength);
        if (in_->pendingTfObj) {
            ReleaseEMSObject(in_->pendingTfObj);
            in_->pendingTfObj = nullptr;
        }
        return in_->packStatus;
    }

private:
    uint8_t* Seg() { return reinterpret_cast<uint8_t*>(in_->segments[in_->segIndex]); }

    // Places as much text before end as the current segment still holds.
    void PlaceInSegment(int end) {
        // Room is what the header and earlier text leave. A UCS-2 header of 5 octets leaves 135,
        // of which 134 can be used.
        int room = cap_ - UsedUnits(msg_, in_->segIndex, &esc_);
        if (msg_->dcs == EMS_DCS_UCS2) room &= ~1;
        if (room <= 0 || in_->textOffset >= end) return;
        const int bytes = UnitsToBytes(msg_, in_->textOffset, room, end);
        // Happens when one septet is left and the next character needs two, or when a surrogate
        // pair would be cut.
        if (!bytes) return;
        // Octets in the segment: one per character for the 7-bit and 8-bit schemes.
        const int units = msg_->dcs == EMS_DCS_UCS2 ? bytes : bytes / 2;
        if (write_) {
            uint8_t* dst = Seg() + in_->segDataLen[in_->segIndex];
            const auto* src = reinterpret_cast<const uint8_t*>(msg_->textBuffer) + in_->textOffset;
            if (msg_->dcs == EMS_DCS_UCS2)
                std::memcpy(dst, src, bytes);
            else if (msg_->dcs == EMS_DCS_DEFAULT)
                for (int i = 0; i < units; ++i) dst[i] = PartOctet((src[2 * i] << 8) | src[2 * i + 1]);
            else
                for (int i = 0; i < units; ++i) dst[i] = src[2 * i + 1];
        }
        in_->segDataLen[in_->segIndex] =
            static_cast<uint8_t>(in_->segDataLen[in_->segIndex] + units);
        in_->textOffset = static_cast<uint16_t>(in_->textOffset + bytes);
    }

    // Opens the next segment at the current text position. Beyond the last allowed segment it sets
    // packStatus, which stops the loops in Run, PlaceAll and Flush.
    bool StartSegment() {
        if (in_->segIndex + 1 >= EMS_MAX_SEG_NUM) {
            in_->packStatus = EMS_NO_SPACE;
            return false;
        }
        in_->segIndex++;
        in_->segStartOffset = in_->textOffset;
        const int room = SegmentHeaderRoom(msg_, false);
        in_->segDataLen[in_->segIndex] = in_->segUdhLen[in_->segIndex] = static_cast<uint8_t>(room);
        return true;
    }

    // The end is tested after placing and before opening a segment, so text that exactly fills a
    // segment does not open another.
    void PlaceAll(int end) {
        while (!in_->packStatus) {
            PlaceInSegment(end);
            if (in_->textOffset >= end) return;
            StartSegment();
        }
    }

    // Text units of this segment before a text offset, placed or not.
    int UnitsBefore(int offset) {
        return PlacedUnits(msg_, in_->segIndex, &esc_) +
               TextUnits(msg_, in_->textOffset, offset, &esc_);
    }

    // Takes the header as a total, because septets are rounded up once for the whole header: 1 + 5
    // octets are 7 septets, while rounded apart they would be 2 + 6 = 8.
    bool Fits(int offset, int headerOctets, int extraUnits) {
        return UnitsBefore(offset) + HeaderUnits(msg_, headerOctets) + extraUnits <= cap_;
    }

    // Puts the element into the segment that holds the object's text position. While it does not
    // fit, the text before the object fills the segment and a new one is opened. Text in front of
    // an object that fits is not placed yet, as further elements may still join this header.
    void Flush(_EMSObject* o, _EMSObject* next) {
        const bool format = EMSIsFormat(o);
        if (format && EMSFormatOf(o)->txtLength == 0) return;
        const int size = EMSObjectSize(o);
        // A format goes only where at least one of its characters fits too.
        const int first = o->OffsetToText;
        // 1 unit for most characters, 2 for an escaped one or for UCS-2. The minimum keeps the
        // range inside the text.
        const int extra =
            format ? TextUnits(msg_, first, std::min<int>(first + 2, msg_->textLength), &esc_) : 0;
        while (!Fits(o->OffsetToText, in_->segUdhLen[in_->segIndex] + size, extra)) {
            PlaceInSegment(o->OffsetToText);
            if (!StartSegment()) return;
        }
        if (format)
            PackFormat(o, next);
        else
            WriteObject(o);
    }

    // Writes at the end of the segment, so it must run before the segment receives text. In a
    // trial pack just the lengths grow.
    void Append(const uint8_t* bytes, int n) {
        const int at = in_->segDataLen[in_->segIndex];
        assert(at + n <= 160);
        if (write_) std::memcpy(Seg() + at, bytes, n);
        in_->segDataLen[in_->segIndex] = static_cast<uint8_t>(at + n);
        in_->segUdhLen[in_->segIndex] = static_cast<uint8_t>(in_->segUdhLen[in_->segIndex] + n);
    }

    // In a segment that starts at byte 134, an object at byte 154 has position (154 - 134) / 2 =
    // 10.
    uint8_t Position(const _EMSObject* o) const {
        return static_cast<uint8_t>((o->OffsetToText - in_->segStartOffset) / 2);
    }

    // Must emit as many octets as EMSObjectSize reported, since Flush tested the fit with that
    // number. The length octet leaves out itself and the identifier: data plus 1 for the position,
    // or plus 3 when width and height are sent too.
    void WriteObject(const _EMSObject* o) {
        uint8_t head[5];
        int n = 0;
        const EMSObjData* d = o->data.object;
        switch (o->Type) {
            case EMS_TYPE_PREDEF_SND:
            case EMS_TYPE_PREDEF_ANM: {
                const uint8_t e[4] = {
                    o->Type == EMS_TYPE_PREDEF_SND ? kIeiPredefSound : kIeiPredefAnim, 2,
                    Position(o), o->PredefNo};
                Append(e, 4);
                return;
            }
            case EMS_TYPE_USERDEF_SND:
                head[n++] = kIeiUserSound;
                head[n++] = static_cast<uint8_t>(d->pdu_length + 1);
                head[n++] = Position(o);
                break;
            case EMS_TYPE_USERDEF_ANM:
                head[n++] = d->pdu_length == 128 ? kIeiLargeAnim : kIeiSmallAnim;
                head[n++] = static_cast<uint8_t>(d->pdu_length + 1);
                head[n++] = Position(o);
                break;
            case EMS_TYPE_PIC:
                if (EMSObjectSize(o) == d->pdu_length + 3) {
                    head[n++] = d->pdu_length == 128 ? kIeiLargePic : kIeiSmallPic;
                    head[n++] = static_cast<uint8_t>(d->pdu_length + 1);
                    head[n++] = Position(o);
                } else {
                    head[n++] = kIeiVarPic;
                    head[n++] = static_cast<uint8_t>(d->pdu_length + 3);
                    head[n++] = Position(o);
                    // The width goes out in octets, 24 pixels as 3; the height stays in pixels.
                    head[n++] = static_cast<uint8_t>(d->hDim / 8);
                    head[n++] = d->vDim;
                }
                break;
            default:
                return;
        }
        Append(head, n);
        Append(d->pdu, d->pdu_length);
    }

    // Room for a format's text in this segment behind the header so far.
    int FormatRoom(int start, int headerOctets) {
        int room = cap_ - UnitsBefore(start) - HeaderUnits(msg_, headerOctets);
        if (msg_->dcs == EMS_DCS_UCS2) room &= ~1;
        return room;
    }

    // Writes one element for as many characters as this segment can show. What is left becomes a
    // new format object in pendingTfObj, outside the list, and Run continues with it in a later
    // segment.
    void PackFormat(_EMSObject* F, _EMSObject* next) {
        const EMSTextFormat* ff = EMSFormatOf(F);
        const int s = F->OffsetToText;
        const int length = ff->txtLength;
        const int size = EMSObjectSize(F);
        int header = in_->segUdhLen[in_->segIndex] + size;
        const int whole = TextUnits(msg_, s, s + length, &esc_);

        // First estimate, without the objects inside the format. The maximum keeps a negative room
        // from reaching UnitsToBytes.
        int fit = std::max(0, std::min(FormatRoom(s, header), whole));
        int cut = s + UnitsToBytes(msg_, s, fit, s + length);
        // Objects inside the part that fits add their elements to this header.
        for (_EMSObject* q = next; q && q->OffsetToText < cut; q = q->next) {
            if (EMSIsFormat(q)) break;
            // An object inside the format enlarges the header and so shortens the text. Example in
            // 8-bit: a 100-character format opens a concatenated message, header 6 + 5 = 11, and
            // all of it fits. A 35-octet picture at character 20 raises the header to 46, leaves
            // 140 - 46 = 94, and the cut moves to character 94.
            const int qHeader = header + EMSObjectSize(q);
            const int room = FormatRoom(s, qHeader);
            const int qFit = std::max(0, std::min(room, whole));
            const int qCut = s + UnitsToBytes(msg_, s, qFit, s + length);
            // With its own element counted, q would fall outside this segment, so the format ends
            // at q and both q and the rest move on.
            if (room <= 0 || q->OffsetToText > qCut) {
                cut = q->OffsetToText;
                break;
            }
            header = qHeader;
            cut = qCut;
        }

        if (cut < s + length) {
            _EMSObject* rest = EMSNewFormatObject(ff, static_cast<uint16_t>(cut),
                                                  static_cast<uint16_t>(s + length - cut));
            if (!rest) {
                in_->packStatus = EMS_NO_MEMORY;
                return;
            }
            // When F itself is the pending piece, Run still uses it and releases it afterwards.
            if (in_->pendingTfObj && in_->pendingTfObj != F) ReleaseEMSObject(in_->pendingTfObj);
            in_->pendingTfObj = rest;
        }
        if (cut > s) {
            const bool colour = size == 6;
            // fontSize is held in its place at bits 2 and 3, hence the mask without a shift.
            // HeaderDecoder::TextFormat takes the octets apart the same way.
            const uint8_t e[6] = {
                kIeiTextFormat,
                static_cast<uint8_t>(colour ? 4 : 3),
                Position(F),
                static_cast<uint8_t>((cut - s) / 2),
                static_cast<uint8_t>((ff->alignment & 3) | (ff->fontSize & 0x0C) |
                                     ((ff->bold & 1) << 4) | ((ff->italic & 1) << 5) |
                                     ((ff->underline & 1) << 6) | ((ff->strikethrough & 1) << 7)),
                static_cast<uint8_t>((ff->fgColor & 0x0F) | ((ff->bgColor & 0x0F) << 4)),
            };
            Append(e, colour ? 6 : 5);
        }
    }

    EMSMessageData* msg_;
    EMSInternalData* in_;
    bool write_;
    int cap_;
    EscapeCounts esc_;
};

// Segments the pack filled, an empty trailing segment (header only) not counted.
int PackedSegments(const EMSMessageData* msg) {
    const EMSInternalData* in = EMSInternal(msg);
    int count = in->segIndex + 1;
    if (count > 1 && in->segDataLen[in->segIndex] == in->segUdhLen[in->segIndex] &&
        UsedUnits(msg, in->segIndex) == in->concatUdhLen)
        --count;
    return count;
}

// The pack loop, concatenating when the estimate said one segment but more came out.
uint8_t PackMessage(EMSMessageData* msg, char** segments, int write) {
    // The first pass reserved no concatenation element in the first segment. Once a second segment
    // turns out to be needed, everything is placed again with the flags set.
    uint8_t status = EMSInternalPack(msg, segments, write);
    if (status == EMS_OK && !msg->isConcat && PackedSegments(msg) > 1) {
        msg->isConcat = 1;
        msg->udhi = 1;
        status = EMSInternalPack(msg, segments, write);
    }
    return status;
}

uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Reads the header of one received segment into list objects. EMSUnPack makes a new decoder for a
// segment after setting segStartOffset, since positions are relative to the segment's own text.
struct HeaderDecoder {
    EMSMessageData* msg;
    int maxPos;  // characters of text in this segment
    // Characters not yet covered by a format of this segment; an accepted format takes its length
    // off.
    int unformatted;
    int lastFormatPos = -1;
    EMSTextFormat lastFormat{};

    // Ranges that merely touch do not overlap: formats at 0 to 10 and 10 to 20 may stand side by
    // side.
    bool OverlapsFormat(int start, int end) const {
        for (const _EMSObject* o = msg->listHead; o; o = o->next)
            if (EMSIsFormat(o) && o->OffsetToText < end && EMSFormatEnd(o) > start) return true;
        return false;
    }

    // Cannot overflow, as both callers of Insert check EMSRoomForObjects first.
    _EMSObject* made[EMS_MAX_OBJECTS] = {};
    int madeCount = 0;

    // Turns a character position into a byte offset: position 3 in a segment whose text starts at
    // byte 268 gives 274.
    void Insert(_EMSObject* o, int pos) {
        o->OffsetToText = static_cast<uint16_t>(pos * 2 + EMSInternal(msg)->segStartOffset);
        AddObjectIntoListByOffset(msg, o);
        msg->CurrentPosition.Object = o;
        made[madeCount++] = o;
    }

    // A segment whose header fails keeps none of its objects: its text is not kept.
    void DropMade() {
        // Insert left the cursor on one of these objects, so it is cleared before they are freed.
        msg->CurrentPosition.Object = nullptr;
        for (int i = madeCount - 1; i >= 0; --i) RemoveObjectFromList(msg, made[i]);
        madeCount = 0;
    }

    // An element that breaks a rule here is skipped without failing the segment: too short, no
    // characters, reaching past the text, overlapping another format, or no room or memory for an
    // object.
    void TextFormat(const uint8_t* v, int l) {
        if (l < 3) return;
        const int pos = v[0], n = v[1];
        if (n == 0) return;
        EMSTextFormat f;
        EMSInitTextFormat(&f);
        f.alignment = v[2] & 3;
        f.fontSize = v[2] & 0x0C;
        f.bold = (v[2] >> 4) & 1;
        f.italic = (v[2] >> 5) & 1;
        f.underline = (v[2] >> 6) & 1;
        f.strikethrough = (v[2] >> 7) & 1;
        // The colour octet is optional; without it the values from EMSInitTextFormat stay.
        if (l >= 4) {
            f.fgColor = v[3] & 0x0F;
            f.bgColor = v[3] >> 4;
        }
        if (f.fontSize == 12) return;
        // Lengths count characters whatever the coding, like positions.
        if (n > unformatted || pos + n > maxPos) return;
        if (pos == lastFormatPos && CompareTextFormat(&f, &lastFormat) == 0) return;
        const int start = pos * 2 + EMSInternal(msg)->segStartOffset;
        if (OverlapsFormat(start, start + 2 * n)) return;
        if (!EMSRoomForObjects(msg, 1)) return;
        _EMSObject* o = EMSNewFormatObject(&f, 0, static_cast<uint16_t>(2 * n));
        if (!o) return;
        Insert(o, pos);
        unformatted -= n;
        lastFormatPos = pos;
        lastFormat = f;
    }

    // 0, or 11 for an element that is not accepted, 6 without memory.
    int Object(uint8_t iei, const uint8_t* v, int l) {
        // hdr counts the octets in front of the data: 1 for the position, 3 for a variable
        // picture, which adds width and height.
        uint8_t type = 0, predef = 0, w = 0, h = 0, frames = 0, hdr = 1;
        int data = 0;
        switch (iei) {
            case kIeiPredefSound:
            case kIeiPredefAnim:
                if (l != 2 || v[1] > (iei == kIeiPredefSound ? 9 : 14)) return EMS_INVALID_LENGTH;
                type = iei == kIeiPredefSound ? EMS_TYPE_PREDEF_SND : EMS_TYPE_PREDEF_ANM;
                predef = v[1];
                break;
            case kIeiUserSound:
                if (l < 2 || l > 129) return EMS_INVALID_LENGTH;
                type = EMS_TYPE_USERDEF_SND;
                data = l - 1;
                break;
            case kIeiLargeAnim:
            case kIeiSmallAnim:
                // Position plus data: 1 + 128 or 1 + 32 octets.
                if (l != (iei == kIeiLargeAnim ? 129 : 33)) return EMS_INVALID_LENGTH;
                type = EMS_TYPE_USERDEF_ANM;
                w = h = iei == kIeiLargeAnim ? 16 : 8;
                frames = 4;
                data = l - 1;
                break;
            case kIeiLargePic:
            case kIeiSmallPic:
                if (l != (iei == kIeiLargePic ? 129 : 33)) return EMS_INVALID_LENGTH;
                type = EMS_TYPE_PIC;
                w = h = iei == kIeiLargePic ? 32 : 16;
                data = l - 1;
                break;
            case kIeiVarPic:
                // The width in octets must still fit the pixel count's octet.
                if (l <= 3 || v[1] * v[2] + 3 != l || v[1] > 31) return EMS_INVALID_LENGTH;
                type = EMS_TYPE_PIC;
                // At most 31 * 8 = 248, which still fits the octet.
                w = static_cast<uint8_t>(v[1] * 8);
                h = v[2];
                data = l - 3;
                hdr = 3;
                break;
            default:
                return EMS_OK;
        }
        // With the list full the element is skipped, and the rest of the segment is still read.
        if (!EMSRoomForObjects(msg, 1)) return EMS_OK;
        const bool predefined = type == EMS_TYPE_PREDEF_SND || type == EMS_TYPE_PREDEF_ANM;
        _EMSObject* o = AllocEMSObject(predefined ? 0 : 1);
        if (!o) return EMS_NO_MEMORY;
        o->Type = type;
        if (predefined) {
            o->PredefNo = predef;
        } else {
            EMSObjData* d = o->data.object;
            d->bitsPerPixel = 1;
            d->hDim = w;
            d->vDim = h;
            d->cFrame = frames;
            d->pdu_length = static_cast<uint16_t>(data);
            d->pdu = static_cast<uint8_t*>(AllocEMSObjectBuffer(data, o));
            if (!d->pdu) {
                ReleaseEMSObject(o);
                return EMS_NO_MEMORY;
            }
            std::memcpy(d->pdu, v + hdr, data);
        }
        Insert(o, v[0]);
        return EMS_OK;
    }

    // header[0] is the length octet L; elements follow in header[1..L].
    int Decode(const uint8_t* header) {
        // The caller must have made sure that the segment holds L + 1 octets; EMSUnPack does so by
        // comparing len with header.
        const int L = header[0];
        if (L > kMaxHeaderOctet) return EMS_OK;
        int i = 1;
        while (i + 2 <= L + 1) {
            const uint8_t iei = header[i];
            const int l = header[i + 1];
            const uint8_t* v = header + i + 2;
            // An element that runs past the header ends the reading. With L = 5, an element at 1
            // with 3 octets ends at 6 = L + 1 and still fits.
            if (i + 2 + l > L + 1) break;
            // Advanced before the switch so that the continue statements below go on with the next
            // element.
            i += 2 + l;
            switch (iei) {
                case kIeiPort8:
                    if (l == 2) SetPorts(v[0], v[1]);
                    continue;
                case kIeiPort16:
                    if (l == 4) SetPorts(GetU16(v), GetU16(v + 2));
                    continue;
                case kIeiConcat8:
                    // Kept so that packing the record again without a new reference gives the
                    // segments that were read.
                    if (l == 3) {
                        EMSInternal(msg)->concatRef = v[0];
                        EMSInternal(msg)->hasConcatRef = 1;
                    }
                    continue;
                case kIeiConcat16:
                    continue;
                default:
                    break;
            }
            if (iei < kIeiTextFormat || iei > kIeiVarPic) continue;
            // The position octet is read below, so empty elements are sorted out first: an empty
            // format is skipped, any other makes the segment fail.
            if (l == 0) {
                if (iei == kIeiTextFormat) continue;
                return EMS_INVALID_LENGTH;
            }
            // A position equal to maxPos is accepted; it stands behind the segment's last
            // character.
            if (v[0] > maxPos) continue;
            if (iei == kIeiTextFormat) {
                TextFormat(v, l);
                continue;
            }
            if (int rc = Object(iei, v, l)) return rc;
        }
        return EMS_OK;
    }

    // Ports from the 8-bit element land in the same fields, so EMSPack writes them back as the
    // 16-bit element.
    void SetPorts(uint16_t dst, uint16_t src) {
        msg->PortNum.isPortNumSet = 1;
        msg->PortNum.dst_port = dst;
        msg->PortNum.src_port = src;
    }
};

// Received objects that stand at a format's start go in front of it; equal
// adjacent formats become one.
void TidyObjects(EMSMessageData* msg) {
    // Insertion by offset puts an object behind a format that starts at the same place; the swaps
    // turn format, picture into picture, format. f stays the loop's object and moves back with
    // each swap.
    for (_EMSObject* f = msg->listHead; f; f = f->next) {
        if (!EMSIsFormat(f)) continue;
        while (f->next && !EMSIsFormat(f->next) && f->next->OffsetToText == f->OffsetToText)
            SwapObjectsInList(msg, f, f->next);
        // Repeated because a format that has grown by a merge may join the following one as well.
        for (;;) {
            _EMSObject* n = f->next;
            while (n && !EMSIsFormat(n)) n = n->next;
            if (!n || !MergeTextFormatObjs(msg, f, n)) break;
        }
    }
}

bool AppendMissing(EMSMessageData* msg, int& p) {
    // 14 bytes are the placeholder's size in UCS-2. On false neither the text nor p has changed.
    if (p + 14 > EMS_MAX_TEXT_BYTES) return false;
    p += EMSInsertMissingSegmentText(msg->textBuffer + p);
    return true;
}

}  // namespace

// Rounds up to whole septets: 6 octets are 54 / 7 = 7 and 12 octets are 102 / 7 = 14.
uint16_t EMSOctetsToChars(uint8_t dcs, uint16_t n) {
    return dcs == EMS_DCS_DEFAULT ? static_cast<uint16_t>((n * 8 + 6) / 7) : n;
}

// Rounds down, so 160 septets are 140 octets.
uint16_t EMSCharsToOctets(uint8_t dcs, uint16_t n) {
    return dcs == EMS_DCS_DEFAULT ? static_cast<uint16_t>(n * 7 / 8) : n;
}

// Sets the figures of an empty message from coding and ports, and has to run before
// EMSSetUdhiFlags and the packer, which read segCapacity. In 7-bit a concatenated segment keeps
// 160 - 7 = 153 characters, or 146 with ports. requiredSegment is left alone so that
// EMSUpdateReminder can notice a change.
void EMSResetReminder(EMSMessageData* msg) {
    EMSInternalData* in = EMSInternal(msg);
    const int concatOctets = HasPorts(msg) ? 12 : 6;
    in->concatUdhLen = static_cast<uint8_t>(HeaderUnits(msg, concatOctets));
    in->segCapacity = msg->dcs == EMS_DCS_DEFAULT ? 160 : 140;
    in->segUsable = static_cast<uint8_t>(in->segCapacity - in->concatUdhLen);
    msg->Reminder.segRemainingOctet = in->segCapacity;
    msg->Reminder.segUsableOctet = in->segCapacity;
    msg->Reminder.maxUsableLenPerSeg = in->segUsable;
    msg->Reminder.totalRemainingOctet = static_cast<uint16_t>(in->segUsable * EMS_MAX_SEG_NUM);
}

// Estimates from the summed element sizes whether one segment is enough; the + 1 is the header's
// length octet. A 35-octet picture in 7-bit makes 36 octets or 42 septets, so the message stays
// single up to 118 one-septet characters. PackMessage corrects the estimate when the pack needs
// more.
void EMSSetUdhiFlags(EMSMessageData* msg) {
    const EMSInternalData* in = EMSInternal(msg);
    const int h = in->tfUdhLen + in->objUdhLen + (HasPorts(msg) ? kPortElement : 0);
    const int headerUnits = h ? HeaderUnits(msg, h + 1) : 0;
    msg->isConcat = headerUnits + TextUnits(msg, 0, msg->textLength) > in->segCapacity ? 1 : 0;
    msg->udhi = (msg->isConcat || HasPorts(msg) || msg->listHead) ? 1 : 0;
}

uint8_t EMSInternalPack(EMSMessageData* msg, char** segments, int write) {
    Packer packer(msg, segments, write != 0);
    return packer.Run();
}

// Trial pack without output. The reminder is updated on success alone, so after a failure it still
// holds what EMSResetReminder put there.
uint8_t EMSTryPack(EMSMessageData* msg) {
    const uint8_t status = PackMessage(msg, nullptr, 0);
    if (status == EMS_OK) EMSUpdateReminder(msg);
    return status;
}

// Reads the state the last pack left behind, so it must follow a successful one. isSegChange is
// raised here but not cleared.
void EMSUpdateReminder(EMSMessageData* msg) {
    EMSInternalData* in = EMSInternal(msg);
    const int count = PackedSegments(msg);
    int used = UsedUnits(msg, in->segIndex);
    // The last segment came out empty and is not counted, so the figures refer to the one before
    // it: measured when it is the first, otherwise taken as full.
    if (count < in->segIndex + 1) used = count == 1 ? UsedUnits(msg, 0) : in->segCapacity;
    EMSReminder& r = msg->Reminder;
    if (count != r.requiredSegment) r.isSegChange = 1;
    r.requiredSegment = static_cast<uint8_t>(count);
    int usable = msg->isConcat ? in->segUsable : in->segCapacity;
    // Length octet plus ports are 7 octets, 8 septets in 7-bit, which leaves 152.
    if (HasPorts(msg) && !msg->isConcat) usable -= HeaderUnits(msg, 1 + kPortElement);
    r.segUsableOctet = static_cast<uint8_t>(usable);
    r.segRemainingOctet = static_cast<uint8_t>(std::max(0, in->segCapacity - used));
    int total = r.segRemainingOctet + (EMS_MAX_SEG_NUM - count) * in->segUsable;
    // A second segment would put a concatenation header into the first one too. In 7-bit with 100
    // characters: 60 + 9 * 153 - 7 = 1430, which is 1530 - 100.
    if (count == 1) total -= in->concatUdhLen;
    r.totalRemainingOctet = static_cast<uint16_t>(std::max(0, total));
}

// Tells the outcome of the latest pack, trial or real, as packStatus stays until the next one
// starts.
bool EMSLastPackFitted(const EMSMessageData* msg) {
    return EMSInternal(msg)->packStatus == EMS_OK;
}

// The order matters: the flags need the capacity, and the trial pack reserves header room by the
// flags. Returns EMS_OK or the reason the pack stopped.
int EMSFitCheck(EMSMessageData* msg) {
    EMSResetReminder(msg);
    EMSSetUdhiFlags(msg);
    return EMSTryPack(msg);
}

// Packs elements and text behind a reserved front, then fills in that front, because the segment
// count it carries is known only after packing. Pointers for all EMS_MAX_SEG_NUM segments must be
// given even if fewer are needed. 7-bit text comes out as one octet per character, so a segment
// can take up to 160 octets.
int EMSPack(EMSMessageData* msg, uint8_t newRef, uint8_t* numSeg, char** segments,
            uint8_t* segLen) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    if (!segLen || !numSeg || !segments) return EMS_NULL_PARAM;
    for (int i = 0; i < EMS_MAX_SEG_NUM; ++i)
        if (!segments[i]) return EMS_NULL_PARAM;
    EMSResetReminder(msg);
    EMSSetUdhiFlags(msg);
    if (uint8_t status = PackMessage(msg, segments, 1)) return status;
    EMSUpdateReminder(msg);

    EMSInternalData* in = EMSInternal(msg);
    const int count = msg->Reminder.requiredSegment;
    if (msg->isConcat) {
        // With any other value the stored reference is used again, so packing an unchanged message
        // twice gives the same segments.
        if (newRef == 1) {
            in->concatRef = EMSNextConcatRef();
            in->hasConcatRef = 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        auto* seg = reinterpret_cast<uint8_t*>(segments[i]);
        if (msg->udhi) {
            // The octets written from here on must add up to SegmentHeaderRoom, or they would
            // leave a gap or run into the first element.
            int k = 0;
            // The length octet does not count itself: a header with nothing but concatenation has
            // 6 octets and says 5.
            seg[k++] = static_cast<uint8_t>(in->segUdhLen[i] - 1);
            if (HasPorts(msg)) {
                seg[k++] = kIeiPort16;
                seg[k++] = 4;
                seg[k++] = static_cast<uint8_t>(msg->PortNum.dst_port >> 8);
                seg[k++] = static_cast<uint8_t>(msg->PortNum.dst_port);
                seg[k++] = static_cast<uint8_t>(msg->PortNum.src_port >> 8);
                seg[k++] = static_cast<uint8_t>(msg->PortNum.src_port);
            }
            if (msg->isConcat) {
                seg[k++] = kIeiConcat8;
                seg[k++] = 3;
                seg[k++] = in->concatRef;
                seg[k++] = static_cast<uint8_t>(count);
                seg[k++] = static_cast<uint8_t>(i + 1);
            }
        }
        segLen[i] = in->segDataLen[i];
    }
    *numSeg = static_cast<uint8_t>(count);
    return EMS_OK;
}

// Rebuilds text and objects from received segments, with msg->dcs already set by the caller. A
// missing segment becomes placeholder text. A segment that cannot be read ends the loop; the text
// before it is kept and the result is still EMS_OK.
int EMSUnPack(EMSMessageData* msg, uint8_t udhi, uint8_t numSeg, uint8_t** segments,
              const uint8_t* segLen) {
    if (int rc = EMSCheckRecord(msg)) return rc;
    msg->udhi = udhi ? 1 : 0;
    if (numSeg == 0) return EMS_INVALID_LENGTH;
    if (!udhi && numSeg > 1) return EMS_INVALID_LENGTH;
    if (!segLen || !segments) return EMS_NULL_PARAM;
    bool any = false;
    for (int i = 0; i < numSeg; ++i) any = any || segments[i];
    if (!any) return EMS_NULL_PARAM;

    // The record is rebuilt from the segments alone.
    EMSInternalData* in = EMSInternal(msg);
    EMSReleaseObjectList(msg);
    msg->PortNum = EMSPortNum{};
    in->segIndex = 0;
    in->segStartOffset = 0;
    in->textOffset = 0;
    in->pendingTfObj = nullptr;
    in->segments = nullptr;
    in->packStatus = 0;
    // Cleared so that a reference from earlier content does not survive; Decode sets it again when
    // a segment carries one.
    in->concatRef = 0;
    in->hasConcatRef = 0;
    msg->CurrentPosition.OffsetToText = 0;

    int p = 0;
    auto* text = reinterpret_cast<uint8_t*>(msg->textBuffer);
    for (int i = 0; i < numSeg; ++i) {
        const uint8_t* seg = segments[i];
        const int len = segLen[i];
        // A header length that no segment can have is treated like a missing segment.
        if (!seg || (udhi && len > 0 && seg[0] >= kMaxHeaderOctet)) {
            if (!AppendMissing(msg, p)) break;
            continue;
        }
        // A header length octet always counts itself, even when it says 0.
        const int header = udhi ? (len > 0 ? seg[0] + 1 : 1) : 0;
        // The header claims more octets than arrived, so reading stops here. This also covers an
        // empty segment when a header is expected.
        if (len < header) break;
        int units = len - header;
        if (msg->dcs == EMS_DCS_UCS2) units &= ~1;
        int bytes = OctetsToBytes(msg, units);
        bool last = false;
        // Text beyond the buffer is cut. units follows the shorter size so that the decoder
        // rejects positions past the kept text.
        if (p + bytes > EMS_MAX_TEXT_BYTES) {
            bytes = EMS_MAX_TEXT_BYTES - p;
            units = msg->dcs == EMS_DCS_UCS2 ? bytes : bytes / 2;
            last = true;
        }
        // Set before decoding, because Insert adds it to the positions it reads.
        in->segStartOffset = static_cast<uint16_t>(p);
        if (header) {
            // Positions and lengths count characters of the text actually kept.
            const int chars = msg->dcs == EMS_DCS_UCS2 ? units / 2 : units;
            HeaderDecoder decoder{msg, chars, chars};
            if (decoder.Decode(seg) != EMS_OK) {
                // p has not moved yet, so leaving here drops this segment's text together with its
                // objects.
                decoder.DropMade();
                break;
            }
        }
        const uint8_t* src = seg + header;
        if (msg->dcs == EMS_DCS_UCS2) {
            std::memcpy(text + p, src, bytes);
        } else {
            for (int k = 0; k < units; ++k) {
                const uint32_t u = msg->dcs == EMS_DCS_DEFAULT ? SeptetTextChar(src[k]) : src[k];
                text[p + 2 * k] = static_cast<uint8_t>(u >> 8);
                text[p + 2 * k + 1] = static_cast<uint8_t>(u & 0xFF);
            }
        }
        p += bytes;
        if (last) break;
    }
    // Set before the fit check, which measures the text by it.
    msg->textLength = static_cast<uint16_t>(p);
    TidyObjects(msg);
    msg->isConcat = numSeg > 1 ? 1 : 0;
    // The result is not returned; packStatus keeps it for EMSLastPackFitted. The flags are worked
    // out again from the content.
    EMSFitCheck(msg);
    ResetCurrentPosition(msg);
    EMSTerminateText(reinterpret_cast<uint16_t*>(msg->textBuffer + msg->textLength));
    return EMS_OK;
}

// The header is passed without its length octet. Any identifier other than concatenation and ports
// counts, and an element that runs past the end stops the search.
bool EMSHasEmsIE(const uint8_t* header, uint16_t length) {
    int i = 0;
    while (i + 2 <= length) {
        const uint8_t iei = header[i];
        const int l = header[i + 1];
        if (i + 2 + l > length) break;
        if (iei != kIeiConcat8 && iei != kIeiPort8 && iei != kIeiPort16 && iei != kIeiConcat16)
            return true;
        i += 2 + l;
    }
    return false;
}

// Extracts the text as UCS-2 without a message record and notes whether a header holds further
// elements. Unlike EMSUnPack it fails on an impossible header length, skips a segment shorter than
// its header, and reads at most EMS_MAX_SEG_NUM segments. No terminator is written; textBytes
// tells the length.
int EMSGetTextFromSegments(uint8_t numSeg, uint8_t dcs, uint8_t udhi, uint8_t** segments,
                           uint8_t* segLen, uint16_t bufSize, char* buf, uint8_t* hasEms,
                           uint16_t* textBytes) {
    if (numSeg == 0 || (!udhi && numSeg > 1)) return EMS_INVALID_LENGTH;
    if (!segLen || !segments || !buf || !hasEms || !textBytes) return EMS_NULL_PARAM;
    // An even size keeps half a character from being written at the end.
    const int size = bufSize & ~1;
    int p = 0;
    *hasEms = 0;
    const int count = std::min<int>(numSeg, EMS_MAX_SEG_NUM);
    for (int i = 0; i < count; ++i) {
        const uint8_t* seg = segments[i];
        const int len = segLen[i];
        if (!seg) {
            if (p + 14 > size) break;
            p += EMSInsertMissingSegmentText(buf + p);
            continue;
        }
        if (udhi && len > 0 && seg[0] >= kMaxHeaderOctet) return EMS_INVALID_LENGTH;
        const int header = udhi ? (len > 0 ? seg[0] + 1 : 1) : 0;
        if (len < header) continue;
        if (header > 1 && EMSHasEmsIE(seg + 1, static_cast<uint16_t>(header - 1))) *hasEms = 1;
        int units = len - header;
        if (dcs == EMS_DCS_UCS2) units &= ~1;
        const int bytes = dcs == EMS_DCS_UCS2 ? units : units * 2;
        const int room = size - p;
        const int take = std::min(bytes, room);
        const uint8_t* src = seg + header;
        if (dcs == EMS_DCS_UCS2) {
            std::memcpy(buf + p, src, take);
        } else {
            for (int k = 0; k < take / 2; ++k) {
                const uint32_t u = dcs == EMS_DCS_DEFAULT ? SeptetTextChar(src[k]) : src[k];
                buf[p + 2 * k] = static_cast<char>(u >> 8);
                buf[p + 2 * k + 1] = static_cast<char>(u & 0xFF);
            }
        }
        p += take & ~1;
        // The buffer is full, so later segments are not read; the text so far is still reported
        // with EMS_OK.
        if (take < bytes) break;
    }
    *textBytes = static_cast<uint16_t>(p);
    return EMS_OK;
}

// Picks bit 6 out of the octet: 0x40 gives 1, 0x3F gives 0.
uint8_t EMSGetUdhiBit(uint8_t octet) {
    return (octet >> 6) & 1;
}

// The length counts characters, 7, not the 14 bytes the text takes in UCS-2. The text is static
// and must not be freed.
const char* EMSGetMissingSegmentText(uint16_t* length) {
    if (length) *length = sizeof(kMissingText) - 1;
    return kMissingText;
}

// Returns the 14 bytes even for a null dst, when nothing is written. No terminator is added.
uint16_t EMSInsertMissingSegmentText(char* dst) {
    constexpr int n = sizeof(kMissingText) - 1;
    if (dst) {
        for (int i = 0; i < n; ++i) {
            dst[2 * i] = 0;
            dst[2 * i + 1] = kMissingText[i];
        }
    }
    return 2 * n;
}

// memset writes the two zero octets without asking for alignment, since callers pass an address
// inside a char buffer.
void EMSTerminateText(uint16_t* p) {
    if (p) std::memset(p, 0, sizeof(uint16_t));
}
