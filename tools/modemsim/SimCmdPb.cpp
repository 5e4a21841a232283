// Character sets and the phonebook storages.
#include <algorithm>

#include "SimCore.h"

namespace modemsim {

namespace {
using F = Reply::Final;

// Returning void lets a handler set the error and leave in one statement, as in return cme(r, 3).
void cme(Reply& r, int code) {
    r.final = F::Cme;
    r.code = code;
}

// A parameter beyond the end of the list reads as a default Param, so handlers can ask for
// optional positions without checking the size. The default is static because a reference to it is
// returned.
const Param& at(const std::vector<Param>& p, size_t i) {
    static const Param none;
    return i < p.size() ? p[i] : none;
}

// Base of the half page (128 characters) the 0x81 form can address, 0 for none.
int halfPage(char16_t c) {
    // A character below 0x80 needs no base and gives -1. For the others the mask drops the low
    // seven bits, so U+0416 gives 0x0400.
    return c < 0x80 ? -1 : (c & 0x7F80);
}

// Octets a name takes in the alpha identifier of a SIM record. A name the default alphabet holds
// takes one octet a character (two for the escaped extras), whichever character set it came in,
// unless the modem keeps every UCS2 name wide; other names take the 0x80 form: a prefix octet and
// two octets a character. In the 0x81 character set a name sent in a record form is stored in
// it: 0x81 and 0x82 take three or four header octets and one octet a character.
int recordOctets(const std::string& charset, const std::string& given, const std::u16string& name,
                 bool ucs2Wide) {
    // An empty name takes no octets at all, not even the prefix octet that the wide formula would
    // count.
    if (name.empty()) return 0;
    const int wide = 1 + 2 * int(name.size());
    // Under GSM the bytes of given are already in the default alphabet, so their number is the
    // octet count and name is not consulted.
    if (charset == "GSM") return int(given.size());
    const bool ucs2 = charset == "UCS2" || charset == "UCS2_0x81";
    if (charset == "UCS2_0x81") {
        auto d = fromHex(given);
        // The three header octets are the tag, the character count and the base, so a name of five
        // characters takes 8 octets.
        if (d && !d->empty() && (*d)[0] == 0x81) return 3 + int(name.size());
        if (d && !d->empty() && (*d)[0] == 0x82) return 4 + int(name.size());
        // The 0x80 form already has the record layout, so its own size counts. The size must be
        // odd: one prefix octet plus pairs.
        if (d && !d->empty() && (*d)[0] == 0x80 && d->size() % 2 == 1) return int(d->size());
    }
    // With this switch a plain Latin name of five characters sent as UCS2 takes 11 octets instead
    // of 5.
    if (ucs2 && ucs2Wide) return wide;
    auto septets = toGsmSeptets(name);
    return septets ? int(septets->size()) : wide;
}

// An empty string passes, which lets cmdCpbw store an entry that has a name but no number.
bool dialChars(const std::string& s) {
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' || c == '+' ||
              c == 'p' || c == 'P' || c == 'w' || c == 'W' || c == ','))
            return false;
    return true;
}
}  // namespace

