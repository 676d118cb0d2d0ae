#pragma once

// The far end of a serial line, for tests that must see what really left
// the program: a pseudo-terminal whose device path the program opens, read
// here by a thread that notes when each byte arrived. A fake port that
// records write() calls cannot see bytes lost in QSerialPort's buffer; this
// can. POSIX only.

#include <QtGlobal>

#ifdef Q_OS_UNIX

#include "tests/common/pcframes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QList>
#include <QVector>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class PtyFarEnd {
public:
    PtyFarEnd() { m_clock.start(); }
    ~PtyFarEnd() { close(); }
    PtyFarEnd(const PtyFarEnd &) = delete;
    PtyFarEnd &operator=(const PtyFarEnd &) = delete;

    // Creates the pseudo-terminal (raw, 19200 8N1) and starts reading.
    bool open()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return false;
        const char *name = ::ptsname(m_master);
        if (!name)
            return false;
        m_path = QString::fromLocal8Bit(name);
        // Held open, so the master never sees a hang-up between the
        // program's opens and closes and keeps what was written.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_slave < 0)
            return false;
        for (int fd : {m_slave, m_master}) {
            termios t{};
            if (::tcgetattr(fd, &t) == 0) {
                ::cfmakeraw(&t);
                ::cfsetispeed(&t, B19200);
                ::cfsetospeed(&t, B19200);
                ::tcsetattr(fd, TCSANOW, &t);
            }
        }
        m_run = true;
        m_reader = std::thread([this] { readLoop(); });
        return true;
    }

    void close()
    {
        m_run = false;
        if (m_reader.joinable())
            m_reader.join();
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
        m_slave = m_master = -1;
    }

    QString path() const { return m_path; }
    qint64 now() const { return m_clock.elapsed(); }

    QByteArray bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

    // Arrival times (ms on this object's clock) of every occurrence of frame.
    QVector<qint64> frameTimes(const QByteArray &frame) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QVector<qint64> times;
        for (qsizetype at = m_bytes.indexOf(frame); at >= 0; at = m_bytes.indexOf(frame, at + frame.size()))
            times << m_byteMs.at(at + frame.size() - 1);
        return times;
    }

    int count(const QByteArray &frame) const { return static_cast<int>(frameTimes(frame).size()); }

    // Sends bytes to the program, as from an ECU.
    bool write(const QByteArray &bytes)
    {
        return m_master >= 0
            && ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Bytes that arrived since the last call (a cursor of its own, apart
    // from takePayloads()).
    QByteArray takeNewBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const QByteArray fresh = m_bytes.mid(m_fed);
        m_fed = m_bytes.size();
        return fresh;
    }

    // Every PC frame that arrived so far, with the time (ms on this
    // object's clock) its last byte came.
    struct TimedPayload {
        qint64 ms;
        QByteArray payload;
    };
    QList<TimedPayload> timedPayloads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QList<TimedPayload> out;
        PcFrameSplitter splitter;
        for (qsizetype i = 0; i < m_bytes.size(); ++i)
            for (const QByteArray &p : splitter.take(m_bytes.mid(i, 1)))
                out << TimedPayload{m_byteMs.at(i), p};
        return out;
    }

    // Payloads of the PC frames that arrived since the last call (see
    // PcFrameSplitter; a frame with a wrong checksum comes back as
    // kBadPcFrame). Bytes of an unfinished frame wait for the next call.
    QList<QByteArray> takePayloads()
    {
        QByteArray fresh;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            fresh = m_bytes.mid(m_taken);
            m_taken = m_bytes.size();
        }
        return m_splitter.take(fresh);
    }

    // Payloads of the well-formed PC frames (00 F0 N payload, checksum low
    // byte first) that arrived so far, in order.
    QVector<QByteArray> payloads() const
    {
        PcFrameSplitter splitter;
        QVector<QByteArray> found;
        for (const QByteArray &p : splitter.take(bytes()))
            if (p != kBadPcFrame && !p.isEmpty())
                found << p;
        return found;
    }

    // Waits until every byte already written to the line has been read
    // here (for a writer that has stopped, such as a program that exited);
    // false after `timeoutMs`.
    bool waitUntilRead(int timeoutMs = 2000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const quint64 pass = m_passes;
            int pending = 0;
            if (::ioctl(m_master, FIONREAD, &pending) == 0 && pending == 0) {
                // A read taken before the check is added by the end of its pass.
                while (m_passes < pass + 2 && clock.elapsed() < timeoutMs)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return m_passes >= pass + 2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    void readLoop()
    {
        char buf[512];
        for (; m_run; ++m_passes) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                continue;
            const qint64 t = m_clock.elapsed();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<qsizetype>(n));
            for (ssize_t i = 0; i < n; ++i)
                m_byteMs << t;
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QElapsedTimer m_clock;
    std::atomic<bool> m_run{false};
    std::atomic<quint64> m_passes{0};
    std::thread m_reader;
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
    QVector<qint64> m_byteMs;
    qsizetype m_taken = 0;
    qsizetype m_fed = 0;
    PcFrameSplitter m_splitter;
};

#endif // Q_OS_UNIX
