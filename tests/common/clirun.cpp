/*
 * Runs the command-line program as a child process, blocking the caller until it ends or its time
 * is up.
 */
#include "clirun.h"

#include <QElapsedTimer>
#include <QProcess>

QString cliPath()
{
#ifdef CLI_PATH
    return QStringLiteral(CLI_PATH);
#else
    return {};
#endif
}

CliResult runCli(const QStringList &args, int timeoutMs, const QProcessEnvironment &env)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(cliPath(), args);
    CliResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Reaps the killed child before p is destroyed; the result keeps exitCode -1 and ms 0.
        p.waitForFinished(2000);
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.ms = clock.elapsed();
    // exitCode() is not valid after a crash.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
