#include "ui/text/formatnumber.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kSignificantDigits = 18;
constexpr int kMaxDecimals = 255;

// The separators of the last locale asked for. A live value is formatted
// dozens of times a second, and each question to the system locale costs
// more than the formatting itself.
struct Separators {
    QLocale locale;
    QString group;
    QString point;
    bool known = false;
};

const Separators &separatorsOf(const QLocale &locale)
{
    thread_local Separators last;
    if (!last.known || !(last.locale == locale) || last.locale.numberOptions() != locale.numberOptions()) {
        last.locale = locale;
        last.group = locale.numberOptions() & QLocale::OmitGroupSeparator ? QString() : locale.groupSeparator();
        last.point = locale.decimalPoint();
        last.known = true;
    }
    return last;
}
} // namespace

QString FormatFixed(double value, int decimals, const QLocale &locale)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > kMaxDecimals)
        decimals = kMaxDecimals;
    if (!std::isfinite(value))
        return locale.toString(value);

    // d.ddddddddddddddddde±x: 18 significant digits, correctly rounded.
    // to_chars gives what printf's "%.17e" gives, without its locale and
    // format-string work (live values are formatted dozens of times a second).
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific,
                                       kSignificantDigits - 1);
    *written.ptr = '\0';
    QByteArray digits;
    const char *p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits.append(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;

    // Digits of |value| * 10^decimals, rounded half away from zero.
    const int keep = exponent + 1 + decimals;
    QByteArray kept;
    if (keep <= 0) {
        kept = (keep == 0 && digits.at(0) >= '5') ? QByteArray("1") : QByteArray("0");
    } else {
        kept = digits.left(std::min(keep, kSignificantDigits));
        if (keep > kSignificantDigits)
            kept.append(QByteArray(keep - kSignificantDigits, '0'));
        if (keep < kSignificantDigits && digits.at(keep) >= '5') {
            int i = static_cast<int>(kept.size()) - 1;
            for (; i >= 0 && kept[i] == '9'; --i)
                kept[i] = '0';
            if (i >= 0)
                kept[i] = static_cast<char>(kept[i] + 1);
            else
                kept.prepend('1');
        }
    }
    while (kept.size() > 1 && kept.at(0) == '0')
        kept.remove(0, 1);
    if (kept.size() < decimals + 1)
        kept.prepend(QByteArray(decimals + 1 - kept.size(), '0'));

    const QByteArray intPart = kept.left(kept.size() - decimals);
    const QByteArray fracPart = kept.right(decimals);

    QString text;
    const Separators &separators = separatorsOf(locale);
    const QString &group = separators.group;
    for (qsizetype i = 0; i < intPart.size(); ++i) {
        if (i > 0 && (intPart.size() - i) % 3 == 0)
            text += group;
        text += QLatin1Char(intPart.at(i));
    }
    if (decimals > 0) {
        text += separators.point;
        text += QString::fromLatin1(fracPart);
    }
    // No "-0.0": a value that rounds to zero carries no sign.
    if (value < 0 && kept.count('0') != kept.size())
        text.prepend(QLatin1Char('-'));
    return text;
}
