#include "DialupConfig.h"

DialupMgrConfig DialupConfigFromDefaults(const UserDefaults& defaults, CredentialStore* credentials,
                                         DialupUi* ui) {
    DialupMgrConfig c;
    const std::optional<QString> path = defaults.stringForKey(kDefaultsPppdPath);
    // Only a full path: pppd is run directly, never looked up or passed to a shell.
    if (path && path->startsWith('/')) c.ppp.pppdPath = path->toStdString();
    c.credentials = credentials;
    c.ui = ui;
    return c;
}
