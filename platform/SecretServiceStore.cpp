// Passwords in the desktop's Secret Service, one item per profile name.
#include <libsecret/secret.h>

#include "CredentialStore.h"
#include "DebugPrint.h"

namespace {

// SECRET_SCHEMA_NONE makes the schema name part of every match, so changing the name or the
// "profile" attribute would leave passwords already stored unfound.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        // The zeroed entries after the first end the attribute list.
        SecretSchema s{};
        s.name = "org.quorvel.Dialer.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The error's text only: a secret never reaches the log.
void LogError(const char* what, GError* error) {
    DebugPrintA("[Dialup] Secret Service %s: %s\n", what,
                error && error->message ? error->message : "");
    // Takes over the error, so callers must not touch it afterwards.
    if (error) g_error_free(error);
}

class SecretServiceStore : public CredentialStore {
public:
    Result Lookup(const std::string& profile, std::string* secret) override {
        GError* error = nullptr;
        // The attributes are name and value pairs, and the closing nullptr ends them. The call
        // blocks until the service answers.
        gchar* pw = secret_password_lookup_sync(Schema(), nullptr, &error, "profile",
                                                profile.c_str(), nullptr);
        if (error) {
            LogError("lookup", error);
            return Result::Unavailable;
        }
        // Null without an error means that no item matches, which is kept apart from a service
        // that cannot be asked.
        if (!pw) return Result::NotFound;
        *secret = pw;
        secret_password_free(pw);
        return Result::Found;
    }

    bool Store(const std::string& profile, const std::string& secret) override {
        GError* error = nullptr;
        const std::string label = "Quorvel Dialer: " + profile;
        // An item with the same profile is updated instead of a second one being added.
        gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "profile",
                                                 profile.c_str(), nullptr);
        if (error) {
            LogError("store", error);
            return false;
        }
        return ok;
    }

    bool Remove(const std::string& profile) override {
        GError* error = nullptr;
        // Without an error the result tells whether an item was removed, so a profile with no
        // stored password also gives false.
        gboolean ok = secret_password_clear_sync(Schema(), nullptr, &error, "profile",
                                                 profile.c_str(), nullptr);
        if (error) {
            LogError("remove", error);
            return false;
        }
        return ok;
    }
};

}  // namespace

std::unique_ptr<CredentialStore> CreateSecretServiceStore() {
    return std::make_unique<SecretServiceStore>();
}
