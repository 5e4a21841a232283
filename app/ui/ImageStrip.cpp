/*
 * Draws buttons from up to four images and lines them up in a strip that turns their clicks into
 * one signal carrying an id. A button works out its state afresh at each paint from its enabled,
 * down and hover flags. The strip resolves image names through its bundle and keeps the buttons in
 * m_buttons in the order they were added, which serves lookup, tab order and arrow keys.
 */
#include "ImageStrip.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "AppEnvironment.h"
#include "Bundle.h"

QLXImageButton::QLXImageButton(int id, QWidget* parent) : QAbstractButton(parent), m_id(id) {
    setFocusPolicy(Qt::StrongFocus);
    setIconSize({24, 24});
    setAttribute(Qt::WA_Hover);
}

void QLXImageButton::setImages(const QIcon& normal, const QIcon& hover, const QIcon& pressed,
                               const QIcon& disabled) {
    m_normal = normal;
    m_hover = hover;
    m_pressed = pressed;
    m_disabled = disabled;
    setIcon(normal);  // for accessibility and style code that asks
    update();
}

// The order of the tests is the precedence: a disabled button under the pointer is "disabled", and
// one held down is "pressed" although m_hot is set. paintEvent compares these same strings, so a
// name changed here must change there too.
QString QLXImageButton::stateShown() const {
    if (!isEnabled()) return "disabled";
    if (isDown()) return "pressed";
    if (m_hot) return "hover";
    return "normal";
}

QSize QLXImageButton::sizeHint() const {
    // Leaves 4 pixels on each side of the image: 24 x 24 asks for 32 x 32.
    return iconSize() + QSize(8, 8);
}

void QLXImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSize size = iconSize();
    QPixmap pix;
    const QString state = stateShown();
    if (state == "disabled") {
        pix =
            !m_disabled.isNull() ? m_disabled.pixmap(size) : m_normal.pixmap(size, QIcon::Disabled);
    } else if (state == "pressed" && !m_pressed.isNull()) {
        pix = m_pressed.pixmap(size);
    } else if ((state == "hover" || state == "pressed") && !m_hover.isNull()) {
        // A pressed button without its own image takes the hover image too, shifted below.
        pix = m_hover.pixmap(size);
    } else {
        pix = m_normal.pixmap(size);
    }
    // A pressed button without its own image sinks by a pixel, so a click is seen.
    const QPoint shift = state == "pressed" && m_pressed.isNull() ? QPoint(1, 1) : QPoint();
    // Measured in device-independent pixels: a 48-pixel pixmap at ratio 2 counts as 24, and in a
    // 32-pixel button starts at (32 - 24) / 2 = 4.
    const QSize drawn = pix.deviceIndependentSize().toSize();
    const QPoint at((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
    p.drawPixmap(at + shift, pix);
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void QLXImageButton::enterEvent(QEnterEvent* event) {
    m_hot = true;
    update();
    QAbstractButton::enterEvent(event);
}

void QLXImageButton::leaveEvent(QEvent* event) {
    m_hot = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QLXImageStrip::QLXImageStrip(QWidget* parent, const Bundle* bundle)
    : QWidget(parent), m_bundle(bundle), m_layout(new QHBoxLayout(this)) {
    // With neither a bundle nor a current environment m_bundle stays null, and addButton gives its
    // buttons empty icons.
    if (!m_bundle && AppEnvironment::current()) m_bundle = AppEnvironment::current()->bundle;
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_layout->setSpacing(2);
    // Must stay the last item: addButton and addSeparator insert at count() - 1, which is 0 for
    // the first button.
    m_layout->addStretch(1);
}

QLXImageButton* QLXImageStrip::addButton(int id, const QLXButtonImages& images,
                                         const QString& toolTip) {
    auto image = [this](const QString& name) {
        return name.isEmpty() || !m_bundle ? QIcon() : m_bundle->imageNamed(name);
    };
    auto* b = new QLXImageButton(id, this);
    b->setIconSize(m_imageSize);
    b->setImages(image(images.normal), image(images.hover), image(images.pressed),
                 image(images.disabled));
    b->setToolTip(toolTip);
    b->setAccessibleName(toolTip);
    b->installEventFilter(this);
    connect(b, &QAbstractButton::clicked, this, [this, id] { emit clicked(id); });
    // Before the trailing stretch, so the buttons stay together at the start.
    m_layout->insertWidget(m_layout->count() - 1, b);
    if (!m_buttons.isEmpty()) setTabOrder(m_buttons.last(), b);
    m_buttons << b;
    return b;
}

void QLXImageStrip::addSeparator() {
    m_layout->insertSpacing(m_layout->count() - 1, 12);
}

QLXImageButton* QLXImageStrip::button(int id) const {
    // Should an id occur twice, the button added first answers for it.
    for (QLXImageButton* b : m_buttons)
        if (b->id() == id) return b;
    return nullptr;
}

QList<int> QLXImageStrip::ids() const {
    QList<int> out;
    for (QLXImageButton* b : m_buttons) out << b->id();
    return out;
}

void QLXImageStrip::setButtonEnabled(int id, bool enabled) {
    if (QLXImageButton* b = button(id)) b->setEnabled(enabled);
}

bool QLXImageStrip::isButtonEnabled(int id) const {
    QLXImageButton* b = button(id);
    return b && b->isEnabled();
}

void QLXImageStrip::setButtonToolTip(int id, const QString& toolTip) {
    if (QLXImageButton* b = button(id)) {
        b->setToolTip(toolTip);
        b->setAccessibleName(toolTip);
    }
}

void QLXImageStrip::setImageSize(const QSize& size) {
    // Remembered for buttons added later; those already there are measured again, as sizeHint
    // follows the icon size.
    m_imageSize = size;
    for (QLXImageButton* b : m_buttons) {
        b->setIconSize(size);
        b->updateGeometry();
    }
}

bool QLXImageStrip::eventFilter(QObject* watched, QEvent* event) {
    // Left and Right move the focus along the strip, skipping disabled buttons.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int step = key->key() == Qt::Key_Right ? 1 : key->key() == Qt::Key_Left ? -1 : 0;
        const int at = m_buttons.indexOf(qobject_cast<QLXImageButton*>(watched));
        // With the second of three buttons disabled, Right on the first tries 1, passes over it
        // and focuses 2. At either end the loop finds nothing, yet the key counts as handled.
        // Other keys have step 0 and go on to the button.
        if (step && at >= 0) {
            for (int i = at + step; i >= 0 && i < m_buttons.size(); i += step) {
                if (m_buttons[i]->isEnabled() && m_buttons[i]->isVisible()) {
                    m_buttons[i]->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
