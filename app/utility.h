// The utility class of the windows: the one message box of the application with its counter of
// open boxes, the factories of folders, contacts and messages, helpers that turn a message's EMS
// record into text, the splitting of recipient lists, a message's time text, and the input
// checks of the phonebook editor, the SMS editor and the call view. Class methods only.
//
// The message boxes go through the current application environment (AppEnvironment), so tests
// script them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "CString.h"
#include "MFolder.h"

class SMSMessage;
class PhoneBookItem;
struct Advanced_PBItem_Struct;
struct EMSMessageData;

// Packs count 32-bit characters in place into big-endian UCS-2 (the low 16 bits of each, high
// byte first) and writes one 0 byte after them. The buffer must hold count + 1 characters.
void WideToUcs2BigEndian(wchar_t* buffer, int count);

class utility {
public:
    utility() = delete;

    // --- Message box and counter ---
    // A modal box with the caption and the text (strings-table keys or plain text) and the
    // buttons of type 0 to 5; answers 1, 0 or -1 by the button pressed. The counter is raised
    // while it runs. Without an environment the box goes to the log and the answer is 1.
    static int showMessageBox(const QString& caption, const QString& withMsg, int forType);
    static int getModalCounter();
    // up adds 1, otherwise subtracts 1 (never below 0); answers the new value.
    static int setModalCounter(bool up);

    // --- Factories (the caller owns the object; null when memory runs out) ---
    static MFolder<SMSMessage>* newSmsFolder();
    static MFolder<PhoneBookItem>* newPbFolder();
    static MFolder<PhoneBookItem>* newChFolder();
    // These two also say so in a message box when they fail.
    static PhoneBookItem* NewContact();
    static SMSMessage* newMessage();

    // --- Message helpers ---
    // The text of the EMS record as host-order UTF-16 units with a 0 unit after them, in a new[]
    // array the caller frees with delete[]; *withLength = the number of units. Null (and
    // *withLength untouched) for a null record or an empty text.
    static uint16_t* getEmsText(const EMSMessageData* ems, int* withLength);
    // The text as a string; a null QString when empty.
    static QString getEmsText(const EMSMessageData* ems);
    // Rebuilds the message's EMS record from its text alone (pictures, sounds and formats go).
    static bool deleteEmsObject(SMSMessage* msg);
    // deleteEmsObject for each message of the folder, stopping at the first failure.
    static void processSMSFolder(MFolder<SMSMessage>* folder);
    // Whether the message's status shares a bit with the folder's state (read under its lock).
    static bool getState(SMSMessage* msg, MFolder<SMSMessage>* withFolder);
    // The pieces between the characters ',' and ';', empty pieces included.
    static QStringList getMultiAddress(const QString& recipients);
    // The pieces of the message's address; the first becomes the message's address. Empty for
    // a null message.
    static std::optional<QStringList> getMultiAddressOfMsg(SMSMessage* msg);
    // The time stamp as "%Y/%m/%d %X"; a null QString for a null message.
    static QString getTime(SMSMessage* msg);

    // --- Input checks ---
    // Empty or "+" alone; otherwise only "0123456789+*#pwPW", '+' only as the first character,
    // and no 'p' or 'w' first.
    static bool checkPhoneNumber(const QString& number);
    // 0: every character ASCII (*andLen counts the GSM extension characters \ | [ ] { } ^ ~
    // twice); 2: every non-ASCII character in one 0x81 half page; 1 otherwise (UCS-2). *andLen
    // is the number of characters, with the double count for class 0.
    static int CheckEncodeClass(const CString& text, int* andLen);
    // None of backslash, grave accent, semicolon, double quote.
    static bool CheckPhoneChar(const CString& text);
    // Whether the text is not plain ASCII; *andLen = characters, each CR counted twice.
    static bool CheckUnicode(const CString& text, int* andLen);
    static bool CheckUnicodeLen(unsigned a, unsigned andLen) { return a != andLen; }
    // Plain ASCII of at most 40 characters (mobile) or 30, one more with a leading '+'.
    static bool CheckPhoneNumberLen(const CString& text, bool andFlag);
    static bool CheckPhoneHomeNumber(const CString& text) { return CheckPhoneNumberLen(text, false); }
    static bool CheckPhoneOfficeNumber(const CString& text) { return CheckPhoneNumberLen(text, false); }
    static bool CheckPhoneFaxNumber(const CString& text) { return CheckPhoneNumberLen(text, false); }
    // At most 20 characters, a CR counting twice.
    static bool CheckPhoneCompanyName(const CString& text);
    static bool CheckPhoneEmail(const CString& text);
    static bool CheckEmailLocal(const CString& local);
    static bool CheckEmailDomain(const CString& domain);
    static bool CheckValidDate(int year, int andMonth, int andDay);
    // Clears the birthday of adv; then empty text is valid, else "yyyy/mm/dd" (one-digit month
    // and day too) from 1900 to 2100 and a real date, which is stored.
    static bool CheckPhoneBirthday(const CString& text, Advanced_PBItem_Struct* andAdvData);
};
