// Texts of the dial-up subsystem that are computed: byte counts, speeds and durations as the
// statistics view shows them, pppd's exit reasons, and the checks of a profile's fields.
#pragma once

#include <cstdint>
#include <string>

#include "DialupDefs.h"

// Units of 1000, truncated to two decimals: "999B", "1.00KB", "1.23MB", "1.50GB"; a speed gets
// "/s".
std::string FormatData(uint64_t bytes, bool ifSpeed);
// "h:mm:ss"; from 24 hours on the days come first: "1d 1:00:00".
std::string FormatDuration(uint64_t milliseconds);

// What pppd's exit status means, for the user. -1: the exit status is not known (a link left up
// by an earlier run, whose pppd is not our child).
std::string PppExitReason(int exitCode);

// The fields a profile must have right before pppd runs. Answers the name of the first field
// that is wrong ("" when all are right): "Service Name", "Phone Number", "User Name", "APN".
// APN [A-Za-z0-9.-]{1,100}; number [0-9*#+]{1,40}; user name printable, no quotes; service name
// non-empty and printable.
std::string InvalidProfileField(const ENTRYINFO& entry);

// The alert shown for a wrong field.
constexpr const char* kInvalidFieldTitle = "Error: Invalid Field Value!";
std::string InvalidFieldMessage(const std::string& fieldName);
