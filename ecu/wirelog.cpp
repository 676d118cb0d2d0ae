/*
 * Writes and reads recordings of two-way byte traffic: a header, then blocks of compressed
 * records, each holding a direction, the time since the record before, a length and the bytes. On
 * the way out, add() gathers bytes in m_run, endRun() turns the run into a record in m_plain, and
 * flush() packs m_plain into a block for the file. After collect() there is no file, and
 * takeRecords() hands out the plain records instead. WireLog::parse() walks the same layout back
 * into chunks. Time differences run on across block borders, so blocks must be read in order from
 * the first.
 */
#include "wirelog.h"

#include "ecu/parsefile.h"

#include <QtEndian>

#include <cstring>

namespace {

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02, and
// 0 takes one byte.
void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

bool getVarint(const QByteArray &in, qsizetype &at, quint64 &v)
{
    v = 0;
    // Ten bytes at most, enough for 64 bits; a tenth byte that still says more follow is an error.
    for (int shift = 0; shift < 64; shift += 7) {
        if (at >= in.size())
            return false;
        const auto b = static_cast<quint8>(in.at(at++));
        v |= quint64(b & 0x7F) << shift;
        if ((b & 0x80) == 0)
            return true;
    }
    return false;
}

// `clock` runs on from block to block. Records before a bad one are already in `out` when this
// returns false.
bool parseRecords(const QByteArray &plain, qint64 &clock, QVector<WireLog::Chunk> &out)
{
    qsizetype at = 0;
    while (at < plain.size()) {
        const auto dir = static_cast<quint8>(plain.at(at++));
        quint64 delta = 0, count = 0;
        if (dir > 1 || !getVarint(plain, at, delta) || !getVarint(plain, at, count))
            return false;
        // `count` is checked against the bytes left before it is narrowed, so mid() never returns
        // less than the record claims. The limit on `delta`, 2^40 ms, is almost 35 years.
        if (count == 0 || count > quint64(WireLog::kMaxRecordBytes) || count > quint64(plain.size() - at)
            || delta > quint64(1) << 40)
            return false;
        clock += qint64(delta);
        WireLog::Chunk c;
        c.ms = clock;
        c.direction = static_cast<WireLog::Direction>(dir);
        c.bytes = plain.mid(at, qsizetype(count));
        at += qsizetype(count);
        out.append(std::move(c));
    }
    return true;
}

} // namespace

bool WireLog::parse(const QByteArray &data, Recording &out, QString *error)
{
    out = Recording{};
    if (data.size() < kMagicSize || std::memcmp(data.constData(), kMagic, kMagicSize) != 0) {
        SetError(error, QStringLiteral("not a wire log (it does not start with \"PELLWIRE\")"));
        return false;
    }
    if (data.size() < kHeaderSize) {
        SetError(error, QStringLiteral("truncated wire log: the header ends after %1 of %2 bytes")
                            .arg(data.size())
                            .arg(kHeaderSize));
        return false;
    }
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const quint16 version = qFromLittleEndian<quint16>(p + 8);
    if (version == 0 || version > kVersion) {
        SetError(error, QStringLiteral("wire log version %1 is not readable by this program (it reads version %2)")
                            .arg(version)
                            .arg(kVersion));
        return false;
    }
    out.startEpochMs = qFromLittleEndian<qint64>(p + 12);

    qsizetype at = kHeaderSize;
    qint64 clock = 0;
    int block = 0;
    while (at < data.size()) {
        ++block;
        if (data.size() - at < 4) {
            SetError(error, QStringLiteral("truncated wire log: block %1 at byte %2 has no complete size")
                                .arg(block)
                                .arg(at));
            return false;
        }
        const quint32 size = qFromLittleEndian<quint32>(p + at);
        at += 4;
        // qUncompress() expects four bytes of length before the compressed data, so a smaller
        // block cannot be real.
        if (size < 4 || size > kMaxBlockSize) {
            SetError(error, QStringLiteral("corrupt wire log: block %1 at byte %2 claims %3 bytes")
                                .arg(block)
                                .arg(at - 4)
                                .arg(size));
            return false;
        }
        if (quint64(data.size() - at) < size) {
            SetError(error, QStringLiteral("truncated wire log: block %1 at byte %2 needs %3 bytes, only %4 are there "
                                           "(%5 ms of the recording are readable before it)")
                                .arg(block)
                                .arg(at - 4)
                                .arg(size)
                                .arg(data.size() - at)
                                .arg(out.durationMs()));
            return false;
        }
        const QByteArray plain = qUncompress(p + at, qsizetype(size));
        // An empty result is how qUncompress() reports failure; flush() never writes a block
        // without records, so no good one is mistaken for it.
        if (plain.isEmpty() || !parseRecords(plain, clock, out.chunks)) {
            SetError(error, QStringLiteral("corrupt wire log: block %1 at byte %2 does not decode").arg(block).arg(at - 4));
            return false;
        }
        at += size;
    }
    return true;
}

