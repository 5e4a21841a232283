/*
 * Lets the user make, change and delete dial-up profiles, with the manager's list as the one
 * source of data. The page is a small state machine: a click sets m_iStat, and SetCtrlStat derives
 * from it what may be typed or pressed. Rows of the box stand in the order of GetProfiles, so the
 * current row doubles as the profile index given to the manager. After a successful save or delete
 * the box is refilled, a row is selected and OnSelServChange brings the page back to showing. A
 * refused save returns early and leaves the typed text in place.
 */
#include "DialupSettingsController.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "DialupMgr.h"
#include "DialupText.h"

namespace {

constexpr const char* kCaption = "DIALUPSETTING_MSGBOX_CAPTION";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QLineEdit* e) {
    return e->text().toStdString();
}

}  // namespace

// The widgets must exist before the list is filled. OnSelServChange is called by hand because
// QComboBox emits activated only for a choice by the user, not for setCurrentIndex.
DialupSettingsController::DialupSettingsController(AppDelegateAccess& app, QWidget* parent)
    : QWidget(parent), m_app(app) {
    setObjectName("dialupSettingsPage");
    BuildPage();
    UpdateServList(QString());
    if (m_servicesBox->count() > 0) m_servicesBox->setCurrentIndex(0);
    OnSelServChange();
}

DialupMgr* DialupSettingsController::Mgr() const {
    return m_app.dialupMgr();
}

