// What the SMS view tests share: one QApplication for the program, the test environment with
// the fake agent and delegate, the shipped folder outline, and messages made to order.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "RunPosted.h"
#include "AppPaths.h"
#include "FakeComAgent.h"
#include "FakeDelegate.h"
#include "ProfileTrees.h"
#include "QtBridge.h"
#include "SmsFolders.h"
#include "SmsIndexMap.h"
#include "smsTreeCtrl.h"

// One application object per test, gone with it (its font caches too).
inline std::unique_ptr<QApplication> MakeSmsTestApp() {
    static int argc = 1;
    static char name[] = "test_sms_view";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

// A stored message: number, text, status, storage and time (year, month, day, hour, minute).
struct MsgSpec {
    std::string number;
    std::wstring text;
    int status = 1;
    const wchar_t* mem = L"PC";
    int year = 26, month = 12, day = 19, hour = 7, minute = 30;
    int sendStatus = 2;
    int index = -1;
};

// The text goes into the message's EMS record as UTF-16, characters beyond the basic plane as
// surrogate pairs.
inline SMSMessage* MakeMessage(const MsgSpec& s) {
    SMSMessage* m = Message(s.number, 8, L"", s.status);
    m->message_wtext = s.text;
    const std::u16string units = QString::fromStdWString(s.text).toStdU16String();
    std::string be;
    for (char16_t u : units) {
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    if (!units.empty()) {
        EXPECT_EQ(AddString(m->m_pEmsData, be.data(), static_cast<uint16_t>(units.size()), nullptr),
                  EMS_OK);
    }
    m->SetMemType(CString(s.mem));
    m->m_SMSTimeStamp.Year = static_cast<uint16_t>(s.year);
    m->m_SMSTimeStamp.Month = static_cast<uint8_t>(s.month);
    m->m_SMSTimeStamp.Day = static_cast<uint8_t>(s.day);
    m->m_SMSTimeStamp.Hour = static_cast<uint8_t>(s.hour);
    m->m_SMSTimeStamp.Minute = static_cast<uint8_t>(s.minute);
    m->SetSendStatus(s.sendStatus);
    m->SetIndex(s.index);
    return m;
}

// The environment, the fake agent and delegate, the ten folders with the shipped outline, and a
// read-mark map in a folder of the test's own.
class SmsViewBase : public ::testing::Test {
protected:
    SmsViewBase() : app(env, &agent) {
        EnsureEmsPool();
        env.onUnexpected = [](const QString& what) { ADD_FAILURE() << what.toStdString(); };
        AppPaths::SetConfigDir(m_dir.path() + "/config");
        marks.Read();
        app.smsIndexMap = &marks;
        tree = std::make_unique<smsTreeCtrl>(&app.smsFolder, env.strings, env.notifications);
        QString error;
        EXPECT_TRUE(tree->loadTree(*env.bundle, &error)) << error.toStdString();
    }
    ~SmsViewBase() override {
        app.smsFolder.DeleteAllItems();
        AppPaths::SetConfigDir(QString());
    }

    // Handles what has been posted to the main thread so far, what those handlers posted in
    // turn (a few rounds), and the releases Qt deferred.
    void Drain() {
        for (int round = 0; round < 3; ++round) {
            RunPosted();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    MFolder<SMSMessage>* Folder(int n) { return SmsFolderTree::folderAt(&app.smsFolder, n); }
    SMSMessage* Add(int folder, const MsgSpec& s) {
        SMSMessage* m = MakeMessage(s);
        Folder(folder)->AddItem(m);
        return m;
    }

    std::unique_ptr<QApplication> qapp = MakeSmsTestApp();  // first made, last gone
    CQtBridge bridge;
    QTemporaryDir m_dir;
    TestEnvironment env;
    FakeComAgent agent;
    FakeDelegate app;
    SmsIndexMap marks;
    std::unique_ptr<smsTreeCtrl> tree;
};
