/*
 * Computes the texts for connection states, byte amounts, durations and pppd exit codes, and
 * checks the fields of a profile. The functions keep no state: the result follows from the
 * arguments. InvalidProfileField sends its fields through AllOf with a length limit and a
 * character test, and answers the first wrong field's name in a form that InvalidFieldMessage can
 * place in its sentence.
 */
#include "DialupText.h"

#include <cstdio>

// The result points to a string literal, so it stays valid and must not be freed. A number outside
// the five states gives "unknown".
const char* DialupStatusName(int status) {
    switch (status) {
        case kConnInvalid:
            return "kSCNetworkConnectionInvalid";
        case kConnDisconnected:
            return "kSCNetworkConnectionDisconnected";
        case kConnConnecting:
            return "kSCNetworkConnectionConnecting";
        case kConnConnected:
            return "kSCNetworkConnectionConnected";
        case kConnDisconnecting:
            return "kSCNetworkConnectionDisconnecting";
    }
    return "unknown";
}

std::string FormatData(uint64_t n, bool ifSpeed) {
    char buf[64];
    // The limits are strict, so an exact limit stays in the smaller unit: 1000 gives "1000B" and
    // 1001 gives "1.00KB".
    if (n > 1000000000ull) {
        // The integer division drops the digits past the second decimal before printf could round
        // them up: 1999999999 becomes 199 and then "1.99GB".
        snprintf(buf, sizeof buf, "%.2fGB", static_cast<double>(n / 10000000) / 100);
    } else if (n > 1000000ull) {
        snprintf(buf, sizeof buf, "%.2fMB", static_cast<double>(n / 10000) / 100);
    } else if (n > 1000ull) {
        snprintf(buf, sizeof buf, "%.2fKB", static_cast<double>(n / 10) / 100);
    } else {
        snprintf(buf, sizeof buf, "%lluB", static_cast<unsigned long long>(n));
    }
    std::string s = buf;
    if (ifSpeed) s += "/s";
    return s;
}

std::string FormatDuration(uint64_t ms) {
    // Part of a second is dropped: 59999 ms gives "0:00:59".
    const uint64_t secs = ms / 1000;
    const uint64_t days = secs / 86400;
    char buf[64];
    if (days > 0) {
        // 90061000 ms is 90061 s, or 1 day; 25 hours modulo 24 leave 1, so the text is "1d
        // 1:01:01".
        snprintf(buf, sizeof buf, "%llud %llu:%02llu:%02llu", static_cast<unsigned long long>(days),
                 static_cast<unsigned long long>(secs / 3600 % 24),
                 static_cast<unsigned long long>(secs / 60 % 60),
                 static_cast<unsigned long long>(secs % 60));
    } else {
        // With no full day the hours are at most 23 and need no modulo.
        snprintf(buf, sizeof buf, "%llu:%02llu:%02llu",
                 static_cast<unsigned long long>(secs / 3600),
                 static_cast<unsigned long long>(secs / 60 % 60),
                 static_cast<unsigned long long>(secs % 60));
    }
    return buf;
}

std::string PppExitReason(int code) {
    switch (code) {
        case -1:
            return "The connection has ended.";
        case 0:
            return "The connection has ended.";
        case 1:
            return "pppd stopped on a fatal error.";
        case 2:
            return "pppd refused its options (are its peers file and chat script installed?).";
        case 3:
            return "pppd is not installed with the rights it needs (setuid root).";
        case 4:
            return "This system lacks kernel support for PPP.";
        case 5:
            return "The connection was stopped.";
        case 6:
            return "The modem port is locked by another program.";
        case 7:
            return "The modem port could not be opened.";
        case 8:
            return "The modem did not connect (the dial script failed).";
        case 9:
            return "The command for the link could not be run.";
        case 10:
            return "The PPP negotiation failed.";
        case 11:
            return "The peer refused to authenticate.";
        case 12:
            return "The link was idle and has been closed.";
        case 13:
            return "The connect time limit was reached.";
        case 15:
            return "The peer is not answering.";
        case 16:
            return "The modem hung up.";
        case 17:
            return "The link is looped back.";
        case 18:
            return "The modem's init script failed.";
        case 19:
            return "Authentication failed: check the user name and password.";
        case 20:
            return "The PPP negotiation failed.";
    }
    // Reached by codes without a case, 14 among them. PppLink::Ended reports a death by signal as
    // 128 plus its number, so SIGKILL would read "pppd ended with status 137."
    return "pppd ended with status " + std::to_string(code) + ".";
}

namespace {

// Empty text fails, so a field that may be empty must be tested for that by the caller. maxLen
// counts bytes, not characters.
bool AllOf(const std::string& s, size_t maxLen, bool (*ok)(unsigned char)) {
    if (s.empty() || s.size() > maxLen) return false;
    // As unsigned char, UTF-8 bytes from 0x80 up stay positive; as a negative char they would fail
    // the comparison with 0x20 in PrintableChar.
    for (unsigned char c : s) {
        if (!ok(c)) return false;
    }
    return true;
}

// Plain ASCII ranges, so the answer does not change with the locale as isalnum's may.
bool ApnChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}
bool NumberChar(unsigned char c) {
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == '+';
}
// Printable text; UTF-8 beyond ASCII is allowed, control characters are not.
bool PrintableChar(unsigned char c) {
    return c >= 0x20 && c != 0x7F;
}
bool UserChar(unsigned char c) {
    return PrintableChar(c) && c != '"' && c != '\'' && c != '\\';
}

}  // namespace

std::string InvalidProfileField(const ENTRYINFO& e) {
    if (!AllOf(e.servname, 200, PrintableChar)) return "Service Name";
    // Blanks and dashes are refused: "*99#" passes and "555-0100" does not.
    if (!AllOf(e.number, 40, NumberChar)) return "Phone Number";
    // No user name is allowed: many operators need none.
    if (!e.username.empty() && !AllOf(e.username, 200, UserChar)) return "User Name";
    // Unlike the user name, an empty APN is wrong.
    if (!AllOf(e.apn, 100, ApnChar)) return "APN";
    return "";
}

std::string InvalidFieldMessage(const std::string& fieldName) {
    return "Please give a valid value for " + fieldName + ".";
}
