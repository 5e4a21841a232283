// USSD: the log's lines for the network's answers, a session with the test kit's agent, and the
// saved codes file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FakeComAgent.h"
#include "MainLoop.h"
#include "PropertyList.h"
#include "Requests.h"
#include "TextConv.h"
#include "UssdSession.h"

namespace {

// Plain strings let a failed comparison print readable text.
std::string S(const CString& c) {
    return CStringToStdString(c);
}

TEST(UssdAnswerLine, ByResult) {
    const CString info(L"Information");
    // The result decides before the text does. With 0 a text is shown as it is and its absence
    // gives the fixed line; 4 returns the caller's own line with no line end added; 7 gives
    // nothing even though it has a text.
    struct Row {
        int m;
        const wchar_t* text;
        const char* line;
    } rows[] = {
        {0, L"Balance 5.00", "Balance 5.00\n"},  // the balance itself is the answer
        {0, L"", "\r No further user action required\n"},
        {1, L"Reply with 1", "Reply with 1\n"},
        {2, L"", "\r USSD terminated by network\n"},
        {3, L"", "\r Other local client has responded\n"},
        {4, L"", "Information"},
        {5, L"", "\r Network time out\n"},
        {7, L"Anything", ""},
        {-1, L"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(S(UssdAnswerLine(r.m, CString(r.text), info)), r.line) << r.m;
}

TEST(UssdSessionTest, SendAnswerInSessionAndCancel) {
    // Declared first, the loop outlives the agent and the session that depend on it.
    CMainLoop loop;
    FakeComAgent agent;
    std::string log;
    // The session hands over only the new part of the log, so the callback appends.
    UssdSession session(&agent, [&](const CString& add) { log += S(add); }, CString(L"Info"));
    session.setCommandText(CString(L"*100#"));
    EXPECT_EQ(session.Send(), ERR_SYS_STATE);  // no network: refused
    agent.SetState(SYS_NETHOME);
    // The command text survives the refused attempt, so it need not be set again.
    ASSERT_EQ(session.Send(), 0);
    auto* r = agent.Find<CReqUssdCtrl>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_Data.n[0], 1);
    EXPECT_EQ(r->m_Data.s[0], CString(L"*100#"));
    agent.Answer(r, 0);

    ASSERT_TRUE(agent.Urc("+CUSD: 1,\"Reply with 1\",15"));
    // Accepting the line does not yet log it: the answer reaches the session through the loop, so
    // the test must run it.
    ASSERT_TRUE(loop.RunUntil([&] { return !log.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(log, "*100#\r\nReply with 1\n");
    EXPECT_TRUE(session.InSession());

    ASSERT_EQ(session.Cancel(), 0);
    EXPECT_EQ(agent.Pending().back()->m_wStep, 1);
    EXPECT_EQ(dynamic_cast<CReqUssdCtrl*>(agent.Pending().back())->m_Data.n[0], 2);
    // The session counts as over as soon as Cancel() has returned, before any answer to the
    // request.
    EXPECT_FALSE(session.InSession());
    // The cancel request is still pending. It is dropped, and one turn of the loop delivers what
    // that leaves behind while the session still exists.
    agent.CancelAll();
    loop.RunUntil([] { return false; }, std::chrono::milliseconds(0));
}

TEST(UssdCodesTest, SavedAtomicallyAndFailuresReported) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ussdData.plist");
    UssdCodes codes;
    // A missing file is the normal first start and gives an empty list.
    codes.Load(path);
    EXPECT_EQ(codes.Count(), 0);
    QString error;
    // There is no separate save: each change writes the whole list, which the direct read of the
    // file below confirms.
    ASSERT_TRUE(codes.Add("Balance", "*100#", &error)) << error.toStdString();
    QVariant root;
    ASSERT_EQ(ReadPlistFile(path, &root, &error), PlistStatus::Ok);
    ASSERT_EQ(root.toList().size(), 1);
    EXPECT_EQ(root.toList()[0].toMap().value("name").toString(), "Balance");
    EXPECT_EQ(root.toList()[0].toMap().value("code").toString(), "*100#");

    // The list goes from Balance and Top up to Credit and Top up, then loses index 1, so Credit
    // with *102# is all that remains.
    ASSERT_TRUE(codes.Add("Top up", "*101*1#", &error));
    ASSERT_TRUE(codes.Edit(0, "Credit", "*102#", &error));
    ASSERT_TRUE(codes.Delete(1, &error));
    // A second object has nothing in memory, so what it holds can only come from the file.
    UssdCodes again;
    again.Load(path);
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.Name(0), "Credit");
    EXPECT_EQ(again.Code(0), "*102#");

    // A file that is not a list loads as an empty list and says why.
    QFile bad(dir.filePath("bad.plist"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a property list");
    bad.close();
    UssdCodes broken;
    // Cleared so that a text found afterwards must come from this load.
    error.clear();
    broken.Load(bad.fileName(), &error);
    EXPECT_EQ(broken.Count(), 0);
    EXPECT_FALSE(error.isEmpty());
    // It goes aside whole, so the next save does not destroy what it held.
    const QStringList aside = QDir(dir.path()).entryList({"bad.plist.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    // The failed load still keeps the path, so the new list is saved under the original name while
    // the old bytes stay in the file set aside.
    ASSERT_TRUE(broken.Add("Balance", "*100#", &error));
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not a property list");

    // A write that fails is reported, not taken for a success.
    UssdCodes nowhere;
    // Only the later save fails, because the folder is missing, and Add() must then return false
    // together with a reason.
    nowhere.Load(dir.filePath("no/such/folder/ussdData.plist"));
    error.clear();
    EXPECT_FALSE(nowhere.Add("Balance", "*100#", &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
