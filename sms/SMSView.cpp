/*
 * Builds the message screen and ties it to the controller in both directions. Button clicks,
 * shortcuts and the list's delete request meet in run, which checks the button's state and calls
 * the controller, while a folder picked in the outline goes straight to the tree controller. The
 * other way, refresh copies the command state, the preview and the selected folder into the
 * widgets. The widgets keep no state of their own that the controller reads back.
 */
#include "SMSView.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "AppEnvironment.h"
#include "ImageStrip.h"
#include "Outline.h"
#include "RowTable.h"
#include "SMSViewCtrl.h"
#include "treeNode.h"

SMSView::SMSView(SMSViewCtrl& ctrl, AppEnvironment& env, QWidget* parent)
    : QWidget(parent), m_ctrl(ctrl), m_env(env) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Has to exist before the addCommand calls, which put their buttons on it.
    m_buttons = new QLXImageStrip(this, env.bundle);
    addCommand(kNew, "ID_SMS_NEW", "new", QKeySequence::New);
    addCommand(kReply, "ID_SMS_REPLY", "reply", QKeySequence(Qt::CTRL | Qt::Key_R));
    addCommand(kForward, "ID_SMS_FORWARD", "forward", QKeySequence());
    m_buttons->addSeparator();
    addCommand(kCut, "ID_SMS_CUT", "cut", QKeySequence::Cut);
    addCommand(kCopy, "ID_SMS_COPY", "copy", QKeySequence::Copy);
    addCommand(kPaste, "ID_SMS_PASTE", "paste", QKeySequence::Paste);
    // No shortcut is given here; the list's deleteRequested signal, connected below, leads to the
    // same command.
    addCommand(kDelete, "ID_SMS_DELETE", "delete", QKeySequence());
    m_buttons->addSeparator();
    addCommand(kDownload, "ID_SMS_DOWNLOAD", "download", QKeySequence(Qt::Key_F5));
    connect(m_buttons, &QLXImageStrip::clicked, this, [this](int id) { run(id); });
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(6, 4, 6, 4);
    strip->addWidget(m_buttons);
    strip->addStretch(1);
    layout->addLayout(strip);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_outline = new QLXOutline(split);
    m_outline->setIconSize(QSize(16, 16));
    m_outlineModel = new QLXOutlineModel(m_outline);
    // The root is set before the outline is expanded and before its rows are measured further
    // down, as both walk the finished tree.
    m_outlineModel->setRoot(m_ctrl.smsTree().rootNode());
    if (env.bundle) m_outlineModel->loadIcons(*env.bundle);
    m_outline->setOutlineModel(m_outlineModel);
    m_outline->expandAll();
    connect(m_outline, &QLXOutline::selectedNodeChanged, this, [this](treeNode* node) {
        // The comparison ends a round trip: refresh selects the controller's folder in the
        // outline, which may report it back here as a new selection.
        if (node && node != m_ctrl.smsTree().getSelectedItem())
            m_ctrl.smsTree().setSelectedItem(node);
    });

    auto* right = new QSplitter(Qt::Vertical, split);
    right->setChildrenCollapsible(false);
    // The table comes from the list controller and is only placed here, so its contents are the
    // controller's business.
    m_list = m_ctrl.smsList().tableView();
    m_list->setParent(right);
    connect(m_list, &QLXRowTable::deleteRequested, this, [this] { run(kDelete); });

    auto* preview = new QWidget(right);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_number = new QLabel(preview);
    m_number->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Shown as plain text, so that characters such as "<" in a sender are displayed and not taken
    // as markup.
    m_number->setTextFormat(Qt::PlainText);
    m_time = new QLabel(preview);
    m_time->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_time->setTextFormat(Qt::PlainText);
    form->addRow(env.tr("IDS_SMS_PREVIEW_FROMTO"), m_number);
    form->addRow(env.tr("IDS_SMS_PREVIEW_TIME"), m_time);
    m_content = new QTextBrowser(preview);
    // A click on a link must not make the browser load another page in place of the message.
    m_content->setOpenLinks(false);
    m_content->setFocusPolicy(Qt::StrongFocus);
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->setContentsMargins(6, 6, 6, 6);
    previewLayout->addLayout(form);
    previewLayout->addWidget(m_content, 1);
    right->addWidget(m_list);
    right->addWidget(preview);
    // Spare height is shared 3 to 2 between the list and the preview.
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);

    split->addWidget(m_outline);
    split->addWidget(right);
    // A stretch of 0 lets the outline keep its width while the right side takes what a wider
    // window gives.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The outline is as wide as its longest folder name.
    const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
    int widest = 0;
    // Held in a std::function because the lambda calls itself for the child rows. A row at depth 1
    // with an indentation of 20, a 16 pixel icon and 80 pixels of text needs 2 * 20 + 16 + 6 + 80
    // = 142.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int r = 0; r < m_outlineModel->rowCount(parent); ++r) {
            const QModelIndex i = m_outlineModel->index(r, 0, parent);
            widest = std::max(
                widest, (depth + 1) * m_outline->indentation() + m_outline->iconSize().width() + 6 +
                            m_outline->fontMetrics().horizontalAdvance(i.data().toString()));
            walk(i, depth + 1);
        }
    };
    walk({}, 0);
    const int outlineWidth = widest + em * 2;
    // Also the minimum, so the splitter cannot be dragged until folder names are cut off.
    m_outline->setMinimumWidth(outlineWidth);
    split->setSizes({outlineWidth, em * 48});
    layout->addWidget(split, 1);

    // Done last, since Qt needs both widgets of a pair to be in the same window.
    setTabOrder(m_outline, m_list);
    setTabOrder(m_list, m_content);
}

