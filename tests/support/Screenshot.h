// Writes what a widget shows to <test program's folder>/screenshots/<name>.png, so a reviewer
// can look at every screen without a display (offscreen in CI, the same under Xvfb).
//
//   QString path = WriteScreenshot(&window, "main-window-home");
#pragma once

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

// Lays the widget out at its size hint when it has no size yet, shows it, lets it paint and
// writes it. Answers the file's path, empty when it could not be written.
inline QString WriteScreenshot(QWidget* widget, const QString& name) {
    if (!widget->isVisible()) {
        if (!widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->sizeHint());
        widget->show();
    }
    QApplication::processEvents();
    const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    return widget->grab().save(path, "PNG") ? path : QString();
}
