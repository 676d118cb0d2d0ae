#pragma once

// What /proc says about a process (Linux only): the deleted files it still
// holds open and the CPU time it used. `pid` is a number or "self".

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// Open files of a process that point at something deleted.
inline QStringList deletedFiles(const QString &pid)
{
    QStringList found;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.endsWith(QLatin1String("(deleted)")))
            found << target;
    }
    return found;
}

inline QStringList deletedFiles(qint64 pid)
{
    return deletedFiles(QString::number(pid));
}

// CPU time (user + system) of a process in clock ticks; -1 when unknown.
inline qint64 cpuTicks(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
}

inline qint64 cpuTicks(qint64 pid)
{
    return cpuTicks(QString::number(pid));
}

#endif // Q_OS_LINUX