bool WireLog::read(const QString &path, Recording &out, QString *error)
{
    return ParseFile(
        path, [&out](const QByteArray &data, QString *why) { return parse(data, out, why); }, error);
}

// ---- Writer -------------------------------------------------------------------

WireLogWriter::~WireLogWriter()
{
    // A failed last write goes unreported here; call close() first to learn of it.
    close(nullptr);
}

QByteArray WireLog::header(qint64 startEpochMs)
{
    QByteArray header(kHeaderSize, '\0');
    auto *h = reinterpret_cast<uchar *>(header.data());
    std::memcpy(h, kMagic, kMagicSize);
    qToLittleEndian<quint16>(kVersion, h + 8);
    qToLittleEndian<quint16>(0, h + 10);
    qToLittleEndian<qint64>(startEpochMs, h + 12);
    return header;
}

QByteArray WireLog::block(const QByteArray &records)
{
    // The size in front counts all of `z`, including the length that qCompress() puts before its
    // data: 50 bytes in `z` make a 54-byte block.
    const QByteArray z = qCompress(records, 6);
    QByteArray block(4, '\0');
    qToLittleEndian<quint32>(quint32(z.size()), reinterpret_cast<uchar *>(block.data()));
    block.append(z);
    return block;
}

void WireLogWriter::collect()
{
    // Comes before the reset, so that records still waiting for an open file reach it.
    close(nullptr);
    m_plain.clear();
    m_run.clear();
    m_lastMs = 0;
    m_runMs = 0;
    m_written = 0;
    m_collecting = true;
}

// m_lastMs is kept, so the next batch counts its time on from this one; batches make sense only in
// the order they were taken.
QByteArray WireLogWriter::takeRecords()
{
    endRun();
    QByteArray out;
    out.swap(m_plain);
    return out;
}

bool WireLogWriter::open(const QString &path, qint64 startEpochMs, QString *error)
{
    collect();
    m_collecting = false;
    m_file.setFileName(path);
    // Unbuffered: a refused write shows at once, not at some later flush.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        SetError(error, QStringLiteral("cannot create %1: %2").arg(path, m_file.errorString()));
        return false;
    }
    return writeAll(WireLog::header(startEpochMs), error);
}

void WireLogWriter::add(qint64 ms, WireLog::Direction direction, const std::uint8_t *data, std::size_t count)
{
    if ((!m_file.isOpen() && !m_collecting) || count == 0)
        return;
    // Time never runs backwards: a negative difference would become a huge unsigned number in
    // endRun(), which parseRecords() rejects. A call with 90 after one with 100 is recorded at
    // 100.
    ms = std::max(ms, m_runMs);
    // Bytes with the same direction and time share a record: 3 and then 5 bytes at 120 ms become
    // one of 8.
    if (!m_run.isEmpty() && (direction != m_runDirection || ms != m_runMs))
        endRun();
    if (m_run.isEmpty()) {
        m_runDirection = direction;
        m_runMs = ms;
    }
    while (count > 0) {
        // Never zero, since a full run is ended at once below. What is left over starts a new
        // record with a time difference of 0.
        const std::size_t room = std::size_t(WireLog::kMaxRecordBytes) - std::size_t(m_run.size());
        const std::size_t take = std::min(room, count);
        m_run.append(reinterpret_cast<const char *>(data), qsizetype(take));
        data += take;
        count -= take;
        if (m_run.size() == WireLog::kMaxRecordBytes)
            endRun();
        if (count > 0 && m_run.isEmpty()) {
            m_runDirection = direction;
            m_runMs = ms;
        }
    }
}

void WireLogWriter::endRun()
{
    if (m_run.isEmpty())
        return;
    m_plain.append(static_cast<char>(m_runDirection));
    // Runs at 100 and 250 ms are stored as 100 and 150.
    putVarint(m_plain, quint64(m_runMs - m_lastMs));
    putVarint(m_plain, quint64(m_run.size()));
    m_plain.append(m_run);
    m_lastMs = m_runMs;
    m_run.clear();
}

bool WireLogWriter::writeAll(const QByteArray &bytes, QString *error)
{
    const qint64 n = m_file.write(bytes);
    if (n > 0)
        m_written += n;
    // A short write ends the log: the file is closed and waiting records are dropped, so add()
    // does nothing until the next open() or collect(). The message is made before close(), which
    // resets the error text.
    if (n != bytes.size()) {
        SetError(error, QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        m_file.close();
        m_plain.clear();
        m_run.clear();
        return false;
    }
    return true;
}

bool WireLogWriter::flush(QString *error)
{
    if (!m_file.isOpen())
        return false;
    endRun();
    if (m_plain.isEmpty())
        return true;
    const QByteArray block = WireLog::block(m_plain);
    m_plain.clear();
    return writeAll(block, error);
}

bool WireLogWriter::close(QString *error)
{
    m_collecting = false;
    // Without a file this succeeds, and records gathered since collect() stay for takeRecords().
    if (!m_file.isOpen())
        return true;
    const bool ok = flush(error);
    if (m_file.isOpen())
        m_file.close();
    return ok;
}
