// Builders of one fixed text or of one number, which are most of the catalogue.
#pragma once

#include "ATCmdBuild.h"
#include "ATLineHandlers.h"

// Each use expands to a complete function definition, so it takes no closing semicolon. The text
// passes through "%s", so a percent sign in it would go out as it stands.
#define MEDRV_FIXED(name, text, prefix, cls, handler)                   \
    int name(ATCHANNEL* ch, ATRESULT* out) {                            \
        atcmd::Text t;                                                  \
        t.Add("%s", text);                                              \
        return atcmd::Run(ch, out, t, handler, prefix, atcmd::Ms(cls)); \
    }

// format goes to Add as the printf format itself, so it must hold one int conversion and the
// closing CR. n is written without a range check: here -1 is a number, not a mark for "not given".
#define MEDRV_INT1(name, format, prefix, cls, handler)                  \
    int name(ATCHANNEL* ch, int n, ATRESULT* out) {                     \
        atcmd::Text t;                                                  \
        t.Add(format, n);                                               \
        return atcmd::Run(ch, out, t, handler, prefix, atcmd::Ms(cls)); \
    }

// A text argument the command cannot go without.
#define MEDRV_TEXT1(name, format, prefix, cls, handler)                 \
    int name(ATCHANNEL* ch, const char* s, ATRESULT* out) {             \
        if (!s) return atcmd::Refused(out);                             \
        atcmd::Text t;                                                  \
        t.Add(format, s);                                               \
        return atcmd::Run(ch, out, t, handler, prefix, atcmd::Ms(cls)); \
    }
