// Language tables on the main window: captions, missing lines, the
// character set, the language menu and what it stores, right-to-left
// layout, and that every table's script really has glyphs on this system.

#include "tests/common/testfiles.h"
#include "tests/common/testwindow.h"
#include "tests/common/fakeport.h"

#include "ecu/ecuclass_k8.h"
#include "resources/langtable.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

namespace {

// What a control shows as its caption, whatever its kind.
QString captionOf(TForm1 &w, const QString &name)
{
    // Searching for QObject rather than QWidget lets one lookup reach QAction objects as well,
    // which are not widgets.
    QObject *object = w.findChild<QObject *>(name);
    // A wrong object name comes back as a readable text, so the comparison fails showing the name
    // instead of dereferencing null.
    if (!object)
        return QStringLiteral("<no %1>").arg(name);
    // Menu titles and item texts carry access-key markers, so both go through menuCaption before
    // they are compared with plain table captions.
    if (auto *menu = qobject_cast<QMenu *>(object))
        return menuCaption(menu->title());
    if (auto *action = qobject_cast<QAction *>(object))
        return menuCaption(action->text());
    if (auto *box = qobject_cast<QGroupBox *>(object))
        return box->title();
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    // Any widget passes the cast, so indexOf decides: it gives -1 for a widget that is not a page
    // of tab1. A page has no caption of its own to read here; its text sits on the tab.
    if (auto *page = qobject_cast<QWidget *>(object); page && w.tab1->indexOf(page) >= 0)
        return w.tab1->tabText(w.tab1->indexOf(page));
    return QStringLiteral("<no caption for %1>").arg(name);
}

// Returns a list rather than one name, so that a comparison with a single-entry list also fails
// when no item or two items are checked.
QStringList checkedLanguageItems(TForm1 &w)
{
    QStringList names;
    for (QAction *item : w.languageGroup->actions()) {
        if (item->isChecked())
            names << item->objectName();
    }
    return names;
}

// Table names as ApplyLanguage takes them, not the short codes such as "DE" that the INI stores.
const QStringList kTables = {QStringLiteral("Arabic"),   QStringLiteral("Deutsch"), QStringLiteral("English"),
                             QStringLiteral("Farsian"),  QStringLiteral("Italiano"), QStringLiteral("Russian"),
                             QStringLiteral("Thai"),     QStringLiteral("Turkish")};

} // namespace

// Each test runs once per row of its _data function, and Qt Test calls init() and cleanup() around
// every row. A row therefore starts with its own empty directory and its own window, and nothing
// one row stores can reach the next.
class TestUiLanguage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void englishCaptions_data();
    void englishCaptions();
    void shortTableShowsMissingLines_data();
    void shortTableShowsMissingLines();
    void charset_data();
    void charset();
    void menuSwitch_data();
    void menuSwitch();
    void startupLanguage_data();
    void startupLanguage();
    void duplicateLanguageKeyIsWrittenOnce_data();
    void duplicateLanguageKeyIsWrittenOnce();
    void everyTableHasGlyphs_data();
    void everyTableHasGlyphs();

private:
    std::unique_ptr<TForm1> makeWindow();

    // Owns the directory on disk; destroying the object removes it together with the INI inside.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path inside m_dir. The file does not exist until a test or the window writes it.
    QString m_ini;
    // Shared with the port factory of each window made during the row.
    std::shared_ptr<FakePortLog> m_log;
};

void TestUiLanguage::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Only the path is set here. The "no INI" start-up row relies on the file being absent.
    m_ini = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    m_log = std::make_shared<FakePortLog>();
}

void TestUiLanguage::cleanup()
{
    // Windows are locals of the test functions, so they are already destroyed when their INI
    // directory goes.
    m_dir.reset();
}

// Builds a window on the row's INI path; the caller owns it. Calling it twice in one test imitates
// a restart, since the second window reads what the first one left in the file.
std::unique_ptr<TForm1> TestUiLanguage::makeWindow()
{
    TForm1::Options o = windowOptions(m_ini, QString());
    // The lambda holds its own shared_ptr to the log, so the log stays alive as long as the
    // factory does, whatever happens to m_log.
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    return std::make_unique<TForm1>(o);
}

