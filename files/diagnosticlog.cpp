#include "diagnosticlog.h"

#include "regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>

#include <cstdio>
#include <cstring>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

#ifndef PELLAMOR_VERSION
#define PELLAMOR_VERSION "?"
#endif

namespace {

constexpr char kPrefix[] = "pellamor.";

struct Sink {
    QFile file;
    std::mutex lock;
    QtMessageHandler previous = nullptr;
    QByteArray program;
    bool broken = false; // a write failed: said once on stderr, nothing more is tried
};

// Never freed: a message may still come while static objects are destroyed
// at exit, and the system closes the file then anyway.
Sink *g_sink = nullptr;

QByteArray lineFor(QtMsgType type, const char *category, const QString &message)
{
    QString text = message;
    // One entry, one line, whatever the message holds.
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    const char *level = "";
    if (type == QtWarningMsg)
        level = "warning: ";
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        level = "error: ";
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    line += ' ';
    line += category;
    line += ": ";
    line += level;
    line += text.toUtf8();
    line += '\n';
    return line;
}

void writeLine(const QByteArray &line)
{
    const std::lock_guard<std::mutex> hold(g_sink->lock);
    if (g_sink->broken)
        return;
    // Unbuffered: one write per line, so a crash right after loses nothing said.
    if (g_sink->file.write(line) == line.size())
        return;
    g_sink->broken = true;
    std::fprintf(stderr, "%s: the diagnostic log cannot be written any more: %s\n", g_sink->program.constData(),
                 g_sink->file.errorString().toLocal8Bit().constData());
    std::fflush(stderr);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const char *category = context.category ? context.category : "";
    if (std::strncmp(category, kPrefix, sizeof kPrefix - 1) == 0) {
        writeLine(lineFor(type, category, message));
        return;
    }
    // Everything else (Qt's own messages) goes where it went before.
    if (g_sink->previous) {
        g_sink->previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

bool fail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Opens `path` for appending into `file`: created when absent, and only
// ever a regular file. A symbolic link is not followed: a link planted
// where the log goes would make us append to whatever it points at.
bool openForAppending(QFile &file, const QString &path, QString *why)
{
    if (path.isEmpty())
        return fail(why, QStringLiteral("no file name"));
    auto notRegular = [](const QString &kind) { return QStringLiteral("it is %1, not a regular file").arg(kind); };
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking: a FIFO without a reader fails at once instead of
    // holding the program before its window opens.
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY
                                                  | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return fail(why, QStringLiteral("it is a symbolic link; give the file itself"));
        if (error == ENXIO)
            return fail(why, notRegular(QStringLiteral("a FIFO")));
        return fail(why, RegularFile::reasonForErrno(error));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString kind = RegularFile::kindOf(st.st_mode);
        ::close(fd);
        return fail(why, notRegular(kind));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(why, file.errorString());
    }
    return true;
#else
    const QFileInfo info(path);
    // isSymLink() would also take any name ending in .lnk for a link (a
    // shortcut, even one not there yet); QFile writes a shortcut's own bytes
    // and follows nothing, so only real links and junctions are refused.
    if (info.isSymbolicLink() || info.isJunction())
        return fail(why, QStringLiteral("it is a symbolic link; give the file itself"));
    if (info.exists() && !info.isFile())
        return fail(why, notRegular(RegularFile::kindOf(info)));
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(why, file.errorString());
    return true;
#endif
}

// Argument `at` of the command line as the user typed it. On Windows argv
// is in the ANSI code page, so a folder name outside it (Cyrillic or Thai on
// a Western system) arrives as question marks; the wide command line has it
// whole, and is taken when it splits into as many arguments and agrees on
// the option itself. `optionLength` is what precedes the value in that
// argument (6 for "--log=", else 0).
QString typedArgument(int argc, char **argv, int at, int optionLength)
{
#ifdef Q_OS_WIN
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        QString value;
        if (count == argc && at < count) {
            const QString typed = QString::fromWCharArray(wide[at]);
            const int option = optionLength > 0 ? at : at - 1;
            if (QString::fromWCharArray(wide[option]).startsWith(QLatin1String("--log")))
                value = typed.mid(optionLength);
        }
        LocalFree(wide);
        if (!value.isEmpty())
            return value;
    }
#endif
    return QFile::decodeName(QByteArray(argv[at]).mid(optionLength));
}

void removeArguments(int &argc, char **argv, int at, int count)
{
    for (int i = at; i + count <= argc; ++i)
        argv[i] = argv[i + count]; // argv[argc] (null) moves down too
    argc -= count;
}

} // namespace

namespace DiagnosticLog {

bool Open(const QString &path, const char *program, QString *why)
{
    if (g_sink)
        return fail(why, QStringLiteral("a log is already open"));
    auto *sink = new Sink;
    if (!openForAppending(sink->file, path, why)) {
        delete sink;
        return false;
    }
    sink->program = program;
    g_sink = sink;
    // First, so that every later line has somewhere to go.
    writeLine(lineFor(QtInfoMsg, "pellamor",
                      QStringLiteral("%1 %2 log opened (Qt %3, %4)")
                          .arg(QString::fromLatin1(program), QStringLiteral(PELLAMOR_VERSION),
                               QString::fromLatin1(qVersion()), QSysInfo::prettyProductName())));
    g_sink->previous = qInstallMessageHandler(handler);
    // Every category of ours, every level; QT_LOGGING_RULES, read after
    // these rules, may still switch one off.
    QLoggingCategory::setFilterRules(QStringLiteral("pellamor.*=true"));
    return true;
}

bool IsOpen()
{
    return g_sink != nullptr;
}

QString Name(const QString &path)
{
    return QFileInfo(path).fileName();
}

int TakeLogOption(int &argc, char **argv, const char *program)
{
    static const QByteArray kOption("--log");
    QString path;
    bool found = false;
    auto usage = [program](const QString &text) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, text.toLocal8Bit().constData());
        std::fflush(stderr);
        return kExitUsage;
    };
    for (int i = 1; i < argc;) {
        const QByteArray arg(argv[i]);
        if (arg == "--")
            break; // what follows is not an option
        int taken = 0;
        int valueAt = 0;
        int optionLength = 0;
        if (arg == kOption) {
            if (i + 1 >= argc || argv[i + 1][0] == '-')
                return usage(QStringLiteral("--log needs a FILE"));
            valueAt = i + 1;
            taken = 2;
        } else if (arg.startsWith(kOption + '=')) {
            valueAt = i;
            optionLength = int(kOption.size()) + 1;
            taken = 1;
        } else {
            ++i;
            continue;
        }
        if (found)
            return usage(QStringLiteral("--log given more than once"));
        found = true;
        // The first --log found: nothing has been removed yet, so argv's
        // places are still the command line's.
        path = typedArgument(argc, argv, valueAt, optionLength);
        removeArguments(argc, argv, i, taken);
    }
    if (!found)
        return -1;
    QString why;
    if (!Open(path, program, &why)) {
        std::fprintf(stderr, "%s: cannot open the log %s: %s\n", program, QFile::encodeName(path).constData(),
                     why.toLocal8Bit().constData());
        std::fflush(stderr);
        return kExitUsage;
    }
    return -1;
}

} // namespace DiagnosticLog
