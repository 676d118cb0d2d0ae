// The ids the code names (the constants in ui/text/extratexts.h) against the
// ids the data carries (resources/extra/ids.txt): a constant without a line
// there would show an empty text, a line without a constant is a text nobody
// can reach, and a misspelling is both.
#include "ui/text/extratexts.h"

#include <QtTest>

class TestExtraTexts : public QObject {
    Q_OBJECT
private slots:
    void everyConstantHasItsTexts();
};

void TestExtraTexts::everyConstantHasItsTexts()
{
    QFile header(QStringLiteral(PELLAMOR_EXTRATEXTS_H));
    QVERIFY2(header.open(QIODevice::ReadOnly), qPrintable(header.fileName()));
    const QRegularExpression constant(
        QStringLiteral("inline\\s+constexpr\\s+const\\s+char\\s*\\*\\s*k\\w+\\s*=\\s*\"([^\"]*)\""));
    QStringList named;
    for (auto it = constant.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext();)
        named << it.next().captured(1);
    QVERIFY(named.size() > 100);

    const QStringList carried = ExtraTexts::ids();
    for (const QString &id : named)
        QVERIFY2(carried.contains(id), qPrintable(id + QStringLiteral(" has no texts")));
    for (const QString &id : carried)
        QVERIFY2(named.contains(id), qPrintable(id + QStringLiteral(" has no constant")));
    QCOMPARE(carried.size(), named.size());
}

QTEST_APPLESS_MAIN(TestExtraTexts)
#include "test_extratexts.moc"
