// The language tables: the reader's line rules, the build-time conversion,
// lookup by name and the content every shipped table must carry; and the
// extra texts kept beside them in the same form.
#include "resources/extratable.h"
#include "resources/langsource.h"
#include "resources/langtable.h"

#include <QtTest>

// Builds the bytes by shifting, low byte first, so the result doesn't depend on the byte order of
// the machine running the tests. With a BOM, "a" becomes FF FE 61 00. A character outside the
// basic plane is already two QChars, so it comes out as four bytes.
static QByteArray utf16le(const QString &text, bool bom)
{
    QByteArray out;
    if (bom)
        out.append("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Qt Test runs the private slots in the order they are declared. A slot with a partner of the same
// name ending in _data runs once per row its partner adds, and QFETCH picks the columns by name
// and type. names() and extraIds() have no partner and run once.
class TestLang : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();

    void convert_data();
    void convert();
    void convertRejects_data();
    void convertRejects();

    void lookup_data();
    void lookup();
    void names();

    void header_data();
    void header();
    void rawForm_data();
    void rawForm();
    void messagesPresent_data();
    void messagesPresent();
    void english_data();
    void english();

    void unescapeExtra_data();
    void unescapeExtra();
    void parseExtraTable_data();
    void parseExtraTable();
    void extraIds();
    void extraTables_data();
    void extraTables();
    void extraTableNames_data();
    void extraTableNames();
};

void TestLang::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    const QStringList ab{u"a"_qs, u"b"_qs};
    QTest::newRow("empty input") << QByteArray() << QStringList();
    // A BOM by itself must give no lines at all, not one empty line.
    QTest::newRow("bom only") << utf16le({}, true) << QStringList();
    QTest::newRow("crlf") << utf16le(u"a\r\nb\r\n"_qs, true) << ab;
    QTest::newRow("no final break") << utf16le(u"a\r\nb"_qs, true) << ab;
    QTest::newRow("lone cr") << utf16le(u"a\rb\r"_qs, true) << ab;
    QTest::newRow("lone lf") << utf16le(u"a\nb\n"_qs, true) << ab;
    QTest::newRow("u+2028") << utf16le(u"a\u2028b\u2028"_qs, true) << ab;
    QTest::newRow("without bom") << utf16le(u"a\r\nb\r\n"_qs, false) << ab;
    // A break ends a line rather than starting a new one. Here the first break ends "a" and the
    // second ends an empty line, so the result has two lines and not three.
    QTest::newRow("only the last break is dropped")
        << utf16le(u"a\r\n\r\n"_qs, true) << QStringList{u"a"_qs, QString()};
    // Must stay distinct from empty input: one break gives one line, no bytes give none.
    QTest::newRow("a single break is one empty line")
        << utf16le(u"\r\n"_qs, true) << QStringList{QString()};
    QTest::newRow("empty lines kept")
        << utf16le(u"a\r\n\r\n\r\nb\r\n"_qs, true) << QStringList{u"a"_qs, {}, {}, u"b"_qs};
    // Trailing blanks are part of the data. The header test expects "TR " and "Font    " with
    // theirs, so a reader that trims would fail there too.
    QTest::newRow("blanks kept")
        << utf16le(u"TR \r\nFont    \r\n  \r\n x \r\n"_qs, true)
        << QStringList{u"TR "_qs, u"Font    "_qs, u"  "_qs, u" x "_qs};
    // A CR joins only the LF directly after it. The first CR is a break by itself and CR LF is the
    // second, which leaves an empty line between "a" and "b".
    QTest::newRow("cr cr lf is two breaks")
        << utf16le(u"a\r\r\nb"_qs, true) << QStringList{u"a"_qs, {}, u"b"_qs};
    QTest::newRow("lf cr is two breaks")
        << utf16le(u"a\n\rb"_qs, true) << QStringList{u"a"_qs, {}, u"b"_qs};
    // U+2029, U+0085 and the form feed count as line ends in some text readers. Here they must
    // stay inside the line, or later lines would move to other indexes.
    QTest::newRow("other separators are text")
        << utf16le(u"a\u2029b\u0085c\fd\r\n"_qs, true) << QStringList{u"a\u2029b\u0085c\fd"_qs};
    QTest::newRow("only the first bom is skipped")
        << utf16le(u"\uFEFFa\r\n"_qs, true) << QStringList{u"\uFEFFa"_qs};
    QTest::newRow("non-latin text and surrogate pairs verbatim")
        << utf16le(u"Gaz basıncı\r\nДавление…\r\nแรงดัน 60°C\r\n\U0001F697\r\n"_qs, true)
        << QStringList{u"Gaz basıncı"_qs, u"Давление…"_qs, u"แรงดัน 60°C"_qs, u"\U0001F697"_qs};
    // The extra byte is the low half of what would be an LF. Without its high half it is no code
    // unit, so the reader must neither take it for a break nor read past the end.
    QTest::newRow("odd trailing byte ignored")
        << utf16le(u"a\r\nb"_qs, true) + QByteArray("\x0A", 1) << ab;
}

