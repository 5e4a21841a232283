// The SMS folder tree of the shipped resources for the rule, job and download tests: the ten
// folders under a root that frees its messages, the outline over them, and small messages.
#pragma once

#include <gtest/gtest.h>

#include "AppEnvironment.h"
#include "ProfileTrees.h"
#include "SmsConstants.h"
#include "SmsFolders.h"
#include "WCharToString.h"
#include "smsTreeCtrl.h"

struct SmsTestTree {
    using Folder = MFolder<SMSMessage>;

    explicit SmsTestTree(AppEnvironment& env) : ctrl(&tree.root, env.strings) {
        QString error;
        EXPECT_TRUE(ctrl.loadTree(*env.bundle, &error)) << error.toStdString();
    }
    Folder* at(int n) { return SmsFolderTree::folderAt(&tree.root, n); }
    treeNode* node(int n) const { return ctrl.nodeAtRow(n); }

    // A message with a status, an address, a text and a storage, added to folder n (-1: none).
    SMSMessage* add(int n, int status, const char* address = "+15550001",
                    const char* text = "hello", const wchar_t* storage = kSmsStorageComputer) {
        auto* m = new SMSMessage;
        m->SetStatus(status);
        m->SetAddress(CString(address));
        m->SetText(text, false);
        m->SetMemType(CString(storage));
        if (n >= 0)
            at(n)->AddItem(m);
        else
            loose.emplace_back(m);
        return m;
    }
    static QString addressOf(const SMSMessage* m) {
        CString a;
        m->GetAddress(a);
        return WCharToString::CStringToNSString(a);
    }
    static QString storageOf(const SMSMessage* m) {
        CString s;
        m->GetMemType(s);
        return WCharToString::CStringToNSString(s);
    }

    OwnedTree<SMSMessage> tree;
    smsTreeCtrl ctrl;
    std::vector<std::unique_ptr<SMSMessage>> loose;
};
