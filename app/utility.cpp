/*
 * Gives the windows static helpers for modal boxes, new folders and items, EMS text and the
 * checking of typed input. The only changing state kept here is the modal counter, which
 * showMessageBox raises around the box it runs. For messages, processSMSFolder calls
 * deleteEmsObject on one after the other, which reads the text through getEmsText and rebuilds the
 * record from it. Some input checks build on others: the e-mail check splits the text at the '@'
 * for the local and domain checks, and the birthday check relies on CheckValidDate.
 */
#include "utility.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "AppEnvironment.h"
#include "DebugPrint.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "TextConv.h"
#include "WCharToString.h"
#include "ems_api.h"

namespace {

int g_modalCounter = 0;  // main thread only

// The cast matters where wchar_t is signed: a negative value would otherwise count as below 0x80.
bool IsAscii(wchar_t c) { return static_cast<uint32_t>(c) < 0x80; }

}  // namespace

void WideToUcs2BigEndian(wchar_t* buffer, int count) {
    if (!buffer || count < 0) return;
    auto* out = reinterpret_cast<unsigned char*>(buffer);
    // Each character takes 4 bytes and gives 2, so writing ahead of the reading is safe.
    for (int i = 0; i < count; ++i) {
        // The character is read whole before its bytes are written, because for i = 0 both occupy
        // the same place. 0x20AC becomes the bytes 20 AC.
        const uint32_t c = static_cast<uint32_t>(buffer[i]);
        out[2 * i] = static_cast<unsigned char>((c >> 8) & 0xFF);
        out[2 * i + 1] = static_cast<unsigned char>(c & 0xFF);
    }
    // Written for a count of 0 as well, so even then the buffer needs room for one character.
    out[2 * count] = 0;
}

// --- Message box and counter ---

int utility::showMessageBox(const QString& caption, const QString& withMsg, int forType) {
    AppEnvironment* env = AppEnvironment::current();
    if (!env || !env->messageBoxes) {
        // Nobody to show it to (a tool or test without services): the log keeps the text.
        DebugPrintA("[utility] message box without a window: %s: %s\n", caption.toUtf8().constData(),
                    withMsg.toUtf8().constData());
        return 1;
    }
    // Raised before the box runs and lowered after it, so code called meanwhile sees a count above
    // 0. A box opened from inside another brings it to 2.
    setModalCounter(true);
    const int answer = env->messageBoxes->run(caption, withMsg, forType);
    setModalCounter(false);
    return answer;
}

int utility::getModalCounter() { return g_modalCounter; }

int utility::setModalCounter(bool up) {
    if (up)
        ++g_modalCounter;
    else if (g_modalCounter > 0)
        --g_modalCounter;
    return g_modalCounter;
}

// --- Factories ---

MFolder<SMSMessage>* utility::newSmsFolder() { return new (std::nothrow) MFolder<SMSMessage>; }
MFolder<PhoneBookItem>* utility::newPbFolder() { return new (std::nothrow) MFolder<PhoneBookItem>; }
MFolder<PhoneBookItem>* utility::newChFolder() { return new (std::nothrow) MFolder<PhoneBookItem>; }

PhoneBookItem* utility::NewContact() {
    auto* item = new (std::nothrow) PhoneBookItem;
    if (!item) showMessageBox("MSGBOX_CAPTION", "IDS_ERROR_NEWCONTACT", 0);
    return item;
}

SMSMessage* utility::newMessage() {
    auto* msg = new (std::nothrow) SMSMessage;
    if (!msg) showMessageBox("MSGBOX_CAPTION", "IDS_ERROR_NEWMESSAGE", 0);
    return msg;
}

// --- Message helpers ---

