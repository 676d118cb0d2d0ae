#pragma once

// The files' category of the diagnostic log (files/diagnosticlog.h): a file
// refused and why, a file or backup that could not be written. Off unless
// QT_LOGGING_RULES or --log turns it on. Paths are logged as file names
// only (DiagnosticLog::Name).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFiles)
