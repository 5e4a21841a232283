/*
 * Passes text to and from the system clipboard; without one, reads are empty and writes do
 * nothing.
 */
#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QString QtClipboard::text() const {
    return QGuiApplication::clipboard() ? QGuiApplication::clipboard()->text() : QString();
}

void QtClipboard::setText(const QString& text) {
    if (QGuiApplication::clipboard()) QGuiApplication::clipboard()->setText(text);
}