void DialupSettingsController::BuildPage() {
    AppEnvironment& env = m_app.env();
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_servicesBox = new QComboBox(this);
    m_servicesBox->setObjectName("servicesBox");
    m_servicesBox->setMinimumContentsLength(18);
    m_servicesBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    auto* serviceLabel = new QLabel(env.tr("IDS_LABEL_SERVICE"), this);
    serviceLabel->setBuddy(m_servicesBox);
    top->addWidget(serviceLabel);
    top->addWidget(m_servicesBox, 1);
    m_btnNew = new QPushButton(env.tr("IDS_BTNTITLE_NEW"), this);
    m_btnEdit = new QPushButton(env.tr("IDS_BTNTITLE_EDIT"), this);
    m_btnDelete = new QPushButton(env.tr("IDS_BTNTITLE_DELETE"), this);
    top->addWidget(m_btnNew);
    top->addWidget(m_btnEdit);
    top->addWidget(m_btnDelete);
    outer->addLayout(top);

    auto* group = new QGroupBox(this);
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    auto field = [&](const char* label, const char* name) {
        auto* edit = new QLineEdit(group);
        edit->setObjectName(name);
        auto* l = new QLabel(env.tr(label), group);
        l->setBuddy(edit);
        form->addRow(l, edit);
        return edit;
    };
    m_serviceName = field("IDS_LABEL_SERVICENAME", "serviceName");
    m_telNumber = field("IDS_LABEL_TELEPHONENUM", "telNumber");
    m_accountName = field("IDS_LABEL_ACCOUNTNAME", "accountName");
    m_passWord = field("IDS_LABEL_PASSWORD", "passWord");
    m_passWord->setEchoMode(QLineEdit::Password);
    m_apn = field("IDS_LABEL_APN", "APN");
    m_telNumber->setPlaceholderText("*99#");
    outer->addWidget(group);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_btnSave = new QPushButton(env.tr("IDS_BTNTITLE_SAVE"), this);
    m_btnCancel = new QPushButton(env.tr("IDS_BTNTITLE_CANCEL"), this);
    bottom->addWidget(m_btnSave);
    bottom->addWidget(m_btnCancel);
    outer->addLayout(bottom);
    outer->addStretch(1);

    connect(m_servicesBox, &QComboBox::activated, this, [this] { OnSelServChange(); });
    connect(m_btnNew, &QPushButton::clicked, this, [this] { OnBtnNewClick(); });
    connect(m_btnEdit, &QPushButton::clicked, this, [this] { OnBtnEditClick(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnBtnDeleteClick(); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnBtnSaveClick(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnBtnCancelClick(); });
}

// Without message boxes an OK box counts as confirmed (1) and a yes/no question as refused (0), so
// nothing is deleted or saved unasked.
int DialupSettingsController::Box(const char* key, int type) {
    MessageBoxes* boxes = m_app.env().messageBoxes;
    return boxes ? boxes->run(kCaption, key, type) : (type == MB_TYPE_OK ? 1 : 0);
}

// A null entry empties the five fields, which serves both a new profile and an empty list.
void DialupSettingsController::FillCtrls(const ENTRYINFO* entry) {
    m_serviceName->setText(entry ? Q(entry->servname) : QString());
    m_telNumber->setText(entry ? Q(entry->number) : QString());
    m_accountName->setText(entry ? Q(entry->username) : QString());
    // A stored password is never shown; the placeholder says whether there is one to keep.
    m_passWord->clear();
    m_apn->setText(entry ? Q(entry->apn) : QString());
}

// Overwrites just what the page shows, so the caller decides what the rest holds by the entry it
// passes in. Text is taken as typed, without trimming.
void DialupSettingsController::FillEntryParam(ENTRYINFO* entry) const {
    if (!entry) return;
    entry->servname = S(m_serviceName);
    entry->number = S(m_telNumber);
    entry->username = S(m_accountName);
    if (!m_passWord->text().isEmpty()) entry->passwd = S(m_passWord);
    entry->apn = S(m_apn);
}

// A null name looks for nothing and gives -1, which is how the callers here use it; they select a
// row themselves afterwards, since clearing the box loses the old selection.
int DialupSettingsController::UpdateServList(const QString& name) {
    m_servicesBox->clear();
    int found = -1;
    if (DialupMgr* mgr = Mgr()) {
        for (const ENTRYINFO& e : mgr->GetProfiles()) {
            const QString n = Q(e.servname);
            // The count before the item is added is the row it will get: a match on the third
            // profile finds two items in the box and gives 2. Later profiles of the same name
            // don't replace the first.
            if (found < 0 && !name.isNull() && n == name) found = m_servicesBox->count();
            m_servicesBox->addItem(n);
        }
    }
    return found;
}

// Reloads the fields from the manager, dropping whatever was typed, and so also ends creating and
// editing. The index is checked against a fresh list, because the box may be older than the
// manager's profiles.
void DialupSettingsController::OnSelServChange() {
    const int index = m_servicesBox->currentIndex();
    const std::vector<ENTRYINFO> profiles = Mgr() ? Mgr()->GetProfiles() : std::vector<ENTRYINFO>{};
    if (index < 0 || index >= static_cast<int>(profiles.size())) {
        m_iStat = kNoProfile;
        FillCtrls(nullptr);
    } else {
        m_iStat = kShowing;
        FillCtrls(&profiles[index]);
    }
    SetCtrlStat();
    m_iLastSel = index;
}

void DialupSettingsController::OnBtnNewClick() {
    // The box keeps its row while a profile is being made; the row is noted so that Cancel can
    // return to it.
    m_iLastSel = m_servicesBox->currentIndex();
    FillCtrls(nullptr);
    m_iStat = kCreating;
    SetCtrlStat();
    m_serviceName->setFocus();
}

void DialupSettingsController::OnBtnEditClick() {
    if (m_iStat != kShowing) return;
    m_iStat = kEditing;
    SetCtrlStat();
    m_serviceName->setFocus();
}

void DialupSettingsController::OnBtnSaveClick() {
    DialupMgr* mgr = Mgr();
    // With nothing being edited there is nothing to store; the state is just brought back in line
    // with the selection.
    if (m_iStat != kCreating && m_iStat != kEditing) {
        m_iStat = m_servicesBox->currentIndex() < 0 ? kNoProfile : kShowing;
        SetCtrlStat();
        return;
    }
    if (!mgr) return;
    if (m_serviceName->text().isEmpty()) {
        Box("IDS_DIALUP_SERVNAME_EMPTY", MB_TYPE_OK);
        m_serviceName->setFocus();
        return;
    }
    const int i = m_servicesBox->currentIndex();
    ENTRYINFO entry;
    // An edit starts from the stored profile, so members the page doesn't show, and the password
    // when its field is empty, survive the save. A new profile starts from a default entry.
    if (m_iStat == kEditing) {
        const std::vector<ENTRYINFO> profiles = mgr->GetProfiles();
        if (i < 0 || i >= static_cast<int>(profiles.size())) return;
        entry = profiles[i];
    }
    FillEntryParam(&entry);
    // The fields pppd is given are checked here already, so a wrong one is found while typing.
    const std::string bad = InvalidProfileField(entry);
    if (!bad.empty()) {
        if (MessageBoxes* boxes = m_app.env().messageBoxes) {
            boxes->run(kInvalidFieldTitle, Q(InvalidFieldMessage(bad)), MB_TYPE_OK);
        }
        // These names must match what InvalidProfileField returns; any other name puts the cursor
        // in the service name.
        QLineEdit* at = bad == "Phone Number" ? m_telNumber
                        : bad == "User Name"  ? m_accountName
                        : bad == "APN"        ? m_apn
                                              : m_serviceName;
        at->setFocus();
        at->selectAll();
        return;
    }
    // An edited profile keeps its row. For a new one AddProfile gets the address of index, and the
    // value left there is the row selected below.
    int index = i;
    const ProfileEdit result =
        m_iStat == kEditing ? mgr->UpdateProfile(i, entry) : mgr->AddProfile(entry, &index);
    // Every result but Ok returns before the refill, so the page stays in creating or editing and
    // the user can correct the entry and save again.
    switch (result) {
        case ProfileEdit::Ok:
            break;
        case ProfileEdit::NameEmpty:
            Box("IDS_DIALUP_SERVNAME_EMPTY", MB_TYPE_OK);
            return;
        case ProfileEdit::NameExists:
            Box("IDS_DIALUP_SERVNAME_EXISTED", MB_TYPE_OK);
            return;
        case ProfileEdit::Working:
            Box("IDS_DIALUP_SERVICE_UNCHANGABLE", MB_TYPE_OK);
            return;
        case ProfileEdit::NoSuchProfile:
            return;
    }
    // The order matters: refilling resets the selection, and OnSelServChange reads the selected
    // row to load the fields and return to kShowing.
    UpdateServList(QString());
    m_servicesBox->setCurrentIndex(index);
    OnSelServChange();
    emit profilesChanged();
}

void DialupSettingsController::OnBtnCancelClick() {
    if (m_iStat == kCreating) {
        // The noted row is used only if it still exists: with two profiles, row 1 is restored but
        // a noted 2 becomes -1, which shows no profile. Editing needs no such step, as the box is
        // locked meanwhile.
        m_servicesBox->setCurrentIndex(m_iLastSel < m_servicesBox->count() ? m_iLastSel : -1);
    }
    OnSelServChange();
}

void DialupSettingsController::OnBtnDeleteClick() {
    DialupMgr* mgr = Mgr();
    const int i = m_servicesBox->currentIndex();
    if (!mgr || m_iStat != kShowing || i < 0) return;
    if (Box("IDS_DIALUP_DELETE_CONFIRM", MB_TYPE_YESNO) == 1) {
        // Asked after the confirmation, since a link may have started while the question was open.
        // DeleteProfile can still answer Working, so that case is handled again below.
        if (mgr->isWorking(i)) {
            Box("IDS_DIALUP_SERVICE_UNCHANGABLE", MB_TYPE_OK);
            return;
        }
        // Only the profile and its password go; no network connection of the system is touched.
        switch (mgr->DeleteProfile(i)) {
            case ProfileEdit::Ok:
                break;
            case ProfileEdit::Working:
                Box("IDS_DIALUP_SERVICE_UNCHANGABLE", MB_TYPE_OK);
                return;
            case ProfileEdit::NameEmpty:
            case ProfileEdit::NameExists:
            case ProfileEdit::NoSuchProfile:
                return;
        }
        UpdateServList(QString());
        // The deleted row is gone, so the first remaining profile is shown, or none (-1) when the
        // list is empty.
        m_servicesBox->setCurrentIndex(m_servicesBox->count() > 0 ? 0 : -1);
        OnSelServChange();
    }
    emit profilesChanged();
}

// A save refused by a check leaves the page in creating or editing, so a caller can learn from
// state() whether the change was settled.
void DialupSettingsController::SaveChanges() {
    if (m_iStat != kCreating && m_iStat != kEditing) return;
    if (Box("IDS_DIALUP_SAVE_CONFIRM", MB_TYPE_YESNO) == 1) {
        OnBtnSaveClick();
    } else {
        OnBtnCancelClick();
    }
}

// Must follow every change of m_iStat, as the controls don't track it by themselves. Locking the
// box while editing also keeps its row fixed, which OnBtnSaveClick relies on to find the profile
// being edited.
void DialupSettingsController::SetCtrlStat() {
    const bool editing = m_iStat == kCreating || m_iStat == kEditing;
    m_servicesBox->setEnabled(!editing);
    for (QLineEdit* e : {m_serviceName, m_telNumber, m_accountName, m_passWord, m_apn}) {
        e->setReadOnly(!editing);
        e->setEnabled(editing);
    }
    // New needs a manager but no profile, so it also works on an empty list; Edit and Delete need
    // a profile on show.
    m_btnNew->setEnabled(!editing && Mgr());
    m_btnEdit->setEnabled(m_iStat == kShowing);
    m_btnDelete->setEnabled(m_iStat == kShowing);
    m_btnSave->setEnabled(editing);
    m_btnCancel->setEnabled(editing);
    m_btnSave->setDefault(editing);
    m_passWord->setPlaceholderText(m_iStat == kEditing ? m_app.env().tr("IDS_DIALUP_PASSWORD_KEPT")
                                                       : QString());
}
