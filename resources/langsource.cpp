/*
 * Decodes the whole source first, then walks its UTF-16 units once, copying accepted units low
 * byte first and turning LF or CR LF into CR LF. The result grows in a local buffer and is handed
 * over only at the end, so a failed call leaves *utf16 as it was.
 */
#include "resources/langsource.h"

#include <QStringDecoder>

static void appendUtf16Le(QByteArray &out, char16_t unit)
{
    out.append(char(unit & 0xFF));
    out.append(char(unit >> 8));
}

bool ConvertLangSource(const QByteArray &utf8, QByteArray *utf16, QString *error)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        if (error)
            *error = QStringLiteral("not valid UTF-8");
        return false;
    }

    QByteArray out;
    out.reserve(2 + 2 * text.size() + 64);
    out.append("\xFF\xFE", 2);

    int line = 0;
    qsizetype i = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    bool lineOpen = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')) {
            if (c == u'\r')
                ++i;
            // The length is explicit because the literal holds NUL bytes.
            out.append("\r\0\n\0", 4);
            ++line;
            lineOpen = false;
            continue;
        }
        const bool control = (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
        if (control || c == 0x2028 || c == 0x2029 || c == 0xFEFF) {
            if (error) {
                *error = QStringLiteral("line %1: character U+%2 is not allowed in a table line")
                             .arg(line)
                             .arg(uint(c), 4, 16, QLatin1Char('0'));
            }
            return false;
        }
        appendUtf16Le(out, c);
        lineOpen = true;
    }
    // "a\nb" leaves b open and gets its line end here; "a\n" does not.
    if (lineOpen)
        out.append("\r\0\n\0", 4);

    *utf16 = out;
    return true;
}
