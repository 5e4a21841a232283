// The Secret Service store when no session bus can be reached: it says so at once, so that the
// manager asks the user instead.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "CredentialStore.h"

namespace {

TEST(SecretServiceStoreTest, NoSessionBusIsUnavailable) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qdial-test-bus", 1);
    auto store = CreateSecretServiceStore();
    std::string secret = "untouched";
    EXPECT_EQ(store->Lookup("Home", &secret), CredentialStore::Result::Unavailable);
    EXPECT_EQ(secret, "untouched");
    EXPECT_FALSE(store->Store("Home", "pw"));
}

}  // namespace
