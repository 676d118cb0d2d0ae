/*
 * Turns timed bytes of two directions into compressed blocks and back. On the writing side add()
 * gathers bytes of one direction and millisecond into a run, endRun() encodes the run into
 * m_plain, and flush() compresses m_plain and writes it; takeRecords() instead hands the encoded
 * records out, in the form WireLog::block() takes. On the reading side parse() and read() wrap
 * their input as a source for parseFrom(), which checks the header and sends each block through
 * unpack() and parseRecords(). Both sides carry one clock across blocks, so blocks unpack
 * independently but their times only add up in file order. The writer ignores add() until open()
 * or collect() has been called.
 */
#include "files/wirelog.h"

#include "files/parsefile.h"
#include "files/regularfile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace {

// Low seven bits go first, with the high bit meaning that more follow: 300 becomes AC 02 (0x2C
// with the high bit set, then 300 >> 7 = 2). Zero still takes one byte.
void putVarint(QByteArray &out, quint64 v)
{
    while (v >= 0x80) {
        out.append(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(static_cast<char>(v));
}

// Advances `at` past the bytes it reads, also when it fails. Fails when the input ends before a
// byte with the high bit clear, or when ten bytes (shifts 0 to 63) all have it set.
bool getVarint(const QByteArray &in, qsizetype &at, quint64 &v)
{
    v = 0;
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

// Walks the plain records; false when they are malformed or would take
// the recording past its bounds (clock, number of records).
bool parseRecords(const QByteArray &plain, qint64 &clock, QVector<WireLog::Chunk> &out, QString &why)
{
    // `clock` and `out` come from the caller and carry on from the previous block. With clock at
    // 100, the bytes 01 05 02 AA BB give one FromEcu chunk at 105 ms holding AA BB.
    qsizetype at = 0;
    while (at < plain.size()) {
        const auto dir = static_cast<quint8>(plain.at(at++));
        quint64 delta = 0, count = 0;
        // The order matters: both varints must be read before `at` points at the payload, and only
        // then does size - at tell how many bytes are left to satisfy `count`.
        if (dir > 1 || !getVarint(plain, at, delta) || !getVarint(plain, at, count)
            || count == 0 || count > quint64(WireLog::kMaxRecordBytes) || count > quint64(plain.size() - at)) {
            why = QStringLiteral("does not decode");
            return false;
        }
        // Compared as a remainder rather than as clock + delta, so a huge delta cannot overflow.
        // The clock never passes kMaxClockMs, which keeps the difference from going negative
        // before the cast.
        if (delta > quint64(WireLog::kMaxClockMs - clock)) {
            why = QStringLiteral("takes the recording's clock past %1 ms").arg(WireLog::kMaxClockMs);
            return false;
        }
        if (out.size() >= WireLog::kMaxChunks) {
            why = QStringLiteral("holds more than the %1 records this program reads").arg(WireLog::kMaxChunks);
            return false;
        }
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

// Unpacks one block (qCompress layout) into at most kMaxPlainBlockSize
// bytes: the claimed length is checked before anything is allocated, and
// the stream must end exactly there.
bool unpack(const uchar *data, qsizetype size, QByteArray &plain, QString &why)
{
    if (size < 4) {
        why = QStringLiteral("does not decode");
        return false;
    }
    const quint32 claimed = qFromBigEndian<quint32>(data);
    if (claimed == 0 || claimed > WireLog::kMaxPlainBlockSize) {
        why = QStringLiteral("claims %1 bytes of records, a block holds at most %2").arg(claimed).arg(WireLog::kMaxPlainBlockSize);
        return false;
    }
    plain.resize(qsizetype(claimed));
    // Zeroed allocator fields make zlib use its default allocators.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        why = QStringLiteral("does not decode");
        return false;
    }
    z.next_in = const_cast<Bytef *>(data + 4);
    z.avail_in = uInt(size - 4);
    z.next_out = reinterpret_cast<Bytef *>(plain.data());
    // Output room is exactly the claimed length, so a stream that unpacks to more cannot finish
    // and inflate() does not return Z_STREAM_END. The check below also refuses a stream that is
    // shorter than claimed or is followed by spare bytes.
    z.avail_out = uInt(claimed);
    const int rc = inflate(&z, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && z.total_out == claimed && z.avail_in == 0;
    inflateEnd(&z);
    if (!ok)
        why = QStringLiteral("does not decode");
    return ok;
}

// The parser over a source of bytes: a whole file in memory, or a file
// read block by block. take(n) returns up to n bytes.
template <typename Source>
bool parseFrom(Source &src, WireLog::Recording &out, QString *error)
{
    using namespace WireLog;
    out = Recording{};
    const QByteArray head = src.take(kHeaderSize);
    // Tested before the header length, so a short foreign file is called foreign and only one that
    // starts with the magic is called truncated.
    if (head.size() < kMagicSize || std::memcmp(head.constData(), kMagic, kMagicSize) != 0) {
        SetError(error, QStringLiteral("not a wire log (it does not start with \"PELLWIRE\")"));
        return false;
    }
    if (head.size() < kHeaderSize) {
        SetError(error, QStringLiteral("truncated wire log: the header ends after %1 of %2 bytes")
                            .arg(head.size())
                            .arg(kHeaderSize));
        return false;
    }
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const quint16 version = qFromLittleEndian<quint16>(p + 8);
    if (version == 0 || version > kVersion) {
        SetError(error, QStringLiteral("wire log version %1 is not readable by this program (it reads version %2)")
                            .arg(version)
                            .arg(kVersion));
        return false;
    }
    out.startEpochMs = qFromLittleEndian<qint64>(p + 12);

    qint64 at = kHeaderSize;
    qint64 clock = 0;
    qint64 plainTotal = 0;
    int block = 0;
    QByteArray plain;
    for (;;) {
        const QByteArray sizeBytes = src.take(4);
        // Running out exactly between blocks is the normal end; a header with no blocks is an
        // empty recording. One to three bytes here are a cut-off size field.
        if (sizeBytes.isEmpty())
            return true;
        ++block;
        if (sizeBytes.size() < 4) {
            SetError(error, QStringLiteral("truncated wire log: block %1 at byte %2 has no complete size")
                                .arg(block)
                                .arg(at));
            return false;
        }
        const quint32 size = qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(sizeBytes.constData()));
        // Four bytes is the least that holds the length prefix unpack() reads. The upper bound is
        // checked before take(), so a corrupt size cannot ask for a huge read.
        if (size < 4 || size > kMaxBlockSize) {
            SetError(error, QStringLiteral("corrupt wire log: block %1 at byte %2 claims %3 bytes")
                                .arg(block)
                                .arg(at)
                                .arg(size));
            return false;
        }
        const QByteArray body = src.take(size);
        if (body.size() < qsizetype(size)) {
            SetError(error, QStringLiteral("truncated wire log: block %1 at byte %2 needs %3 bytes, only %4 are there "
                                           "(%5 ms of the recording are readable before it)")
                                .arg(block)
                                .arg(at)
                                .arg(size)
                                .arg(body.size())
                                .arg(out.durationMs()));
            return false;
        }
        QString why;
        if (!unpack(reinterpret_cast<const uchar *>(body.constData()), body.size(), plain, why)
            || !parseRecords(plain, clock, out.chunks, why)) {
            SetError(error, QStringLiteral("corrupt wire log: block %1 at byte %2 %3").arg(block).arg(at).arg(why));
            // parseRecords() appends as it goes, so the bad block may have left some of its
            // records behind; they are dropped together with those of earlier blocks.
            out.chunks.clear();
            return false;
        }
        plainTotal += plain.size();
        if (plainTotal > kMaxPlainTotal) {
            SetError(error, QStringLiteral("wire log too long: more than the %1 MiB of wire data this program reads")
                                .arg(kMaxPlainTotal >> 20));
            out.chunks.clear();
            return false;
        }
        // Kept for the messages only: a first block of size 50 starts at byte 20, the next at 20 +
        // 4 + 50 = 74.
        at += 4 + qint64(size);
    }
}

struct ArraySource {
    const QByteArray &data;
    qsizetype at = 0;
    QByteArray take(qsizetype n)
    {
        const qsizetype k = std::min(n, data.size() - at);
        const QByteArray part = data.mid(at, k);
        at += k;
        return part;
    }
};

struct FileSource {
    QFile &file;
    QByteArray take(qsizetype n) { return file.read(n); }
};

} // namespace

bool WireLog::parse(const QByteArray &data, Recording &out, QString *error)
{
    ArraySource src{data};
    return parseFrom(src, out, error);
}

bool WireLog::read(const QString &path, Recording &out, QString *error)
{
    out = Recording{};
    QFile file;
    if (!RegularFile::openForReading(file, path, 0, error))
        return false;
    FileSource src{file};
    QString why;
    if (!parseFrom(src, out, &why)) {
        SetError(error, QStringLiteral("%1: %2").arg(path, why));
        return false;
    }
    // A failed read gives the source no bytes, which parseFrom() takes for the end of the file.
    // Without this check a disk error between blocks would pass as a complete recording.
    if (file.error() != QFileDevice::NoError) {
        SetError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// ---- Writer -------------------------------------------------------------------

WireLogWriter::~WireLogWriter()
{
    // The result is dropped here, so a caller who needs to know whether the last block was written
    // must call close() first.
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
    auto one = [](const QByteArray &plain) {
        const QByteArray z = qCompress(plain, 6);
        QByteArray block(4, '\0');
        // The size counts the whole qCompress() output, its own four-byte length included, but not
        // these four bytes.
        qToLittleEndian<quint32>(quint32(z.size()), reinterpret_cast<uchar *>(block.data()));
        block.append(z);
        return block;
    };
    if (records.size() <= qsizetype(kMaxPlainBlockSize))
        return one(records);
    // More than a block may hold (a burst on a fast line, a stalled flush):
    // cut between records, so every block stays readable.
    QByteArray out;
    // `from` is the start of the block being filled, `at` the start of the current record. Records
    // of 65535 bytes with a one-byte delta take 1 + 1 + 3 + 65535 = 65540 bytes; a fourth would
    // reach 262160, over the 262144 limit, so the cut falls after three.
    qsizetype from = 0, at = 0;
    while (at < records.size()) {
        qsizetype next = at + 1;
        quint64 delta = 0, count = 0;
        if (!getVarint(records, next, delta) || !getVarint(records, next, count))
            break; // not ours: written as it is below
        next += qsizetype(count);
        if (next - from > qsizetype(kMaxPlainBlockSize) && at > from) {
            out += one(records.mid(from, at - from));
            from = at;
        }
        at = next;
    }
    out += one(records.mid(from));
    return out;
}

void WireLogWriter::collect()
{
    // Must come before the resets, as it still flushes the pending records of an open file.
    close(nullptr);
    m_plain.clear();
    m_run.clear();
    m_lastMs = 0;
    // add() raises times to at least m_runMs, so a value left from an earlier recording would push
    // the new one's first records late.
    m_runMs = 0;
    m_written = 0;
    m_collecting = true;
}

QByteArray WireLogWriter::takeRecords()
{
    // m_lastMs is kept, so the first delta of the next batch counts from the last record handed
    // out here. Batches must therefore be written in the order they were taken.
    endRun();
    QByteArray out;
    out.swap(m_plain);
    return out;
}

bool WireLogWriter::open(const QString &path, qint64 startEpochMs, QString *error)
{
    // Used for its reset; collecting is switched off again because from here on the open file is
    // what lets add() accept bytes.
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
    // A time that steps back is raised to the latest one seen, which keeps the delta in endRun()
    // from going negative and wrapping as unsigned.
    ms = std::max(ms, m_runMs);
    if (!m_run.isEmpty() && (direction != m_runDirection || ms != m_runMs))
        endRun();
    if (m_run.isEmpty()) {
        m_runDirection = direction;
        m_runMs = ms;
    }
    while (count > 0) {
        // Never zero, since a full run is ended at once. 70000 bytes arriving on an empty run
        // become a record of 65535 and a run of 4465 with the same time, later encoded with delta
        // 0.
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
    if (n != bytes.size()) {
        // The message is built before close(), which can reset the file's error string. Closing
        // also makes later add() and flush() calls do nothing on this file.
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
    // An empty block must not be written: unpack() refuses a claimed length of zero.
    if (m_plain.isEmpty())
        return true;
    const QByteArray block = WireLog::block(m_plain);
    // Emptied before the write, so these records are not written a second time whatever the
    // result.
    m_plain.clear();
    return writeAll(block, error);
}

bool WireLogWriter::close(QString *error)
{
    m_collecting = false;
    if (!m_file.isOpen())
        return true;
    const bool ok = flush(error);
    // A failed flush() has already closed the file. With no file open, close() returns true, so an
    // earlier flush() failure shows only in that call's own result.
    if (m_file.isOpen())
        m_file.close();
    return ok;
}
