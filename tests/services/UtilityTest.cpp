// The utility class: input checks (with hostile inputs), recipient splitting, message helpers,
// factories and the message box with its counter.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "AppEnvironment.h"
#include "DebugPrint.h"
#include "PhoneBookItem.h"
#include "SMSMessage.h"
#include "TestApp.h"
#include "WCharToString.h"
#include "ems_api.h"
#include "utility.h"

namespace {

// Exercises the functions of utility with tables of inputs and expected answers: phone numbers,
// names, mail addresses and dates first, then recipients and message records, and last the message
// box and the factories. W turns UTF-8 literals into the CString that many of the checks take. The
// EMS test needs the pool that its fixture sets up, and the box test swaps the current environment
// and must put it back. The counter of open boxes is shared state in utility, so its values are
// mostly compared with the one read at the start.
CString W(const char* utf8) { return WCharToString::NSStringToCString(QString::fromUtf8(utf8)); }
CString Repeat(char c, int n) { return W(std::string(static_cast<size_t>(n), c).c_str()); }

TEST(UtilityChecks, PhoneNumbers) {
    // A '+' may stand in the first place alone, and p or w may not open the number, though both
    // are accepted after a digit. An empty text and a lone '+' pass, so a caller that needs a real
    // number has to test for that itself.
    struct Case {
        QString text;
        bool valid;
    } cases[] = {
        {"+", true},
        {"", true},
        {"+123*#p1", true},
        {"0123456789*#pwPW", true},
        {"*#06#", true},
        {QString(200, '1'), true},  // the length is checked elsewhere
        {"12+3", false},
        {"+1+2", false},  // a second '+' is no number either
        {"++", false},
        {"p123", false},
        {"W1", false},
        {"123a", false},
        {" 123", false},
        {"12 3", false},
        {";", false},
        {",", false},
        {"12\n3", false},
        {QString::fromUtf8("１２３"), false},
        {QString("12") + QChar(0) + "3", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utility::checkPhoneNumber(c.text), c.valid) << c.text.toStdString();
    }
}

TEST(UtilityChecks, NameCodingClassAndLength) {
    // Class 0 is plain ASCII, where each of \|[]{}^~ counts twice: "[Anna]" is 4 + 2 * 2 = 8. In
    // classes 1 and 2 a character counts once, the emoji too, since the wide text holds it as one
    // element. The Cyrillic and the Latin-1 samples give class 2 on their own, but mixing the two
    // gives class 1.
    struct Case {
        const char* text;
        int cls;
        int length;
    } cases[] = {
        {"", 0, 0},
        {"Anna", 0, 4},
        {"[Anna]", 0, 8},
        {"a[b[c", 0, 7},  // two '[' count twice each
        {"\\|[]{}^~", 0, 16},
        {"M\xD0\xB8р", 2, 3},           // Cyrillic, one half page
        {"Anna \xC3\xA9t\xC3\xA9", 2, 8},  // Latin-1 accents
        {"\xD0\x9C\xC3\xA9", 1, 2},      // two half pages
        {"\xE2\x82\xAC", 1, 1},          // the euro sign lies in no half page
        {"\xCE\xB1\xCE\xB2", 1, 2},      // Greek: no half page either
        {"\xE4\xB8\xAD\xE6\x96\x87", 1, 2},
        {"\xF0\x9F\x98\x80", 1, 1},
    };
    for (const Case& c : cases) {
        // No real length is -1, so a call that left the length unset would show.
        int length = -1;
        EXPECT_EQ(utility::CheckEncodeClass(W(c.text), &length), c.cls) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    // Longer than any working buffer: still examined whole.
    int length = 0;
    // The 5000 letters and the doubled '[' make 5002; one Chinese character at the very end must
    // still switch the class to 1.
    CString longText = Repeat('a', 5000);
    longText += L'[';
    EXPECT_EQ(utility::CheckEncodeClass(longText, &length), 0);
    EXPECT_EQ(length, 5002);
    longText += wchar_t(0x4E2D);
    EXPECT_EQ(utility::CheckEncodeClass(longText, &length), 1);
}

TEST(UtilityChecks, NumberLengthsCharactersAndCompanyName) {
    // Mobile numbers may have 40 characters and others 30, with a leading '+' left out of the
    // count: '+' and 40 digits pass, '+' and 41 do not. A character outside ASCII is refused
    // however short the text is.
    struct Case {
        CString text;
        bool mobile;
        bool valid;
    } lengths[] = {
        {Repeat('1', 40), true, true},
        {Repeat('1', 41), true, false},
        {W("+") + Repeat('1', 40), true, true},
        {W("+") + Repeat('1', 41), true, false},
        {Repeat('1', 30), false, true},
        {Repeat('1', 31), false, false},
        {W("+") + Repeat('1', 30), false, true},
        {W(""), false, true},
        {W("12\xC3\xA9"), true, false},
        {W("\xE4\xB8\xAD"), false, false},
    };
    for (const Case& c : lengths) {
        EXPECT_EQ(utility::CheckPhoneNumberLen(c.text, c.mobile), c.valid) << c.text.GetLength();
    }
    EXPECT_TRUE(utility::CheckPhoneHomeNumber(Repeat('2', 30)));
    EXPECT_FALSE(utility::CheckPhoneOfficeNumber(Repeat('2', 31)));
    EXPECT_TRUE(utility::CheckPhoneFaxNumber(W("+") + Repeat('2', 30)));

    for (const char* bad : {"a\\b", "a`b", "a;b", "a\"b"}) {
        EXPECT_FALSE(utility::CheckPhoneChar(W(bad))) << bad;
    }
    EXPECT_TRUE(utility::CheckPhoneChar(W("O'Neil, Anna (work) \xC3\xA9")));

    int length = 0;
    // False means that nothing in the text lies outside ASCII; the length is set all the same. The
    // carriage return counts twice, so "ab\rc" is 3 + 2 = 5.
    EXPECT_FALSE(utility::CheckUnicode(W("ab\rc"), &length));
    EXPECT_EQ(length, 5);
    EXPECT_TRUE(utility::CheckUnicode(W("\xC3\xA9t\xC3\xA9"), &length));
    EXPECT_EQ(length, 3);
    // The limit itself is already too long: 3 fits under 4, but 4 does not.
    EXPECT_TRUE(utility::CheckUnicodeLen(3, 4));
    EXPECT_FALSE(utility::CheckUnicodeLen(4, 4));

    // The limit of 20 applies to the counted length, so 19 letters and a carriage return come to
    // 21 and fail, although the text has 20 characters.
    EXPECT_TRUE(utility::CheckPhoneCompanyName(Repeat('c', 20)));
    EXPECT_FALSE(utility::CheckPhoneCompanyName(Repeat('c', 21)));
    EXPECT_FALSE(utility::CheckPhoneCompanyName(Repeat('c', 19) + W("\r")));  // CR counts twice
    EXPECT_TRUE(utility::CheckPhoneCompanyName(W("Caf\xC3\xA9 M\xC3\xBCller")));
}

TEST(UtilityChecks, EmailAddresses) {
    // The limit of 30 covers the whole address: 21 letters, the '@' and the 8 characters of
    // "abcde.fg" just fit. Two dots in a row pass inside the local part, but a dot at either end
    // of a part fails, and '_' is accepted before the '@' and refused after it.
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"", true},
        {"anna@example.org", true},
        {"a@b", true},
        {"a.b@c-d.e", true},
        {"a..b@c.d", true},
        {"!#$%&\\*+-/=?^_{|}~`@c.d", true},
        {"abcdefghijklmnopqrstu@abcde.fg", true},   // 30 characters
        {"abcdefghijklmnopqrstuv@abcde.fg", false}, // 31
        {"ab", false},
        {".anna@example.org", false},
        {"anna.@example.org", false},
        {"anna@example.org.", false},
        {"anna@.example.org", false},
        {"@example.org", false},
        {"anna@", false},
        {"annaexample.org", false},
        {"anna@exa$mple.org", false},
        {"anna@b@c", false},
        {"an na@b.c", false},
        {"anna@b_c.d", false},
        {"\xC3\xA9t\xC3\xA9@b.c", false},
        {"a\"b@c.d", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utility::CheckPhoneEmail(W(c.text)), c.valid) << c.text;
    }
    // An empty address as a whole is accepted, as a field left blank, yet neither half may be
    // empty when checked alone.
    EXPECT_FALSE(utility::CheckEmailLocal(W("")));
    EXPECT_FALSE(utility::CheckEmailDomain(W("")));
}

