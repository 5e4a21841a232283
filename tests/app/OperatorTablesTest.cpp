// Operator names and dial-up profiles from the resources' tables, and tables that are missing or
// hold no dictionary.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Bundle.h"
#include "OperatorTables.h"
#include "PropertyList.h"

namespace {

// Writes small property lists into a temporary directory, opens it as a Bundle and checks what
// OperatorTables finds there. Each test writes its tables before it builds the Bundle and starts
// with an empty directory, so a table it doesn't write is a missing one.
class Operators : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // A failed ASSERT here leaves only this helper; the test goes on and fails again at its
    // lookups. The value may be of any QVariant type, so a list can stand where a dictionary
    // belongs.
    void Write(const char* name, const QVariant& value) {
        ASSERT_TRUE(WritePlistFile(m_dir.path() + "/" + name, value, nullptr, kPublicFileMode));
    }
    QTemporaryDir m_dir;
};

TEST_F(Operators, NamesAndProfiles) {
    Write("plmn.plist", QVariantMap{{"26201", "Telekom.de"}, {"310260", "T-Mobile US"}});
    const QVariantMap profile{{"servname", "Telekom"},
                              {"number", "*99#"},
                              {"username", "t"},
                              {"password", "t"},
                              {"apn", "internet.telekom"}};
    // The same profile is stored under the number and under the name that plmn gives for it, so
    // either one works as a key.
    Write("aplmn.plist", QVariantMap{{"26201", profile}, {"Telekom.de", profile}, {"bad", 3}});
    Bundle bundle(m_dir.path(), QString());
    OperatorTables tables(bundle);

    EXPECT_EQ(tables.FindOperName("26201"), std::optional<QString>("Telekom.de"));
    EXPECT_EQ(tables.FindOperName("310260"), std::optional<QString>("T-Mobile US"));
    // Five digits without an entry give no name, while text that isn't such a number, as below,
    // comes back unchanged.
    EXPECT_EQ(tables.FindOperName("99999"), std::nullopt);
    EXPECT_EQ(tables.FindOperName("2620"), std::optional<QString>("2620"));  // four digits
    EXPECT_EQ(tables.FindOperName("2620A"), std::optional<QString>("2620A"));
    EXPECT_EQ(tables.FindOperName("Vodafone"), std::optional<QString>("Vodafone"));

    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(tables.FindOperInfor("26201"));
    EXPECT_EQ(tables.FindOperInfor("Telekom.de")->value("apn").toString(), "internet.telekom");
    EXPECT_FALSE(tables.FindOperInfor("26202"));
    EXPECT_FALSE(tables.FindOperInfor("bad"));  // an entry that is no profile
}

TEST_F(Operators, MissingOrOddTablesAnswerNothing) {
    Write("plmn.plist", QVariantList{"26201"});
    Bundle bundle(m_dir.path(), QString());
    OperatorTables tables(bundle);
    EXPECT_EQ(tables.FindOperName("26201"), std::nullopt);
    EXPECT_FALSE(tables.FindOperInfor("26201"));  // no aplmn at all
}

}  // namespace