void TestLang::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    // An empty and a null QString compare equal, so {} and QString() in the rows both stand for an
    // empty line.
    QCOMPARE(ParseLangTable(bytes), lines);
}

void TestLang::convert_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QStringList>("lines");

    const QStringList ab{u"a"_qs, u"b"_qs};
    QTest::newRow("lf source") << QByteArray("a\nb\n") << ab;
    QTest::newRow("crlf source") << QByteArray("a\r\nb\r\n") << ab;
    QTest::newRow("last line without line end") << QByteArray("a\nb") << ab;
    // The literal is in two pieces because a hex escape takes in as many hex digits as follow it:
    // written together, \xBF would swallow the "a".
    QTest::newRow("utf-8 bom dropped") << QByteArray("\xEF\xBB\xBF" "a\nb\n") << ab;
    // Five line feeds make five lines, the last of them empty. The conversion must not tidy away
    // blanks or empty lines, as a text's position is what identifies it.
    QTest::newRow("blanks and empty lines kept")
        << QByteArray("TR \n  \n\nFont    \n\n")
        << QStringList{u"TR "_qs, u"  "_qs, {}, u"Font    "_qs, {}};
    QTest::newRow("tab kept") << QByteArray("a\tb\n") << QStringList{u"a\tb"_qs};
    QTest::newRow("multi-byte utf-8")
        << QByteArray("Ölçü…\nไทย °C\n\xF0\x9F\x9A\x97\n")
        << QStringList{u"Ölçü…"_qs, u"ไทย °C"_qs, u"\U0001F697"_qs};
    // An empty source is accepted, not refused: convert() expects a bare BOM as output, which the
    // reader then turns into no lines.
    QTest::newRow("empty source") << QByteArray() << QStringList();
}

// The converted form must be exactly what the reader expects: BOM, then
// every line followed by CR LF.
void TestLang::convert()
{
    QFETCH(QByteArray, source);
    QFETCH(QStringList, lines);

    QByteArray out;
    QString error;
    QVERIFY2(ConvertLangSource(source, &out, &error), qPrintable(error));

    // The expected bytes are put together here from the lines, independently of the converter. The
    // BOM goes in once at the front, so the lines are encoded without one.
    QByteArray expected("\xFF\xFE", 2);
    for (const QString &line : lines)
        expected += utf16le(line + u"\r\n"_qs, false);
    QCOMPARE(out, expected);
    // Reading the output back shows that the two functions agree with each other, beyond the bytes
    // being as expected.
    QCOMPARE(ParseLangTable(out), lines);
}

void TestLang::convertRejects_data()
{
    QTest::addColumn<QByteArray>("source");
    // The start of the expected message, with lines counted from 0. An empty value means the row
    // doesn't check which position is reported.
    QTest::addColumn<QString>("where");

    // C3 opens a two-byte sequence, but 28 is not a continuation byte.
    QTest::newRow("invalid utf-8") << QByteArray("a\n\xC3\x28\n") << QString();
    QTest::newRow("truncated utf-8") << QByteArray("a\n\xE2\x80") << QString();
    QTest::newRow("latin-1 instead of utf-8") << QByteArray("Ger\xE4t\n") << QString();
    QTest::newRow("lone cr") << QByteArray("a\nb\rc\n") << u"line 1"_qs;
    QTest::newRow("cr at the end") << QByteArray("a\nb\r") << u"line 1"_qs;
    QTest::newRow("u+2028") << QByteArray("a\nb\nc\xE2\x80\xA8\n") << u"line 2"_qs;
    // Refused in a source although the reader itself takes U+2029 as plain text: the converter is
    // the stricter of the two.
    QTest::newRow("u+2029") << QByteArray("a\xE2\x80\xA9\n") << u"line 0"_qs;
    QTest::newRow("bom inside") << QByteArray("a\n\xEF\xBB\xBF" "b\n") << u"line 1"_qs;
    // The length is given because the constructor would otherwise stop at the NUL and leave just
    // "a", which is a valid source.
    QTest::newRow("nul") << QByteArray("a\0b\n", 4) << u"line 0"_qs;
    QTest::newRow("escape") << QByteArray("a\n\x1B[0m\n") << u"line 1"_qs;
}

