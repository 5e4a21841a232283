/*
 * Decides what a copy, move, delete, insert or update of messages comes to, and returns it as a
 * result. Changes within computer folders are made at once and the result lists them; changes that
 * touch the handset are described as job parameters, which launchSmsJobThread hands to a job
 * window. The tree that maps nodes to folders is held by reference and must outlive this object.
 * insertMessage and updateMessage take their message over, and one bound for the handset travels
 * in the result until it is launched.
 */
#include "SmsRules.h"

#include "AppEnvironment.h"
#include "SmsConstants.h"
#include "SmsFolders.h"
#include "smsTreeCtrl.h"
#include "utility.h"

SmsStorageCount SmsStorageCount::fromAnswer(const std::vector<int>& v) {
    SmsStorageCount c;
    // The last index may not be below the first, and neither the first nor the used count may be
    // negative; otherwise the count stays unknown. {1, 20, 5} gives a capacity of 20 with room
    // left, {1, 20, 20} a full storage.
    if (v.size() < 3 || v[0] < 0 || v[1] < v[0] || v[2] < 0) return c;
    c.known = true;
    c.first = v[0];
    c.last = v[1];
    c.used = v[2];
    return c;
}

SmsRules::SmsRules(const smsTreeCtrl& tree, AppEnvironment* env) : m_tree(tree), m_env(env) {}

SmsRules::Folder* SmsRules::folderOf(const treeNode* node) const {
    return node ? m_tree.getItemData(node) : nullptr;
}

bool SmsRules::isHandsetFolder(const Folder* folder) const {
    return folder && (m_tree.ifHandsetInbox(folder) || m_tree.ifHandsetOutbox(folder));
}

// Handset inbox to trash sets bit 0 only, giving 1 (kDirHandsetToPc). A node without a folder
// counts as a computer folder, so moveMessage rules out missing folders before it asks.
int SmsRules::getDirection(const treeNode* from, const treeNode* to) const {
    int code = 0;
    if (!isHandsetFolder(folderOf(to))) code |= 1;
    if (!isHandsetFolder(folderOf(from))) code |= 2;
    return code;
}

bool SmsRules::accepts(Folder* folder, const SMSMessage* message) {
    return utility::getState(const_cast<SMSMessage*>(message), folder);
}

// Only the SIM is looked at: once it is full the answer is the device, full or not. isHandsetFull
// tells that case apart.
CString SmsRules::chooseStorage(const SmsHandsetCounts& counts) {
    return CString(counts.sim.hasRoom() ? kSmsStorageSim : kSmsStorageDevice);
}

bool SmsRules::isHandsetFull(const SmsHandsetCounts& counts) {
    return !counts.sim.hasRoom() && !counts.device.hasRoom();
}

// Only an answer of 1 counts as yes. Without message boxes the answer is no, and deleteCommand
// then does nothing.
bool SmsRules::ask(const char* key) const {
    if (!m_env || !m_env->messageBoxes) return false;
    return m_env->messageBoxes->run("MSGBOX_CAPTION", key, MB_TYPE_YESNO) == 1;
}

void SmsRules::notice(const char* key) const {
    if (m_env && m_env->messageBoxes) m_env->messageBoxes->run("MSGBOX_CAPTION", key, MB_TYPE_OK);
}

