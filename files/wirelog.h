#pragma once

// Wire log: every byte exchanged with the ECU, in both directions, with the
// time it passed, so a drive can be replayed byte for byte later.
//
// File layout (all integers little-endian):
//   header, 20 bytes:
//     "PELLWIRE"             magic, 8 bytes
//     u16 version            1
//     u16 flags              0 (reserved)
//     i64 start              wall-clock start, ms since 1970-01-01 UTC
//   then blocks, one per flush, each:
//     u32 size               bytes that follow in this block
//     zlib block             qCompress() layout: u32 big-endian length of the
//                            plain records, then a zlib stream (Adler-32 checked)
//   plain records, one per run of bytes in one direction at one millisecond:
//     u8  direction          0 = PC to ECU, 1 = ECU to PC
//     varint delta_ms        ms since the previous record (since the start
//                            of the recording for the first one)
//     varint count           1..65535
//     count bytes            the bytes as they passed the port
//   varint: 7 bits a byte, low first, high bit set on all but the last byte.
//
// Blocks are independent zlib streams, so everything up to the last whole
// block survives a crash or a full disk; the reader still rejects a file
// that ends inside a block, with a message saying where.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

namespace WireLog {

inline constexpr char kMagic[] = "PELLWIRE";
inline constexpr int kMagicSize = 8;
inline constexpr int kHeaderSize = 20;
inline constexpr std::uint16_t kVersion = 1;
inline constexpr int kMaxRecordBytes = 65535;
// What the line carries in a second, each way: 19200 baud, 10 bits a byte.
inline constexpr int kLineBytesPerSecond = 1920;
// A block holds about a second. Its plain records may take at most this
// much: about 17 times what one second of the line carries both ways with
// every byte in a record of its own (4 bytes each), and room for the
// longest record. A file that claims more is no file of ours, and its
// claim is checked before anything is unpacked.
inline constexpr std::uint32_t kMaxPlainBlockSize = 256u << 10;
// The zlib form of the largest plain block, at worst.
inline constexpr std::uint32_t kMaxBlockSize = kMaxPlainBlockSize + (kMaxPlainBlockSize >> 8) + 64;
// The whole recording the reader holds in memory: its records (each costs
// about 100 bytes as a Chunk) and their bytes, so at most about 130 MB. A
// drive on the simulated ECU makes about 35 records and 1.2 KB a second,
// so either bound is about 8 hours of driving.
inline constexpr qint64 kMaxChunks = 1'000'000;
inline constexpr qint64 kMaxPlainTotal = qint64(32) << 20;
// Record times stay below this (about 34 years), so no sum of them overflows.
inline constexpr qint64 kMaxClockMs = qint64(1) << 40;

enum class Direction : std::uint8_t { ToEcu = 0, FromEcu = 1 };

struct Chunk {
    qint64 ms = 0; // since the start of the recording
    Direction direction = Direction::FromEcu;
    QByteArray bytes;
};

struct Recording {
    qint64 startEpochMs = 0;
    QVector<Chunk> chunks;
    qint64 durationMs() const { return chunks.isEmpty() ? 0 : chunks.constLast().ms; }
};

// Parses a whole wire log. False with a message for a foreign, newer,
// truncated, corrupt or oversized file.
bool parse(const QByteArray &data, Recording &out, QString *error);
// The file's header, and the blocks for encoded records: one, or several
// when the records are more than one block may hold.
QByteArray header(qint64 startEpochMs);
QByteArray block(const QByteArray &records);
// Reads a regular file only (a FIFO or a device is refused without waiting
// in open()), the signature first, then block by block: never more than one
// block beyond the bounds above.
bool read(const QString &path, Recording &out, QString *error);

} // namespace WireLog

// Collects records in memory; flush() compresses them into one block and
// writes it. Nothing touches the disk between flushes.
class WireLogWriter {
public:
    WireLogWriter() = default;
    ~WireLogWriter();
    WireLogWriter(const WireLogWriter &) = delete;
    WireLogWriter &operator=(const WireLogWriter &) = delete;

    // Creates (truncates) the file and writes the header.
    bool open(const QString &path, qint64 startEpochMs, QString *error);
    // Collects records without a file of its own; takeRecords() hands them
    // out for writing elsewhere (the recorder's writer thread).
    void collect();
    QByteArray takeRecords();
    bool isOpen() const { return m_file.isOpen(); }
    // Adds bytes that passed at ms (not before the previous ones).
    void add(qint64 ms, WireLog::Direction direction, const std::uint8_t *data, std::size_t count);
    // Writes what was collected as one block. False (and the file closed)
    // when the disk refused it; what was written before stays.
    bool flush(QString *error);
    // Flushes and closes. False when the last flush failed.
    bool close(QString *error);

    qint64 bytesWritten() const { return m_written; }
    qint64 pendingBytes() const { return m_plain.size(); }

private:
    void endRun();
    bool writeAll(const QByteArray &bytes, QString *error);

    QFile m_file;
    QByteArray m_plain;  // encoded records not yet flushed
    QByteArray m_run;    // bytes of the record being collected
    WireLog::Direction m_runDirection = WireLog::Direction::FromEcu;
    qint64 m_runMs = 0;
    qint64 m_lastMs = 0; // time of the last record encoded
    qint64 m_written = 0;
    bool m_collecting = false;
};
