#pragma once

#include <QString>
#include <QStringList>

// Texts of our own that the eight language tables lack, kept the way the
// tables are: extra/<TABLE>.txt (UTF-8, one text per line, converted at build
// time to UTF-16LE and embedded as :/extra/<TABLE>), and extra/ids.txt, whose
// line N names the text on line N of every language's file (embedded as
// :/extra/ids). A table line cannot hold a line break, so a text writes one as
// \n, and a backslash as \\.

// The ids in file order; empty when the list is not embedded.
QStringList ExtraTextIds();

// The texts of one table, by its name as LangResourceNames() gives it
// ("ENGLISH"), unescaped, one per id in the ids' order. Empty when there is no
// such table, and when its line count is not the ids' (its lines would stand
// under the wrong ids).
QStringList ExtraTextTable(const QString &tableName);

// One converted extra table (the UTF-16LE bytes as embedded) split into its
// texts and unescaped; empty when it does not hold exactly idCount lines.
QStringList ParseExtraTable(const QByteArray &utf16, qsizetype idCount);

// "\n" becomes a line break and "\\" one backslash; any other backslash is
// kept as it is.
QString UnescapeExtraText(const QString &line);
