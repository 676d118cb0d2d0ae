#pragma once

#include <QByteArray>
#include <QString>

// The language tables are kept as UTF-8 text, one table line per text line,
// so they can be reviewed and diffed; the program carries them as UTF-16LE
// with BOM FF FE and CR LF after every line, the last one included.
//
// Converts one source file to that form. Blanks at either end of a line are
// kept. The source may use LF or CR LF line ends and may start with a UTF-8
// BOM; a last line without a line end is still a line. Fails (returns false,
// *error names the table line) on invalid UTF-8 and on characters that would
// break or corrupt a table line when it is read back: a lone CR, U+2028,
// U+2029, a BOM inside the text, NUL and other control characters except TAB.
bool ConvertLangSource(const QByteArray &utf8, QByteArray *utf16, QString *error);
