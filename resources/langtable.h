#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The eight language tables travel inside the program as UTF-16LE text
// resources (BOM FF FE, CR LF line ends), one line per message index.

// Splits a UTF-16LE table into its lines. A leading BOM FF FE is skipped;
// a line ends at CR LF, a lone CR, a lone LF or U+2028; a break at the very
// end does not start another line. Lines are kept verbatim, blanks included.
// A trailing odd byte cannot form a code unit and is ignored.
QStringList ParseLangTable(const QByteArray &bytes);

// Raw bytes of the embedded table with this name, compared without regard
// to (ASCII) case: "English", "ENGLISH" and "english" are the same table.
// Empty when no table has that name.
QByteArray LoadLangResource(const QString &name);

// The names of the embedded tables: ARABIC, DEUTSCH, ENGLISH, FARSIAN,
// ITALIANO, RUSSIAN, THAI, TURKISH.
QStringList LangResourceNames();

// Registers the embedded tables with Qt's resource system. The tables live in
// a static library, so nothing would pull them into the program otherwise;
// LoadLangResource calls this itself, and calling it again does nothing.
void InitLangResources();
