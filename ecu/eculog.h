#pragma once

// The link's categories of the diagnostic log (files/diagnosticlog.h):
// pellamor.link (port and link state, every command sent, a value refused
// before it goes out), pellamor.upload (a settings upload's start, resends,
// outcome) and pellamor.calibration (runs, decisions at the limits). Off
// unless QT_LOGGING_RULES or --log turns them on. Live frames are not
// logged: only changes of state, commands and failures.

#include "byteport.h"

#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcUpload)
Q_DECLARE_LOGGING_CATEGORY(lcCalibration)

namespace EcuLog {

// "0f 4d": bytes in hex, as ecusim --log-commands shows them.
QString hex(const std::uint8_t *data, std::size_t count);
// A port as the log names it: "COM3", "/dev/ttyUSB0" as they are; a path
// elsewhere (a link in someone's home folder) by its last part only.
QString port(const QString &name);
// Why an open failed, in words.
QString openError(BytePort::OpenError error);

} // namespace EcuLog
