#pragma once

// Paths that are no regular file, for tests of what a program does when it
// is handed one: nothing there, a folder, a FIFO nobody writes (an ordinary
// open() waits on it for ever), a character device (reading it never ends),
// a loop of symbolic links, a path that goes on through a file. Made in a
// folder the test owns (a QTemporaryDir); whatever had the name (or NAME.loop)
// before is removed first, so the rows of a table can share one name.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

enum class OddPath {
    Missing,    // nothing of that name
    Folder,     // an empty folder
    Fifo,       // a FIFO without a writer
    Device,     // /dev/zero itself (the name is not used)
    DeviceLink, // a symbolic link of that name to /dev/zero
    LinkLoop,   // NAME and NAME.loop, symbolic links to each other
    UnderAFile, // NAME/inner, where NAME is a regular file
};

// The kinds by the names the test tables give them: "missing", "folder",
// "fifo", "device", "device link", "loop", "under a file". Nothing for any
// other name (a table's own kinds, such as a regular file with odd content).
inline std::optional<OddPath> oddPathNamed(const QString &name)
{
    static const struct {
        const char *name;
        OddPath kind;
    } kinds[] = {{"missing", OddPath::Missing},        {"folder", OddPath::Folder},
                 {"fifo", OddPath::Fifo},              {"device", OddPath::Device},
                 {"device link", OddPath::DeviceLink}, {"loop", OddPath::LinkLoop},
                 {"under a file", OddPath::UnderAFile}};
    for (const auto &k : kinds)
        if (name == QLatin1String(k.name))
            return k.kind;
    return std::nullopt;
}

namespace oddpaths_detail {

// Removes whatever `path` names, a symbolic link itself rather than its target.
inline void clear(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

inline QString failed(QString *whyNot, const QString &why)
{
    if (whyNot)
        *whyNot = why;
    return {};
}

} // namespace oddpaths_detail

// Makes `name` in `folder` into a path of that kind and returns the path to
// hand the program. Empty, with the reason in *whyNot, when this system
// cannot make one (no FIFOs or symbolic links, no /dev/zero, a folder that
// refuses).
inline QString makeOddPath(const QString &folder, const QString &name, OddPath kind, QString *whyNot = nullptr)
{
    using namespace oddpaths_detail;
#ifdef Q_OS_UNIX
    auto errnoText = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    struct stat zero {};
    const bool haveZero = ::stat("/dev/zero", &zero) == 0 && S_ISCHR(zero.st_mode);
    if ((kind == OddPath::Device || kind == OddPath::DeviceLink) && !haveZero)
        return failed(whyNot, QStringLiteral("no character device /dev/zero here"));
    if (kind == OddPath::Device)
        return QStringLiteral("/dev/zero");
#endif
    if (name.isEmpty())
        return failed(whyNot, QStringLiteral("an odd path needs a name"));
    const QString path = QDir(folder).filePath(name);
    const QString partner = path + QStringLiteral(".loop");
    clear(path);
    clear(partner);
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case OddPath::Missing:
        if (QFileInfo(path).isSymLink() || QFileInfo::exists(path))
            return failed(whyNot, path + QStringLiteral(": could not be removed"));
        return path;
    case OddPath::Folder:
        if (!QDir().mkpath(path))
            return failed(whyNot, path + QStringLiteral(": no folder could be made"));
        return path;
    case OddPath::UnderAFile: {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("x", 1) != 1)
            return failed(whyNot, path + QStringLiteral(": ") + f.errorString());
        return path + QStringLiteral("/inner");
    }
#ifdef Q_OS_UNIX
    case OddPath::Fifo:
        if (::mkfifo(native.constData(), 0600) != 0)
            return failed(whyNot, path + QStringLiteral(": no FIFO: ") + errnoText());
        return path;
    case OddPath::Device:
        break; // answered above
    case OddPath::DeviceLink:
        if (::symlink("/dev/zero", native.constData()) != 0)
            return failed(whyNot, path + QStringLiteral(": no symbolic link: ") + errnoText());
        return path;
    case OddPath::LinkLoop:
        if (::symlink(QFile::encodeName(partner).constData(), native.constData()) != 0
            || ::symlink(native.constData(), QFile::encodeName(partner).constData()) != 0)
            return failed(whyNot, path + QStringLiteral(": no symbolic link: ") + errnoText());
        return path;
#else
    case OddPath::Fifo:
    case OddPath::Device:
    case OddPath::DeviceLink:
    case OddPath::LinkLoop:
        Q_UNUSED(native);
        return failed(whyNot, QStringLiteral("FIFOs, devices and symbolic links are POSIX"));
#endif
    }
    return failed(whyNot, QStringLiteral("unknown kind of path"));
}