SmsRuleResult SmsRules::moveMessage(const treeNode* from, const treeNode* to,
                                    const std::vector<SMSMessage*>& msgs, bool restore,
                                    const SmsHandsetCounts& counts,
                                    const std::function<void(SMSMessage*)>& offClipboard) {
    SmsRuleResult r;
    if (from == to) {
        notice("IDS_ERROR_MOVEMESSAGE");
        r.kind = SmsRuleResult::kRefused;
        r.boxKey = "IDS_ERROR_MOVEMESSAGE";
        return r;
    }
    Folder* source = folderOf(from);
    Folder* target = folderOf(to);
    if (!source || !target) return r;

    if (m_tree.ifTrashCan(target)) {
        // Origins are written before the direction is worked out, so messages that leave by a job
        // carry them too.
        const int origin = m_tree.deleteOriginOfFolder(source);
        for (SMSMessage* m : msgs)
            if (m) m->SetDeleteOrigin(origin);
    } else if (!restore) {
        // A restore skips this, since the origin is what names the folder each message goes back
        // to.
        for (SMSMessage* m : msgs)
            if (m) m->SetDeleteOrigin(kOriginNone);
    }

    const CString storage = chooseStorage(counts);
    const auto job = [&](const char* title, int ctl, bool isInbox, bool fromPc,
                         const CString& memory) {
        r.kind = SmsRuleResult::kJob;
        r.job.strJobTitle = m_env ? m_env->tr(title) : QString(title);
        // The job gets the address of the caller's vector, not a copy, so that vector must still
        // exist when the result is launched.
        r.job.pvMessage = &msgs;
        r.job.nJob = 0;
        r.job.pFolderFrom = source;
        r.job.pFolderTo = target;
        r.job.bIsInbox = isInbox;
        r.job.bIsFromPC = fromPc;
        r.job.strMemory = memory;
        r.job.nCtlType = ctl;
    };
    const bool intoInbox = m_tree.ifHandsetInbox(target);
    switch (static_cast<SmsDirection>(getDirection(from, to))) {
        case kDirHandsetToHandset:
            job("IDS_SMS_COPY", kCtlHandsetToHandset, intoInbox, false, storage);
            break;
        case kDirHandsetToPc:
            // An empty storage name makes the job a delete-move.
            job("IDS_SMS_DEL", kCtlHandsetToPc, true, true, CString());
            r.recount = true;
            break;
        case kDirPcToHandset:
            job("IDS_SMS_COPY", kCtlPcToHandset, intoInbox, true, storage);
            break;
        case kDirPcToPc:
            r.kind = SmsRuleResult::kDone;
            // Runs from the last message to the first, and the result lists them that way: moving
            // A, B, C gives C, B, A. Messages that the target does not accept or MoveItem fails on
            // are left out; both folders count as changed even if nothing moved.
            for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
                SMSMessage* m = *it;
                if (!m || !accepts(target, m)) continue;
                if (offClipboard) offClipboard(m);
                if (!source->MoveItem(m, target)) continue;
                // Out of the trash, a message has no origin any more: a later restore or copy
                // goes where the user says.
                if (!m_tree.ifTrashCan(target)) m->SetDeleteOrigin(kOriginNone);
                r.messages.push_back(m);
            }
            r.changed = {source, target};
            break;
    }
    return r;
}

SmsRuleResult SmsRules::copyMessage(const treeNode* from, const treeNode* to,
                                    const std::vector<SMSMessage*>& msgs,
                                    const SmsHandsetCounts& counts) {
    SmsRuleResult r;
    Folder* source = folderOf(from);
    Folder* target = folderOf(to);
    if (!source || !target) return r;
    if (!isHandsetFolder(target)) {
        r.kind = SmsRuleResult::kDone;
        const bool intoTrash = m_tree.ifTrashCan(target);
        for (SMSMessage* m : msgs) {
            if (!m || !accepts(target, m)) continue;
            SMSMessage* copy = utility::newMessage();
            if (!copy) break;
            *copy = *m;
            // The copy lives on the computer, whatever storage its source was read from. Its
            // origin is cleared except in the trash, where an origin has a meaning.
            copy->SetMemType(CString(kSmsStorageComputer));
            if (!intoTrash) copy->SetDeleteOrigin(kOriginNone);
            target->AddItem(copy);
            r.messages.push_back(copy);
        }
        r.changed = {target};
        return r;
    }
    // Refuses only when both counts are known and used up. With a full SIM and an uncounted device
    // the copy goes ahead, to the device.
    if (isHandsetFull(counts)) {
        notice("IDS_SMS_MEMORYFULL");
        r.kind = SmsRuleResult::kRefused;
        r.boxKey = "IDS_SMS_MEMORYFULL";
        return r;
    }
    r.kind = SmsRuleResult::kJob;
    r.job.strJobTitle = m_env ? m_env->tr("IDS_SMS_COPY") : QString("IDS_SMS_COPY");
    r.job.pvMessage = &msgs;
    // nJob is 1 for a copy, 0 for a move and -1 for a single message; launchSmsJobThread treats
    // only -1 differently.
    r.job.nJob = 1;
    r.job.pFolderFrom = nullptr;
    r.job.pFolderTo = target;
    r.job.bIsInbox = m_tree.ifHandsetInbox(target);
    r.job.bIsFromPC = true;
    r.job.strMemory = chooseStorage(counts);
    r.job.nCtlType = kCtlCopyToHandset;
    r.recount = true;
    return r;
}

