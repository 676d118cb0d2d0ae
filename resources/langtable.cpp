/*
 * Finds an embedded table by name and, as a separate step, splits table bytes into lines.
 * LoadLangResource registers the resources, matches the name against the fixed list and returns
 * raw bytes, which a caller can pass to ParseLangTable. The once flag is the only state kept
 * between calls.
 */
#include "resources/langtable.h"

#include <QFile>

#include <mutex>

// Q_INIT_RESOURCE must not be used inside a namespace.
static void registerLangResources()
{
    Q_INIT_RESOURCE(pellamor_lang);
}

void InitLangResources()
{
    static std::once_flag once;
    std::call_once(once, registerLangResources);
}

QStringList ParseLangTable(const QByteArray &bytes)
{
    // Clearing the low bit rounds down to whole code units: 7 bytes give 6, so bytes[pos + 1]
    // stays in range.
    const qsizetype end = bytes.size() & ~qsizetype(1);
    qsizetype pos = 0;
    if (end >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE)
        pos = 2;

    QString text;
    text.reserve((end - pos) / 2);
    for (; pos < end; pos += 2)
        text.append(QChar(char16_t(uchar(bytes[pos]) | (uchar(bytes[pos + 1]) << 8))));

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n' && c != u'\x2028')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // "a\r\nb" leaves start at b, which becomes the second line; "a\r\n" leaves start at the end
    // and gives one line. Empty text gives an empty list.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList LangResourceNames()
{
    return {QStringLiteral("ARABIC"),   QStringLiteral("DEUTSCH"),  QStringLiteral("ENGLISH"),
            QStringLiteral("FARSIAN"),  QStringLiteral("ITALIANO"), QStringLiteral("RUSSIAN"),
            QStringLiteral("THAI"),     QStringLiteral("TURKISH")};
}

// Only ASCII letters fold: Unicode folding would let names such as "ruſſian"
// (long s) reach a table, and the names are plain ASCII anyway.
static bool sameNameIgnoringCase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x -= u'a' - u'A';
        if (y >= u'a' && y <= u'z')
            y -= u'a' - u'A';
        if (x != y)
            return false;
    }
    return true;
}

QByteArray LoadLangResource(const QString &name)
{
    InitLangResources();
    const QStringList names = LangResourceNames();
    for (const QString &known : names) {
        if (!sameNameIgnoringCase(known, name))
            continue;
        // Resource paths are case-sensitive, so the path uses the listed spelling, not the
        // caller's.
        QFile file(QStringLiteral(":/lang/") + known);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    return {};
}
