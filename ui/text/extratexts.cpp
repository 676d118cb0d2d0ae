#include "ui/text/extratexts.h"

#include "resources/extratable.h"

#include <QHash>

#include <iterator>

namespace {

// The code each table gives itself (its line 1), in the order the texts fall
// back: an unknown code shows English.
struct Language {
    const char *code;
    const char *table;
};
constexpr Language kLanguages[] = {
    {"EN", "ENGLISH"}, {"TR", "TURKISH"}, {"IT", "ITALIANO"}, {"AR", "ARABIC"},
    {"RU", "RUSSIAN"}, {"TH", "THAI"},    {"DE", "DEUTSCH"},  {"FA", "FARSIAN"},
};
constexpr int kLanguageCount = int(std::size(kLanguages));

struct Texts {
    QStringList ids;
    QHash<QByteArray, qsizetype> row;
    QStringList columns[kLanguageCount];
};

// Read once: the embedded tables do not change while the program runs.
const Texts &texts()
{
    static const Texts loaded = [] {
        Texts t;
        t.ids = ExtraTextIds();
        for (qsizetype i = 0; i < t.ids.size(); ++i)
            t.row.insert(t.ids[i].toLatin1(), i);
        for (int i = 0; i < kLanguageCount; ++i)
            t.columns[i] = ExtraTextTable(QString::fromLatin1(kLanguages[i].table));
        return t;
    }();
    return loaded;
}

} // namespace

QString ExtraTexts::text(const char *id, const QString &languageCode)
{
    if (!id)
        return {};
    const QString code = languageCode.trimmed().toUpper();
    int column = 0;
    for (int i = 0; i < kLanguageCount; ++i) {
        if (code == QLatin1String(kLanguages[i].code))
            column = i;
    }
    const Texts &t = texts();
    const auto found = t.row.constFind(QByteArray::fromRawData(id, qstrlen(id)));
    if (found == t.row.constEnd())
        return {};
    // A table the build could not line up with the ids is left out whole;
    // English then stands in for it rather than texts under the wrong ids.
    const QStringList &shown = t.columns[column].isEmpty() ? t.columns[0] : t.columns[column];
    return shown.value(*found);
}

QStringList ExtraTexts::ids()
{
    return texts().ids;
}
