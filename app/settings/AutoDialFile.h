// AutoDial.plist: the three start and quit options of the General page, each a string with a
// decimal number ("0" or "1"). Read from the per-user copy, else the shipped default; written
// to the per-user copy only.
#pragma once

#include <QString>

inline constexpr const char kAutoDialFile[] = "AutoDial.plist";
inline constexpr const char kAutoDialAfterToolStartup[] = "AutoDialAfterToolStartup";
inline constexpr const char kMinizeToDockWhenCloseTool[] = "MinizeToDockWhenCloseTool";
inline constexpr const char kDisconnectDialupconnectionWhenExitTool[] =
    "DisconnectDialupconnectionWhenExitTool";

struct AutoDialOptions {
    // The file exists (a missing one is neither read into the boxes nor written).
    bool present = false;
    // A missing or unreadable key counts as 0.
    int autoDial = 0;
    int minimizeToDock = 0;
    int disconnectWhenExit = 0;

    static AutoDialOptions Read();
    // False with the reason logged when the file cannot be written.
    bool Write() const;
};