void TestLang::convertRejects()
{
    QFETCH(QByteArray, source);
    QFETCH(QString, where);

    // Filled beforehand so the test can tell that a refused source leaves the caller's output as
    // it was.
    QByteArray out("untouched");
    QString error;
    QVERIFY(!ConvertLangSource(source, &out, &error));
    QCOMPARE(out, QByteArray("untouched"));
    QVERIFY(!error.isEmpty());
    if (!where.isEmpty())
        QVERIFY2(error.startsWith(where + u':'), qPrintable(error));
}

void TestLang::lookup_data()
{
    QTest::addColumn<QString>("name");
    // The first line of the table the name must find. An empty value means the name must find
    // nothing.
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("English") << u"English"_qs << u"English"_qs;
    QTest::newRow("ENGLISH") << u"ENGLISH"_qs << u"English"_qs;
    QTest::newRow("english") << u"english"_qs << u"English"_qs;
    QTest::newRow("Deutsch") << u"Deutsch"_qs << u"Deutsch"_qs;
    QTest::newRow("tHAI") << u"tHAI"_qs << u"Thai"_qs;
    QTest::newRow("Turkish") << u"Turkish"_qs << u"Turkish"_qs;

    QTest::newRow("empty name") << QString() << QString();
    QTest::newRow("trailing blank") << u"English "_qs << QString();
    // The code is the second line inside the table, not a name it can be loaded by.
    QTest::newRow("language code") << u"EN"_qs << QString();
    QTest::newRow("source file name") << u"ENGLISH.txt"_qs << QString();
    QTest::newRow("resource path") << u":/lang/ENGLISH"_qs << QString();
    QTest::newRow("unknown language") << u"Español"_qs << QString();
    // Under Unicode case folding the long s (U+017F) equals "s", which would make this match
    // "russian". The lookup may ignore case for ASCII letters only.
    QTest::newRow("non-ascii case folding") << u"ruſſian"_qs << QString();
}

void TestLang::lookup()
{
    QFETCH(QString, name);
    QFETCH(QString, firstLine);

    const QByteArray raw = LoadLangResource(name);
    if (firstLine.isEmpty()) {
        QVERIFY(raw.isEmpty());
        return;
    }
    const QStringList lines = ParseLangTable(raw);
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first(), firstLine);
}

void TestLang::names()
{
    // The comparison covers the order as well as the names. addTableRows() takes its rows from the
    // same function, so a table missing there would silently go untested in the other tests; this
    // fixed list is what notices.
    const QStringList expected{u"ARABIC"_qs,   u"DEUTSCH"_qs, u"ENGLISH"_qs, u"FARSIAN"_qs,
                               u"ITALIANO"_qs, u"RUSSIAN"_qs, u"THAI"_qs,    u"TURKISH"_qs};
    QCOMPARE(LangResourceNames(), expected);
}

// Rows shared by the tests that run over every shipped table.
static void addTableRows()
{
    QTest::addColumn<QString>("resource");
    for (const QString &name : LangResourceNames())
        QTest::newRow(qPrintable(name)) << name;
}

