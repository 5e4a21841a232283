// The manager's set-up from the user's settings: where pppd is ("PppdPath", default
// /usr/sbin/pppd), so that a test or an unusual installation can name another.
#pragma once

#include "DialupMgr.h"
#include "UserDefaults.h"

inline constexpr const char kDefaultsPppdPath[] = "PppdPath";

DialupMgrConfig DialupConfigFromDefaults(const UserDefaults& defaults, CredentialStore* credentials,
                                         DialupUi* ui);
