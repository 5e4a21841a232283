// The USB modem search criteria: which vendor's device is the modem, and which of its USB
// interfaces carry the modem (PPP), AT and voice ports and the CD-ROM medium.
//
// They are settings: resources/Info.plist ships placeholders that match no device, a per-user
// Info.plist in the config folder overrides any of its keys, and "--usb" overrides both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct _searchCritical {
    int32_t productID = 0;              // compared for the CD-ROM medium only
    int32_t vendorID = 0;
    int32_t modemInterfaceNumber = 0;   // the PPP port
    int32_t rs232InterfaceNumber = 0;   // the AT-command port
    int32_t voiceInterfaceNumber = 0;   // the voice port
    int32_t cdromInterfaceNumber = -1;  // the CD-ROM medium's interface; -1: any
    friend bool operator==(const _searchCritical&, const _searchCritical&) = default;
};

// The Info.plist keys of the criteria.
inline constexpr const char* kIOProductIDKey = "kIOProductIDKey";
inline constexpr const char* kIOVenderIDKey = "kIOVenderIDKey";
inline constexpr const char* kModemInterfaceNumberKey = "kModemInterfaceNumberKey";
inline constexpr const char* kCOMPortInterfaceNumberKey = "kCOMPortInterfaceNumberKey";
inline constexpr const char* kVoicePortInterfaceNumberKey = "kVoicePortInterfaceNumberKey";
inline constexpr const char* kCDROMInterfaceNumberKey = "kCDROMInterfaceNumberKey";

// Sets the fields whose keys the property list (XML or binary) holds; the others keep their
// values. A key's value is an integer or a text holding one ("0x12ab", "4780", "-1"). False with
// the reason, changing nothing, when the file cannot be read, is not a dictionary, or a key has
// another value.
bool ReadSearchPlist(const std::string& path, _searchCritical* criteria, std::string* error);

// Reads "vendor=N,product=N,modem=N,at=N,voice=N,cdrom=N", any of them in any order, onto the
// criteria; numbers as in ReadSearchPlist. False with the reason, changing nothing.
bool ParseUsbCriteria(std::string_view text, _searchCritical* criteria, std::string* error);

// The criteria the application searches with: the shipped Info.plist (resources folder), then
// the per-user one (config folder),
// then usbOption when not empty. A file that cannot be used is skipped with a line in log;
// a bad usbOption is an error (false).
bool LoadSearchCriteria(std::string_view usbOption, _searchCritical* criteria, std::string* log,
                        std::string* error);

// "vendor 0x12ab, product 0x0001, interfaces modem 0, AT 2, voice 1", for the logs.
std::string DescribeCriteria(const _searchCritical& criteria);
