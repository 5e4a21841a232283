// EMS library: one Enhanced Messaging Service message per record while it is
// edited, packed into SMS user-data segments or unpacked from received ones.
//
// Free functions over a caller-owned EMSMessageData. Every record is bound to
// one slot of a process-wide pool reserved once, so editing allocates nothing
// but the message's own objects. Text is held as big-endian UCS-2 whatever the
// coding scheme used for packing.
#pragma once

#include <cstdint>

// Pool and message limits.
constexpr int EMS_MAX_EMS_DATA = 20000;                        // pool slots
constexpr int EMS_MAX_SEG_NUM = 10;                            // segments per message
constexpr int EMS_MAX_TEXT_BYTES = EMS_MAX_SEG_NUM * 153 * 2;  // 3060 bytes of UCS-2 text
constexpr int EMS_TEXT_BUFFER_BYTES = EMS_MAX_TEXT_BYTES + 4;  // room for the 16-bit terminator

// Coding schemes accepted for packing.
constexpr uint8_t EMS_DCS_DEFAULT = 0;  // GSM 7-bit default alphabet (one octet per character)
constexpr uint8_t EMS_DCS_8BIT = 4;
constexpr uint8_t EMS_DCS_UCS2 = 8;

// Result codes shared by every operation.
enum {
    EMS_OK = 0,
    EMS_INVALID_OBJECT = 1,      // object or text format data inconsistent
    EMS_NO_SPACE = 2,            // would need more than EMS_MAX_SEG_NUM segments
    EMS_INVALID_DCS = 3,         // coding scheme other than 0, 4 or 8
    EMS_UNSUPPORTED_OBJECT = 4,  // not one bit per pixel, or an animation without 4 frames
    EMS_NULL_PARAM = 5,          // a required pointer is null, or no segment at all
    EMS_NO_MEMORY = 6,
    EMS_ALREADY_INIT = 7,
    EMS_NOT_INIT = 8,
    EMS_NO_FREE_SLOT = 9,
    EMS_INVALID_ID = 10,  // id not below EMS_MAX_EMS_DATA or its slot not in use
    EMS_INVALID_LENGTH =
        11,                 // zero length, bad segment count, undecodable element, setting not set
    EMS_INVALID_PORT = 12,  // a port number above 16999
};

// Object types.
enum {
    EMS_TYPE_TEXT_FORMAT = 0,
    EMS_TYPE_PREDEF_SND = 1,
    EMS_TYPE_USERDEF_SND = 2,
    EMS_TYPE_PREDEF_ANM = 3,
    EMS_TYPE_USERDEF_ANM = 4,
    EMS_TYPE_PIC = 5,
};

// Text format values.
enum { EMS_FONTSIZE_NORMAL = 0, EMS_FONTSIZE_LARGE = 4, EMS_FONTSIZE_SMALL = 8 };
enum {
    EMS_ALIGN_LEFT = 0,
    EMS_ALIGN_CENTER = 1,
    EMS_ALIGN_RIGHT = 2,
    EMS_ALIGN_LANG_DEP = 3,
};

// Results of the read iterators.
enum { EMS_ITEM_END = 0, EMS_ITEM_CHAR = 1, EMS_ITEM_OBJECT = 2 };

// Text format (the data of a type-0 object and the argument of AddString).
struct EMSTextFormat {
    int32_t fontSize;   // 0 normal, 4 large, 8 small (bits 2-3 of the format octet, in place)
    int32_t alignment;  // 0 left, 1 centre, 2 right, 3 language dependent
    int32_t bold;
    int32_t italic;
    int32_t underline;
    int32_t strikethrough;
    int32_t bgColor;     // 0-15, 9 when none is coded
    int32_t fgColor;     // 0-15, 0 when none is coded
    uint16_t txtLength;  // bytes of text covered (twice the characters)
};

// Picture, animation or melody data (the data of types 2, 4 and 5).
struct EMSObjData {
    uint8_t* pdu;         // bitmap (1 bit per pixel, whole-octet rows) or melody
    uint16_t pdu_length;  // octets in pdu
    uint8_t attribute;    // kept, copied and compared; not coded
    uint8_t bitsPerPixel;
    uint8_t vDim;  // height in pixels
    uint8_t hDim;  // width in pixels
    uint8_t cFrame;
    uint8_t animAttr1;
    uint8_t animAttr2;
};

struct _EMSObject {
    uint8_t Type;
    uint8_t PredefNo;       // types 1 and 3
    uint16_t OffsetToText;  // even byte offset; a format's run start
    union {
        EMSTextFormat* text_format;  // type 0
        EMSObjData* object;          // types 2, 4, 5
        void* ptr;                   // null for types 1 and 3
    } data;
    _EMSObject* prev;
    _EMSObject* next;
};

// A place in the message: a text offset and, among the objects that share it,
// the last object before the place (null when before every object).
struct EMSPosition {
    uint16_t OffsetToText;
    _EMSObject* Object;
};

