// Fuzz target for the wire-log reader (WireLog::parse): any bytes, as a file
// handed to `ecusim --replay` or the window's playback would be. Checks
// after each input: a refused input says why; an accepted one keeps every
// bound (records, their sizes and directions, a clock that never runs
// backwards or past its limit), and the bytes it holds survive a write by
// WireLogWriter's block format and a second parse unchanged.

#include "files/wirelog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *rule)
{
    if (!ok) {
        std::fprintf(stderr, "wire log rule broken: %s\n", rule);
        std::abort();
    }
}

// The records of a recording in the writer's encoding.
QByteArray encode(const WireLog::Recording &rec)
{
    QByteArray plain;
    qint64 last = 0;
    auto varint = [&plain](quint64 v) {
        while (v >= 0x80) {
            plain.append(char((v & 0x7F) | 0x80));
            v >>= 7;
        }
        plain.append(char(v));
    };
    for (const WireLog::Chunk &c : rec.chunks) {
        plain.append(char(c.direction));
        varint(quint64(c.ms - last));
        varint(quint64(c.bytes.size()));
        plain.append(c.bytes);
        last = c.ms;
    }
    return plain;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    WireLog::Recording rec;
    QString error;
    if (!WireLog::parse(bytes, rec, &error)) {
        check(!error.isEmpty(), "a refused wire log says why");
        return 0;
    }
    check(rec.chunks.size() <= WireLog::kMaxChunks, "at most kMaxChunks records");
    qint64 last = 0;
    for (const WireLog::Chunk &c : rec.chunks) {
        check(c.ms >= last && c.ms <= WireLog::kMaxClockMs, "record times grow and stay within the clock's limit");
        check(!c.bytes.isEmpty() && c.bytes.size() <= WireLog::kMaxRecordBytes, "a record holds 1..65535 bytes");
        check(c.direction == WireLog::Direction::ToEcu || c.direction == WireLog::Direction::FromEcu, "direction");
        last = c.ms;
    }
    check(rec.durationMs() >= 0, "the duration is never negative");
    // Written again in the writer's format, it reads back the same.
    const QByteArray again = WireLog::header(rec.startEpochMs) + (rec.chunks.isEmpty() ? QByteArray() : WireLog::block(encode(rec)));
    WireLog::Recording back;
    check(WireLog::parse(again, back, &error), "what was read can be written and read again");
    check(back.startEpochMs == rec.startEpochMs && back.chunks.size() == rec.chunks.size(), "the same records");
    for (qsizetype i = 0; i < rec.chunks.size(); ++i)
        check(back.chunks[i].ms == rec.chunks[i].ms && back.chunks[i].bytes == rec.chunks[i].bytes
                  && back.chunks[i].direction == rec.chunks[i].direction,
              "the same record");
    return 0;
}
