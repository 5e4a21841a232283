// The rule book of copying, moving and deleting messages between the handset folders (stored on
// the SIM "SM" or the device "ME") and the computer folders (storage "PC", the trash included):
// what is allowed, which messages qualify, which storage a write goes to, and whether a change
// is made at once in memory or by a storage job, with which parameters. No widget: the list
// shows what the result says changed and starts the job it names.
//
// Storage counts are the modem's own {first index, last index, used count}; a storage is full
// when its used count reaches its capacity (last - first + 1). Writes go to the SIM while it has
// room, else to the device; the handset is full when neither has room. A storage whose count is
// not known yet counts as having room (a write that fails is reported by the job).
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "CString.h"
#include "MFolder.h"
#include "SMSMessage.h"
#include "SmsStorageJob.h"

class AppEnvironment;
class smsTreeCtrl;
class treeNode;

struct SmsStorageCount {
    bool known = false;
    int first = 0, last = 0, used = 0;

    // From a count answer {first, last, used}; unknown when the answer is short or impossible.
    static SmsStorageCount fromAnswer(const std::vector<int>& v);
    int capacity() const { return known ? last - first + 1 : 0; }
    bool hasRoom() const { return !known || used < capacity(); }
};

struct SmsHandsetCounts {
    SmsStorageCount sim, device;
};

// Direction of a copy or a move: bit 0 set when the target is not a handset folder, bit 1 when
// the source is not.
enum SmsDirection : int {
    kDirHandsetToHandset = 0,
    kDirHandsetToPc = 1,
    kDirPcToHandset = 2,
    kDirPcToPc = 3,
};

// What a rule did or asks for.
struct SmsRuleResult {
    enum Kind {
        kNothing,  // nothing to do (a missing folder, the user said No)
        kRefused,  // a notice was shown (boxKey) and nothing changed
        kDone,     // changed at once in memory (changed lists the folders)
        kJob,      // a storage job is to run with job
    };
    Kind kind = kNothing;
    QString boxKey;
    tagSmsJobPara job;
    // The one message of a single-message job (nJob -1) and its row for an update (-1 insert).
    SMSMessage* single = nullptr;
    int row = -1;
    SMSMessage* replaces = nullptr;  // the row's message an update rewrites
    std::vector<MFolder<SMSMessage>*> changed;
    // Messages moved or added at once (for the list's rows and selection).
    std::vector<SMSMessage*> messages;
    // The storages should be counted again.
    bool recount = false;
};

class SmsRules {
public:
    using Folder = MFolder<SMSMessage>;

    // env may be null (no boxes are then asked: a question counts as No).
    SmsRules(const smsTreeCtrl& tree, AppEnvironment* env);

    bool isHandsetFolder(const Folder* folder) const;
    int getDirection(const treeNode* from, const treeNode* to) const;
    static bool accepts(Folder* folder, const SMSMessage* message);
    static CString chooseStorage(const SmsHandsetCounts& counts);
    static bool isHandsetFull(const SmsHandsetCounts& counts);

    // Moves msgs (the last first for a direct move) from one folder to another; into the trash
    // each message records where it came from. restore: the messages leave the trash for the
    // folders their origin names (a handset restore writes each into its own handset folder).
    // offClipboard is told of each message moved at once.
    SmsRuleResult moveMessage(const treeNode* from, const treeNode* to,
                              const std::vector<SMSMessage*>& msgs, bool restore,
                              const SmsHandsetCounts& counts,
                              const std::function<void(SMSMessage*)>& offClipboard = {});
    // Copies msgs; into a computer folder at once (storage "PC"), into a handset folder by job.
    SmsRuleResult copyMessage(const treeNode* from, const treeNode* to,
                              const std::vector<SMSMessage*>& msgs, const SmsHandsetCounts& counts);
    // The delete command on the selection of the selected node: in the trash, asks and deletes
    // for good; elsewhere, asks and moves to the trash.
    SmsRuleResult deleteCommand(const treeNode* selected, const std::vector<SMSMessage*>& msgs,
                                const SmsHandsetCounts& counts,
                                const std::function<void(SMSMessage*)>& offClipboard = {});
    // Deletes msgs of a computer folder for good (a handset folder deletes nothing).
    SmsRuleResult deleteMessage(const treeNode* node, const std::vector<SMSMessage*>& msgs,
                                const std::function<void(SMSMessage*)>& offClipboard = {});
    // A new message for a folder: into the handset by a single-message job (the message keeps
    // its storage name), elsewhere added at once. The message is taken over either way.
    SmsRuleResult insertMessage(Folder* folder, SMSMessage* message,
                                const SmsHandsetCounts& counts);
    // A changed message of a row: in the handset outbox by a replace job, else copied into the
    // row's message at once. message is taken over; rowMessage is the row's message.
    SmsRuleResult updateMessage(Folder* selected, int row, SMSMessage* rowMessage,
                                SMSMessage* message);

    // Starts the job a result asks for in a new window (parent: the main window). Null when
    // the result names no job, or the job did not start or ended at once (its window then
    // releases itself).
    static smsJobThreadDlg* launchSmsJobThread(const SmsRuleResult& result,
                                               const SmsJobContext& context,
                                               QWidget* parent = nullptr);

private:
    Folder* folderOf(const treeNode* node) const;
    bool ask(const char* key) const;
    void notice(const char* key) const;

    const smsTreeCtrl& m_tree;
    AppEnvironment* m_env;
};
