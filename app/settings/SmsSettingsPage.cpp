/*
 * The three check boxes are a plain view of the user defaults: load copies the stored values into
 * them and saveState copies the boxes back. The constructor loads once; settingsController loads
 * again before it runs the window and saves after the run, so a click stores nothing until the
 * window closes.
 */
#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "SettingsPages.h"

namespace {

// Checked when the key is missing or 1: what the new-message readers take for "on".
bool Shown(const UserDefaults* d, const char* key) {
    if (!d || !d->contains(key)) return true;
    // A stored value other than 1, say 2, shows unchecked, and saveState then writes it back as 0.
    return d->integerForKey(key, 0) == 1;
}

}  // namespace

smsSettingControl::smsSettingControl(AppDelegateAccess& app, QWidget* parent)
    : QWidget(parent), m_app(app) {
    const AppEnvironment& env = app.env();
    auto* group = new QGroupBox(env.tr("IDS_LABEL_NEWMESSAGES"), this);
    m_NotifiBtn = new QCheckBox(env.tr("IDS_CHECK_SHOWNOTIFICATION"), group);
    m_PlaySoundBtn = new QCheckBox(env.tr("IDS_CHECK_PLAYSOUND"), group);
    m_SaveMode = new QCheckBox(env.tr("IDS_CHECK_SAVEMODE"), group);
    auto* boxes = new QVBoxLayout(group);
    boxes->addWidget(m_NotifiBtn);
    boxes->addWidget(m_PlaySoundBtn);
    boxes->addWidget(m_SaveMode);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(group);
    layout->addStretch(1);
    load();
}

void smsSettingControl::load() {
    const UserDefaults* d = m_app.env().defaults;
    m_NotifiBtn->setChecked(Shown(d, kDefaultsShowNotificationMsgArriving));
    m_PlaySoundBtn->setChecked(Shown(d, kDefaultsPlaySoundMsgArriving));
    m_SaveMode->setChecked(Shown(d, kDefaultsNewSMSSaveMode));
}

// Keys that were missing are written too, so after the first save load finds stored values instead
// of using the checked default.
void smsSettingControl::saveState() {
    UserDefaults* d = m_app.env().defaults;
    if (!d) return;
    d->setInteger(m_NotifiBtn->isChecked() ? 1 : 0, kDefaultsShowNotificationMsgArriving);
    d->setInteger(m_PlaySoundBtn->isChecked() ? 1 : 0, kDefaultsPlaySoundMsgArriving);
    d->setInteger(m_SaveMode->isChecked() ? 1 : 0, kDefaultsNewSMSSaveMode);
    d->synchronize();
}