TEST(UtilityChecks, DatesAndBirthdays) {
    // Years divisible by 100 are leap years only when 400 divides them too, so 29 February exists
    // in 2000 but not in 1900 or 2100. The last accepted year is 2100.
    struct DateCase {
        int y, m, d;
        bool valid;
    } dates[] = {
        {2000, 2, 29, true}, {2024, 2, 29, true}, {2023, 2, 29, false}, {1900, 2, 29, false},
        {2100, 2, 29, false}, {2100, 12, 31, true}, {2101, 1, 1, false}, {2024, 2, 31, false},
        {2024, 4, 31, false}, {2024, 4, 30, true}, {2024, 0, 1, false}, {2024, 13, 1, false},
        {2024, 1, 0, false}, {2024, 1, -1, false}, {2024, 12, 32, false},
    };
    for (const DateCase& c : dates) {
        EXPECT_EQ(utility::CheckValidDate(c.y, c.m, c.d), c.valid) << c.y << '/' << c.m << '/' << c.d;
    }

    // The text needs three decimal parts separated by '/', with a year from 1900 to 2100;
    // one-digit months and days are fine. The character U+0139 has the low byte 0x39, the digit 9,
    // so narrowing it would turn "2000/02/2" and that character into the valid 29 February.
    struct BirthdayCase {
        const char* text;
        bool valid;
        int y, m, d;
    } birthdays[] = {
        {"", true, 0, 0, 0},
        {"2000/02/29", true, 2000, 2, 29},
        {"2000/2/3", true, 2000, 2, 3},
        {"1900/01/01", true, 1900, 1, 1},
        {"2100/12/31", true, 2100, 12, 31},
        {"1900/02/29", false, 0, 0, 0},
        {"2101/01/01", false, 0, 0, 0},
        {"1899/12/31", false, 0, 0, 0},
        {"2001/02/31", false, 0, 0, 0},
        {"2024/13/01", false, 0, 0, 0},
        {"2024/1", false, 0, 0, 0},
        {"2024-01-01", false, 0, 0, 0},
        {"abcd/ef/gh", false, 0, 0, 0},
        {"/", false, 0, 0, 0},
        {"2024/0x/01", false, 0, 0, 0},
        // A character whose low 8 bits are a digit must not read as one.
        {"2000/02/2\xC4\xB9", false, 0, 0, 0},
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90/01/01", false, 0, 0, 0},
    };
    for (const BirthdayCase& c : birthdays) {
        // Starts from a filled date, so that old values left behind by an empty or refused text
        // would show.
        Advanced_PBItem_Struct adv;
        adv.m_birth_year = 1999;
        adv.m_birth_month = 9;
        adv.m_birth_day = 9;
        EXPECT_EQ(utility::CheckPhoneBirthday(W(c.text), &adv), c.valid) << c.text;
        EXPECT_EQ(adv.m_birth_year, c.y) << c.text;  // cleared first, set only when valid
        EXPECT_EQ(adv.m_birth_month, c.m) << c.text;
        EXPECT_EQ(adv.m_birth_day, c.d) << c.text;
    }
}