void TestLang::header_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("charset");
    // The number of lines in the table. The Turkish one has 106, one empty line more than the
    // others.
    QTest::addColumn<int>("count");

    QTest::newRow("ARABIC") << u"ARABIC"_qs << u"Arabic"_qs << u"AR"_qs << u"Font"_qs << u"1"_qs << 105;
    QTest::newRow("DEUTSCH") << u"DEUTSCH"_qs << u"Deutsch"_qs << u"DE"_qs << u"Font"_qs << u"162"_qs << 105;
    QTest::newRow("ENGLISH") << u"ENGLISH"_qs << u"English"_qs << u"EN"_qs << u"Font"_qs << u"1"_qs << 105;
    QTest::newRow("FARSIAN") << u"FARSIAN"_qs << u"Farsian"_qs << u"FA"_qs << u"Font"_qs << u"1"_qs << 105;
    QTest::newRow("ITALIANO") << u"ITALIANO"_qs << u"Italiano"_qs << u"IT"_qs << u"Font    "_qs << u"1"_qs << 105;
    QTest::newRow("RUSSIAN") << u"RUSSIAN"_qs << u"Russian"_qs << u"RU"_qs << u"Font"_qs << u"204"_qs << 105;
    QTest::newRow("THAI") << u"THAI"_qs << u"Thai"_qs << u"TH"_qs << u"Font"_qs << u"204"_qs << 105;
    QTest::newRow("TURKISH") << u"TURKISH"_qs << u"Turkish"_qs << u"TR "_qs << u"Font"_qs << u"162"_qs << 106;
}

void TestLang::header()
{
    QFETCH(QString, resource);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(QString, font);
    QFETCH(QString, charset);
    QFETCH(int, count);

    const QStringList lines = ParseLangTable(LoadLangResource(resource));
    // Comes before any indexing: QCOMPARE leaves the function when it fails, so the fixed indexes
    // below are reached only with the expected number of lines.
    QCOMPARE(lines.size(), count);
    QCOMPARE(lines[0], name);
    QCOMPARE(lines[1], code);
    QCOMPARE(lines[2], font);
    QCOMPARE(lines[3], charset);

    // Lines 4 to 9 carry no text; the Turkish table holds one or two blanks.
    const bool turkish = resource == u"TURKISH"_qs;
    for (int i = 4; i <= 9; ++i) {
        const QString &line = lines[i];
        if (turkish) {
            QVERIFY2((line == u" "_qs || line == u"  "_qs), qPrintable(u"line %1: \"%2\""_qs.arg(i).arg(line)));
        } else {
            QVERIFY2(line.isEmpty(), qPrintable(u"line %1: \"%2\""_qs.arg(i).arg(line)));
        }
    }
    // Index 105 exists only in the 106-line table.
    if (turkish)
        QCOMPARE(lines[105], QString());
}

void TestLang::rawForm_data()
{
    addTableRows();
}

// The embedded bytes themselves: BOM, and CR LF as the only line end, after
// every line including the last.
void TestLang::rawForm()
{
    QFETCH(QString, resource);

    const QByteArray raw = LoadLangResource(resource);
    // Rules out a missing or tiny resource before the two ends are compared: the BOM takes two
    // bytes and the final break four.
    QVERIFY(raw.size() > 4);
    QVERIFY(raw.size() % 2 == 0);
    QCOMPARE(raw.left(2), QByteArray("\xFF\xFE", 2));
    // The length is explicit because the literal holds NULs, the high bytes of CR and LF.
    QCOMPARE(raw.right(4), QByteArray("\r\0\n\0", 4));

    QString text;
    // Decodes without the reader under test, starting after the BOM. The casts to uchar matter
    // where char is signed: the bytes FC 00 must give 0x00FC, but a sign-extended FC would set the
    // high byte as well and give 0xFFFC.
    for (qsizetype i = 2; i + 1 < raw.size(); i += 2)
        text.append(QChar(char16_t(uchar(raw[i]) | (uchar(raw[i + 1]) << 8))));
    // Text that ends in a break leaves one empty part at the end: "a", "b" and their breaks split
    // into three parts for two lines. That explains the minus one and the check on the last part.
    const QStringList parts = text.split(u"\r\n"_qs);
    QCOMPARE(parts.size() - 1, ParseLangTable(raw).size());
    QVERIFY(parts.last().isEmpty());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts[i];
        // With the CR LF pairs split away, whatever is left of these three would be an additional
        // break to the reader.
        const bool stray = part.contains(u'\r') || part.contains(u'\n') || part.contains(QChar(0x2028));
        QVERIFY2(!stray, qPrintable(u"stray line break in line %1"_qs.arg(i)));
    }
}

void TestLang::messagesPresent_data()
{
    addTableRows();
}

