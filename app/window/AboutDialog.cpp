/*
 * Builds the About window on demand and fills its software version line from two sources: the text
 * the delegate has stored and the modem's reply, which comes in through a message target. The
 * first call of window() makes the widgets, shows the stored text and posts the query; later calls
 * return the same window. Two free functions work out what the Help menu can open, and both give
 * an empty value when there is nothing to open.
 */
#include "AboutDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "AgentDefs.h"
#include "AppDelegateAccess.h"
#include "AppEnvironment.h"
#include "Bundle.h"
#include "UserDefaults.h"
#include "ComAgent.h"
#include "Response.h"
#include "WCharToString.h"
#include "Wnd.h"

#ifndef QDIAL_VERSION
#define QDIAL_VERSION "0"
#endif

namespace {
constexpr UINT WM_VERNO_RSP = 1177;
const QString kSoftwarePrefix = "S/W.:";
}  // namespace

// The bundle is asked only when the setting is missing or blank. A setting that is present but
// unusable, such as one with an ftp scheme, gives an empty URL and does not fall back to the
// bundle.
QUrl SupportPage(const UserDefaults* defaults, const Bundle* bundle) {
    const QString key = QStringLiteral("SupportPage");
    QString address;
    if (defaults) address = defaults->stringForKey(key).value_or(QString());
    if (address.trimmed().isEmpty() && bundle)
        address = bundle->objectForInfoDictionaryKey(key).toString();
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // A bare "help.html" parses as a relative path, so it is valid but has no host; the second
    // test drops it.
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    return scheme == "https" || scheme == "http" ? url : QUrl();
}

QString FaqDocument(const Bundle* bundle) {
    return bundle ? bundle->pathForResource(QStringLiteral("Quorvel_FAQ_1.0"), QStringLiteral("pdf"))
                  : QString();
}

// Takes the modem's version reply for the dialog. It keeps a plain reference to its owner, which
// owns it in turn, so it cannot outlive the dialog.
class AboutDialog::Receiver : public CMsgTarget {
public:
    explicit Receiver(AboutDialog& owner) : m_owner(owner) {}
    ~Receiver() override { DetachTarget(); }
    void OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_VERNO_RSP) {
            QString text;
            const bool ok = RSP_RESULT(wParam) == 0;
            // A reply with result 0 but another payload type still counts as ok: the cast gives
            // null, text stays empty and only the prefix is shown.
            if (ok)
                if (const auto* r = dynamic_cast<const CRespType<CString>*>(
                        reinterpret_cast<CHeapObject*>(lParam)))
                    text = WCharToString::CStringToNSString(r->m_Value);
            m_owner.OnVersion(ok, text);
        }
        // Runs for every message, known or not, and only after r has been read.
        ReleaseParam(lParam);
    }

private:
    AboutDialog& m_owner;
};

AboutDialog::AboutDialog(AppDelegateAccess& app) : m_app(app) {}

// m_receiver is the last member and so the first destroyed: the target is detached before the
// window and its label go.
AboutDialog::~AboutDialog() = default;

QDialog* AboutDialog::window() {
    if (m_window) return m_window.get();
    AppEnvironment& env = m_app.env();
    // The main window is the parent but the unique_ptr owns the dialog, so the dialog must be
    // destroyed before the main window, or both would delete it.
    m_window = std::make_unique<QDialog>(m_app.window());
    m_window->setObjectName("AboutDialog");
    m_window->setWindowTitle("About Quorvel Dialer");
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(6);
    auto* icon = new QLabel(m_window.get());
    const QIcon appIcon = env.bundle ? env.bundle->imageNamed("dialup") : QIcon();
    icon->setPixmap(appIcon.pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    auto* name = new QLabel("Quorvel Dialer", m_window.get());
    QFont big = name->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(env.tr("Version %1").arg(QDIAL_VERSION), m_window.get());
    version->setObjectName("applicationVersion");
    version->setAlignment(Qt::AlignCenter);
    m_textInfoSoftware = new QLabel(m_window.get());
    m_textInfoSoftware->setObjectName("textInfoSoftware");
    m_textInfoSoftware->setAlignment(Qt::AlignCenter);
    // Plain text keeps markup characters in a modem's answer from being interpreted.
    m_textInfoSoftware->setTextFormat(Qt::PlainText);
    m_textInfoSoftware->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, m_window.get());
    QObject::connect(buttons, &QDialogButtonBox::accepted, m_window.get(), &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(m_textInfoSoftware);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // The dialog follows the layout's size hint: the user cannot resize it, and it grows when a
    // longer version arrives.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_textInfoSoftware->setMinimumWidth(260);  // room for a long version text

    // The stored version as it stands, then the modem's own answer when it can give one.
    m_textInfoSoftware->setText(m_app.softwareVersion());
    // The receiver must exist before the query, which carries its handle. Without an agent the
    // stored text simply stays.
    m_receiver = std::make_unique<Receiver>(*this);
    if (CComAgent* agent = m_app.getComAgent())
        agent->PostGetVERNO(m_receiver->GetTargetHandle(), WM_VERNO_RSP, 0, 0);
    return m_window.get();
}

void AboutDialog::showAbout() {
    window()->exec();
    setSoftwareVersion();
    m_window->close();
}

void AboutDialog::setSoftwareVersion() {
    if (!m_textInfoSoftware) return;
    const QString stored = m_app.softwareVersion();
    if (!stored.isEmpty()) m_textInfoSoftware->setText(kSoftwarePrefix + stored);
}

// An answer "11.2" shows as "S/W.:11.2"; a failed query leaves "S/W.:" alone, replacing the stored
// text.
void AboutDialog::OnVersion(bool ok, const QString& version) {
    if (!m_textInfoSoftware) return;
    m_textInfoSoftware->setText(kSoftwarePrefix + (ok ? version : QString()));
}

QString AboutDialog::softwareText() const {
    return m_textInfoSoftware ? m_textInfoSoftware->text() : QString();
}
