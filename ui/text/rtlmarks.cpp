/*
 * Adds invisible direction marks to text. The one-argument forms look up the application's layout
 * direction and pass it to the two-argument forms, whose results depend on their arguments alone.
 */
#include "ui/text/rtlmarks.h"

#include <QGuiApplication>

bool RtlMarks::rightToLeft()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

QString RtlMarks::value(const QString &text) { return value(text, rightToLeft()); }
QString RtlMarks::caption(const QString &text) { return caption(text, rightToLeft()); }
QString RtlMarks::leftToRight(const QString &text) { return leftToRight(text, rightToLeft()); }

QString RtlMarks::value(const QString &text, bool rtl)
{
    // Text that already starts with the mark comes back as is, so a second call adds no second
    // pair.
    if (!rtl || text.isEmpty() || text.startsWith(QChar(kLrm)))
        return text;
    return QChar(kLrm) + text + QChar(kLrm);
}

QString RtlMarks::caption(const QString &text, bool rtl)
{
    if (!rtl || !text.contains(QChar(u'\u00B0')))
        return text;
    QString marked;
    marked.reserve(text.size() + 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A degree sign already preceded by the mark gets no other, so repeated calls do not pile
        // up marks.
        if (text.at(i) == QChar(u'\u00B0') && (i == 0 || text.at(i - 1) != QChar(kLrm)))
            marked += QChar(kLrm);
        marked += text.at(i);
    }
    return marked;
}

QString RtlMarks::leftToRight(const QString &text, bool rtl)
{
    if (!rtl || text.isEmpty())
        return text;
    return QChar(kLre) + text + QChar(kPdf);
}