void TestLang::messagesPresent()
{
    QFETCH(QString, resource);

    const QStringList lines = ParseLangTable(LoadLangResource(resource));
    // At least 105 rather than exactly, as the Turkish table has one more. It also guards the
    // indexes up to 104 used below.
    QVERIFY(lines.size() >= 105);
    for (int i = 10; i <= 104; ++i)
        QVERIFY2(!lines[i].trimmed().isEmpty(), qPrintable(u"line %1 is empty"_qs.arg(i)));
}

void TestLang::english_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");

    static const char16_t *const texts[] = {
        u"Unable to open Com Port",
        u"Gas",
        u"Petrol",
        u"Rich",
        u"Poor",
        u"ECU Communication is lost",
        u"Connected to ECU",
        u"Pause",
        u"Continue",
        u"Error..File unable to write",
        u"Error..Unable to read the File",
        u"File corrupted OR A Wrong file Loaded!",
        u"File corrupted OR Settings of File unable to Load!",
        u"Engine Map",
        u"ECU Settings",
        u"Injector Test",
        u"Program Settings",
        u"Save to ECU",
        u"Save to File",
        u"Load from ECU",
        u"Load from File",
        u"||Engine|RPM",
        u"ECU Communication Port",
        u"Language",
        u"Automatic Calibration Sensitivity",
        u"Most Sensitive",
        u"Less Sensitive",
        u"Close",
        u"Init",
        u"Inc.",
        u"Dec.",
        u"Cylinder X Gas Injector",
        u"Injector Protection",
        u"RPM Pin",
        u"Active",
        u"Deactive",
        u"Settings loading to ECU",
        u"Please hold whilst settings loading to ECU\u2026",
        u"Cancel",
        u"ECU Communication Error",
        u"Calibration",
        u"Status",
        u"Tank",
        u"Lambda",
        u"RPM",
        u"Ecu Settings File",
        u"Correction",
        u"Cylinder status",
        u"Switching To Gas RPM",
        u"Reducer Pressure",
        u"Pressure Sensor",
        u"Idle Balancing",
        u"Fast Changing",
        u"Petrol:",
        u"Gas:",
        u"RPM:",
        u"Keep Engine on Idle",
        u"Nozzles of the injector is small OR Pressure of regulator low",
        u"Nozzles of the injector is big OR Pressure of regulator high",
        u"Calibration Completed",
        u"Finish",
        u"Waiting reducer temp (60\u00B0C)",
        u"Temp.",
        u"Pressure",
        u"Status",
        u"Graphic",
        u"Sensors",
        u"Options",
        u"Gas Pressure - Injection Time",
        u"Injection",
        u"Gas Pressure",
        u"Continue",
        u"Stop",
        u"Clear",
        u"Stop Rec.",
        u"Record",
        u"Map",
        u"RPM Divider",
        u"Map Sensor",
        u"Tank Sensor",
        u"Min",
        u"Max",
        u"Sensor",
        u"Display",
        u"Injector Protect (PWM)",
        u"Gas-Petrol Fast Change",
        u"Switching To Gas Temperature \u00B0C",
        u"Min. Gas Pressure (bar)",
        u"Automatic Calibration",
        u"Start",
        u"Base Correction Value",
        u"Master Ecu",
        u"Slave Ecu",
        u"No Connection",
        u"Program",
    };
    static_assert(std::size(texts) == 95);
    for (int i = 0; i < 95; ++i)
        QTest::addRow("line %d", 10 + i) << 10 + i << QString::fromUtf16(texts[i]);
}

void TestLang::english()
{
    QFETCH(int, index);
    QFETCH(QString, text);

    // Static, so the table is loaded and parsed once and shared by all the rows.
    static const QStringList lines = ParseLangTable(LoadLangResource(u"ENGLISH"_qs));
    QVERIFY(index < lines.size());
    QCOMPARE(lines[index], text);
}

