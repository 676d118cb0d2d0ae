/*
 * Gives the user's own locale unless its language is C, and only then looks the language code up
 * in a fixed table.
 */
#include "ui/text/shownlocale.h"

QLocale ShownLocale(const QString &languageCode)
{
    const QLocale user;
    if (user.language() != QLocale::C)
        return user;
    // The comparison below is case-sensitive, so " de " has to become "DE" here to match.
    const QString code = languageCode.trimmed().toUpper();
    struct Pair {
        const char *code;
        QLocale::Language language;
        QLocale::Territory territory;
    };
    static const Pair kLocales[] = {
        {"EN", QLocale::English, QLocale::UnitedKingdom}, {"TR", QLocale::Turkish, QLocale::Turkey},
        {"IT", QLocale::Italian, QLocale::Italy},         {"AR", QLocale::Arabic, QLocale::SaudiArabia},
        {"RU", QLocale::Russian, QLocale::Russia},        {"TH", QLocale::Thai, QLocale::Thailand},
        {"DE", QLocale::German, QLocale::Germany},        {"FA", QLocale::Persian, QLocale::Iran},
    };
    for (const Pair &p : kLocales) {
        if (code == QLatin1String(p.code))
            return QLocale(p.language, p.territory);
    }
    // An empty or unlisted code ends here, with the same locale as "EN".
    return QLocale(QLocale::English, QLocale::UnitedKingdom);
}
