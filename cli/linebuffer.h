#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdio>

// Collects the text lines of one event-loop pass and writes them to a stream
// in one go when the loop is about to wait again: at 200 lines a second one
// write and flush per line cost more than the rest of the monitor. Lines stay
// whole and in order; flush() writes at once (link state changes, exit,
// before anything goes to another stream).
class LineBuffer : public QObject
{
public:
    explicit LineBuffer(std::FILE *out, QObject *parent = nullptr);
    ~LineBuffer() override; // flushes

    void append(const QString &line);
    void flush();

    qsizetype pendingBytes() const { return m_pending.size(); }
    int writeCount() const { return m_writes; }

    // Past this, the lines go out before the pass ends.
    static constexpr qsizetype kMaxPendingBytes = 64 * 1024;

private:
    std::FILE *m_out;
    QByteArray m_pending;
    int m_writes = 0;
};
