// The row of image buttons under (or above) a view: each button has an image per state
// (normal, under the pointer, pressed, disabled), a tool tip and an id; the strip reports a
// click by id. Buttons take keyboard focus (Tab reaches the strip, the arrow keys move along it,
// Space presses the focused button).
//
//   auto* strip = new QLXImageStrip(parent);
//   strip->addButton(6, {"delete.png", "hot delete.png", "", "disable delete.png"}, tr("Delete"));
//   connect(strip, &QLXImageStrip::clicked, this, [this](int id) { ... });
//   strip->setButtonEnabled(6, hasSelection);
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QWidget>

class Bundle;
class QHBoxLayout;

// The images of a button by bundle name; an empty name falls back to the normal image (a
// disabled button without its own image is drawn greyed).
struct QLXButtonImages {
    QString normal;
    QString hover;
    QString pressed;
    QString disabled;
};

class QLXImageButton : public QAbstractButton {
    Q_OBJECT
public:
    QLXImageButton(int id, QWidget* parent = nullptr);
    int id() const { return m_id; }
    void setImages(const QIcon& normal, const QIcon& hover, const QIcon& pressed,
                   const QIcon& disabled);
    // The name of the image the button shows in its present state ("normal", "hover",
    // "pressed" or "disabled"), for tests.
    QString stateShown() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_id;
    QIcon m_normal, m_hover, m_pressed, m_disabled;
    bool m_hot = false;
};

class QLXImageStrip : public QWidget {
    Q_OBJECT
public:
    // bundle: where the images come from (null: the current environment's).
    explicit QLXImageStrip(QWidget* parent = nullptr, const Bundle* bundle = nullptr);

    // Adds a button at the end; ids are the caller's commands and must be unique.
    QLXImageButton* addButton(int id, const QLXButtonImages& images, const QString& toolTip);
    // A gap between groups of buttons.
    void addSeparator();
    QLXImageButton* button(int id) const;
    QList<int> ids() const;

    void setButtonEnabled(int id, bool enabled);
    bool isButtonEnabled(int id) const;
    void setButtonToolTip(int id, const QString& toolTip);
    // Image size in device-independent pixels (24 by default).
    void setImageSize(const QSize& size);

signals:
    void clicked(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Bundle* m_bundle;
    QHBoxLayout* m_layout;
    QList<QLXImageButton*> m_buttons;
    QSize m_imageSize{24, 24};
};