TEST(UtilityMessages, RecipientsAreSplitKeepingEmptyPieces) {
    // Both ',' and ';' separate, and n separators give n + 1 pieces, so ";;" yields three empty
    // ones. Blanks are kept, as in " 2"; trimming or dropping empty pieces is left to the caller.
    struct Case {
        QString text;
        QStringList pieces;
    } cases[] = {
        {"", {""}},
        {"123", {"123"}},
        {"123,456;789", {"123", "456", "789"}},
        {";;", {"", "", ""}},
        {"1, 2", {"1", " 2"}},
        {"1;", {"1", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utility::getMultiAddress(c.text), c.pieces) << c.text.toStdString();
    }

    // Without a message there is no list at all, which differs from a list holding one empty
    // piece.
    EXPECT_FALSE(utility::getMultiAddressOfMsg(nullptr).has_value());
    SMSMessage msg;
    msg.SetAddress(CString(L"+4912;0170"));
    const auto pieces = utility::getMultiAddressOfMsg(&msg);
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, (QStringList{"+4912", "0170"}));
    CString address;
    msg.GetAddress(address);
    // GetAddress answers just the first recipient here, while getMultiAddressOfMsg gave both.
    EXPECT_EQ(address, CString(L"+4912"));
}

class EmsPool : public ::testing::Test {
protected:
    // Runs once before the fixture's tests. Nothing tears the pool down, so finding it already
    // initialised has to count as success.
    static void SetUpTestSuite() {
        const int rc = EMSInitPool();
        ASSERT_TRUE(rc == EMS_OK || rc == 7) << rc;  // 7: the pool was there already
    }
};

