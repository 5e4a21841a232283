// Names for numbers: the last-seven-digits rule, the depth-first search through the phonebook
// tree, and lists of numbers turned into names.
#include <gtest/gtest.h>

#include "PhonebookLookup.h"
#include "ProfileTrees.h"

namespace {

std::string Text(const CString& s) {
    return CStringToUtf8(s);
}

TEST(PhonebookLookup, NumbersMatch) {
    struct Case {
        const char* searched;
        const char* contact;
        bool match;
    };
    const Case cases[] = {
        {"15550100", "+4915550100", true},  // country prefix
        {"05550100", "+495550100", true},   // trunk prefix against country prefix
        {"+495550100", "05550100", true},
        {"12345678", "+4912345679", false},
        {"5550100", "5550100", true},  // seven: only the same number
        {"5550100", "+495550100", false},
        {"15550100", "5550100", false},  // a contact of seven never matches eight
        {"", "", true},
        {"112", "0112", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.searched) + " / " + c.contact);
        EXPECT_EQ(PbNumbersMatch(c.searched, c.contact), c.match);
    }
}

class Lookup : public ::testing::Test {
protected:
    void SetUp() override {
        pb.root.AddItem(Contact(L"Root", "+4930111111", L""));
        MFolder<PhoneBookItem>* a = AddFolder(pb.root, L"A", 2);
        a->AddItem(Contact(L"", "333", L""));
        AddFolder(*a, L"Deep", 2)->AddItem(Contact(L"Deep Bob", "222", L""));
        b = AddFolder(pb.root, L"B", 2);
        b->AddItem(Contact(L"Bob", "222", L""));
        b->AddItem(Contact(L"Anna", "+4915550101", L""));
    }
    OwnedTree<PhoneBookItem> pb;
    MFolder<PhoneBookItem>* b = nullptr;
};

TEST_F(Lookup, DepthFirstFromTheFolderItself) {
    CString name;
    ASSERT_TRUE(PbSearchName(name, "222", &pb.root));
    EXPECT_EQ(Text(name), "Deep Bob");  // A and what is below it come before B
    ASSERT_TRUE(PbSearchName(name, "+4930111111", &pb.root));
    EXPECT_EQ(Text(name), "Root");
    ASSERT_TRUE(PbSearchItem(name, "222", b));
    EXPECT_EQ(Text(name), "Bob");
    EXPECT_FALSE(PbSearchItem(name, "222", pb.root.subfolder_list.front()));
    EXPECT_FALSE(PbSearchName(name, "999", &pb.root));
    EXPECT_FALSE(PbSearchName(name, "222", nullptr));
}

TEST_F(Lookup, ConvertNumber) {
    const auto converted = [&](const wchar_t* numbers) {
        const std::optional<CString> text = ConvertNumber(numbers, pb.root);
        return text ? Text(*text) : std::string("(nil)");
    };
    EXPECT_EQ(converted(L"111;222"), "111; Deep Bob");
    // The root's own contacts are not searched; a contact without a name stands as its number.
    EXPECT_EQ(converted(L"+4930111111,333;;015550101"), "+4930111111; 333; Anna");
    EXPECT_EQ(converted(L";,;"), "(nil)");
    EXPECT_EQ(converted(L""), "(nil)");
}

}  // namespace
