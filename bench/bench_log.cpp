// What the diagnostic log costs the UI thread: one command frame sent
// (SendFrame, the place every command is logged) with the log off, as every
// run without --log has it, and with --log writing each line to a file; and
// the cost of the log line alone. The file is in the system's temporary
// folder (TMPDIR moves it, e.g. to a slower disk).

#include "ecu/ecuclass_k8.h"
#include "ecu/eculog.h"
#include "files/diagnosticlog.h"
#include "tests/ecu/ecutestkit.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

QString g_logPath;

// Once per process: a log cannot be closed again, so the runs with the log
// off come first (registration order) and these open it on their first use.
void ensureLogOpen(benchmark::State &state)
{
    if (DiagnosticLog::IsOpen())
        return;
    g_logPath = QDir::temp().filePath(QStringLiteral("pellamor-bench-%1.log").arg(QCoreApplication::applicationPid()));
    QFile::remove(g_logPath);
    QString why;
    if (!DiagnosticLog::Open(g_logPath, "bench_log", &why))
        state.SkipWithError(qPrintable(why));
}

void sendFrames(benchmark::State &state)
{
    EcuRig rig;
    for (auto _ : state) {
        rig.ecu.SendBaseCorrection(50);
        // The fake port keeps what is written: empty it now and then.
        if (rig.port->written.size() > (1 << 20))
            rig.port->written.clear();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SendFrameLogOff(benchmark::State &state)
{
    if (DiagnosticLog::IsOpen())
        state.SkipWithError("registered after a run that opened the log");
    sendFrames(state);
}

void BM_LogLineOff(benchmark::State &state)
{
    const std::uint8_t payload[] = {15, 77};
    for (auto _ : state)
        qCInfo(lcLink).noquote() << "sent" << EcuLog::hex(payload, sizeof payload);
}

void BM_SendFrameLoggedToFile(benchmark::State &state)
{
    ensureLogOpen(state);
    sendFrames(state);
}

void BM_LogLineToFile(benchmark::State &state)
{
    ensureLogOpen(state);
    const std::uint8_t payload[] = {15, 77};
    for (auto _ : state)
        qCInfo(lcLink).noquote() << "sent" << EcuLog::hex(payload, sizeof payload);
}

BENCHMARK(BM_SendFrameLogOff);
BENCHMARK(BM_LogLineOff);
BENCHMARK(BM_SendFrameLoggedToFile);
BENCHMARK(BM_LogLineToFile);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_logPath.isEmpty())
        QFile::remove(g_logPath);
    return 0;
}
