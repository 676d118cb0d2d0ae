/*
 * Turns a refused serial port into advice the user can act on. The port name is resolved to a
 * device path, stat supplies its mode and owning group, and access tells whether this user is
 * refused; only then is the group looked up and put into the text.
 */
#include "porthint.h"

#include "serialbyteport.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>
#endif

QString PortPermissionHintText(const QString &device, const QString &group)
{
    return QStringLiteral("No permission to open %1: it belongs to the group \"%2\". "
                          "Add yourself to that group with: sudo usermod -aG %2 $USER "
                          "- then log out and log in again.")
        .arg(device, group);
}

QString PortPermissionHint(const QString &portName)
{
#ifdef Q_OS_UNIX
    const QString device = SerialBytePort::systemLocation(portName);
    if (device.isEmpty())
        return {};
    const QByteArray path = device.toLocal8Bit();
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {}; // absent (or a folder on the way we cannot enter): not a group matter
    // errno means something only after access has failed, hence the order; a failure other than
    // EACCES, such as a read-only file system, gets no hint.
    if (::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES)
        return {};

    // Joining the group helps only if the group may read and write it.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0)
        return QStringLiteral("No permission to open %1, and its group does not grant it either; "
                              "ask the administrator of this computer for access.")
            .arg(device);

    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
    struct group entry {};
    struct group *found = nullptr;
    // ERANGE means the entry did not fit: a 16384-byte buffer doubles at most six times, to 1 MiB.
    // On failure found is null and the group number is used below.
    while (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    const QString group = found && found->gr_name ? QString::fromLocal8Bit(found->gr_name)
                                                  : QString::number(st.st_gid); // usermod takes a number too
    return PortPermissionHintText(device, group);
#else
    Q_UNUSED(portName);
    return {};
#endif
}
