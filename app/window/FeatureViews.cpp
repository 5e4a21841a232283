/*
 * Maps a view tag to a new controller, which the caller then owns. Six tags have a controller
 * class of their own; call history and contacts share PlaceholderView and differ only in the
 * title.
 */
#include "FeatureViews.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "DialupViewCtrl.h"
#include "SMSViewCtrl.h"
#include "StkViewController.h"
#include "UssdViewController.h"
#include "staticsViewController.h"
#include "ViewSwitching.h"
#include "callControl.h"

namespace {

class PlaceholderView : public QLXViewController {
public:
    explicit PlaceholderView(QString title) : m_title(std::move(title)) {}
    // m_view is null when view() was never called, which delete accepts. Otherwise the page must
    // have left the stack before the stack is destroyed, or it would be deleted twice.
    ~PlaceholderView() override { delete m_view; }

    QWidget* view() override {
        // Built at the first call and kept, so repeated calls return the same page.
        if (!m_view) {
            m_view = new QWidget;
            auto* layout = new QVBoxLayout(m_view);
            auto* label = new QLabel(m_title, m_view);
            label->setAlignment(Qt::AlignCenter);
            layout->addWidget(label);
        }
        return m_view;
    }
    QString title() const override { return m_title; }

private:
    QString m_title;
    QWidget* m_view = nullptr;  // QPointer is not needed: the stack reparents, never deletes first
};

}  // namespace

std::unique_ptr<QLXViewController> CreateFeatureView(int tag, AppDelegateAccess& app) {
    // One line per view: a feature replaces its placeholder here when its view lands.
    switch (static_cast<ViewTag>(tag)) {
        case VIEW_CALL:
            return std::make_unique<callControl>(app);
        case VIEW_CALLHISTORY:
            return std::make_unique<PlaceholderView>(app.env().tr("Call History"));
        case VIEW_PHONEBOOK:
            return std::make_unique<PlaceholderView>(app.env().tr("Contacts"));
        case VIEW_SMS:
            return std::make_unique<SMSViewCtrl>(app);
        case VIEW_DIALUP:
            return std::make_unique<DialupViewCtrl>(app);
        case VIEW_STATISTICS:
            return std::make_unique<staticsViewController>(app);
        case VIEW_USSD:
            return std::make_unique<UssdViewController>(app);
        case VIEW_STK:
            return std::make_unique<StkViewController>(app);
    }
    // A tag outside the enumeration ends here, and the caller must be ready for null; the delegate
    // skips such a view.
    return nullptr;
}
