// The extra texts read from resources/extra/ against the C++ array they were
// moved out of (extratexts_before.cpp): the same ids in the same order, and
// every text the same in every language, for the codes the tables give
// themselves and for the fall-backs.
#include "ui/text/extratexts.h"

#include <QtTest>

namespace ExtraTextsBefore {
QString text(const char *id, const QString &languageCode);
QStringList ids();
}

class TestExtraTextsBeforeAfter : public QObject {
    Q_OBJECT
private slots:
    void sameIds();
    void sameTexts_data();
    void sameTexts();
};

void TestExtraTextsBeforeAfter::sameIds()
{
    QCOMPARE(ExtraTexts::ids().size(), 172);
    QCOMPARE(ExtraTexts::ids(), ExtraTextsBefore::ids());
}

void TestExtraTextsBeforeAfter::sameTexts_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA", "TR ", "tr", " de ", "XX", ""})
        QTest::newRow(qPrintable(QStringLiteral("[%1]").arg(QLatin1String(code)))) << QString::fromLatin1(code);
}

void TestExtraTextsBeforeAfter::sameTexts()
{
    QFETCH(QString, code);
    int lineBreaks = 0;
    for (const QString &id : ExtraTextsBefore::ids()) {
        const QByteArray key = id.toLatin1();
        const QString before = ExtraTextsBefore::text(key.constData(), code);
        const QString after = ExtraTexts::text(key.constData(), code);
        QVERIFY2(!before.isEmpty(), key.constData());
        // Byte for byte: the UTF-8 each gives, not only equal QStrings.
        QVERIFY2(after.toUtf8() == before.toUtf8(), qPrintable(id + QStringLiteral(": ") + after));
        lineBreaks += int(after.count(QLatin1Char('\n')));
    }
    // The texts with line breaks came through as line breaks.
    QVERIFY(lineBreaks > 0);
    QCOMPARE(ExtraTexts::text("no-such-text", code), ExtraTextsBefore::text("no-such-text", code));
}

QTEST_APPLESS_MAIN(TestExtraTextsBeforeAfter)
#include "test_extratexts_before_after.moc"