// Turns a text parameter into UTF-16 according to the selected character set. Callers must test ok
// before using the result, since a failed decode can still return text.
std::u16string ModemCore::decodeText(const std::string& s, bool* ok) const {
    const std::string& cs = m_s.pb.charset;
    *ok = true;
    std::u16string out;
    if (cs == "UCS2") {
        auto v = fromUcs2Hex(s);
        if (!v) *ok = false;
        return v.value_or(std::u16string{});
    }
    if (cs == "UCS2_0x81") {
        auto b = fromHex(s);
        if (!b) {
            *ok = false;
            return out;
        }
        const auto& d = *b;
        // At least three octets are needed before the count and the first base octet can be read.
        // Shorter input falls through to the plain UCS2 reading.
        if (!d.empty() && (d[0] == 0x81 || d[0] == 0x82) && d.size() >= 3) {
            size_t n = d[1];
            size_t head = d[0] == 0x81 ? 3 : 4;
            // The header size is tested first because the subtraction is unsigned and would wrap.
            // Octets after the counted characters are ignored.
            if (d.size() < head || d.size() - head < n) {
                *ok = false;
                return out;
            }
            // 0x81 carries bits 7 to 14 of the base in one octet, so 0x08 means 0x0400. 0x82
            // carries the full 16-bit base in two.
            int base = d[0] == 0x81 ? d[2] << 7 : (d[2] << 8 | d[3]);
            for (size_t i = 0; i < n; ++i) {
                uint8_t c = d[head + i];
                // Octets below 0x80 are default alphabet characters. Others are offsets from the
                // base: with base 0x0400, 0x96 gives U+0416.
                out += c < 0x80 ? gsmToUnicode(c) : char16_t(base + (c & 0x7F));
            }
            return out;
        }
        // The odd size tells this form from plain UCS2 text whose first character begins with
        // 0x80, as that has an even number of octets.
        if (!d.empty() && d[0] == 0x80 && d.size() % 2 == 1) {
            for (size_t i = 1; i + 1 < d.size(); i += 2) out += char16_t(d[i] << 8 | d[i + 1]);
            return out;
        }
        auto v = fromUcs2Hex(s);
        if (!v) *ok = false;
        return v.value_or(std::u16string{});
    }
    for (unsigned char c : s) {
        // The loop goes on after a bad byte; the failure is reported through ok alone.
        if (cs == "IRA" && c >= 0x80) *ok = false;
        out += char16_t(c);
    }
    return out;
}

std::string ModemCore::encodeText(const std::u16string& s) const {
    const std::string& cs = m_s.pb.charset;
    if (cs == "UCS2") return ucs2Hex(s, m_s.sw.lowerHex);
    if (cs == "UCS2_0x81") {
        // The 0x81 form: one half page for the wide characters, septets for the rest, which
        // works only where the default alphabet agrees with ASCII.
        auto sameInGsm = [](char16_t c) {
            return c >= 0x20 && c < 0x7F &&
                   std::u16string_view(u"$@[\\]^_`{|}~").find(c) == std::u16string_view::npos;
        };
        // The base stays -1 until the first character of 0x80 or above. A name without one is
        // therefore sent as plain UCS2 hex.
        int base = -1;
        // The character count has to fit in one octet of the header.
        bool fits = s.size() < 256;
        for (char16_t c : s) {
            int hp = halfPage(c);
            if (hp < 0) {
                fits = fits && sameInGsm(c);
                continue;
            }
            if (base < 0) base = hp;
            if (hp != base || hp > 0x7F80) fits = false;
        }
        if (base > 0 && fits) {
            // The single character U+0416 has base 0x0400 and becomes 81 01 08 96, which
            // decodeText turns back into the same character.
            std::vector<uint8_t> b{0x81, uint8_t(s.size()), uint8_t(base >> 7)};
            for (char16_t c : s) b.push_back(c < 0x80 ? uint8_t(c) : uint8_t(0x80 + (c - base)));
            return toHex(b, m_s.sw.lowerHex);
        }
        return ucs2Hex(s, m_s.sw.lowerHex);
    }
    // Characters the set cannot carry become a question mark, so this direction can lose text:
    // U+00E9 survives under 8859-1 but not under IRA.
    std::string out;
    for (char16_t c : s) out += (cs == "8859-1" ? c < 0x100 : c < 0x80) ? char(c) : '?';
    return out;
}