// Builds an EMS record from UTF-16 text. AddString is given big-endian bytes, so the euro sign
// goes in as 20 AC, but its length is counted in 16-bit units and not in bytes. The record comes
// from new, and the tests pass it to SetEmsData without deleting it themselves.
EMSMessageData* NewEms(const std::u16string& text) {
    auto* d = new EMSMessageData{};
    EXPECT_EQ(EMSInitMessageData(d, 8), EMS_OK);
    std::string be;
    for (char16_t u : text) {
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    if (!text.empty()) {
        EXPECT_EQ(AddString(d, be.data(), static_cast<uint16_t>(text.size()), nullptr), EMS_OK);
    }
    return d;
}

TEST_F(EmsPool, TextOfTheEmsRecordAndDroppingItsObjects) {
    EXPECT_EQ(utility::getEmsText(nullptr, nullptr), nullptr);
    EXPECT_TRUE(utility::getEmsText(nullptr).isNull());

    SMSMessage msg;
    msg.SetEmsData(NewEms(u"Hi \u20AC \U0001F600"));
    EMSMessageData* ems = nullptr;
    msg.GetEmsData(&ems);
    ASSERT_NE(ems, nullptr);
    ASSERT_EQ(AddObject(ems, EMS_TYPE_PREDEF_SND, nullptr, 3), EMS_OK);
    ASSERT_TRUE(msg.HasEmsObjects());

    int n = -1;
    // The count is in UTF-16 units without the closing zero: H, i, blank, euro, blank and the two
    // surrogates of the emoji make 7, so units[7] is the terminator. The caller owns the array and
    // must free it with delete[].
    uint16_t* units = utility::getEmsText(ems, &n);
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(units[3], 0x20AC);
    EXPECT_EQ(units[5], 0xD83D);  // host order, surrogates as they are
    EXPECT_EQ(units[7], 0);
    delete[] units;
    EXPECT_EQ(utility::getEmsText(ems), QString::fromUtf8("Hi € 😀"));

    EXPECT_TRUE(utility::deleteEmsObject(&msg));
    EXPECT_FALSE(msg.HasEmsObjects());
    // The record is fetched again instead of relying on the pointer taken before the objects were
    // dropped; its text must have survived.
    msg.GetEmsData(&ems);
    EXPECT_EQ(utility::getEmsText(ems), QString::fromUtf8("Hi € 😀"));
    EXPECT_FALSE(utility::deleteEmsObject(nullptr));

    // An empty record has no text; dropping objects from it still works.
    SMSMessage empty;
    empty.SetEmsData(NewEms(u""));
    empty.GetEmsData(&ems);
    // The count is not written when there is no text, so a caller has to look at the pointer
    // before using the count.
    int untouched = 42;
    EXPECT_EQ(utility::getEmsText(ems, &untouched), nullptr);
    EXPECT_EQ(untouched, 42);
    EXPECT_TRUE(utility::deleteEmsObject(&empty));

    // A folder: every message loses its objects.
    MFolder<SMSMessage> folder;
    SMSMessage a;  // the folder does not own its items
    a.SetEmsData(NewEms(u"a"));
    a.GetEmsData(&ems);
    AddObject(ems, EMS_TYPE_PREDEF_SND, nullptr, 1);
    folder.AddItem(&a);
    utility::processSMSFolder(&folder);
    EXPECT_FALSE(a.HasEmsObjects());
    // Empties the folder without deleting its items, since a lives on the stack and is destroyed
    // before the folder.
    folder.RemoveAll(false);
    utility::processSMSFolder(nullptr);
}

TEST(UtilityMessages, StateTimeAndBigEndianPacking) {
    SMSMessage msg;
    msg.SetStatus(SMSMessage::kStatusRead);
    MFolder<SMSMessage> folder;
    // The folder's nState is a set of status bits, and a message matches when its own status is
    // among them: a read message fits unread or read, but not sent.
    folder.folder_state.nState = SMSMessage::kStatusUnread | SMSMessage::kStatusRead;
    EXPECT_TRUE(utility::getState(&msg, &folder));
    folder.folder_state.nState = SMSMessage::kStatusSent;
    EXPECT_FALSE(utility::getState(&msg, &folder));
    EXPECT_FALSE(utility::getState(nullptr, &folder));
    EXPECT_FALSE(utility::getState(&msg, nullptr));

    // Fixes the time locale so that the expected text does not depend on the machine's settings.
    setlocale(LC_TIME, "C");
    struct tm t {};
    // A tm counts years from 1900 and months from 0, so 124 and 1 stand for February 2024.
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    msg.SetTimeStamp(&t);
    EXPECT_EQ(utility::getTime(&msg), "2024/02/29 13:05:09");
    EXPECT_TRUE(utility::getTime(nullptr).isNull());

    // The packing happens in place and keeps the low 16 bits of each wide character, high byte
    // first: 0x1F600 becomes F6 00. Three characters take six bytes, and the seventh expected byte
    // is a zero.
    wchar_t buf[4] = {L'A', wchar_t(0x20AC), wchar_t(0x1F600), 0};
    WideToUcs2BigEndian(buf, 3);
    const unsigned char expected[] = {0x00, 0x41, 0x20, 0xAC, 0xF6, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(buf, expected, sizeof expected), 0);
}

// Notes the counter while the box runs.
class CounterBoxes : public MessageBoxes {
public:
    // Reads the counter in the middle of the call, the one moment when the open box can be seen in
    // it.
    int run(const QString& caption, const QString& text, int type) override {
        seen = utility::getModalCounter();
        lastText = text;
        return type == 3 ? answer : 1;
    }
    // The counter does not go below 0, so -1 shows that run was not reached.
    int seen = -1;
    int answer = 1;
    QString lastText;
};

TEST(UtilityMessageBox, AnswersThroughTheEnvironmentAndCountsOpenBoxes) {
    QStringList unexpected;  // outlives the environment, which reports into it as it ends
    TestEnvironment env;
    env.onUnexpected = [&](const QString& w) { unexpected << w; };
    // Queues three answers for the same question; the loop below must receive them in this order,
    // and remaining() at 0 shows that they were used up.
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_EDITOR_SAVE", 3, 1);
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_EDITOR_SAVE", 3, 0);
    env.boxes.expect("MSGBOX_CAPTION", "IDS_SMS_EDITOR_SAVE", 3, -1);
    // The counter outlives a single test, so the checks compare with its value at this point.
    const int before = utility::getModalCounter();
    for (int answer : {1, 0, -1})
        EXPECT_EQ(utility::showMessageBox("MSGBOX_CAPTION", "IDS_SMS_EDITOR_SAVE", 3), answer);
    EXPECT_EQ(utility::getModalCounter(), before);
    EXPECT_TRUE(unexpected.isEmpty());
    EXPECT_EQ(env.remaining(), 0);

    CounterBoxes counting;
    // From here on the boxes go to counting instead of the queue in env.boxes.
    env.messageBoxes = &counting;
    counting.answer = -1;
    EXPECT_EQ(utility::showMessageBox("MSGBOX_CAPTION", "IDS_X", 3), -1);
    EXPECT_EQ(counting.seen, before + 1);
    EXPECT_EQ(utility::getModalCounter(), before);

    // Without an environment the text reaches the log.
    {
        // setCurrent hands back the environment it replaces, which is restored at the end of the
        // block. With none set, the call must still return, answering 1, and not wait for a user.
        AppEnvironment* saved = AppEnvironment::setCurrent(nullptr);
        DebugCapture log;
        EXPECT_EQ(utility::showMessageBox("MSGBOX_CAPTION", "IDS_ERROR_NEWMESSAGE", 4), 1);
        EXPECT_NE(log.Text().find("IDS_ERROR_NEWMESSAGE"), std::string::npos);
        AppEnvironment::setCurrent(saved);
    }

    // True raises the counter, false lowers it, and the new value is returned. Starting from 0,
    // the three calls give 1, 0 and 0.
    EXPECT_EQ(utility::setModalCounter(true), before + 1);
    EXPECT_EQ(utility::setModalCounter(false), before);
    EXPECT_EQ(utility::setModalCounter(false), 0);  // never below 0
}

TEST(UtilityFactories, MakeEmptyObjects) {
    QStringList unexpected;
    TestEnvironment env;  // a failure would show a box; none is expected
    env.onUnexpected = [&](const QString& w) { unexpected << w; };
    // The factories return raw pointers that the caller owns, so unique_ptr takes them over at
    // once.
    std::unique_ptr<MFolder<SMSMessage>> sms(utility::newSmsFolder());
    std::unique_ptr<MFolder<PhoneBookItem>> pb(utility::newPbFolder());
    std::unique_ptr<MFolder<PhoneBookItem>> ch(utility::newChFolder());
    ASSERT_TRUE(sms && pb && ch);
    EXPECT_EQ(sms->GetItemCount(), 0);
    std::unique_ptr<PhoneBookItem> contact(utility::NewContact());
    std::unique_ptr<SMSMessage> message(utility::newMessage());
    EXPECT_TRUE(contact && message);
    EXPECT_TRUE(unexpected.isEmpty());
}

}  // namespace
