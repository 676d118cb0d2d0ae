// Words on screen in every language: list boxes show their items whole
// after the language is switched at run time; the settings history shows
// its times in the user's locale, its button and its field names in the
// words the language tables use, and every column whole.

#include "tests/common/golden.h"
#include "tests/common/testfiles.h"
#include "tests/common/testwindow.h"

#include "ui/dialogs/historydialog.h"
#include "ui/dialogs/settingsdiffview.h"
#include "ecu/ecuclass_k8.h"
#include "files/backuphistory.h"
#include "resources/langtable.h"
#include "ui/controls/pagecontrol.h"
#include "ui/text/extratexts.h"
#include "ui/text/shownlocale.h"
#include "ui/window/Unit1.h"

#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QStringList kCodes{"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"};

QStringList table(const QString &code)
{
    return ParseLangTable(LoadLangResource(TForm1::LanguageNameForCode(code)));
}

// Width of the part of a combo box that shows the current item's text.
int textRoom(QComboBox *combo)
{
    QStyleOptionComboBox opt;
    opt.initFrom(combo);
    opt.editable = combo->isEditable();
    opt.frame = combo->hasFrame();
    opt.rect = combo->rect();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width();
}

} // namespace

class TestUiWords : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listBoxesShowTheirItemsWhole_data();
    void listBoxesShowTheirItemsWhole();
    void historyInEveryLanguage_data();
    void historyInEveryLanguage();
    void historyTimesInTheUsersLocale();
    void ourTextsUseTheTablesTerms_data();
    void ourTextsUseTheTablesTerms();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestUiWords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestUiWords::cleanup()
{
    QLocale::setDefault(QLocale::system());
    m_dir.reset();
}

void TestUiWords::listBoxesShowTheirItemsWhole_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("EN-AR-TH") << QStringList{"EN", "AR", "TH"};
    QTest::newRow("TH-RU-DE") << QStringList{"TH", "RU", "DE"};
    QTest::newRow("FA-IT") << QStringList{"FA", "IT"};
    QTest::newRow("TH") << QStringList{"TH"};
}

void TestUiWords::listBoxesShowTheirItemsWhole()
{
    QFETCH(QStringList, codes);
    TForm1 w(demoWindowOptions(m_dir->filePath(QStringLiteral("p.ini"))));
    w.resize(1024, 700);
    w.show();
    w.tab1->setCurrentWidget(w.tabharita);
    QTRY_VERIFY(w.demoSpeed->isVisible()); // shown on the demo ECU only
    for (const QString &code : codes) {
        QVERIFY(w.ShowLanguage(code));
        QCoreApplication::processEvents();
    }
    for (QWidget *page : {w.tabharita, w.tabsecenekler}) {
        w.tab1->setCurrentWidget(page);
        QCoreApplication::processEvents();
        for (QComboBox *combo : page->findChildren<QComboBox *>()) {
            if (!combo->isVisible())
                continue;
            const QFontMetrics fm(combo->font());
            for (int i = 0; i < combo->count(); ++i) {
                const QString text = combo->itemText(i);
                QVERIFY2(fm.horizontalAdvance(text) <= textRoom(combo),
                         qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                        .arg(combo->objectName(), text)
                                        .arg(fm.horizontalAdvance(text))
                                        .arg(textRoom(combo))));
            }
        }
    }
}

void TestUiWords::historyInEveryLanguage_data()
{
    QTest::addColumn<QString>("code");
    for (const QString &code : kCodes)
        QTest::newRow(qPrintable(code)) << code;
}

