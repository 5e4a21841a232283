// The message list: rows as they show, the sort by each column (the time column by its stamp),
// selection and its notification, row edits, the paste check, read marks and the status bar.
#include <gtest/gtest.h>

#include "NotificationCenter.h"
#include "SmsViewKit.h"
#include "ViewSwitching.h"
#include "smsListCtrl.h"
#include "smsListRows.h"
#include "utility.h"

namespace {

// The list without the view controller: the test plays the owner.
class Owner : public SmsListOwner {
public:
    // Each answer comes straight from a public field below, so a test changes what the list sees
    // by setting a field before it calls the list.
    bool getSimStatus() const override { return sim; }
    bool getConnStatus() const override { return conn; }
    int getSelectIndex() const override { return openRow; }
    std::vector<SMSMessage*> getMsgVector() const override { return clipboard; }
    int simCount() const override { return numSim; }
    int meCount() const override { return numMe; }
    // There is no preview here to clear, so the calls are counted and a test can tell one clearing
    // from five.
    void resetEditCtrl() override { ++previewCleared; }

    bool sim = true, conn = true;
    int openRow = -1;
    // Borrowed pointers: whoever puts a message here keeps it alive and frees it.
    std::vector<SMSMessage*> clipboard;
    int numSim = 0, numMe = 0;
    int previewCleared = 0;
};

// Joins a real list to a real folder tree and records each selection notification. Members are
// built in the order they are declared, so the owner exists before the list is given its address
// and outlives the list on the way down.
class SmsList : public SmsViewBase {
protected:
    SmsList() : list(app, tree.get(), &owner) {
        // The callback writes into this fixture, so the destructor has to take the observer off
        // before the fixture's members go.
        env.notes.addObserver(this, kNoteSmsListItemChanged,
                              [this](const Notification& n) { notes.push_back(n.userInfo); });
    }
    ~SmsList() override { env.notes.removeObserver(this); }

    // Selects the folder in the tree as well as displaying it, because the two are separate state:
    // display fills the rows, while the paste check answers for the tree's selection alone.
    void Show(int folder) {
        tree->setSelectedItemWithIndex(folder);
        list.display(Folder(folder));
    }

    Owner owner;
    smsListCtrl list;
    std::vector<QVariantMap> notes;
};

TEST_F(SmsList, RowsShowStorageSenderTimeTextAndTheStatusIcon) {
    app.names = {{"+4915112345678", "Anna"}, {"+4930111", "Bernd"}};
    // A spec gives address, text, status, storage, then two-digit year, month, day, hour, minute
    // and the sending result. Fields left out take defaults, which is why most rows show
    // 2026/12/19 07:30:15. A result of 0 gives the Send_successful icon and 1 gives Send_failed.
    struct Case {
        MsgSpec msg;
        const char* row;
    } cases[] = {
        {{"+4915112345678", L"unread on the SIM", 1, L"SM", 26, 1, 2, 9, 5},
         "SIM | Anna | 2026/01/02 09:05:15 | unread on the SIM | UnRead_SIM"},
        {{"+4930111", L"read on the SIM", 2, L"SM"},
         "SIM | Bernd | 2026/12/19 07:30:15 | read on the SIM | Read_SIM"},
        {{"+4930999", L"stored unsent on the SIM", 4, L"SM"},
         "SIM | +4930999 | 2026/12/19 07:30:15 | stored unsent on the SIM | sim"},
        {{"+4930999", L"unread in the device", 1, L"ME"},
         "ME | +4930999 | 2026/12/19 07:30:15 | unread in the device | UnRead"},
        {{"+4930999", L"read in the device", 2, L"ME"},
         "ME | +4930999 | 2026/12/19 07:30:15 | read in the device | Read"},
        {{"+4930999", L"draft in the device", 4, L"ME"},
         "ME | +4930999 | 2026/12/19 07:30:15 | draft in the device | me"},
        {{"+4930111", L"kept on the computer", 1, L"PC"},
         "PC | Bernd | 2026/12/19 07:30:15 | kept on the computer | pc"},
        // How the sending went wins over the storage.
        {{"+4930999", L"sent from the SIM", 8, L"SM", 26, 12, 19, 7, 30, 0},
         "SIM | +4930999 | 2026/12/19 07:30:15 | sent from the SIM | Send_successful"},
        {{"+4930999", L"failed on the computer", 4, L"PC", 26, 12, 19, 7, 30, 1},
         "PC | +4930999 | 2026/12/19 07:30:15 | failed on the computer | Send_failed"},
        // A message to several people shows every name the phonebook knows.
        {{"+4915112345678;+4930111", L"to two", 4, L"PC"},
         "PC | Anna; Bernd | 2026/12/19 07:30:15 | to two | pc"},
        {{"+4930999", L"", 4, L"PC"}, "PC | +4930999 | 2026/12/19 07:30:15 |  | pc"},
        {{"+4930999", L"\u4f60\u597d \U0001F600", 1, L"PC"},
         "PC | +4930999 | 2026/12/19 07:30:15 | \u4f60\u597d \U0001F600 | pc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The message is put in no folder, so the test has to free it itself.
        std::unique_ptr<SMSMessage> m(MakeMessage(c.msg));
        SmsRowBuilder builder(&app);
        const listData row = builder.build(m.get());
        EXPECT_EQ(SmsDumpRows({row}).toStdString(), c.row);
        EXPECT_EQ(row.time, utility::getTime(m.get()))
            << "the time as the rest of the view prints it";
    }
}

// A first click on a column sorts descending and a second click reverses it. Moving to another
// column starts at descending again, whatever direction the last one had.
TEST_F(SmsList, HeaderClicksSortDescendingFirstThenReverseAndTiesKeepFolderOrder) {
    Add(kSmsPcInbox, {"+491", L"b", 1, L"PC", 26, 3, 1, 10, 0});
    Add(kSmsPcInbox, {"+493", L"a", 1, L"SM", 25, 3, 1, 10, 0});
    Add(kSmsPcInbox, {"+492", L"c", 1, L"ME", 26, 3, 1, 9, 59});
    // Shares its sender with "c" but has the oldest stamp, so a sort by time swaps the two before
    // the sender sort meets them as a tie.
    Add(kSmsPcInbox, {"+492", L"d", 1, L"SM", 24, 1, 1, 0, 0});
    Show(kSmsPcInbox);
    // Reads one column from top to bottom as the model now orders it. The one-letter texts
    // identify the messages, so the content column shows the row order after a sort by any column.
    auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < list.getItemCount(); ++r) out << list.model()->row(r).cell(c).text;
        return out.join(",").toStdString();
    };
    EXPECT_EQ(column(kSmsColContent), "b,a,c,d") << "folder order until the user sorts";
    EXPECT_EQ(list.sortColumn(), -1);

