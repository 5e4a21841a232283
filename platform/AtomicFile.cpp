/*
 * Replaces a file in one step and reads one back whole. WriteFileAtomically fills and flushes a
 * temporary file, renames it over the target and then flushes the folder; the order matters, since
 * the rename must not put unflushed data under the real name. Its failures go through Fail, which
 * logs and hands back the reason, while ReadWholeFile tells its caller and logs nothing.
 */
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DebugPrint.h"

namespace {

QString Reason(const char* what, int err) {
    return QString("%1: %2").arg(what, QString::fromLocal8Bit(strerror(err)));
}

bool Fail(const QString& path, const QString& reason, QString* error) {
    DebugPrintA("[Files] cannot write %s: %s\n", QFile::encodeName(path).constData(),
                reason.toLocal8Bit().constData());
    if (error) *error = reason;
    return false;
}

}  // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, mode_t mode,
                         QString* error) {
    if (path.isEmpty()) return Fail(path, "no file name", error);
    const QFileInfo info(path);
    const std::string dir = QFile::encodeName(info.absolutePath()).toStdString();
    const std::string target = QFile::encodeName(info.absoluteFilePath()).toStdString();
    // The temporary file sits beside the target because rename cannot cross file systems. mkostemp
    // turns the X's into the real name in place, so temp is what unlink and rename use afterwards.
    std::string temp = dir + "/." + QFile::encodeName(info.fileName()).toStdString() + ".XXXXXX";

    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(path, Reason("cannot create a temporary file", errno), error);
    auto abandon = [&](const QString& reason) {
        close(fd);
        unlink(temp.c_str());
        return Fail(path, reason, error);
    };
    // mkostemp creates the file 0600; fchmod then sets the exact mode, which the umask does not
    // cut.
    if (fchmod(fd, mode) != 0) return abandon(Reason("cannot set the mode", errno));
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        // write may take only a part: with 10 bytes left and 4 written, p moves on by 4 and 6
        // remain.
        const ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(Reason("write failed", errno));
        }
        p += n;
        left -= n;
    }
    if (fsync(fd) != 0) return abandon(Reason("flush to disk failed", errno));
    // abandon would close fd a second time, so from here on failures unlink by themselves, with
    // errno saved first because unlink may change it.
    if (close(fd) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return Fail(path, Reason("close failed", err), error);
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        unlink(temp.c_str());
        return Fail(path, Reason("cannot replace the file", err), error);
    }
    // The rename itself must reach the disk, or a crash may bring the old file back.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return Fail(path, Reason("cannot open the folder to flush it", errno), error);
    const bool synced = fsync(dfd) == 0;
    const int err = errno;
    close(dfd);
    // EINVAL comes from file systems that cannot flush a folder, and counts as success.
    if (!synced && err != EINVAL) return Fail(path, Reason("flush of the folder failed", err), error);
    return true;
}

bool ReadWholeFile(const QString& path, QByteArray* data, QString* error, bool* missing,
                   qint64 maxBytes) {
    if (missing) *missing = false;
    QFile file(path);
    if (!file.exists()) {
        if (missing) *missing = true;
        if (error) *error = "no such file";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.size() > maxBytes) {
        if (error) *error = QString("file larger than %1 bytes").arg(maxBytes);
        return false;
    }
    *data = file.readAll();
    // data is already overwritten here, so after a read error it may hold a part of the file.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}
