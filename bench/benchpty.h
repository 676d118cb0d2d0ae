#pragma once

// The pseudo-terminal the benchmarks put between the window and the
// simulated ECU (POSIX only): a raw, non-blocking master end, and a write
// that hands the master every byte unless the terminal refuses.

#include <QByteArray>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// The master's descriptor and the slave's name in *slave; -1 when no
// pseudo-terminal can be had.
inline int OpenRawPty(QString *slave)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return -1;
    *slave = QString::fromLocal8Bit(ptsname(master));
    termios tio{};
    tcgetattr(master, &tio);
    cfmakeraw(&tio);
    tcsetattr(master, TCSANOW, &tio);
    return master;
}

inline void WriteAll(int fd, const QByteArray &bytes)
{
    ssize_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + off, static_cast<size_t>(bytes.size() - off));
        if (n <= 0)
            break;
        off += n;
    }
}
#endif
