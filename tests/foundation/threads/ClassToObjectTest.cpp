#include <gtest/gtest.h>

#include <QVariantMap>

#include "ClassToObject.h"

namespace {

// Notifications carry it in their user information; the pointers travel unchanged.
TEST(ClassToObject, TravelsInsideUserInformation) {
    int memory = 0;
    classToObject carrier;
    carrier.pbMem = &memory;
    carrier.nItem = 12;
    QVariantMap userInfo;
    userInfo.insert("Item message", QVariant::fromValue(carrier));
    const auto back = userInfo.value("Item message").value<classToObject>();
    EXPECT_EQ(back.pbMem, &memory);
    EXPECT_EQ(back.nItem, 12);
    EXPECT_EQ(back.pMsg, nullptr);
    EXPECT_EQ(back.pbFolder, nullptr);
}

}  // namespace