void SMSView::addCommand(Command id, const char* key, const char* image, const QKeySequence& keys) {
    const QString name(image);
    // The image names are built from one word: "cut" gives "cut", "hot cut", no third image, and
    // "disable cut".
    m_buttons->addButton(id, {name, "hot " + name, QString(), "disable " + name}, m_env.tr(key));
    if (keys.isEmpty()) return;
    auto* shortcut = new QShortcut(keys, this);
    // Active only while the focus is inside this view, so that Cut, Copy and Paste keep their
    // usual meaning elsewhere in the window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, id] { run(id); });
}

void SMSView::run(int id) {
    // A command that is not offered does nothing, whichever way it was asked for.
    if (!m_buttons->isButtonEnabled(id)) return;
    switch (static_cast<Command>(id)) {
        case kDownload:
            m_ctrl.smsDownload();
            return;
        case kCut:
            m_ctrl.smsCut();
            return;
        case kCopy:
            m_ctrl.smsCopy();
            return;
        case kPaste:
            m_ctrl.smsPaste();
            return;
        case kDelete:
            m_ctrl.smsDelete();
            return;
        case kNew:
        case kReply:
        case kForward:
            return;
    }
}

void SMSView::refresh() {
    const SMSViewCtrl::CommandState& s = m_ctrl.commandState();
    // The order must match the Command enum, as the loop uses the command number as index: kCopy
    // is 4 and flags[4] is s.copy. A new command needs its place in both.
    const bool flags[] = {s.newMsg, s.reply, s.forward, s.cut,
                          s.copy,   s.paste, s.remove,  s.download};
    for (int id = kNew; id <= kDownload; ++id) m_buttons->setButtonEnabled(id, flags[id]);
    m_outline->setEnabled(s.enabled);
    m_list->setEnabled(s.enabled);

    const SMSViewCtrl::Preview& p = m_ctrl.preview();
    m_number->setText(p.number);
    m_time->setText(p.time);
    // Setting the same text again would drop the user's text selection and scroll position, and
    // refresh also runs for changes that do not touch the preview.
    if (m_content->toPlainText() != p.content) m_content->setPlainText(p.content);

    // The outline follows the tree controller's selection.
    treeNode* selected = m_ctrl.smsTree().getSelectedItem();
    // With no folder selected in the controller, the outline keeps the selection it has.
    if (selected && m_outline->selectedNode() != selected) m_outline->selectNode(selected);
}
