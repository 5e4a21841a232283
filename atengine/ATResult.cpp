/*
 * Builds and reads the table of typed cells that holds a modem's answer, and cuts numbers and
 * texts out of raw lines. The cell readers look cells up through CellAt, which turns an index
 * beyond the table into null, so a short answer gives a defined result. The scanners work in two
 * steps: medrv_find_nth_char yields separator positions, and the field functions copy what lies
 * between two of them after FieldBounds has clipped the range. The rest wraps C string and memory
 * functions.
 */
#include "ATResult.h"

#include <climits>
#include <cstdlib>
#include <cstring>

ATPARAM ATPARAM::MakeInt(int value) {
    ATPARAM p;
    p.nKind = AT_PARAM_INT;
    p.nValue = value;
    return p;
}

ATPARAM ATPARAM::MakeText(std::string text) {
    ATPARAM p;
    p.nKind = AT_PARAM_STRING;
    p.strText = std::move(text);
    return p;
}

// The kind is the same as for a plain integer and nValue stays 0, so GetInt on a range cell
// answers 0, not -1.
ATPARAM ATPARAM::MakeRange(int low, int high) {
    ATPARAM p;
    p.nKind = AT_PARAM_INT;
    p.nLow = low;
    p.nHigh = high;
    return p;
}

ATPARAM ATPARAM::MakeGroup() {
    return ATPARAM();
}

void ATRESULT::Clear() {
    rows.clear();
    nResult = 0;
}

static const ATPARAM* CellAt(const ATRESULT& r, unsigned row, unsigned col) {
    // The row test has to come first, because the column test indexes rows[row].
    if (row >= r.rows.size() || col >= r.rows[row].size()) return nullptr;
    return &r.rows[row][col];
}

bool ATRESULT::HasPrefix(const char* prefix) const {
    if (!prefix) return false;
    const ATPARAM* p = CellAt(*this, 0, 0);
    // Without a text cell only the empty prefix matches.
    if (!p || p->nKind != AT_PARAM_STRING) return *prefix == 0;
    return p->strText == prefix;
}

bool ATRESULT::GetStdString(std::string& out, unsigned row, unsigned col) const {
    const ATPARAM* p = CellAt(*this, row, col);
    if (!p || p->nKind != AT_PARAM_STRING) return false;
    out = p->strText;
    return true;
}

int ATRESULT::GetInt(unsigned row, unsigned col) const {
    const ATPARAM* p = CellAt(*this, row, col);
    // A stored -1 looks the same as a missing cell; conn::CellInt tells them apart.
    if (!p || p->nKind != AT_PARAM_INT) return -1;
    return p->nValue;
}

ATROW& ATRESULT::AddRow(const char* prefix) {
    rows.emplace_back();
    rows.back().push_back(ATPARAM::MakeText(prefix ? prefix : ""));
    // The reference points into rows, so the next AddRow may invalidate it; fill one row before
    // adding another.
    return rows.back();
}

// ---- scanners ----

int medrv_find_nth_char(const char* line, char c, int n) {
    if (!line || n < 1) return -1;
    for (int i = 0; line[i]; ++i) {
        // n drops only on a match: in "a,b,c" the second comma brings it to 0 at index 3.
        if (line[i] == c && --n == 0) return i;
    }
    return -1;
}

int medrv_count_char(const char* s, char c) {
    if (!s) return 0;
    int n = 0;
    for (; *s; ++s) n += (*s == c);
    return n;
}

// The byte range [begin, end) strictly between from and to, clipped to the line, leading blanks
// skipped.
static void FieldBounds(const char* line, int from, int to, int* begin, int* end) {
    int len = (int)strlen(line);
    // from is the separator's own index. In "+CSQ: 17,99", from 4 and to 8 give b = 5, the blank
    // moves it to 6, and the field is "17".
    int b = from < 0 ? 0 : from + 1;
    int e = (to < 0 || to > len) ? len : to;
    if (b > len) b = len;
    while (b < e && line[b] == ' ') ++b;
    // Crossed positions become an empty range; a negative length would turn huge in the callers'
    // size_t casts.
    if (e < b) e = b;
    *begin = b;
    *end = e;
}

