// A cursor over one answer line of the modem. Every step either consumes what it reads and
// answers true, or answers false and leaves the position where it was, so a parser can try one
// form of a field and fall back to another without keeping positions of its own.
//
// Grammar of the information lines it reads (3GPP TS 27.007 / 27.005, ITU-T V.250):
//   line   = [name ":"] blanks value *( blanks "," blanks value )
//   value  = empty | number | quoted | bare | "(" list ")"
//   quoted = DQUOTE *(any but DQUOTE) DQUOTE      ; commas and parentheses inside are text
//   bare   = 1*(any but "," and end)               ; trailing blanks are not part of it
// Blanks are spaces and tabs; modems differ in whether they put them after ':' and ','.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace atparse {

class Cursor {
public:
    explicit Cursor(std::string_view line) : m_s(line) {}

    std::size_t Pos() const { return m_pos; }
    std::string_view Rest() const { return m_s.substr(m_pos); }
    std::string_view Line() const { return m_s; }

    // End of the line, blanks ignored.
    bool AtEnd() const {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        return p == m_s.size();
    }
    void SkipBlanks() {
        while (m_pos < m_s.size() && IsBlank(m_s[m_pos])) ++m_pos;
    }
    // The next character after blanks, 0 at the end.
    char Peek() const {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        return p < m_s.size() ? m_s[p] : '\0';
    }

    // Consumes blanks, then c.
    bool Char(char c) {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        if (p >= m_s.size() || m_s[p] != c) return false;
        m_pos = p + 1;
        return true;
    }
    bool Comma() { return Char(','); }

    // The information prefix "+NAME:" as a whole. An answer line always starts with it;
    // blanks before the colon are tolerated.
    bool Prefix(std::string_view name) {
        if (m_s.substr(m_pos, name.size()) != name) return false;
        std::size_t save = m_pos;
        m_pos += name.size();
        if (!Char(':')) {
            m_pos = save;
            return false;
        }
        return true;
    }
    // Skips up to and including the first ':' of the line; false when there is none.
    bool SkipToColon() {
        std::size_t c = m_s.find(':', m_pos);
        if (c == std::string_view::npos) return false;
        m_pos = c + 1;
        return true;
    }

    // Decimal number: blanks, an optional sign, 1 to 10 digits, no overflow of int. A number
    // must end at a separator (',' ')' '-' or the end), so "12x" is not the number 12.
    bool Int(int& out) {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        bool neg = false;
        if (p < m_s.size() && (m_s[p] == '+' || m_s[p] == '-')) neg = m_s[p++] == '-';
        long long v = 0;
        std::size_t digits = 0;
        while (p < m_s.size() && m_s[p] >= '0' && m_s[p] <= '9') {
            v = v * 10 + (m_s[p++] - '0');
            if (++digits > 10) return false;
        }
        if (digits == 0) return false;
        if (neg) v = -v;
        if (v > 2147483647LL || v < -2147483648LL) return false;
        std::size_t e = p;
        while (e < m_s.size() && IsBlank(m_s[e])) ++e;
        if (e < m_s.size() && m_s[e] != ',' && m_s[e] != ')' && m_s[e] != '-') return false;
        m_pos = p;
        out = static_cast<int>(v);
        return true;
    }
    // A number that some modems send between quotes ("3") and others bare (3).
    bool IntMaybeQuoted(int& out) {
        if (Int(out)) return true;
        std::size_t save = m_pos;
        std::string t;
        if (!Quoted(t)) return false;
        Cursor inner(t);
        int v = 0;
        if (!inner.Int(v) || !inner.AtEnd()) {
            m_pos = save;
            return false;
        }
        out = v;
        return true;
    }

    // A quoted string; the quotes are not part of the text.
    bool Quoted(std::string& out) {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        if (p >= m_s.size() || m_s[p] != '"') return false;
        std::size_t close = m_s.find('"', p + 1);
        if (close == std::string_view::npos) return false;  // unbalanced quote
        out.assign(m_s.substr(p + 1, close - p - 1));
        m_pos = close + 1;
        return true;
    }
    // A bare value up to the next ',' (or ')' when stopAtParen) or the end; trailing blanks
    // dropped. A bare value never holds a double quote. May be empty.
    bool Bare(std::string& out, bool stopAtParen = false) {
        std::size_t p = m_pos;
        while (p < m_s.size() && IsBlank(m_s[p])) ++p;
        std::size_t b = p;
        while (p < m_s.size() && m_s[p] != ',' && !(stopAtParen && m_s[p] == ')')) {
            if (m_s[p] == '"' || m_s[p] == '(') return false;
            ++p;
        }
        std::size_t e = p;
        while (e > b && IsBlank(m_s[e - 1])) --e;
        out.assign(m_s.substr(b, e - b));
        m_pos = p;
        return true;
    }
    // A string value the standard allows quoted or bare. Text after a closing quote other than
    // blanks and a separator makes the field unreadable.
    bool Text(std::string& out, bool stopAtParen = false) {
        std::size_t save = m_pos;
        if (Quoted(out)) {
            char n = Peek();
            if (n == '\0' || n == ',' || (stopAtParen && n == ')')) return true;
            m_pos = save;
            return false;
        }
        return Bare(out, stopAtParen);
    }
    // Whether the field at the cursor is empty (a separator or the end follows at once).
    bool EmptyField() const {
        char n = Peek();
        return n == '\0' || n == ',' || n == ')';
    }
    // Everything that is left, leading and trailing blanks dropped.
    std::string RestText() {
        SkipBlanks();
        std::size_t e = m_s.size();
        while (e > m_pos && IsBlank(m_s[e - 1])) --e;
        std::string out(m_s.substr(m_pos, e - m_pos));
        m_pos = m_s.size();
        return out;
    }

    static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

private:
    std::string_view m_s;
    std::size_t m_pos = 0;
};

}  // namespace atparse