void TestUiLanguage::englishCaptions_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    const char *const rows[][2] = {
        {"asivic", "Petrol"},
        {"TntButton1", "F1 Petrol"},
        {"adosyayayaz", "Save to File"},
        {"adosyadanoku", "Load from File"},
        {"aecuyekaydet", "Save to ECU"},
        {"aecudenoku", "Load from ECU"},
        {"N11", "Program"},
        {"yukari", "F8 Inc."},
        {"asagi", "F7 Dec."},
        {"asifirla", "<----->"},
        {"Dil1", "Language"},
        {"comport", "ECU Communication Port"},
        {"Programdank1", "Close"},
        {"TntTabSheet1", "Status"},
        {"tabsensors", "Sensors"},
        {"tabsecenekler", "Options"},
        {"tabcalib", "Calibration"},
        {"tabharita", "Engine Map"},
        {"tabtest", "Injector Test"},
        {"tabgfx", "Graphic"},
        {"TntGroupBox13", "RPM"},
        {"TntGroupBox14", "Injection"},
        {"TntGroupBox16", "Pressure"},
        {"TntGroupBox15", "Temp."},
        {"TntLabel1", "Petrol"},
        {"TntLabel3", "Gas"},
        {"TntLabel5", "Pressure"},
        {"TntLabel7", "RPM"},
        {"TntLabel10", "Temp."},
        {"TntGroupBox1", "Map"},
        {"TntCheckBox1", "Pressure Sensor"},
        {"TntGroupBox2", "RPM"},
        // TntLabel9 is rebuilt by the divider report that follows; see below.
        {"TntCheckBox2", "RPM Pin"},
        {"TntGroupBox3", "Tank Sensor"},
        {"TntLabel12", "Max"},
        {"TntLabel13", "Min"},
        {"TntGroupBox4", "Cylinder X Gas Injector"},
        {"TntGroupBox5", "Master Ecu"},
        {"TntGroupBox6", "Slave Ecu"},
        {"TntGroupBox7", "Injector Protection"},
        {"TntGroupBox8", "Gas -> Petrol"},
        {"Label38", "Switching To Gas RPM"},
        {"Label39", "Switching To Gas Temperature °C"},
        {"Label41", "Min. Gas Pressure (bar)"},
        {"TntCheckBox12", "Fast Changing"},
        {"GroupBox3", "Automatic Calibration"},
        {"startbtn", "Start"},
        {"pausebtn", "Pause"},
        {"stopbtn", "Stop"},
        {"GroupBox2", "Base Correction Value"},
        {"TntGroupBox17", "Base Correction Value"},
        {"GroupBox1", "Engine Map"},
        {"TntGroupBox9", "Injector Test"},
        {"TntGroupBox10", "Reducer Pressure"},
        {"TntGroupBox11", "Lambda"},
        // Clients of the actions show the action's caption.
        {"Benzin1", "Petrol"},
        {"N21", "Save to File"},
        {"N31", "Load from File"},
        {"Ecuyekaydet1", "Save to ECU"},
        {"Ecudenykle1", "Load from ECU"},
        {"BitBtn1", "F8 Inc."},
        {"BitBtn2", "F7 Dec."},
        {"Button16", "<----->"},
        // Not captioned by the table: they keep their own texts.
        {"TntCheckBox3", "1"},
        {"TntCheckBox10", "8"},
        {"TntCheckBox11", "PWM"},
        {"English1", "English"},
        {"Turkish1", "Turkish"},
    };
    // The object name doubles as the row name, so a failure names the control. Captions are
    // decoded as UTF-8 because of the degree sign in "Label39".
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromUtf8(row[1]);
}

void TestUiLanguage::englishCaptions()
{
    QFETCH(QString, control);
    QFETCH(QString, caption);
    auto w = makeWindow();
    // ApplyLanguage takes the table's name, without going through the language menu or a stored
    // code.
    w->ApplyLanguage(QStringLiteral("English"));
    QCOMPARE(captionOf(*w, control), caption);
}

void TestUiLanguage::shortTableShowsMissingLines_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::newRow("line 50") << "tabcalib" << "-------";
    QTest::newRow("line 51") << "TntTabSheet1" << "-------";
    QTest::newRow("line 104") << "N11" << "-------";
    QTest::newRow("line 100 on a group") << "GroupBox2" << "-------";
    QTest::newRow("F-key prefix kept") << "yukari" << "F8 Inc.";
    QTest::newRow("line 49 still there") << "tabharita" << "Engine Map";
    QTest::newRow("two lines joined") << "TntGroupBox8" << "Gas -> Petrol";
    QTest::newRow("fixed text") << "asifirla" << "<----->";
}

void TestUiLanguage::shortTableShowsMissingLines()
{
    QFETCH(QString, control);
    QFETCH(QString, caption);
    auto w = makeWindow();
    const QStringList english = ParseLangTable(LoadLangResource(QStringLiteral("English")));
    QCOMPARE(english.size(), 105);
    w->ApplyLanguageTable(english.mid(0, 50));
    QCOMPARE(captionOf(*w, control), caption);
    QCOMPARE(w->LangMsg(49), english.at(49));
    // 50 is the first index past the shortened table and -1 lies below its start; both ends must
    // give the dashes instead of reading out of range.
    QCOMPARE(w->LangMsg(50), QStringLiteral("-------"));
    QCOMPARE(w->LangMsgAnsi(50), QByteArray("-------"));
    QCOMPARE(w->LangMsg(-1), QStringLiteral("-------"));
    QCOMPARE(w->FontCharset(), 1);
    // No port open, no link ever: line 10, within the 50 ("lost" only
    // once a link has been up).
    QCOMPARE(w->sbPanel(1), english.at(10));
}

