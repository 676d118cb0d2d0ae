#pragma once

// Opening a file the program reads as outside input: only a regular file,
// and never a wait inside open(). A FIFO without a writer would hold open()
// for ever (and a signal with it), a device such as /dev/zero never ends,
// and opening a serial device can raise its control lines. Header only and
// QtCore only, so every layer can use it.

#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RegularFile {

#ifdef Q_OS_UNIX
// Plain words for why a path could not be looked at or opened.
inline QString reasonForErrno(int error)
{
    switch (error) {
    case ENOENT: return QStringLiteral("no such file");
    case ENOTDIR: return QStringLiteral("a part of the path is not a folder");
    case ELOOP: return QStringLiteral("a loop of symbolic links");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case EISDIR: return QStringLiteral("it is a folder, not a regular file");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

inline QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something else");
}
#endif

// What a path that is no regular file is, for the message.
inline QString kindOf(const QFileInfo &info)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0)
        return kindOf(st.st_mode);
#endif
    return info.isDir() ? QStringLiteral("a folder") : QStringLiteral("something else");
}

// Opens `path` read-only into `file` when it is a regular file of at most
// maxBytes (0: any size). False with the reason, without the path, in *why.
inline bool open(QFile &file, const QString &path, qint64 maxBytes, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    auto notRegular = [](const QString &kind) { return QStringLiteral("it is %1, not a regular file").arg(kind); };
    auto tooLong = [maxBytes](qint64 size) {
        return QStringLiteral("it is %1 bytes long, more than the %2 such a file can be").arg(size).arg(maxBytes);
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name"));
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Looked at before it is opened, for the devices.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return fail(reasonForErrno(errno));
    if (!S_ISREG(st.st_mode))
        return fail(notRegular(kindOf(st.st_mode)));
    // Non-blocking all the same: the path may have been swapped for a FIFO
    // since the look; fstat() then tells.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(reasonForErrno(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString kind = kindOf(st.st_mode);
        ::close(fd);
        return fail(notRegular(kind));
    }
    if (maxBytes > 0 && st.st_size > maxBytes) {
        ::close(fd);
        return fail(tooLong(st.st_size));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("no such file"));
    if (!info.isFile())
        return fail(notRegular(kindOf(info)));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (maxBytes > 0 && file.size() > maxBytes) {
        const qint64 size = file.size();
        file.close();
        return fail(tooLong(size));
    }
    return true;
#endif
}

// The same, with "cannot open PATH: why" in *error.
inline bool openForReading(QFile &file, const QString &path, qint64 maxBytes, QString *error)
{
    QString why;
    if (open(file, path, maxBytes, &why))
        return true;
    if (error)
        *error = QStringLiteral("cannot open %1: %2").arg(path, why);
    return false;
}

// True when nothing is at `path` or a regular file is; the kind in *kind
// otherwise. Checked before a library that opens the path itself
// (QSettings) gets it.
inline bool isAbsentOrRegular(const QString &path, QString *kind = nullptr)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isFile())
        return true;
    if (kind)
        *kind = kindOf(info);
    return false;
}

} // namespace RegularFile