struct EMSReminder {
    int isSegChange;
    uint8_t requiredSegment;
    uint8_t segRemainingOctet;
    uint8_t segUsableOctet;
    uint16_t totalRemainingOctet;
    uint8_t maxUsableLenPerSeg;
};

struct EMSPortNum {
    int isPortNumSet;
    uint16_t src_port;
    uint16_t dst_port;
};

struct EMSInternalData {
    uint16_t tfUdhLen;   // encoded size of all text formats
    uint16_t objUdhLen;  // encoded size of all other objects
    uint8_t numOfEMSObject;
    uint8_t segCapacity;   // 140 octets (dcs 4, 8) or 160 septets (dcs 0)
    uint8_t segUsable;     // segCapacity - concatUdhLen
    uint8_t concatUdhLen;  // per-segment header of a concatenated message, in segment units
    uint8_t concatRef;     // reference of the last concatenated pack
    uint8_t hasConcatRef;  // concatRef was drawn or read (0 is a reference too)
    uint16_t segStartOffset;
    uint16_t textOffset;
    uint8_t segIndex;
    int pendingInList;
    _EMSObject* pendingTfObj;
    char** segments;
    uint8_t* segDataLen;
    uint8_t* segUdhLen;
    uint8_t packStatus;
};

struct EMSMessageData {
    EMSPosition CurrentPosition;
    _EMSObject* CurrentTextFormatObj;
    _EMSObject* listHead;
    _EMSObject* listTail;
    int id;
    char* textBuffer;  // big-endian UCS-2
    uint16_t textLength;
    uint16_t textBufferSize;
    uint8_t dcs;
    uint8_t ps_dcs;
    int udhi;
    int isConcat;
    EMSReminder Reminder;
    EMSPortNum PortNum;
    void* internal;  // the slot's EMSInternalData
};

// Pool.
int EMSInitPool();
int EMSDeinitPool();
uint8_t EMSGetMaxSegNum();

// Records.
int EMSInitMessageData(EMSMessageData* msg, uint8_t dcs);
int ReleaseEMSData(EMSMessageData* msg);
int CopyEMSData(EMSMessageData* dest, const EMSMessageData* src);

// Cursor.
void ResetCurrentPosition(EMSMessageData* msg);
void GoToEndPosition(EMSMessageData* msg);
uint16_t ForwardCurrentPosition(EMSMessageData* msg, uint16_t steps);
uint16_t BackwardCurrentPosition(EMSMessageData* msg, uint16_t steps);
uint16_t CancelCurrentPosition(EMSMessageData* msg, uint16_t steps);

// Content.
int AddString(EMSMessageData* msg, const char* text, uint16_t nChars, EMSTextFormat* format);
int AddCharacter(EMSMessageData* msg, const char* ch, EMSTextFormat* format);
int AddObject(EMSMessageData* msg, uint8_t type, EMSObjData* data, uint8_t predefNo);
int AddTextAlignment(EMSMessageData* msg, uint16_t start, EMSTextFormat* format);
uint16_t EMSGetObjectSize(uint8_t type, const void* data);
uint16_t EMSGetObjectSizeWithCheck(uint8_t type, const void* data, int* fitsOne);
void EMSInitTextFormat(EMSTextFormat* format);

// Settings.
int EMSSetDCS(EMSMessageData* msg, uint8_t dcs);
int EMSSetMsgClass(EMSMessageData* msg, uint8_t msgClass);
int EMSSetPortNum(EMSMessageData* msg, uint16_t src, uint16_t dst);
int EMSResetPortNum(EMSMessageData* msg);

// Read iterators over characters and objects.
int EMSGetNextItem(EMSMessageData* msg, EMSPosition* pos, uint16_t* ch, _EMSObject** obj);
int EMSGetPrevItem(EMSMessageData* msg, EMSPosition* pos, uint16_t* ch, _EMSObject** obj);

// Segments. Output buffers of EMSPack hold 160 octets each for dcs 0 and 140 for 4 and 8;
// the caller gives EMS_MAX_SEG_NUM of them.
int EMSPack(EMSMessageData* msg, uint8_t newRef, uint8_t* numSeg, char** segments, uint8_t* segLen);
int EMSUnPack(EMSMessageData* msg, uint8_t udhi, uint8_t numSeg, uint8_t** segments,
              const uint8_t* segLen);
int EMSGetTextFromSegments(uint8_t numSeg, uint8_t dcs, uint8_t udhi, uint8_t** segments,
                           uint8_t* segLen, uint16_t bufSize, char* buf, uint8_t* hasEms,
                           uint16_t* textBytes);
void EMSSetConcatRefFunc(uint16_t (*func)());
uint8_t EMSGetUdhiBit(uint8_t octet);
const char* EMSGetMissingSegmentText(uint16_t* length);
uint16_t EMSInsertMissingSegmentText(char* dst);
void EMSTerminateText(uint16_t* p);
uint16_t EMSOctetsToChars(uint8_t dcs, uint16_t n);
uint16_t EMSCharsToOctets(uint8_t dcs, uint16_t n);