void TestUiLanguage::charset_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<int>("charset");
    QTest::newRow("Cyrillic") << QStringList{"X", "XX", "Font", "204"} << 204;
    QTest::newRow("Turkish") << QStringList{"X", "XX", "Font", "162"} << 162;
    QTest::newRow("low 8 bits") << QStringList{"X", "XX", "Font", "418"} << 162;
    QTest::newRow("not a number") << QStringList{"X", "XX", "Font", "abc"} << 1;
    QTest::newRow("empty line") << QStringList{"X", "XX", "Font", ""} << 1;
    QTest::newRow("no line 3") << QStringList{"X", "XX"} << 1;
}

void TestUiLanguage::charset()
{
    QFETCH(QStringList, header);
    QFETCH(int, charset);
    auto w = makeWindow();
    // With 204 set beforehand, the rows expecting 1 pass only if the second table resets the
    // charset; a value merely left over from the first would fail.
    w->ApplyLanguageTable(QStringList{"Y", "YY", "Font", "204"}); // a different value first
    w->ApplyLanguageTable(header);
    QCOMPARE(w->FontCharset(), charset);
}

void TestUiLanguage::menuSwitch_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("charset");
    QTest::addColumn<bool>("rightToLeft");
    // Left empty where the row makes no claim about the tab; menuSwitch() then skips that check.
    QTest::addColumn<QString>("tabCaption"); // of the status page

    QTest::newRow("Deutsch") << "Deutsch1" << "DE" << 162 << false << "";
    QTest::newRow("Turkish keeps its blank") << "Turkish1" << "TR " << 162 << false << "";
    QTest::newRow("Russian") << "Russian1" << "RU" << 204 << false << "";
    QTest::newRow("Thai") << "Thai1" << "TH" << 204 << false << "";
    QTest::newRow("Arabic") << "Arabic1" << "AR" << 1 << true << "";
    QTest::newRow("Farsian") << "Farsian1" << "FA" << 1 << true << "";
    QTest::newRow("Italiano") << "Italiano1" << "IT" << 1 << false << "";
    QTest::newRow("English") << "English1" << "EN" << 1 << false << "Status";
}

void TestUiLanguage::menuSwitch()
{
    QFETCH(QString, item);
    QFETCH(QString, stored);
    QFETCH(int, charset);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, tabCaption);

    // The Comport line is there to show that storing a language leaves the other keys alone.
    // Starting from IT gives each row but Italiano a real change of language.
    writeFile(m_ini, "[Main]\nComport=COM7\nLanguage=IT\n");
    {
        // The inner block destroys this window before the second one is built on the same INI.
        auto w = makeWindow();
        QCOMPARE(checkedLanguageItems(*w), QStringList{QStringLiteral("Italiano1")});
        auto *action = w->findChild<QAction *>(item);
        QVERIFY(action);
        // trigger() runs the connected slots before it returns, so the results can be checked at
        // once without waiting for events.
        action->trigger();

        QCOMPARE(checkedLanguageItems(*w), QStringList{item});
        QCOMPARE(w->FontCharset(), charset);
        QCOMPARE(w->layoutDirection(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(w->LangMsg(1), stored);
        if (!tabCaption.isEmpty())
            QCOMPARE(w->tab1->tabText(0), tabCaption);
        // The status panel must be redrawn from the new table too, not keep the Italian text it
        // started with.
        QCOMPARE(w->sbPanel(1), w->LangMsg(10)); // no port, no link yet
        // The switch must leave no settings object in the window; this is checked before the test
        // opens the file with its own.
        QVERIFY(w->SettingsIni == nullptr);

        QSettings ini(m_ini, QSettings::IniFormat);
        // QSettings drops trailing blanks from an unquoted value, so the "TR " row also proves
        // that the value was written in quotes.
        QCOMPARE(ini.value(QStringLiteral("Main/Language")).toString(), stored);
        QCOMPARE(ini.value(QStringLiteral("Main/Comport")).toString(), QStringLiteral("COM7"));
    }
    // The next start finds the stored code again (blanks trimmed when read).
    auto again = makeWindow();
    QCOMPARE(checkedLanguageItems(*again), QStringList{item});
    // The stored code is only used to find the table. LangMsg(1) comes from the table itself, so
    // the Turkish blank is back although it was trimmed on reading.
    QCOMPARE(again->LangMsg(1), stored);
}

void TestUiLanguage::duplicateLanguageKeyIsWrittenOnce_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("stored");
    QTest::newRow("Deutsch") << "Deutsch1" << "DE";
    // Stored with its blank, so written quoted by the other road.
    QTest::newRow("Turkish") << "Turkish1" << "TR ";
}

