// Parsed AT answers (ATRESULT with rows of typed parameters) and the small line scanners
// every answer and unsolicited-result parser is built from.
#pragma once

#include <string>
#include <vector>

class CString;

enum {
    AT_PARAM_GROUP = 0,   // a parenthesised group: the members are in children
    AT_PARAM_STRING = 1,  // strText, quotes removed
    AT_PARAM_INT = 3,     // nValue, or a range "<low>-<high>" in nLow and nHigh
};

// One parsed parameter. Every field starts at zero/empty; a parser sets only what its format
// names, so a group keeps nKind 0.
struct ATPARAM {
    int nKind = 0;
    std::string strText;
    int nValue = 0;
    int nLow = 0;
    int nHigh = 0;
    std::vector<ATPARAM> children;

    ATPARAM() = default;
    ~ATPARAM() = default;

    static ATPARAM MakeInt(int value);
    static ATPARAM MakeText(std::string text);
    static ATPARAM MakeRange(int low, int high);
    static ATPARAM MakeGroup();
};

// One answer line: column 0 is the prefix (the command's expected prefix, or the name of an
// unsolicited result), the line's values follow.
typedef std::vector<ATPARAM> ATROW;

struct ATRESULT {
    int nResult = 0;
    std::vector<ATROW> rows;

    ATRESULT() = default;
    ~ATRESULT() = default;

    void Clear();
    // Exact match of the text in row 0, column 0; a missing or non-text cell counts as "".
    bool HasPrefix(const char* prefix) const;
    // False, out unchanged, when the cell is missing or not text.
    bool GetStdString(std::string& out, unsigned row, unsigned col) const;
    // Empties out first; the bytes become characters one to one.
    bool GetCString(CString& out, unsigned row, unsigned col) const;
    // -1 when the cell is missing or not an integer.
    int GetInt(unsigned row, unsigned col) const;

    // Appends an empty row whose column 0 is the given prefix (null counts as "").
    ATROW& AddRow(const char* prefix);
};

// ---- line scanners: positions are 0-based byte indices into the line; -1 means "missing" ----

// Index of the n-th occurrence of c; -1 when n < 1 or c occurs fewer than n times.
int medrv_find_nth_char(const char* line, char c, int n);
int medrv_count_char(const char* s, char c);
// The integer strictly between from and to (from -1: start of line; to -1 or past the end:
// end of line), leading blanks skipped, at most 15 characters read; no digits give 0.
int medrv_field_int(const char* line, int from, int to);
// The text strictly between from and to, leading blanks skipped, same position rules; at most
// outSize - 1 bytes are written and out is always terminated (nothing when outSize < 1).
void medrv_field_text(const char* line, char* out, int from, int to, int outSize);
// Same field as medrv_field_text, without a length limit.
std::string medrv_field_string(const char* line, int from, int to);
// False when the line does not start with '+'; else the name from '+' up to ':' (or the end),
// bounded by outSize.
bool medrv_copy_name(char* out, const char* line, int outSize);
// Copies src without any c, bounded by dstSize.
void medrv_remove_char(char c, const char* src, char* dst, int dstSize);
// Overwrites trailing spaces with NUL; answers the new length.
int medrv_trim_right(char* s);
inline int medrv_cr() {
    return 13;
}
inline int medrv_lf() {
    return 10;
}

// ---- the engine's string and memory functions ----
int medrv_strlen(const char* s);
char* medrv_strcpy(char* dst, const char* src);
// Copies at most size - 1 bytes and terminates; answers the length of src.
int medrv_strlcpy(char* dst, const char* src, int size);
// Compares exactly n characters as unsigned bytes (a shorter text differs at its terminator).
int medrv_strncmp(const char* a, const char* b, int n);
const char* medrv_strstr(const char* s, const char* sub);
// Optional blanks, one optional sign, decimal digits; no digits give 0; saturates at the int
// range instead of overflowing.
int medrv_atoi(const char* s);
void* medrv_memset(void* buf, int value, int len);
char* medrv_memcpy(char* dst, const char* src, int len);
void* medrv_mem_alloc(int size);
void medrv_mem_free(void* p);
