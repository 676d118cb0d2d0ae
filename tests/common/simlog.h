#pragma once

// What `ecusim --log-commands` received, read from its stderr. It logs one
// line per command frame with the payload in hex, code first:
//   ecusim: command 0f 3c
// Tests look for commands here by code (an int), never by searching the
// text, so a code written in decimal cannot match nothing by accident.

#include <QByteArray>
#include <QList>
#include <QString>

#include <type_traits>

// Payloads of the command lines in `log`, in order; other lines, and a last
// line not yet ended, are skipped.
inline QList<QByteArray> simCommands(const QByteArray &log)
{
    static const QByteArray prefix("ecusim: command ");
    QList<QByteArray> out;
    QList<QByteArray> lines = log.split('\n');
    lines.removeLast(); // empty, or a line still being written
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(prefix))
            continue;
        const QByteArray hex = line.mid(prefix.size());
        const QByteArray payload = QByteArray::fromHex(hex);
        // fromHex skips what is not hex: keep only lines it read whole.
        if (!payload.isEmpty() && payload.toHex(' ') == hex)
            out << payload;
    }
    return out;
}

// The command codes (payload byte 0) in `log`, in order.
inline QList<int> simCommandCodes(const QByteArray &log)
{
    QList<int> codes;
    for (const QByteArray &p : simCommands(log))
        codes << static_cast<unsigned char>(p.at(0));
    return codes;
}

// The logged payloads with command code `code`.
inline QList<QByteArray> simCommandsWithCode(const QByteArray &log, int code)
{
    QList<QByteArray> out;
    for (const QByteArray &p : simCommands(log))
        if (static_cast<unsigned char>(p.at(0)) == code)
            out << p;
    return out;
}

// Everything ecusim has logged so far, for a test that has no event loop
// running: waits until nothing more came for `quietMs`.
template <typename Process>
QByteArray drainSimLog(Process &sim, int quietMs = 300)
{
    const auto channel = sim.readChannel();
    sim.setReadChannel(std::remove_reference_t<decltype(sim)>::StandardError);
    QByteArray log = sim.readAllStandardError();
    while (sim.waitForReadyRead(quietMs))
        log += sim.readAllStandardError();
    sim.setReadChannel(channel);
    return log + sim.readAllStandardError();
}

// Reads the log of a running ecusim as it grows: each take() returns the
// commands logged since the last one, holding back a line not yet ended.
class SimCommandReader {
public:
    template <typename Process>
    QList<QByteArray> take(Process &sim)
    {
        m_pending += sim.readAllStandardError();
        const qsizetype end = m_pending.lastIndexOf('\n') + 1;
        const QList<QByteArray> out = simCommands(m_pending.left(end));
        m_pending.remove(0, end);
        return out;
    }

private:
    QByteArray m_pending;
};
