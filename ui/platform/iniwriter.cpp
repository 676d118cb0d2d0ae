#include "ui/platform/iniwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThreadPool>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#endif

namespace IniWriter {
namespace {

constexpr qint64 kMaxBytes = 1 << 20;

QThreadPool &syncPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

bool plain(const QString &text)
{
    // The + asks for at least one character, so an empty value gives NotPlain too.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9/._:+@#-]+$"));
    return re.match(text).hasMatch();
}

void syncToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray file = QFile::encodeName(path);
    if (int fd = ::open(file.constData(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    // The rename changed the directory, not the file, so the directory needs its own fsync for the
    // new name to survive a power cut.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (int fd = ::open(dir.constData(), O_RDONLY); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#elif defined(Q_OS_WIN)
    // _commit needs a writable handle; ExistingOnly keeps a late sync from creating a file that
    // was removed meanwhile.
    QFile f(path);
    if (f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        _commit(f.handle());
#else
    Q_UNUSED(path);
#endif
}

} // namespace

Result WriteValue(const QString &path, const QString &section, const QString &key, const QString &value)
{
    if (!plain(section) || !plain(key) || !plain(value))
        return Result::NotPlain;

    QByteArray old;
    const QFileInfo info(path);
    if (info.exists()) {
        // A FIFO or a device is never opened (open() could wait for good),
        // nor a file far bigger than two keys need.
        if (!info.isFile() || !info.isWritable() || info.size() > kMaxBytes)
            return Result::Failed;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return Result::Failed;
        old = in.readAll();
    }

    // Replace the key's line in its section, or add it at the section's end.
    // A key found twice (also in a second [section] of the same name, which
    // readers merge) is kept once: readers take the last one, so a later
    // duplicate would hide the value written here.
    QList<QByteArray> lines = old.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QByteArray header = '[' + section.toUtf8() + ']';
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();
    qsizetype inSectionEnd = -1; // one past the first such section's last non-blank line
    bool inSection = false;
    bool firstSection = false;
    bool done = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines[i].trimmed();
        if (t.startsWith('[')) {
            inSection = t == header;
            firstSection = inSection && inSectionEnd < 0;
            if (firstSection)
                inSectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (firstSection && !t.isEmpty() && !t.startsWith(';'))
            inSectionEnd = i + 1;
        const qsizetype eq = t.indexOf('=');
        if (eq > 0 && t.left(eq).trimmed() == key.toUtf8()) {
            if (done) {
                lines.removeAt(i);
                if (inSectionEnd > i)
                    --inSectionEnd;
                --i;
                continue;
            }
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (inSectionEnd >= 0) {
            lines.insert(inSectionEnd, entry);
        } else {
            if (!lines.isEmpty())
                lines << QByteArray();
            lines << header << entry;
        }
    }
    const QByteArray text = lines.join('\n') + '\n';

    if (!QDir().mkpath(info.absolutePath()))
        return Result::Failed;
    QTemporaryFile tmp(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    tmp.setAutoRemove(true);
    if (!tmp.open() || tmp.write(text) != text.size() || !tmp.flush())
        return Result::Failed;
    tmp.close();
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(tmp.fileName().toStdWString()),
                            std::filesystem::path(path.toStdWString()), error);
    if (error)
        return Result::Failed;
    tmp.setAutoRemove(false); // it has become the INI file
    // The temporary file was private; keep the old file's mode, or the usual one.
    QFile::setPermissions(path, info.exists() ? info.permissions()
                                              : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    syncPool().start([path] { syncToDisk(path); });
    return Result::Written;
}

void WaitForIniSync()
{
    syncPool().waitForDone();
}

} // namespace IniWriter