uint16_t* utility::getEmsText(const EMSMessageData* ems, int* withLength) {
    if (!ems || !ems->textBuffer) return nullptr;
    // textLength counts bytes, two to a unit; an odd last byte is dropped, so 5 bytes give 2
    // units.
    const int units = ems->textLength / 2;
    if (units <= 0) return nullptr;
    auto* text = new (std::nothrow) uint16_t[static_cast<size_t>(units) + 1];
    if (!text) return nullptr;
    const auto* b = reinterpret_cast<const unsigned char*>(ems->textBuffer);
    // Built by shifting, so the result does not depend on the host's byte order: the bytes 04 1F
    // give 0x041F.
    for (int i = 0; i < units; ++i) text[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
    text[units] = 0;
    if (withLength) *withLength = units;
    return text;
}

QString utility::getEmsText(const EMSMessageData* ems) {
    int n = 0;
    uint16_t* units = getEmsText(ems, &n);
    if (!units) return {};
    // fromUtf16 copies the units, so the array can be freed right after.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(units), n);
    delete[] units;
    return text;
}

// The text is decoded from the current record and added to a fresh one with the same dcs, which is
// then copied over the current one. Failures before that copy return without having replaced the
// record.
bool utility::deleteEmsObject(SMSMessage* msg) {
    if (!msg) return false;
    EMSMessageData* current = nullptr;
    msg->GetEmsData(&current);
    if (!current) return false;
    auto* fresh = new (std::nothrow) EMSMessageData{};
    if (!fresh) return false;
    if (EMSInitMessageData(fresh, current->dcs) != EMS_OK) {
        delete fresh;
        return false;
    }
    int n = 0;
    uint16_t* units = getEmsText(current, &n);
    if (units) {
        std::string be(static_cast<size_t>(n) * 2, '\0');
        for (int i = 0; i < n; ++i) {
            // Back to high byte first, the order getEmsText reads.
            be[2 * i] = static_cast<char>(units[i] >> 8);
            be[2 * i + 1] = static_cast<char>(units[i] & 0xFF);
        }
        delete[] units;
        // The length passed is n, the number of units, not the 2 * n bytes of the buffer.
        if (AddString(fresh, be.data(), static_cast<uint16_t>(n), nullptr) != EMS_OK) {
            // Once the init has succeeded, the exits release the record's contents before deleting
            // the struct; the other order would read freed memory.
            ReleaseEMSData(fresh);
            delete fresh;
            return false;
        }
    }
    const bool copied = CopyEMSData(current, fresh) == EMS_OK;
    ReleaseEMSData(fresh);
    delete fresh;
    return copied;
}

void utility::processSMSFolder(MFolder<SMSMessage>* folder) {
    if (!folder) return;
    POSITION pos = folder->GetFirstItemPosition();
    while (pos) {
        // GetNextItem moves pos on, and a null pos ends the loop.
        SMSMessage* msg = folder->GetNextItem(pos);
        // A null message or one without an EMS record stops the walk too; messages rebuilt before
        // it stay rebuilt.
        if (!deleteEmsObject(msg)) break;
    }
}

bool utility::getState(SMSMessage* msg, MFolder<SMSMessage>* withFolder) {
    if (!msg || !withFolder) return false;
    int state = 0;
    {
        // The lock covers just the copy of nState; the message's status is read after its release.
        MFolderLock lock(withFolder->hRWMutex);
        state = withFolder->folder_state.nState;
    }
    return (msg->GetStatus() & state) != 0;
}

// "a,b;" gives "a", "b" and an empty piece. Empty input gives one empty piece, so the list has at
// least one entry. Blanks around a piece are kept.
QStringList utility::getMultiAddress(const QString& recipients) {
    QStringList pieces;
    QString piece;
    for (QChar c : recipients) {
        if (c == ',' || c == ';') {
            pieces << piece;
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    pieces << piece;
    return pieces;
}

std::optional<QStringList> utility::getMultiAddressOfMsg(SMSMessage* msg) {
    if (!msg) return std::nullopt;
    CString address;
    msg->GetAddress(address);
    const QStringList pieces = getMultiAddress(WCharToString::CStringToNSString(address));
    // This changes the message: from "12,34" it keeps "12", and the other recipients remain only
    // in the returned list.
    if (!pieces.isEmpty()) msg->SetAddress(WCharToString::NSStringToCString(pieces.first()));
    return pieces;
}

QString utility::getTime(SMSMessage* msg) {
    if (!msg) return {};
    struct tm t {};
    msg->GetTimeStamp(&t);
    char buf[128];
    // %X follows the C locale, hence the local 8-bit decoding below. If the text did not fit,
    // strftime would return 0 and leave buf undefined; passing n then gives an empty string.
    const size_t n = strftime(buf, sizeof buf, "%Y/%m/%d %X", &t);
    return QString::fromLocal8Bit(buf, static_cast<qsizetype>(n));
}

// --- Input checks ---

bool utility::checkPhoneNumber(const QString& number) {
    if (number == "+") return true;
    // A '+' belongs only in front: the rule is stricter than "the first '+' found decides", which
    // took "+1+2" for a number.
    if (number.lastIndexOf('+') > 0) return false;
    // Has to come before number[0], which needs at least one character.
    if (number.isEmpty()) return true;
    const QChar first = number[0];
    if (first == 'p' || first == 'P' || first == 'w' || first == 'W') return false;
    // 'p' and 'w' are listed because they are refused only in front: "12p3" passes, "p123" does
    // not.
    static const QString allowed = "0123456789+*#pwPW";
    for (QChar c : number)
        if (!allowed.contains(c)) return false;
    return true;
}

// The first pass looks for a reason to answer 1, and can stop early because length is already the
// plain count. Only text that turns out to be pure ASCII reaches the second pass, which adds the
// extension characters.
int utility::CheckEncodeClass(const CString& text, int* andLen) {
    const int n = text.GetLength();
    int length = n;
    int page = -1;
    bool nonAscii = false;
    // The whole text is examined, however long.
    for (int i = 0; i < n; ++i) {
        const wchar_t c = text.GetAt(i);
        if (IsAscii(c)) continue;
        const int base = static_cast<uint32_t>(c) > 0xFFFF ? 0 : GetUcs2HalfPageBase(static_cast<int>(c));
        // page holds a base only after the first non-ASCII character, so nonAscii guards the
        // comparison. That first base sets the page the later ones must match.
        if (base == 0 || (nonAscii && base != page)) {
            if (andLen) *andLen = length;
            return 1;
        }
        page = base;
        nonAscii = true;
    }
    if (nonAscii) {
        if (andLen) *andLen = length;
        return 2;
    }
    static const wchar_t extension[] = L"\\|[]{}^~";
    // "a[1]" has 4 characters and counts 6. wcschr also finds the terminator when asked for 0,
    // hence the extra test.
    for (int i = 0; i < n; ++i)
        if (std::wcschr(extension, text.GetAt(i)) && text.GetAt(i) != 0) ++length;
    if (andLen) *andLen = length;
    return 0;
}

bool utility::CheckPhoneChar(const CString& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text.GetAt(i);
        if (c == L'\\' || c == L'`' || c == L';' || c == L'"') return false;
    }
    return true;
}

bool utility::CheckUnicode(const CString& text, int* andLen) {
    const int n = text.GetLength();
    int length = 0;
    bool nonAscii = false;
    for (int i = 0; i < n; ++i) {
        const wchar_t c = text.GetAt(i);
        if (!IsAscii(c)) nonAscii = true;
        // The loop runs on after a non-ASCII character, so the count covers the whole text: "a",
        // CR, "b" counts 4.
        length += c == L'\r' ? 2 : 1;
    }
    if (andLen) *andLen = length;
    return nonAscii;
}

bool utility::CheckPhoneNumberLen(const CString& text, bool andFlag) {
    int length = 0;
    if (CheckUnicode(text, &length)) return false;
    // Taken anew because CheckUnicode counts a CR twice, while this limit is in plain characters.
    length = text.GetLength();
    // One above the plain maximum: with andFlag, 40 characters pass, 41 need a '+' in front and 42
    // fail. Empty text passes.
    const int limit = andFlag ? 41 : 31;
    if (length > limit) return false;
    if (length == limit) return text.GetAt(0) == L'+';
    return true;
}

bool utility::CheckPhoneCompanyName(const CString& text) {
    int length = 0;
    // Only the length matters here; the answer about non-ASCII is dropped, so such names pass.
    CheckUnicode(text, &length);
    return length <= 20;
}

namespace {

// Fixed ASCII ranges, independent of the locale, so accented letters are not letters here.
bool IsLetterOrDigit(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

bool DotsOnlyInside(const CString& part) {
    const int n = part.GetLength();
    // The test for n comes first, so the indexes 0 and n - 1 exist.
    return n > 0 && part.GetAt(0) != L'.' && part.GetAt(n - 1) != L'.';
}

}  // namespace

bool utility::CheckEmailLocal(const CString& local) {
    if (!DotsOnlyInside(local)) return false;
    static const wchar_t extra[] = L".!#$%&\\*+-/=?^_{|}~`";
    for (int i = 0; i < local.GetLength(); ++i) {
        const wchar_t c = local.GetAt(i);
        // 0 is refused explicitly, since wcschr would match it with the terminator of extra.
        if (!IsLetterOrDigit(c) && (c == 0 || !std::wcschr(extra, c))) return false;
    }
    return true;
}

bool utility::CheckEmailDomain(const CString& domain) {
    if (!DotsOnlyInside(domain)) return false;
    for (int i = 0; i < domain.GetLength(); ++i) {
        const wchar_t c = domain.GetAt(i);
        if (!IsLetterOrDigit(c) && c != L'-' && c != L'.') return false;
    }
    return true;
}

bool utility::CheckPhoneEmail(const CString& text) {
    const int n = text.GetLength();
    if (n == 0) return true;
    if (n < 3 || n > 30) return false;
    // The first '@' splits the text. A second one lands in the domain, which refuses it, so
    // "a@b@c" fails.
    const int at = text.Find(L'@');
    if (at <= 0 || at == n - 1) return false;
    return CheckEmailLocal(text.Mid(0, at)) && CheckEmailDomain(text.Mid(at + 1, n - at - 1));
}

bool utility::CheckValidDate(int year, int andMonth, int andDay) {
    // The month is checked before it indexes days. The year has no lower bound here; the birthday
    // check adds its own.
    if (year > 2100 || andMonth < 1 || andMonth > 12 || andDay < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int limit = days[andMonth - 1];
    // 2000 gets 29 days in February through the rule of 400, while 1900 keeps 28.
    if (andMonth == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) limit = 29;
    return andDay <= limit;
}

bool utility::CheckPhoneBirthday(const CString& text, Advanced_PBItem_Struct* andAdvData) {
    // Cleared before any check, so a refused text leaves zeros and not the earlier date.
    if (andAdvData) {
        andAdvData->m_birth_year = 0;
        andAdvData->m_birth_month = 0;
        andAdvData->m_birth_day = 0;
    }
    if (text.IsEmpty()) return true;
    // Characters beyond ASCII would lose their high bits on the way to the narrow text and
    // could read as digits.
    for (int i = 0; i < text.GetLength(); ++i)
        if (!IsAscii(text.GetAt(i)) || text.GetAt(i) == 0) return false;
    // A 0 inside the text was refused above as well, because sscanf would stop there and miss the
    // rest.
    const std::string narrow = CStringToStdString(text);
    int year = 0, month = 0, day = 0;
    // The widths are upper limits, so "1990/1/5" also fills all three numbers.
    if (std::sscanf(narrow.c_str(), "%04d/%02d/%02d", &year, &month, &day) != 3) return false;
    if (year < 1900 || !CheckValidDate(year, month, day)) return false;
    if (andAdvData) {
        // The checks above make the narrowing lossless: at most 2100, 12 and 31.
        andAdvData->m_birth_year = static_cast<uint16_t>(year);
        andAdvData->m_birth_month = static_cast<uint8_t>(month);
        andAdvData->m_birth_day = static_cast<uint8_t>(day);
    }
    return true;
}