void ModemCore::cmdCscs(Channel&, const Cmd& c, Reply& r) {
    std::vector<std::string> sets = {"IRA", "GSM", "UCS2", "8859-1"};
    // Adding the name here makes it both listed by the test form and accepted by the set form.
    if (m_s.sw.accept0x81) sets.push_back("UCS2_0x81");
    if (c.type == Cmd::Read) {
        r.lines.push_back(pfx("+CSCS") + q(m_s.pb.charset));
        return;
    }
    if (c.type == Cmd::Test) {
        std::vector<std::string> f;
        for (auto& s : sets) f.push_back(q(s));
        r.lines.push_back(pfx("+CSCS") + group(join(f)));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    std::string name = p ? upper(at(*p, 0).text) : "";
    // Upper-casing also changed the x, so the spelling used in sets and in the charset comparisons
    // is restored.
    if (name == "UCS2_0X81") name = "UCS2_0x81";
    if (std::find(sets.begin(), sets.end(), name) == sets.end()) return cme(r, 4);
    m_s.pb.charset = name;
}

void ModemCore::cmdCpbs(Channel&, const Cmd& c, Reply& r) {
    PhonebookState& pb = m_s.pb;
    static const char* order[] = {"SM", "ME", "FD", "ON", "EN", "MC", "RC", "LD"};
    if (c.type == Cmd::Test) {
        std::vector<std::string> f;
        for (const char* n : order) f.push_back(q(n));
        r.lines.push_back(pfx("+CPBS") + group(join(f)));
        return;
    }
    if (c.type == Cmd::Read) {
        Phonebook& b = pb.books[pb.current];
        if (b.onSim && !needSim(r)) return;
        int used = int(std::count_if(b.entries.begin(), b.entries.end(),
                                     [](auto& e) { return e.has_value(); }));
        r.lines.push_back(pfx("+CPBS") + join({q(pb.current), std::to_string(used),
                                               std::to_string(int(b.entries.size()))}));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    std::string mem = p ? upper(at(*p, 0).text) : "";
    // A lookup with find does not create a book for an unknown name. The other handlers index
    // books with current and rely on it being a name that passed this test.
    auto it = pb.books.find(mem);
    if (it == pb.books.end()) return cme(r, 3);
    if (it->second.onSim) {
        if (!needSim(r)) return;
        if (!pb.ready) return cme(r, 14);
    }
    // PIN2 is checked here when it is given. Without it the storage can still be selected, and
    // cmdCpbw asks for PIN2 at the first change.
    if (it->second.needsPin2 && at(*p, 1).present && !checkPin2(at(*p, 1).text, r)) return;
    // Assigned last, so a refused selection leaves the previous storage current.
    pb.current = mem;
}

void ModemCore::cmdCpbr(Channel&, const Cmd& c, Reply& r) {
    PhonebookState& pb = m_s.pb;
    Phonebook& b = pb.books[pb.current];
    if (b.onSim && !needSim(r)) return;
    int cap = int(b.entries.size());
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CPBR") +
                          join({"(1-" + std::to_string(cap) + ")", std::to_string(b.numberLength),
                                std::to_string(b.textLength)}));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    auto p = splitParams(c.args);
    if (!p || !at(*p, 0).isInt()) return cme(r, 3);
    // Without a second index the range is the single entry a.
    int a = at(*p, 0).toInt(), z = at(*p, 1).toInt(a);
    if (a < 1 || a > cap || z < a || z > cap) return cme(r, 21);
    for (int i = a; i <= z; ++i) {
        const auto& e = b.entries[size_t(i - 1)];
        // Empty places are skipped without an error, so a range with no entries produces no lines.
        if (!e) continue;
        std::vector<std::string> f{std::to_string(i), q(e->number), std::to_string(e->type),
                                   q(encodeText(e->name))};
        if (!e->time.empty()) f.push_back(q(e->time));
        r.lines.push_back(pfx("+CPBR") + join(f));
    }
}

void ModemCore::cmdCpbw(Channel&, const Cmd& c, Reply& r) {
    PhonebookState& pb = m_s.pb;
    Phonebook& b = pb.books[pb.current];
    int cap = int(b.entries.size());
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CPBW") +
                          join({"(1-" + std::to_string(cap) + ")", std::to_string(b.numberLength),
                                "(129,145)", std::to_string(b.textLength)}));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    if (b.onSim && !needSim(r)) return;
    auto p = splitParams(c.args);
    if (!p || p->empty()) return cme(r, 3);
    const Param& ip = at(*p, 0);
    if (ip.present && !ip.isInt()) return cme(r, 3);
    int index = ip.present ? ip.toInt() : 0;
    if (ip.present && (index < 1 || index > cap)) return cme(r, 21);
    // Both an index alone and an index with neither number nor name erase the entry.
    bool erase = p->size() == 1 || (!at(*p, 1).present && !at(*p, 3).present);
    // This stands before the erase branch, so deleting from a PIN2 storage needs the code as much
    // as writing does.
    if (b.needsPin2 && !m_s.sim.pin2Verified) {
        m_s.sim.pin2Pending = 17;
        return cme(r, 17);
    }
    if (erase) {
        if (!ip.present) return cme(r, 3);
        b.entries[size_t(index - 1)].reset();
        return;
    }
    // Tested after erasing, so entries of a storage that is not writable can still be deleted.
    if (!b.writable) return cme(r, 3);
    std::string number = at(*p, 1).text;
    int type = at(*p, 2).toInt(-1);
    // The plus sign is kept as type 145 and not in the digits, so it does not count towards
    // numberLength. A type given explicitly is left as it is.
    if (!number.empty() && number[0] == '+') {
        number.erase(0, 1);
        if (type < 0) type = 145;
    }
    if (type < 0) type = 129;
    if (type != 129 && type != 145 && type != 161 && type != 128) return cme(r, 3);
    if (!dialChars(number)) return cme(r, 27);
    if (int(number.size()) > b.numberLength) return cme(r, 26);
    bool ok;
    std::u16string name = decodeText(at(*p, 3).text, &ok);
    if (!ok) return cme(r, 25);
    // <tlength> counts octets of the record on a SIM, characters in the device's own memory.
    int length = b.onSim ? recordOctets(pb.charset, at(*p, 3).text, name, m_s.sw.pbUcs2Wide)
                         : int(name.size());
    if (length > b.textLength && !m_s.sw.pbShortenNames) return cme(r, 24);
    // Some modems store what fits instead: the name cut, character by character.
    while (length > b.textLength && !name.empty()) {
        // The octet count does not shrink evenly, so it is computed again after each cut, from the
        // re-encoded name because the text as sent no longer matches. Under UCS2 with a limit of
        // 14, eight Cyrillic letters take 17, then 15, then 13 octets, and six remain.
        name.pop_back();
        length = b.onSim ? recordOctets(pb.charset, encodeText(name), name, m_s.sw.pbUcs2Wide)
                         : int(name.size());
    }
    // Without an index the lowest free place is taken. Here index is still 0, which after the loop
    // means that the storage is full.
    if (!ip.present) {
        for (int i = 0; i < cap; ++i)
            if (!b.entries[size_t(i)]) {
                index = i + 1;
                break;
            }
        if (!index) return cme(r, 20);
    }
    // The whole entry is replaced, so nothing of an earlier one at this index survives, including
    // its time.
    PbEntry e{number, type, name, ""};
    if (at(*p, 4).present) e.time = at(*p, 4).text;
    b.entries[size_t(index - 1)] = e;
}

