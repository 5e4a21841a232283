// Writing a file so that a crash or a full disk never leaves it half written: the data goes to
// a temporary file in the same folder, is flushed to the disk, renamed over the target, and the
// folder is flushed too. Every failure comes back with its reason (the system's error text) and
// is written to the log; the old file then stays as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

// Modes: files holding messages, contacts or secrets are private to the user.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPublicFileMode = 0644;

// Writes data to path with mode (not subject to the umask). False with the reason in error.
bool WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode,
                         QString* error);

// Reads a whole file of at most maxBytes. False with the reason; a missing file sets *missing.
bool ReadWholeFile(const QString& path, QByteArray* data, QString* error, bool* missing = nullptr,
                   qint64 maxBytes = 64 * 1024 * 1024);