void TestUiLanguage::duplicateLanguageKeyIsWrittenOnce()
{
    QFETCH(QString, item);
    QFETCH(QString, stored);
    // Edited by hand, or by two programs: the reader takes the last.
    writeFile(m_ini, "[Main]\nLanguage=EN\nComport=COM7\nLanguage=RU\n");
    {
        auto w = makeWindow();
        // Confirms that RU, the later of the two lines, won before the switch rewrites the key.
        QCOMPARE(checkedLanguageItems(*w), QStringList{QStringLiteral("Russian1")});
        auto *action = w->findChild<QAction *>(item);
        QVERIFY(action);
        action->trigger();
    }
    // The raw bytes are read because a settings parser would show a single value even if the
    // duplicate were still in the file.
    const QByteArray text = readAll(m_ini);
    QCOMPARE(text.count("Language="), 1);
    QVERIFY2(text.contains("Comport=COM7"), text.constData());
    // The choice sticks at the next start.
    auto again = makeWindow();
    // With a stale second line left behind, the reader would take that one and Russian would come
    // back here.
    QCOMPARE(checkedLanguageItems(*again), QStringList{item});
    QCOMPARE(again->LangMsg(1), stored);
}

// Covers how the stored code is matched: blanks around it are ignored, but case matters, so "tr"
// is unknown. An absent, empty or unknown code ends in English.
void TestUiLanguage::startupLanguage_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("checkedItem");
    QTest::addColumn<QString>("code");
    QTest::newRow("no INI") << QByteArray() << "English1" << "EN";
    QTest::newRow("DE") << QByteArray("[Main]\nLanguage=DE\n") << "Deutsch1" << "DE";
    QTest::newRow("blanks around DE") << QByteArray("[Main]\nLanguage=  DE  \n") << "Deutsch1" << "DE";
    QTest::newRow("quoted TR with blank") << QByteArray("[Main]\nLanguage=\"TR \"\n") << "Turkish1" << "TR ";
    QTest::newRow("lower-case tr") << QByteArray("[Main]\nLanguage=tr\n") << "English1" << "EN";
    QTest::newRow("unknown code") << QByteArray("[Main]\nLanguage=XX\n") << "English1" << "EN";
    QTest::newRow("empty value") << QByteArray("[Main]\nLanguage=\n") << "English1" << "EN";
}

void TestUiLanguage::startupLanguage()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, checkedItem);
    QFETCH(QString, code);
    // An empty array means no file at all, not an empty one. The final comparison then expects
    // readAll to return nothing, which also shows that start-up did not create the INI.
    if (!ini.isEmpty())
        writeFile(m_ini, ini);
    auto w = makeWindow();
    QCOMPARE(checkedLanguageItems(*w), QStringList{checkedItem});
    QCOMPARE(w->LangMsg(1), code);
    QCOMPARE(readAll(m_ini), ini); // start-up never writes
}

void TestUiLanguage::everyTableHasGlyphs_data()
{
    QTest::addColumn<QString>("table");
    for (const QString &table : kTables)
        QTest::newRow(qPrintable(table)) << table;
}

void TestUiLanguage::everyTableHasGlyphs()
{
    // Every message of the table, laid out in the window's font as the
    // controls do it, must come out with real glyphs (glyph 0 is the
    // "missing" box): the font fallback must reach Thai, Arabic and Farsi.
    QFETCH(QString, table);
    auto w = makeWindow();
    w->ApplyLanguage(table);
    // Guards the loop below: a table that failed to load would otherwise pass with few or no lines
    // checked.
    QVERIFY(w->LangTable.size() >= 105);
    for (int index = 10; index < w->LangTable.size(); ++index) {
        const QString text = w->LangMsg(index).trimmed();
        if (text.isEmpty())
            continue;
        QTextLayout layout(text, w->font());
        layout.beginLayout();
        // glyphRuns() reports only text that has been placed on a line, so one line is created
        // although nothing is painted.
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        // Text that needs fallback fonts is split into several runs, each with its own font, so
        // each run is checked and the message names the font that lacked the glyph.
        for (const QGlyphRun &run : runs) {
            const auto glyphs = run.glyphIndexes();
            QVERIFY2(!glyphs.contains(0u),
                     qPrintable(QStringLiteral("%1 line %2 \"%3\" in %4").arg(table).arg(index).arg(text,
                                                                                      run.rawFont().familyName())));
        }
    }
}

// Supplies main() with the application object that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestUiLanguage)
#include "test_ui_language.moc"