int medrv_field_int(const char* line, int from, int to) {
    if (!line) return 0;
    int b, e;
    FieldBounds(line, from, to, &b, &e);
    char buf[16];
    int n = e - b;
    if (n > 15) n = 15;
    memcpy(buf, line + b, (size_t)n);
    buf[n] = 0;
    return medrv_atoi(buf);
}

void medrv_field_text(const char* line, char* out, int from, int to, int outSize) {
    if (!out || outSize < 1) return;
    // Terminated before the line check, so a null line yields an empty text.
    out[0] = 0;
    if (!line) return;
    int b, e;
    FieldBounds(line, from, to, &b, &e);
    int n = e - b;
    if (n > outSize - 1) n = outSize - 1;
    memcpy(out, line + b, (size_t)n);
    out[n] = 0;
}

std::string medrv_field_string(const char* line, int from, int to) {
    if (!line) return std::string();
    int b, e;
    FieldBounds(line, from, to, &b, &e);
    return std::string(line + b, (size_t)(e - b));
}

// The name keeps its '+' but not the ':', so "+CREG: 1" gives "+CREG". A null out still answers
// true, which allows a pure test.
bool medrv_copy_name(char* out, const char* line, int outSize) {
    if (!line || line[0] != '+') return false;
    int n = 0;
    while (line[n] && line[n] != ':') ++n;
    if (out && outSize > 0) {
        if (n > outSize - 1) n = outSize - 1;
        memcpy(out, line, (size_t)n);
        out[n] = 0;
    }
    return true;
}

// The limit counts kept bytes, not read ones. The write index never passes the read position, so
// dst may be src itself.
void medrv_remove_char(char c, const char* src, char* dst, int dstSize) {
    if (!dst || dstSize < 1) return;
    int n = 0;
    if (src) {
        for (; *src && n < dstSize - 1; ++src) {
            if (*src != c) dst[n++] = *src;
        }
    }
    dst[n] = 0;
}

int medrv_trim_right(char* s) {
    if (!s) return 0;
    int n = (int)strlen(s);
    while (n > 0 && s[n - 1] == ' ') s[--n] = 0;
    return n;
}

// ---- string and memory functions ----

int medrv_strlen(const char* s) {
    return s ? (int)strlen(s) : 0;
}

char* medrv_strcpy(char* dst, const char* src) {
    return strcpy(dst, src);
}

int medrv_strlcpy(char* dst, const char* src, int size) {
    int len = medrv_strlen(src);
    if (dst && size > 0) {
        int n = len < size - 1 ? len : size - 1;
        if (n > 0) memcpy(dst, src, (size_t)n);
        dst[n] = 0;
    }
    // A result of size or more tells the caller that the copy was cut: "hello" with size 4 stores
    // "hel" and answers 5.
    return len;
}

int medrv_strncmp(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char ca = (unsigned char)a[i], cb = (unsigned char)b[i];
        if (ca != cb) return (int)ca - (int)cb;
        if (ca == 0) return 0;
    }
    return 0;
}

const char* medrv_strstr(const char* s, const char* sub) {
    if (!s || !sub) return nullptr;
    return strstr(s, sub);
}

int medrv_atoi(const char* s) {
    if (!s) return 0;
    while (*s == ' ') ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = (*s++ == '-');
    long long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        // Once v exceeds the int range, further digits are skipped, so v cannot overflow:
        // "99999999999" stops at 9999999999 and is clamped to INT_MAX.
        if (v <= (long long)INT_MAX + 1) v = v * 10 + (*s - '0');
    }
    if (neg) v = -v;
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

void* medrv_memset(void* buf, int value, int len) {
    if (buf && len > 0) memset(buf, value & 0xff, (size_t)len);
    return buf;
}

char* medrv_memcpy(char* dst, const char* src, int len) {
    if (dst && src && len > 0) memcpy(dst, src, (size_t)len);
    return dst;
}

void* medrv_mem_alloc(int size) {
    // At least one byte is requested, so null means that the allocation failed.
    return calloc(1, size > 0 ? (size_t)size : 1);
}

void medrv_mem_free(void* p) {
    free(p);
}