    list.clickHeader(kSmsColContent);
    EXPECT_EQ(column(kSmsColContent), "d,c,b,a");
    list.clickHeader(kSmsColContent);
    EXPECT_EQ(column(kSmsColContent), "a,b,c,d");
    list.clickHeader(kSmsColTime);
    EXPECT_EQ(column(kSmsColContent), "b,c,a,d");
    list.clickHeader(kSmsColTime);
    EXPECT_EQ(column(kSmsColContent), "d,a,c,b");
    // Equal senders keep the order they had.
    list.clickHeader(kSmsColFromTo);
    // The tie is settled by the order on screen, not by the folder: the ascending time sort left
    // d,a,c,b, so "d" stays ahead of "c" although "c" was added first.
    EXPECT_EQ(column(kSmsColContent), "a,d,c,b");
    list.clickHeader(kSmsColMemory);
    EXPECT_EQ(column(kSmsColMemory), "SIM,SIM,PC,ME");

    // Showing the folder again keeps the user's sort.
    list.display(Folder(kSmsPcInbox));
    // Unsorted, the folder would read PC,SIM,ME,SIM, so this order shows that display applied the
    // sort again.
    EXPECT_EQ(column(kSmsColMemory), "SIM,SIM,PC,ME");
}

TEST_F(SmsList, TheTimeColumnSortsByTheStampNotByItsText) {
    // The table sorts the time column by the row's stamp, whatever the text says.
    SMSMessage* m = Add(kSmsPcInbox, {"1", L"x", 1, L"PC", 26, 2, 1, 13, 5});
    Show(kSmsPcInbox);
    const QLXCell& cell = list.model()->row(0).cell(kSmsColTime);
    EXPECT_EQ(cell.sortKey, QVariant(static_cast<qint64>(SmsTimeKey(m))));
    // Across years and months the stamp orders as time does.
    std::unique_ptr<SMSMessage> a(MakeMessage({"1", L"", 1, L"PC", 99, 12, 31, 23, 59}));
    // Year 0 stands for 2000 and has to rank after 99. Comparing the two digits as they are would
    // put it first.
    std::unique_ptr<SMSMessage> b(MakeMessage({"1", L"", 1, L"PC", 0, 1, 1, 0, 0}));
    std::unique_ptr<SMSMessage> c(MakeMessage({"1", L"", 1, L"PC", 26, 2, 1, 0, 0}));
    // One minute before the stamp above. Its day, 31, is larger than 1, so the order holds only if
    // the month weighs more than the day.
    std::unique_ptr<SMSMessage> d(MakeMessage({"1", L"", 1, L"PC", 26, 1, 31, 23, 59}));
    EXPECT_LT(SmsTimeKey(a.get()), SmsTimeKey(b.get())) << "1999 before 2000";
    EXPECT_LT(SmsTimeKey(d.get()), SmsTimeKey(c.get())) << "31 January before 1 February";
}

