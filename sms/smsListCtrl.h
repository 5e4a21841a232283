// The message list of the SMS view: the rows of the folder selected in the folder tree, their
// sort and selection, the questions the view asks about the selection, the read marks of the
// handset inbox and the list's status-bar text.
//
// The rows live in the shared row model and show in the shared row table, which the controller
// makes; tests drive both without showing them.
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <vector>

#include "MFolder.h"
#include "RowModel.h"
#include "RowTable.h"
#include "SMSMessage.h"
#include "smsListRows.h"

class AppDelegateAccess;
class smsTreeCtrl;
class smsJobThreadDlg;
class treeNode;
struct EMSMessageData;

// What the list asks of the SMS view controller.
class SmsListOwner {
public:
    virtual ~SmsListOwner() = default;
    virtual bool getSimStatus() const = 0;
    virtual bool getConnStatus() const = 0;
    // The row of the message open in the reader or editor (-1 none).
    virtual int getSelectIndex() const = 0;
    // The messages on the clipboard.
    virtual std::vector<SMSMessage*> getMsgVector() const = 0;
    // Used counts of the SIM and the device from the last count answers.
    virtual int simCount() const = 0;
    virtual int meCount() const = 0;
    // Clears the preview.
    virtual void resetEditCtrl() = 0;
};

class smsListCtrl {
public:
    using Folder = MFolder<SMSMessage>;

    // tree: the folder outline whose selection the list shows; owner may be set later.
    smsListCtrl(AppDelegateAccess& app, smsTreeCtrl* tree, SmsListOwner* owner = nullptr);
    ~smsListCtrl();
    smsListCtrl(const smsListCtrl&) = delete;
    smsListCtrl& operator=(const smsListCtrl&) = delete;

    void setOwner(SmsListOwner* owner) { m_owner = owner; }
    QLXRowModel* model() { return &m_model; }
    // The table; the view that shows it takes it into its layout.
    QLXRowTable* tableView() const { return m_table; }

    // --- Filling ---
    // Shows the folder's messages in folder order, sorted as the user last asked, and selects
    // the first row. Null: nothing happens.
    void display(Folder* folder);
    void deleteAllItems();
    // The row of a message: appended for withIndex < 0, else in place of that row.
    void insertItem(SMSMessage* item, int withIndex);
    // Appends the message's row when the folder is the selected one.
    void insertItem(Folder* folder, SMSMessage* withMessage);
    // Adds the message to the folder (and to the vector), then as above.
    void insertItem(Folder* folder, SMSMessage* withMessage,
                    std::vector<SMSMessage*>* andMsgVector);
    // Removes the message's row when the folder is the selected one.
    void deleteItem(Folder* folder, SMSMessage* withMessage);
    // Copies newMsg into the row's message, rebuilds the row, selects it and deletes newMsg
    // (always, when given). Answers the row's message, null when there was nothing to update.
    SMSMessage* updateItem(SMSMessage* newMsg, int withItem, std::vector<SMSMessage*>* andMsgs);

    // --- Sorting (a header click: a new column sorts descending first) ---
    void clickHeader(int column);
    // -1 until the user sorts.
    int sortColumn() const { return m_model.sortColumn(); }
    bool sortAscending() const { return m_model.sortOrder() == Qt::AscendingOrder; }

    // --- Selection and queries ---
    int getItemCount() const { return m_model.count(); }
    SMSMessage* getItemData(int row) const;
    bool getSelected() const { return getSelectedCount() > 0; }
    int getSelectedCount() const { return m_table ? m_table->selectedCount() : 0; }
    // The first selected row; with none, the row open in the reader while it is open, else -1.
    int getFirstSelected() const;
    std::vector<int> selectedRows() const;
    // The tree's selected node into node; the messages of the selected rows (or of the row a
    // context menu was opened on, when that row lies outside the selection) into msgs.
    void getSelectItem(treeNode** node, std::vector<SMSMessage*>* withMsg) const;
    static bool getReceived(const SMSMessage* msg);
    bool getReceived() const;
    bool getOneReceived(bool isReceived) const;
    // A row's message and data; the address as contact names with isConvert. Content and EMS
    // data only when andEMSData is given. Null for a row without a message.
    SMSMessage* getInfo(int row, bool* isReceived, QString* withAddress, QString* Time,
                        QString* msgContent, EMSMessageData** andEMSData, bool isConvert) const;
    // The clipboard can be pasted into the selected folder.
    bool getClipboard() const;

    void selectItem(int row);
    void selectLastItem(Folder* folder);
    // The row a context menu was opened on (-1 none), for the command the menu runs.
    void setClickedRow(int row) { m_clickedRow = row; }
    int clickedRow() const { return m_clickedRow; }

    // --- Status bar and read marks ---
    QString statusBarText() const;
    void updateStatusBar();
    // Marks the message's storage index read in the index map when it is in the handset inbox.
    void updateMsgStatusIndex(Folder* folder, SMSMessage* withMessage);

    // The row as the list's notifications carry it ("MemoryCell", ..., "IconCell", "Message").
    QVariantMap rowDictionary(int row) const;

    // The reader window is open: the selection falls back on its row.
    bool m_bOpenDlg = false;
    void setM_bOpenDlg(bool open) { m_bOpenDlg = open; }

    // The storage job in progress, null when none.
    smsJobThreadDlg* getsmsJobThreadDlg() const { return m_dlg; }
    void setsmsJobThreadDlg(smsJobThreadDlg* dlg) { m_dlg = dlg; }

private:
    void selectionChanged();
    QLXRow rowOf(SMSMessage* msg, SmsRowBuilder& builder) const;

    AppDelegateAccess& m_app;
    smsTreeCtrl* m_tree;
    SmsListOwner* m_owner;
    QLXRowModel m_model;
    QPointer<QLXRowTable> m_table;
    bool m_quiet = false;  // refills report their selection once, at the end
    int m_clickedRow = -1;
    smsJobThreadDlg* m_dlg = nullptr;
};
