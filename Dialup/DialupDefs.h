// Messages, states and the profile record of the dial-up connection.
#pragma once

#include <string>

#include "BaseTypes.h"

// Posted to the status receiver: wParam the status (below, as a signed value), lParam the index
// of the connection's profile in the profile list (-1 when none).
constexpr UINT WM_DIALUP_STATUS = 6070;
// Posted to the statistics receiver after every tick of the counters: wParam 0, lParam 0.
constexpr UINT WM_DIALUP_STATISTIC = 2891;

// Status of the connection, as in curConnStatus and wParam of WM_DIALUP_STATUS.
enum DialupStatus : int {
    kConnInvalid = -1,       // no connection followed
    kConnDisconnected = 0,   // pppd has exited (or never started)
    kConnConnecting = 1,     // pppd spawned, no address yet
    kConnConnected = 2,      // interface up with an address
    kConnDisconnecting = 3,  // pppd asked to stop
};

// The name the log gives a status.
const char* DialupStatusName(int status);

// One dial-up profile. The password is held in memory only; the file never gets it.
struct ENTRYINFO {
    std::string servname;
    std::string number;
    std::string username;
    std::string passwd;
    std::string apn;

    bool operator==(const ENTRYINFO&) const = default;
};

// Keys of DialUpSetting.plist.
namespace dialupkey {
constexpr const char* kOperatorFormat = "operator%d";
constexpr const char* kServName = "servname";
constexpr const char* kNumber = "number";
constexpr const char* kUserName = "username";
constexpr const char* kApn = "apn";
constexpr const char* kLegacyPasswd = "passwd";
constexpr const char* kDayTx = "dayTx";
constexpr const char* kDayRx = "dayRx";
constexpr const char* kWeekTx = "weekTx";
constexpr const char* kWeekRx = "weekRx";
constexpr const char* kYearTx = "yearTx";
constexpr const char* kYearRx = "yearRx";
constexpr const char* kLastResetTime = "lastResetTime";
constexpr const char* kFileName = "DialUpSetting.plist";
}  // namespace dialupkey
