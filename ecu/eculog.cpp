/*
 * Defines the three log categories and the stateless helpers that turn bytes, port names and open
 * errors into text for log lines.
 */
#include "eculog.h"

#include <QByteArray>

// Off by default, every level (a fatal message is never logged here).
Q_LOGGING_CATEGORY(lcLink, "pellamor.link", QtFatalMsg)
Q_LOGGING_CATEGORY(lcUpload, "pellamor.upload", QtFatalMsg)
Q_LOGGING_CATEGORY(lcCalibration, "pellamor.calibration", QtFatalMsg)

namespace EcuLog {

QString hex(const std::uint8_t *data, std::size_t count)
{
    // fromRawData wraps the caller's bytes without copying them; toHex builds its own array within
    // the same statement, so `data` need only stay valid for the call.
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(count)).toHex(' '));
}

QString port(const QString &name)
{
    // "/home/x/ecu" comes out as "ecu".
    if (!name.contains(QLatin1Char('/')) || name.startsWith(QLatin1String("/dev/")))
        return name;
    return name.section(QLatin1Char('/'), -1);
}

QString openError(BytePort::OpenError error)
{
    switch (error) {
    case BytePort::OpenError::None: return QStringLiteral("no error reported");
    case BytePort::OpenError::NotFound: return QStringLiteral("no such device");
    case BytePort::OpenError::InUse: return QStringLiteral("in use by another program");
    case BytePort::OpenError::NoPermission: return QStringLiteral("no permission to open it");
    case BytePort::OpenError::Other: return QStringLiteral("the device refused to open");
    }
    // Reached only by a value outside the enum.
    return {};
}

} // namespace EcuLog
