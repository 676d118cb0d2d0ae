/*
 * Drives the simulator as a child process with each wait bounded, so a hung child cannot block a
 * test for ever. Both start calls go through launch() and then waitForLine(); startSim() consumes
 * the line, startAndWaitForLine() only checks for it.
 */
#include "ecusimprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

namespace {
// Generous: two cores shared by several builds start a process slowly.
constexpr int kStartMs = 10000;
constexpr int kFirstLineMs = 15000;
constexpr int kTerminateMs = 10000;
constexpr int kKillMs = 5000;
} // namespace

QString ecusimPath()
{
#ifdef ECUSIM_PATH
    return QStringLiteral(ECUSIM_PATH);
#else
    return {};
#endif
}

EcuSimProcess::~EcuSimProcess()
{
    stop();
}

bool EcuSimProcess::launch(const QStringList &args)
{
    setProgram(ecusimPath());
    setArguments(args);
    start();
    return waitForStarted(kStartMs);
}

void EcuSimProcess::waitForLine()
{
    const QDeadlineTimer deadline(kFirstLineMs);
    // A read may bring only part of a line, hence the loop; a child that exits ends it early.
    while (!canReadLine() && !deadline.hasExpired() && state() == QProcess::Running)
        waitForReadyRead(100);
}

QString EcuSimProcess::startSim(const QStringList &args)
{
    if (!launch(args))
        return {};
    waitForLine();
    return QString::fromLocal8Bit(readLine()).trimmed();
}

bool EcuSimProcess::startAndWaitForLine(const QStringList &args)
{
    if (!launch(args))
        return false;
    waitForLine();
    return canReadLine();
}

void EcuSimProcess::stop()
{
    if (state() == QProcess::NotRunning)
        return;
    terminate();
    if (!waitForFinished(kTerminateMs))
        kill();
    waitForFinished(kKillMs);
}

bool pullAdapter(QProcess &sim, const QString &link)
{
    sim.kill();
    // False too when sim had already ended before the call.
    const bool ended = sim.waitForFinished(kKillMs);
    QFile::remove(link);
    // exists() follows links, so a link left dangling shows only through isSymLink().
    return ended && !QFileInfo(link).isSymLink() && !QFileInfo::exists(link);
}
