// DialUpSetting.plist: the dial-up profiles and the traffic totals, read from the per-user copy
// (else the shipped default) and written to the per-user copy, atomically.
#pragma once

#include <QVariant>
#include <set>
#include <string>
#include <vector>

#include "DialupDefs.h"
#include "TrafficCounters.h"

struct DialupSettingsData {
    std::vector<ENTRYINFO> profiles;
    // Profiles whose password came from an older file's "passwd" key.
    std::set<std::string> legacyPasswords;
    DialupTotals totals;
};

// The file's tree to data. False when the root is not a dictionary (data is then empty).
// Profiles stop at the first missing "operator%d"; counts may be texts or numbers.
bool DialupSettingsFromPlist(const QVariant& root, DialupSettingsData* data);
// Data to the file's tree. Passwords are left out except those of keepPasswd (an older file's
// password that the credential store has not taken yet).
QVariant DialupSettingsToPlist(const DialupSettingsData& data,
                               const std::set<std::string>& keepPasswd);

// Answers whether a file was read; data is empty otherwise.
bool LoadDialupSettings(DialupSettingsData* data);
bool SaveDialupSettings(const DialupSettingsData& data, const std::set<std::string>& keepPasswd,
                        std::string* error);
