#pragma once

#include <QString>

// Writes one key of an INI file the way QSettings reads it back, without
// waiting for the disk on the caller's thread: the new file replaces the old
// one by rename (never half written), and the sync to disk runs on a worker
// thread. WaitForIniSync() waits for pending syncs (on close).
//
// Only plain keys and values take the quick road (letters, digits and
// / . _ - : + @ #); anything else is left to QSettings, which quotes it.
// The file's other lines stay as they are.
namespace IniWriter {

enum class Result { Written, Failed, NotPlain };

Result WriteValue(const QString &path, const QString &section, const QString &key, const QString &value);
void WaitForIniSync();

} // namespace IniWriter
