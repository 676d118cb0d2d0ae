#include "filelog.h"

// Off by default, every level (a fatal message is never logged here).
Q_LOGGING_CATEGORY(lcFiles, "pellamor.files", QtFatalMsg)