SmsRuleResult SmsRules::deleteCommand(const treeNode* selected,
                                      const std::vector<SMSMessage*>& msgs,
                                      const SmsHandsetCounts& counts,
                                      const std::function<void(SMSMessage*)>& offClipboard) {
    SmsRuleResult r;
    treeNode* trash = nullptr;
    // The trash is looked up before the question, so that the user is not asked about a move that
    // has no target.
    if (msgs.empty() || !selected || !m_tree.getTrashCan(&trash, nullptr) || !trash) return r;
    if (m_tree.inTrashCan(selected)) {
        if (!ask("IDS_SMS_FOLDER_TRASHDELETE")) return r;
        return deleteMessage(selected, msgs, offClipboard);
    }
    if (!ask("IDS_SMS_MESSAGE_DELETE")) return r;
    return moveMessage(selected, trash, msgs, false, counts, offClipboard);
}

SmsRuleResult SmsRules::deleteMessage(const treeNode* node, const std::vector<SMSMessage*>& msgs,
                                      const std::function<void(SMSMessage*)>& offClipboard) {
    SmsRuleResult r;
    Folder* folder = folderOf(node);
    if (!folder || isHandsetFolder(folder)) return r;
    r.kind = SmsRuleResult::kDone;
    for (SMSMessage* m : msgs) {
        if (!m) continue;
        // The clipboard has to let go of the message before it is deleted, while the pointer is
        // still good. For the same reason the result names the folder but no messages.
        if (offClipboard) offClipboard(m);
        folder->DeleteItem(m);
    }
    r.changed = {folder};
    r.recount = true;
    return r;
}

SmsRuleResult SmsRules::insertMessage(Folder* folder, SMSMessage* message,
                                      const SmsHandsetCounts& counts) {
    SmsRuleResult r;
    if (!folder || !message) {
        delete message;
        return r;
    }
    const bool outbox = m_tree.ifHandsetOutbox(folder);
    if (outbox || m_tree.ifHandsetInbox(folder)) {
        message->SetStatus(outbox ? SMSMessage::kStatusUnsent : SMSMessage::kStatusRead);
        CString storage;
        message->GetMemType(storage);
        // A message that was never stored on the modem goes where there is room.
        if (storage != CString(kSmsStorageSim) && storage != CString(kSmsStorageDevice))
            storage = chooseStorage(counts);
        r.kind = SmsRuleResult::kJob;
        r.job.nJob = -1;
        r.job.pFolderTo = folder;
        r.job.strMemory = storage;
        r.job.nCtlType = kCtlSingle;
        // From here the result carries the message, so it has to be launched: launchSmsJobThread
        // frees the message if the job does not start.
        r.single = message;
        r.row = -1;
        return r;
    }
    folder->AddItem(message);
    r.kind = SmsRuleResult::kDone;
    r.changed = {folder};
    r.messages = {message};
    return r;
}

SmsRuleResult SmsRules::updateMessage(Folder* selected, int row, SMSMessage* rowMessage,
                                      SMSMessage* message) {
    SmsRuleResult r;
    if (!message) return r;
    if (!rowMessage || row < 0) {
        delete message;
        return r;
    }
    if (m_tree.ifHandsetOutbox(selected)) {
        CString storage;
        // Unlike an insert, this looks for no room: the job gets the storage name the message
        // already carries.
        message->GetMemType(storage);
        r.kind = SmsRuleResult::kJob;
        r.job.nJob = -1;
        r.job.pFolderTo = selected;
        r.job.strMemory = storage;
        r.job.nCtlType = kCtlSingle;
        r.single = message;
        r.row = row;
        r.replaces = rowMessage;
        return r;
    }
    *rowMessage = *message;
    // The row's own object was overwritten in place, so pointers to it remain good and only the
    // passed message goes away.
    delete message;
    r.kind = SmsRuleResult::kDone;
    if (selected) r.changed = {selected};
    r.messages = {rowMessage};
    return r;
}

smsJobThreadDlg* SmsRules::launchSmsJobThread(const SmsRuleResult& result,
                                              const SmsJobContext& context, QWidget* parent) {
    if (result.kind != SmsRuleResult::kJob) return nullptr;
    auto* dlg = new smsJobThreadDlg(context, parent);
    dlg->initWithParameter(result.job);
    const bool started = result.job.nJob == -1
                             ? dlg->showAndStart(result.job.pFolderTo, result.single,
                                                 result.job.strMemory, result.row, result.replaces)
                             : dlg->showAndStart();
    // When a single-message job does not start, its message is freed here, as no folder holds it
    // yet; the messages of other jobs are left alone. The window goes through closeAndRelease,
    // which releases it later, instead of being deleted on the spot.
    if (!started) {
        if (result.job.nJob == -1) delete result.single;
        dlg->closeAndRelease();
        return nullptr;
    }
    // A job that ended at once (refused) has already released its window.
    return dlg->job().ended() ? nullptr : dlg;
}
