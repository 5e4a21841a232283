// The user's store of secrets (the dial-up passwords), one item per profile name.
//
// Calls may block (the store may ask the user to unlock it), so they are made off the main
// thread. A store that cannot be reached answers Unavailable; the caller then asks the user and
// keeps nothing.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class CredentialStore {
public:
    enum class Result { Found, NotFound, Unavailable };

    virtual ~CredentialStore() = default;
    virtual Result Lookup(const std::string& profile, std::string* secret) = 0;
    // False when the store did not take it.
    virtual bool Store(const std::string& profile, const std::string& secret) = 0;
    virtual bool Remove(const std::string& profile) = 0;
};

// The Secret Service of the desktop session (libsecret).
std::unique_ptr<CredentialStore> CreateSecretServiceStore();

// A store in memory, for tests: it can be made unavailable, and counts its calls.
class MemoryCredentialStore : public CredentialStore {
public:
    Result Lookup(const std::string& profile, std::string* secret) override {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_lookups;
        if (!m_available) return Result::Unavailable;
        auto it = m_items.find(profile);
        if (it == m_items.end()) return Result::NotFound;
        *secret = it->second;
        return Result::Found;
    }
    bool Store(const std::string& profile, const std::string& secret) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_available) return false;
        m_items[profile] = secret;
        return true;
    }
    bool Remove(const std::string& profile) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_available) return false;
        return m_items.erase(profile) > 0;
    }

    void SetAvailable(bool available) {
        std::lock_guard<std::mutex> g(m_lock);
        m_available = available;
    }
    std::map<std::string, std::string> Items() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_items;
    }
    int Lookups() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_lookups;
    }

private:
    mutable std::mutex m_lock;
    bool m_available = true;
    int m_lookups = 0;
    std::map<std::string, std::string> m_items;
};
