#pragma once

// Opening a file the program reads as outside input: only a regular file,
// and never a wait inside open(). A FIFO without a writer would hold open()
// for ever (and a signal with it), a device such as /dev/zero never ends.
// Header only and QtCore only, so every layer can use it.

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

// What a path that is no regular file is, for the message.
inline QString kindOf(const QFileInfo &info)
{
    if (info.isDir())
        return QStringLiteral("a folder");
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a FIFO");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
#endif
    return QStringLiteral("something else");
}

// Opens `path` read-only into `file` when it is a regular file of at most
// maxBytes (0: any size). False with "cannot open PATH: why" otherwise.
inline bool openForReading(QFile &file, const QString &path, qint64 maxBytes, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, why);
        return false;
    };
#ifdef Q_OS_UNIX
    // O_NONBLOCK: open() of a FIFO returns at once; fstat() then tells.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        const QFileInfo info(path);
        return fail(QStringLiteral("it is %1, not a regular file").arg(kindOf(info)));
    }
    if (maxBytes > 0 && st.st_size > maxBytes) {
        ::close(fd);
        return fail(QStringLiteral("it is %1 bytes long, more than the %2 such a file can be").arg(st.st_size).arg(maxBytes));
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
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("it is %1, not a regular file").arg(kindOf(info)));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (maxBytes > 0 && file.size() > maxBytes) {
        file.close();
        return fail(QStringLiteral("it is %1 bytes long, more than the %2 such a file can be").arg(file.size()).arg(maxBytes));
    }
    return true;
#endif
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
