#pragma once

// Places that refuse writes, for tests of failed saves: a file or folder
// made read-only, and a small tmpfs to fill up. File permissions do not
// stop root (and CI runs as root), so as root a read-only bind mount stands
// in; a normal user gets the permission bits. Undone when the object goes.
// Linux only for the mounts; elsewhere they report that they cannot.

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

inline bool runsAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

class WriteBlocker {
public:
    WriteBlocker() = default;
    ~WriteBlocker() { release(); }
    WriteBlocker(const WriteBlocker &) = delete;
    WriteBlocker &operator=(const WriteBlocker &) = delete;

    // Makes the existing file or folder at `path` refuse writes (and, for a
    // folder, new files and renames into it). False when this system offers
    // no way to.
    bool makeReadOnly(const QString &path)
    {
        release();
        m_path = QFile::encodeName(path);
#ifdef Q_OS_UNIX
        if (runsAsRoot()) {
#ifdef Q_OS_LINUX
            if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            m_mounted = true;
            if (::mount(nullptr, m_path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                release();
                return false;
            }
            return true;
#else
            return false;
#endif
        }
        struct stat st {};
        if (::stat(m_path.constData(), &st) != 0)
            return false;
        m_oldMode = st.st_mode & 07777;
        if (::chmod(m_path.constData(), S_ISDIR(st.st_mode) ? 0555 : 0444) != 0)
            return false;
        m_chmodded = true;
        return true;
#else
        return false;
#endif
    }

    // Mounts a tmpfs of `kib` KiB on the existing folder `path` (root only).
    bool mountTmpfs(const QString &path, int kib)
    {
        release();
        m_path = QFile::encodeName(path);
#ifdef Q_OS_LINUX
        if (!runsAsRoot())
            return false;
        const QByteArray options = "size=" + QByteArray::number(kib) + 'k';
        if (::mount("tmpfs", m_path.constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        m_mounted = true;
        return true;
#else
        return false;
#endif
    }

    // Undoes what was done (done by the destructor too).
    void release()
    {
#ifdef Q_OS_LINUX
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
#endif
#ifdef Q_OS_UNIX
        if (m_chmodded)
            ::chmod(m_path.constData(), m_oldMode);
#endif
        m_mounted = m_chmodded = false;
    }

private:
    QByteArray m_path;
    bool m_mounted = false;
    bool m_chmodded = false;
    unsigned m_oldMode = 0;
};