TEST_F(SmsList, SelectionIsReportedWithTheRowForOneRowAndWithoutForMore) {
    SMSMessage* first = Add(kSmsPcInbox, {"+491", L"one"});
    Add(kSmsPcInbox, {"+492", L"two"});
    Show(kSmsPcInbox);
    ASSERT_EQ(notes.size(), 1u) << "the first row is selected on display";
    EXPECT_EQ(notes[0].value("ContentCell").toString(), "one");
    // The notification carries the folder's own message, not a copy.
    EXPECT_EQ(notes[0].value("Message").value<classToObject>().pMsg, first);

    // Select without a clear flag adds row 1 to the selected row 0. Replacing the selection would
    // leave one row, and the notification would then carry it.
    list.tableView()->selectionModel()->select(
        list.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[1].isEmpty()) << "two rows: no row in the notification";
    EXPECT_EQ(list.getSelectedCount(), 2);
    EXPECT_EQ(list.getFirstSelected(), 0);

    // Emptied so that the check below sees only what the change of folder sends.
    notes.clear();
    Show(kSmsPcOutbox);
    EXPECT_EQ(list.getItemCount(), 0);
    EXPECT_FALSE(list.getSelected());
    EXPECT_TRUE(notes.empty()) << "an empty folder reports no row";
    EXPECT_EQ(list.getFirstSelected(), -1);
    // The list has no rows at this point, so the 4 can come only from the owner.
    owner.openRow = 4;
    list.setM_bOpenDlg(true);
    EXPECT_EQ(list.getFirstSelected(), 4) << "the reader's row while it is open";
}

TEST_F(SmsList, RowEditsKeepPlacesAndTheClickedRowActsAlone) {
    std::vector<SMSMessage*> msgs;
    for (int i = 0; i < 5; ++i)
        msgs.push_back(Add(kSmsPcInbox, {"+49" + std::to_string(i), std::wstring(1, L'a' + i)}));
    Show(kSmsPcInbox);

    SMSMessage* changed = MakeMessage({"+4999", L"changed", 2});
    std::vector<SMSMessage*> touched;
    // The new content goes into the message already in the row, so pointers to it held elsewhere
    // stay valid. The list takes over the message passed in, which must not be used afterwards.
    EXPECT_EQ(list.updateItem(changed, 3, &touched), msgs[3]);
    EXPECT_EQ(list.getItemData(3), msgs[3]) << "the row keeps its place and its message";
    EXPECT_EQ(list.model()->row(3).cell(kSmsColContent).text, "changed");
    EXPECT_EQ(list.selectedRows(), std::vector<int>{3});
    EXPECT_EQ(touched, std::vector<SMSMessage*>{msgs[3]});
    EXPECT_EQ(list.updateItem(MakeMessage({"1", L"x"}), 9, nullptr), nullptr)
        << "a row that is not there (the new message is freed all the same)";

    // A right click outside the selection acts on that row only.
    list.setClickedRow(1);
    std::vector<SMSMessage*> picked;
    list.getSelectItem(nullptr, &picked);
    EXPECT_EQ(picked, std::vector<SMSMessage*>{msgs[1]});
    list.setClickedRow(3);
    // The vector still holds msgs[1] from the call before; a result of msgs[3] alone shows that
    // old entries are dropped.
    list.getSelectItem(nullptr, &picked);
    EXPECT_EQ(picked, std::vector<SMSMessage*>{msgs[3]});

    // Removing rows: the preview is cleared when none is left.
    for (SMSMessage* m : msgs) {
        // Moved first, so the trash folder owns the message and the pointer is still good when the
        // list looks for its row.
        Folder(kSmsPcInbox)->MoveItem(m, Folder(kSmsTrashCan));
        list.deleteItem(Folder(kSmsPcInbox), m);
    }
    EXPECT_EQ(list.getItemCount(), 0);
    EXPECT_EQ(owner.previewCleared, 1);
    // A folder that is not shown is left alone.
    SMSMessage* other = Add(kSmsDraft, {"1", L"draft", 4});
    list.insertItem(Folder(kSmsDraft), other);
    EXPECT_EQ(list.getItemCount(), 0);
    // Unlike the draft above, this message is in no folder yet. The folder's count of 1 shows that
    // insertItem puts it there too, so the test does not free it.
    list.insertItem(Folder(kSmsPcInbox), MakeMessage({"1", L"new"}), &touched);
    EXPECT_EQ(list.getItemCount(), 1);
    EXPECT_EQ(Folder(kSmsPcInbox)->GetItemCount(), 1);
}

