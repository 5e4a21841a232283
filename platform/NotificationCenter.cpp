/*
 * Delivers named notifications to registered handlers and builds the detail dictionaries they
 * carry. Each registration has a shared alive flag: removal clears it before the entry goes, and a
 * post, which works on copies of the pointers, tests it just before each call. A handler may
 * therefore add, remove or post while a delivery is under way.
 */
#include "NotificationCenter.h"

#include <algorithm>

UserInfo& UserInfo::set(const char* key, const QVariant& value) {
    // A skipped value leaves in place what an earlier call stored under the key.
    if (value.isValid() && !value.isNull()) m_map.insert(key, value);
    return *this;
}

UserInfo& UserInfo::setMessage(const char* key, SMSMessage* msg) {
    if (!msg) return *this;
    classToObject c;
    c.pMsg = msg;
    m_map.insert(key, QVariant::fromValue(c));
    return *this;
}

UserInfo& UserInfo::setFolder(const char* key, MFolder<SMSMessage>* folder) {
    if (!folder) return *this;
    classToObject c;
    c.pFolder = folder;
    m_map.insert(key, QVariant::fromValue(c));
    return *this;
}

UserInfo& UserInfo::setFolder(const char* key, MFolder<PhoneBookItem>* folder) {
    if (!folder) return *this;
    classToObject c;
    c.pbFolder = folder;
    m_map.insert(key, QVariant::fromValue(c));
    return *this;
}

NotificationCenter::NotificationCenter() = default;

NotificationCenter::~NotificationCenter() {
    // A handler may destroy the centre during a post: the delivery loop uses only its local list,
    // and the cleared flags stop the calls still due.
    for (Entry& e : m_entries) *e.alive = false;
}

int NotificationCenter::addObserver(const void* observer, const QString& name, Handler handler,
                                    const void* object) {
    const int token = m_next++;
    m_entries.push_back({token, observer, name, object,
                         std::make_shared<Handler>(std::move(handler)),
                         std::make_shared<bool>(true)});
    return token;
}

template <class Pred>
void NotificationCenter::removeWhere(Pred pred) {
    // Flags are cleared first, since remove_if leaves the tail entries in an unspecified state.
    for (Entry& e : m_entries)
        if (pred(e)) *e.alive = false;
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), pred), m_entries.end());
}

void NotificationCenter::removeObserver(const void* observer) {
    removeWhere([&](const Entry& e) { return e.observer == observer; });
}

// Matches the stored name exactly, so a registration for every name (empty) survives removal by
// one name.
void NotificationCenter::removeObserver(const void* observer, const QString& name) {
    removeWhere([&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::removeToken(int token) {
    removeWhere([&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::postNotificationName(const QString& name, const void* object,
                                              const QVariantMap& userInfo) {
    postNotification({name, object, userInfo});
}

void NotificationCenter::postNotification(const Notification& note) {
    // A snapshot: observers added during the post wait for the next one; the handler and its
    // alive flag are held here, so a removal inside a call frees nothing still in use.
    std::vector<std::pair<std::shared_ptr<Handler>, std::shared_ptr<bool>>> targets;
    for (const Entry& e : m_entries) {
        if (!e.name.isEmpty() && e.name != note.name) continue;
        // A registration tied to an object also misses posts that name no sender (null).
        if (e.object && e.object != note.object) continue;
        targets.emplace_back(e.handler, e.alive);
    }
    for (auto& [handler, alive] : targets)
        if (*alive) (*handler)(note);
}
