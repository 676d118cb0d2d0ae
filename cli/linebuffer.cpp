#include "linebuffer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

LineBuffer::LineBuffer(std::FILE *out, QObject *parent)
    : QObject(parent)
    , m_out(out)
{
    // aboutToBlock: every event of this pass has been handled and the loop
    // is about to sleep, so what the pass printed goes out together.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &LineBuffer::flush);
}

LineBuffer::~LineBuffer()
{
    flush();
}

void LineBuffer::append(const QString &line)
{
    m_pending += line.toUtf8();
    m_pending += '\n';
    if (m_pending.size() >= kMaxPendingBytes)
        flush();
}

void LineBuffer::flush()
{
    if (m_pending.isEmpty())
        return;
    std::fwrite(m_pending.constData(), 1, static_cast<std::size_t>(m_pending.size()), m_out);
    std::fflush(m_out);
    m_pending.clear();
    ++m_writes;
}