void TestLang::unescapeExtra_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("no backslash") << u"Port %1 not found"_qs << u"Port %1 not found"_qs;
    // The C++ literal doubles its backslashes: the line holds a backslash and an "n" as two
    // characters, and the expected text holds one real line break.
    QTest::newRow("line break") << u"a:\\n%1"_qs << u"a:\n%1"_qs;
    QTest::newRow("two breaks") << u"a\\n\\nb"_qs << u"a\n\nb"_qs;
    QTest::newRow("backslash") << u"C:\\\\x"_qs << u"C:\\x"_qs;
    // The line is two backslashes and an "n", and must give one backslash and an "n". A plain
    // search for backslash-n would pair the second backslash with the "n" and produce a break, so
    // the escapes have to be read from left to right.
    QTest::newRow("escaped backslash before n") << u"\\\\n"_qs << u"\\n"_qs;
    // Three backslashes and an "n": the first two make one backslash, the third makes the break.
    QTest::newRow("backslash then break") << u"\\\\\\n"_qs << u"\\\n"_qs;
    // An unknown escape keeps both its characters, so "\t" doesn't become a tab and the place
    // marker %1 stays usable.
    QTest::newRow("other escapes kept") << u"a\\tb\\%1"_qs << u"a\\tb\\%1"_qs;
    QTest::newRow("lone backslash at the end kept") << u"a\\"_qs << u"a\\"_qs;
    QTest::newRow("non-latin around a break") << u"تم\\nالآن"_qs << u"تم\nالآن"_qs;
}

void TestLang::unescapeExtra()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QCOMPARE(UnescapeExtraText(line), text);
}

void TestLang::parseExtraTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("idCount");
    QTest::addColumn<QStringList>("texts");

    // The first text holds an escaped break. Lines must be split before they are unescaped; the
    // other way round this would count as three lines.
    const QByteArray two = utf16le(u"a\\nb\r\nc\r\n"_qs, true);
    QTest::newRow("one text per id, unescaped") << two << 2 << QStringList{u"a\nb"_qs, u"c"_qs};
    // Texts belong to ids by position alone, so with a wrong count there is no telling which ones
    // moved. The whole table is dropped instead of a part being used.
    QTest::newRow("a line short: left out") << two << 3 << QStringList();
    QTest::newRow("a line over: left out") << two << 1 << QStringList();
    // Empty texts count towards the number of ids, so this table is accepted.
    QTest::newRow("empty texts are lines")
        << utf16le(u"\r\n\r\n"_qs, true) << 2 << QStringList{QString(), QString()};
    QTest::newRow("nothing embedded") << QByteArray() << 2 << QStringList();
}

void TestLang::parseExtraTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, idCount);
    QFETCH(QStringList, texts);
    QCOMPARE(ParseExtraTable(bytes, idCount), texts);
}

// Ids are looked up by the names the code gives them: a doubled or
// misspelt one would hide a text.
void TestLang::extraIds()
{
    const QStringList ids = ExtraTextIds();
    QVERIFY(ids.size() > 100);
    // Groups of lower-case letters and digits joined by single hyphens. "no-gas" passes; "a--b",
    // "-a", "a_b" and an id with a trailing blank don't.
    const QRegularExpression form(u"^[a-z0-9]+(-[a-z0-9]+)*$"_qs);
    for (const QString &id : ids)
        QVERIFY2(form.match(id).hasMatch(), qPrintable(u"id \"%1\""_qs.arg(id)));
    // A set keeps one of each, so a repeated id makes it smaller than the list.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

void TestLang::extraTables_data()
{
    // The rows come from the main tables, so a language added there fails here until it has extra
    // texts too.
    addTableRows();
}

// Every language's file lines up with the ids (a table that does not is
// left out whole, and the window would show English in its place).
void TestLang::extraTables()
{
    QFETCH(QString, resource);
    const QStringList texts = ExtraTextTable(resource);
    // A table that was left out comes back empty and fails here. Equal sizes also make it valid to
    // use the same index for the texts and the ids below.
    QCOMPARE(texts.size(), ExtraTextIds().size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        QVERIFY2(!texts[i].trimmed().isEmpty(), qPrintable(ExtraTextIds().at(i)));
}

void TestLang::extraTableNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the ids are not a language") << u"ids"_qs;
    // Pasted unchecked into a resource path, this would climb out to one of the main tables.
    QTest::newRow("a path") << u"../lang/ENGLISH"_qs;
    QTest::newRow("unknown") << u"KLINGON"_qs;
    QTest::newRow("empty") << QString();
}

void TestLang::extraTableNames()
{
    QFETCH(QString, name);
    QVERIFY(ExtraTextTable(name).isEmpty());
}

// Runs with a QCoreApplication and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestLang)
#include "test_lang.moc"
