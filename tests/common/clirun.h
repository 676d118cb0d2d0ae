#pragma once

// pellamor-cli run to its end, seen from outside: exit code and output.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct CliResult {
    int exitCode = -1; // -1 when it crashed or did not end in time
    QString out;
    QString err;
    qint64 ms = 0; // how long it ran
};

// Runs pellamor-cli with `args`; `env`, when not empty, is its whole
// environment. One that does not end within `timeoutMs` is killed.
CliResult runCli(const QStringList &args, int timeoutMs = 60000, const QProcessEnvironment &env = {});

// Where the build put pellamor-cli; empty when it was not built.
QString cliPath();