void TestUiWords::historyInEveryLanguage()
{
    QFETCH(QString, code);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // One backup of each kind, the longest reasons among them.
    const QDateTime when(QDate(2027, 1, 1), QTime(12, 0));
    for (auto action : {BackupHistory::Action::BeforeUpload, BackupHistory::Action::BeforeCalibration,
                        BackupHistory::Action::BeforeMapReset, BackupHistory::Action::LinkUp}) {
        QString error;
        QVERIFY2(!BackupHistory::writeNow(m_dir->path(), golden("fitting.ECU"), 1, 9, action,
                                          when.addSecs(60 * int(action)), 200, false, &error)
                      .isEmpty(),
                 qPrintable(error));
    }

    // As the window opens it, in that language.
    TForm1 w(demoWindowOptions(m_dir->filePath(QStringLiteral("p.ini"))));
    QVERIFY(w.ShowLanguage(code));
    const QStringList lines = table(code);
    auto text = [&code](const char *id) { return ExtraTexts::text(id, code); };
    HistoryDialog dialog(m_dir->path(), [] { return EcuSettings{}; }, false, text,
                         text(ExtraTexts::kHistoryClose));
    dialog.setFont(w.font());
    dialog.setDateLocale(ShownLocale(code));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();

    // The button closes the window; it does not say "quit the program"
    // (the table's line 37 is the menu's Close, "Beenden" in German).
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    if (code == QLatin1String("DE"))
        QCOMPARE(close->text(), QStringLiteral("Schließen"));
    else if (code != QLatin1String("EN"))
        QVERIFY(close->text() != lines.at(37));

    // Every column and every reason whole.
    QTableWidget *list = dialog.list();
    QCOMPARE(list->rowCount(), 4);
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    int columns = 0;
    for (int c = 0; c < list->columnCount(); ++c)
        columns += list->columnWidth(c);
    QVERIFY2(columns <= list->viewport()->width(),
             qPrintable(QStringLiteral("%1 px of columns in %2 px").arg(columns).arg(list->viewport()->width())));
    const QFontMetrics fm(list->font());
    for (int r = 0; r < list->rowCount(); ++r) {
        for (int c = 0; c < list->columnCount(); ++c) {
            const QString cell = list->item(r, c)->text();
            QVERIFY2(fm.horizontalAdvance(cell) + 6 <= list->columnWidth(c),
                     qPrintable(QStringLiteral("\"%1\" in %2 px").arg(cell).arg(list->columnWidth(c))));
        }
    }
    // The comparison names the base correction as the main page does.
    bool found = false;
    const QString base = lines.at(100).trimmed();
    for (QTableWidget *t : dialog.view()->findChildren<QTableWidget *>())
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0) && t->item(r, 0)->text().trimmed() == base)
                found = true;
    QVERIFY2(found, qPrintable(base));
}

void TestUiWords::historyTimesInTheUsersLocale()
{
    const QDateTime when(QDate(2027, 1, 1), QTime(12, 0));
    QString error;
    QVERIFY(!BackupHistory::writeNow(m_dir->path(), golden("fitting.ECU"), 1, 9, BackupHistory::Action::LinkUp,
                                     when, 200, false, &error)
                 .isEmpty());
    auto text = [](const char *id) { return ExtraTexts::text(id, QStringLiteral("DE")); };
    struct Case {
        QLocale user;
        QLocale shown;
    };
    // A user's regional settings win; a system without any (C) shows the
    // language's usual form, never "1 Jan 2027".
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::English, QLocale::UnitedStates)},
        {QLocale(QLocale::French, QLocale::France), QLocale(QLocale::French, QLocale::France)},
        {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)},
    };
    for (const Case &c : cases) {
        QLocale::setDefault(c.user);
        HistoryDialog dialog(m_dir->path(), [] { return EcuSettings{}; }, false, text, QStringLiteral("x"));
        dialog.setDateLocale(ShownLocale(QStringLiteral("DE")));
        const QString shown = dialog.list()->item(0, 0)->text();
        QCOMPARE(shown, c.shown.toString(when, QLocale::ShortFormat));
        QVERIFY2(!shown.contains(QLatin1String("Jan")), qPrintable(shown));
    }
}

// Our own texts name a thing as the language's table does: a word the
// table has for it, never a synonym beside it.
void TestUiWords::ourTextsUseTheTablesTerms_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("line");       // the table's line that names the thing
    QTest::addColumn<QString>("term");   // the table's word, found in that line
    QTest::addColumn<QString>("synonym"); // what our texts must not say instead
    QTest::newRow("DE ECU") << "DE" << 16 << "ECU" << "Steuergerät";
    QTest::newRow("DE base correction") << "DE" << 100 << "Basiskorrekturwert" << "Grundkorrektur";
    QTest::newRow("IT ECU") << "IT" << 27 << "centralina" << " ECU";
    QTest::newRow("AR ECU") << "AR" << 16 << "ECU" << "وحدة التحكم";
    QTest::newRow("AR reducer") << "AR" << 59 << "المنظم" << "المخفض";
    QTest::newRow("TR reducer") << "TR" << 59 << "Regülatör" << "redüktör";
    QTest::newRow("FA reducer") << "FA" << 59 << "رگولاتور" << "رگلاتور";
    QTest::newRow("TH petrol") << "TH" << 12 << "เบนซิน" << "น้ำมันเบนซิน";
}

void TestUiWords::ourTextsUseTheTablesTerms()
{
    QFETCH(QString, code);
    QFETCH(int, line);
    QFETCH(QString, term);
    QFETCH(QString, synonym);
    QVERIFY2(table(code).at(line).contains(term, Qt::CaseInsensitive), qPrintable(table(code).at(line)));
    for (const QString &id : ExtraTexts::ids()) {
        const QByteArray key = id.toLatin1();
        const QString text = ExtraTexts::text(key.constData(), code);
        QVERIFY2(!text.contains(synonym, Qt::CaseInsensitive), qPrintable(id + QStringLiteral(": ") + text));
    }
}

QTEST_MAIN(TestUiWords)
#include "test_ui_words.moc"