void ModemCore::cmdCpbf(Channel&, const Cmd& c, Reply& r) {
    PhonebookState& pb = m_s.pb;
    Phonebook& b = pb.books[pb.current];
    if (c.type == Cmd::Test) {
        r.lines.push_back(pfx("+CPBF") +
                          join({std::to_string(b.numberLength), std::to_string(b.textLength)}));
        return;
    }
    if (c.type != Cmd::Set) return cme(r, 3);
    if (b.onSim && !needSim(r)) return;
    auto p = splitParams(c.args);
    bool ok;
    // An empty search text is a prefix of every name and so returns all entries.
    std::u16string want = decodeText(p ? at(*p, 0).text : "", &ok);
    if (!ok) return cme(r, 25);
    // Case is folded for ASCII letters alone; other letters must match exactly.
    auto low = [](std::u16string s) {
        for (auto& ch : s)
            if (ch < 0x80) ch = char16_t(std::tolower(ch));
        return s;
    };
    for (size_t i = 0; i < b.entries.size(); ++i) {
        const auto& e = b.entries[i];
        // Compares the start of the name, so "an" finds "Anna" but not "Joanna". A name shorter
        // than the search text does not match.
        if (!e || low(e->name).compare(0, want.size(), low(want)) != 0) continue;
        r.lines.push_back(pfx("+CPBF") + join({std::to_string(i + 1), q(e->number),
                                               std::to_string(e->type), q(encodeText(e->name))}));
    }
    if (r.lines.empty()) cme(r, 22);
}

}  // namespace modemsim
