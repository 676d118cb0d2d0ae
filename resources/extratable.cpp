/*
 * Finds a table among the embedded Qt resources, splits its bytes into lines and then undoes the
 * escapes in each line. The split and the line count check come before the unescaping, so a break
 * written as \n inside a text cannot shift the texts against their ids.
 */
#include "resources/extratable.h"

#include "resources/langtable.h"

#include <QFile>

static QByteArray embedded(const QString &name)
{
    InitLangResources();
    QFile file(QStringLiteral(":/extra/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList ExtraTextIds()
{
    return ParseLangTable(embedded(QStringLiteral("ids")));
}

QStringList ExtraTextTable(const QString &tableName)
{
    // Only the tables' own names: the resource path must not be steerable.
    if (!LangResourceNames().contains(tableName))
        return {};
    return ParseExtraTable(embedded(tableName), ExtraTextIds().size());
}

QStringList ParseExtraTable(const QByteArray &utf16, qsizetype idCount)
{
    QStringList lines = ParseLangTable(utf16);
    if (lines.size() != idCount)
        return {};
    for (QString &line : lines)
        line = UnescapeExtraText(line);
    return lines;
}

QString UnescapeExtraText(const QString &line)
{
    if (!line.contains(QLatin1Char('\\')))
        return line;
    QString out;
    out.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // A backslash at the very end of the line has no partner, so it is kept, and i + 1 stays
        // in range.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar next = line[i + 1];
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            // Taking both characters at once makes two backslashes followed by n come out as one
            // backslash and a plain n.
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