TEST_F(SmsList, PasteIsOfferedWhereTheFolderTakesTheClipboardsStatuses) {
    std::unique_ptr<SMSMessage> received(MakeMessage({"1", L"r", 1}));
    std::unique_ptr<SMSMessage> sent(MakeMessage({"1", L"s", 32}));
    struct Case {
        const char* name;
        int folder;
        SMSMessage* clip;
        bool simReady;
        bool paste;
    } cases[] = {
        {"received into the computer inbox", kSmsPcInbox, received.get(), true, true},
        {"received into the sent box", kSmsSentbox, received.get(), true, false},
        {"sent into the sent box", kSmsSentbox, sent.get(), true, true},
        {"received into the handset inbox", kSmsHandsetInbox, received.get(), true, true},
        {"handset inbox while the SIM is not ready", kSmsHandsetInbox, received.get(), false,
         false},
        {"never into the handset outbox", kSmsHandsetOutbox, received.get(), true, false},
        {"nothing on the clipboard", kSmsPcInbox, nullptr, true, false},
        {"not into a root", kSmsPcRoot, received.get(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.sim = c.simReady;
        // No clip means an empty vector, not a vector holding a null pointer.
        owner.clipboard = c.clip ? std::vector<SMSMessage*>{c.clip} : std::vector<SMSMessage*>{};
        tree->setSelectedItemWithIndex(c.folder);
        // Despite its name, getClipboard answers whether a paste is offered.
        EXPECT_EQ(list.getClipboard(), c.paste);
    }
}

TEST_F(SmsList, StatusBarCountsTheUsedStorageOrTheRows) {
    owner.numSim = 3;
    owner.numMe = 4;
    Add(kSmsDraft, {"1", L"a", 4});
    Add(kSmsDraft, {"1", L"b", 4});
    // This row does not show in the outbox's text, which stays at "0 used"; the handset inbox,
    // with no rows at all, shows the owner's 3 + 4 = 7.
    Add(kSmsHandsetOutbox, {"1", L"c", 4, L"SM"});
    struct Case {
        int folder;
        int view;
        const char* text;
    } cases[] = {
        {kSmsHandsetInbox, VIEW_SMS, "7 used"}, {kSmsHandsetOutbox, VIEW_SMS, "0 used"},
        {kSmsDraft, VIEW_SMS, "2 messages"},    {kSmsTrashCan, VIEW_SMS, "0 messages"},
        {kSmsPcRoot, VIEW_SMS, "Ready"},        {kSmsDraft, VIEW_PHONEBOOK, "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Set before the update, since the same draft folder gives "2 messages" in the SMS view
        // and "Ready" in the phonebook view.
        app.view = c.view;
        Show(c.folder);
        list.updateStatusBar();
        EXPECT_EQ(app.statusMessages.last().toStdString(), c.text);
    }
}

TEST_F(SmsList, ReadMarksGoToTheIndexMapForTheHandsetInboxOnly) {
    // The last number of the spec is the index the mark is kept under. Each message here has its
    // own, so no check can be met by another message's mark.
    SMSMessage* onSim = Add(kSmsHandsetInbox, {"1", L"a", 1, L"SM", 26, 1, 1, 0, 0, 2, 7});
    list.updateMsgStatusIndex(Folder(kSmsHandsetInbox), onSim);
    // With no entry for index 7 the call writes a read mark, even though the message has status 1,
    // the unread one.
    EXPECT_EQ(marks.IsRead(7), std::optional<bool>(true));
    marks.SetRead(8, false);
    SMSMessage* unread = Add(kSmsHandsetInbox, {"1", L"b", 1, L"SM", 26, 1, 1, 0, 0, 2, 8});
    list.updateMsgStatusIndex(Folder(kSmsHandsetInbox), unread);
    EXPECT_EQ(marks.IsRead(8), std::optional<bool>(false)) << "a mark already there stays";
    SMSMessage* pc = Add(kSmsPcInbox, {"1", L"c", 1, L"PC", 26, 1, 1, 0, 0, 2, 9});
    list.updateMsgStatusIndex(Folder(kSmsPcInbox), pc);
    // No value means that no entry was made, which is different from an entry saying false.
    EXPECT_EQ(marks.IsRead(9), std::nullopt);
}

}  // namespace
