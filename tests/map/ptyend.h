#pragma once

// The ECU's end of a pseudo-terminal for window tests: the window opens the
// other end with its ordinary serial port, so what the test reads here is
// what really left the program, and what it writes arrives as from an ECU.
// POSIX only.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class PtyEnd {
public:
    PtyEnd()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char *name = ::ptsname(m_master);
        if (!name)
            return;
        m_path = QString::fromLocal8Bit(name);
        // Held open so the line keeps its raw settings between the window's opens.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        for (int fd : {m_master, m_slave}) {
            termios t{};
            if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
                ::cfmakeraw(&t);
                ::tcsetattr(fd, TCSANOW, &t);
            }
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyEnd()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyEnd(const PtyEnd &) = delete;
    PtyEnd &operator=(const PtyEnd &) = delete;

    bool isValid() const { return m_master >= 0 && m_slave >= 0 && !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Everything that arrived since the last call.
    QByteArray read()
    {
        QByteArray all;
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                all.append(buf, static_cast<qsizetype>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        return all;
    }

    bool write(const QByteArray &bytes)
    {
        return ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Takes the PC frames (00 F0 N payload, checksum low byte first) that
    // arrived and returns their payloads; bytes of an unfinished frame stay
    // for the next call. A frame with a wrong checksum comes back as an
    // empty payload, so a test sees it.
    QList<QByteArray> takePayloads()
    {
        m_pending += read();
        QList<QByteArray> payloads;
        for (;;) {
            const qsizetype start = m_pending.indexOf(QByteArray::fromHex("00F0"));
            if (start < 0) {
                m_pending.clear();
                break;
            }
            m_pending.remove(0, start);
            if (m_pending.size() < 3)
                break;
            const int n = static_cast<std::uint8_t>(m_pending.at(2));
            if (m_pending.size() < 3 + n + 2)
                break;
            const QByteArray payload = m_pending.mid(3, n);
            unsigned sum = static_cast<unsigned>(n);
            for (char c : payload)
                sum += static_cast<std::uint8_t>(c);
            const unsigned got = static_cast<std::uint8_t>(m_pending.at(3 + n))
                | static_cast<unsigned>(static_cast<std::uint8_t>(m_pending.at(4 + n))) << 8;
            payloads << ((got == (sum & 0xFFFF)) ? payload : QByteArray());
            m_pending.remove(0, 3 + n + 2);
        }
        return payloads;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QByteArray m_pending;
};
