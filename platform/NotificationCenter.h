// The notification centre: the views tell each other of selection changes, sends, saves and
// closed windows by name, with a dictionary of details (userInfo). Delivery is synchronous, on
// the main thread, to the observers registered when the post began; an observer removed during
// the post (by itself or by another) is not called after its removal, so an observer may remove
// itself and be destroyed from within its own call.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "ClassToObject.h"

// Names.
inline constexpr const char kNoteSmsListItemChanged[] = "smsListItemChanged";
inline constexpr const char kNoteOnSelChangedTreeSms[] = "onSelChangedTreeSms";
inline constexpr const char kNoteOnSmsSendNew[] = "OnSmsSendNew";
inline constexpr const char kNoteOnSmsSendOld[] = "OnSmsSendOld";
inline constexpr const char kNoteOnSmsInsert[] = "OnSmsInsert";
inline constexpr const char kNoteOnSmsUpdate[] = "OnSmsUpdate";
inline constexpr const char kNoteOnDestroyDlg[] = "onDestroyDlg";
inline constexpr const char kNoteOnMsgSendStatus[] = "onMsgSendStatus";
inline constexpr const char kNoteSmsThreadSave[] = "smsThreadSave";
inline constexpr const char kNoteSmsThreadUpdate[] = "smsThreadUpdate";
inline constexpr const char kNoteSmsThreadInsert[] = "smsThreadInsert";
inline constexpr const char kNoteSmsDestroyDialog[] = "smsDestroyDialog";
inline constexpr const char kNoteOnSelChangeTreeSms[] = "OnSelChangeTreeSms";
inline constexpr const char kNoteOnToolbarEnable[] = "OnToolbarEnable";
inline constexpr const char kNoteOnItemchangedListPb[] = "onItemchangedListPb";
inline constexpr const char kNoteOnSelChangedTreePb[] = "onSelChangedTreePb";
inline constexpr const char kNoteOnSelChangedTreePbPicker[] = "OnSelChangedTreePb";
inline constexpr const char kNoteOnSelChangedTreeCH[] = "onSelChangedTreeCH";

// userInfo keys.
inline constexpr const char kItemMessage[] = "Item message";      // classToObject, pMsg
inline constexpr const char kItemFolder[] = "Item folder";        // classToObject, pFolder/pbFolder
inline constexpr const char kItemIndex[] = "Item index";          // int, a list row
inline constexpr const char kItemMessageID[] = "Item messageID";  // int
inline constexpr const char kItemBool[] = "Item bool";            // bool, success

struct Notification {
    QString name;
    const void* object = nullptr;  // the sender, when it named itself
    QVariantMap userInfo;
};

// Builds a userInfo dictionary; a key whose object is missing (a null pointer, an invalid
// value) is left out rather than set empty.
class UserInfo {
public:
    UserInfo& set(const char* key, const QVariant& value);
    UserInfo& setMessage(const char* key, SMSMessage* msg);
    UserInfo& setFolder(const char* key, MFolder<SMSMessage>* folder);
    UserInfo& setFolder(const char* key, MFolder<PhoneBookItem>* folder);
    QVariantMap map() const { return m_map; }
    operator QVariantMap() const { return m_map; }  // NOLINT: a builder reads best inline

private:
    QVariantMap m_map;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes name (empty: every name), from any sender or only from object. Answers a token
    // for removing this one registration.
    int addObserver(const void* observer, const QString& name, Handler handler,
                    const void* object = nullptr);
    void removeObserver(const void* observer);                       // all its registrations
    void removeObserver(const void* observer, const QString& name);  // those for one name
    void removeToken(int token);

    void postNotificationName(const QString& name, const void* object = nullptr,
                              const QVariantMap& userInfo = {});
    void postNotification(const Notification& note);

    int observerCount() const { return static_cast<int>(m_entries.size()); }

private:
    struct Entry {
        int token;
        const void* observer;
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<bool> alive;
    };
    template <class Pred>
    void removeWhere(Pred pred);
    std::vector<Entry> m_entries;
    int m_next = 1;
};
