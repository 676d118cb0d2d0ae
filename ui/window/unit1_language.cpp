// Language tables and the captions they give the window.

#include "ui/window/Unit1.h"

#include "ui/controls/accessibility.h"
#include "ui/controls/menumnemonics.h"
#include "ui/text/rtlmarks.h"

#include "widgets/levelbar.h"
#include "ui/text/extratexts.h"

#include "ui/controls/pagecontrol.h"

#include "ecu/ecuclass_k8.h"
#include "resources/langtable.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTranslator>

namespace {

const QString kMissingLine = QStringLiteral("-------");

// One entry of the fixed language list: the code is what callers and the tables' row 1 are matched
// against, the name is what ApplyLanguage() hands to LoadLangResource().
struct Language {
    const char *code;
    const char *name;
};

// Compared in this order, exactly (case and blanks included).
constexpr Language kLanguages[] = {
    {"EN", "English"}, {"TR", "Turkish"}, {"IT", "Italiano"}, {"AR", "Arabic"},
    {"RU", "Russian"}, {"TH", "Thai"},    {"DE", "Deutsch"},  {"FA", "Farsian"},
};

// Languages written right to left.
bool isRightToLeftCode(const QString &code)
{
    // Row 1 of a table can carry blanks, as in "TR ", so the code is trimmed before the exact
    // comparison.
    const QString c = code.trimmed();
    return c == QLatin1String("AR") || c == QLatin1String("FA");
}

// Qt's own texts (the buttons and labels of the file dialogs, standard
// buttons, context menus) in the window's language, from the translations
// the system's Qt carries. A language Qt has none for (Thai) stays with
// Qt's English. Only one is installed at a time.
void useQtTranslation(const QString &tableCode)
{
    // Owned by the application, so it never outlives it.
    static QPointer<QTranslator> installed;
    // The old translator goes first, even when nothing replaces it: a change from German to
    // English has to drop the German texts. The QPointer turns null if the application has already
    // deleted its child.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    // "TR " becomes "tr", so the file looked for is qtbase_tr.
    const QString code = tableCode.trimmed().toLower();
    if (code.isEmpty() || code == QLatin1String("en") || !QCoreApplication::instance())
        return;
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The pointer stays null after a failed load, so the next call has nothing to remove.
        delete translator;
        return;
    }
    installed = translator;
    QCoreApplication::installTranslator(translator);
}

} // namespace

// Returns one row of the current table, ready for display. A negative index or one past the end
// gives the dashes instead of failing, so a short table still yields captions. Row 1 holds the
// language code; with fewer than two rows value(1) is empty and the text counts as left to right.
QString TForm1::LangMsg(int index) const
{
    if (index < 0 || LangTable.size() <= index)
        return kMissingLine;
    // "°C" in an Arabic or Farsi caption would read "C°".
    return RtlMarks::caption(LangTable.at(index), isRightToLeftCode(LangTable.value(1)));
}

// The same row without the caption handling of LangMsg(), in the local 8-bit encoding.
// ApplyLanguageTable() reads the charset number through it and SelectLanguage() the code it
// stores, where added direction marks would do harm.
QByteArray TForm1::LangMsgAnsi(int index) const
{
    if (index < 0 || LangTable.size() <= index)
        return kMissingLine.toLatin1();
    return LangTable.at(index).toLocal8Bit();
}

// Maps a code to the name its table is loaded by. An unmatched code, which includes "tr" in lower
// case or "TR " with its blank, gives "English" with known set to false; known may be null.
QString TForm1::LanguageNameForCode(const QString &code, bool *known)
{
    for (const Language &language : kLanguages) {
        if (code == QLatin1String(language.code)) {
            if (known)
                *known = true;
            return QString::fromLatin1(language.name);
        }
    }
    if (known)
        *known = false;
    return QStringLiteral("English");
}

QAction *TForm1::languageItemForCode(const QString &code) const
{
    // Must stay in the order of kLanguages, since the index found there picks the menu item here:
    // "IT" is entry 2 and gives Italiano1. A language added to one list needs its place in the
    // other.
    QAction *const items[] = {English1, Turkish1, Italiano1, Arabic1, Russian1, Thai1, Deutsch1, Farsian1};
    for (size_t i = 0; i < std::size(kLanguages); ++i) {
        if (code == QLatin1String(kLanguages[i].code))
            return items[i];
    }
    return English1;
}

void TForm1::ApplyLanguage(const QString &name)
{
    ApplyLanguageTable(ParseLangTable(LoadLangResource(name)));
}

void TForm1::ApplyLanguageTable(const QStringList &lines)
{
    // The calibration page's own advice after a stop, in the old language.
    const bool calibrationStoppedShown = Label44 && !LangTable.isEmpty()
        && Label44->text() == ExtraText(ExtraTexts::kCalibrationStopped);
    LangTable = lines;
    // The menu bar lays itself out once for all its new captions.
    const MenuMnemonics::Batch menuCaptions(TntMainMenu1);

    bool isNumber = false;
    const int charset = QString::fromLocal8Bit(LangMsgAnsi(3)).toInt(&isNumber);
    m_fontCharset = (isNumber ? charset : 1) & 0xFF;
    applyFonts();
    QGuiApplication::setLayoutDirection(isRightToLeftCode(LangMsg(1)) ? Qt::RightToLeft : Qt::LeftToRight);
    useQtTranslation(LangMsg(1));

    const bool onGas = Ecu && Ecu->RunningOnGas;
    const QString fuel = onGas ? LangMsg(11) : LangMsg(12);
    auto setTab = [this](QWidget *page, const QString &caption) {
        tab1->setTabText(tab1->indexOf(page), caption);
    };

    asivic->setText(fuel);
    TntButton1->setText(QStringLiteral("F1 ") + fuel);
    adosyayayaz->setText(LangMsg(28));
    adosyadanoku->setText(LangMsg(30));
    aecuyekaydet->setText(LangMsg(27));
    aecudenoku->setText(LangMsg(29));
    N11->setTitle(LangMsg(104));
    yukari->setText(QStringLiteral("F8 ") + LangMsg(39));
    asagi->setText(QStringLiteral("F7 ") + LangMsg(40));
    asifirla->setText(QStringLiteral("<----->"));
    Dil1->setTitle(LangMsg(33));
    comport->setTitle(LangMsg(32));
    Programdank1->setText(LangMsg(37));
    Gecmis1->setText(ExtraText(ExtraTexts::kHistoryMenu));
    applyDriveCaptions();
    setTab(TntTabSheet1, LangMsg(51));
    setTab(tabsensors, LangMsg(76));
    setTab(tabsecenekler, LangMsg(77));
    setTab(tabcalib, LangMsg(50));
    setTab(tabharita, LangMsg(23));
    setTab(tabtest, LangMsg(25));
    setTab(tabgfx, LangMsg(75));
    TntGroupBox13->setTitle(LangMsg(54));
    TntGroupBox14->setTitle(LangMsg(79));
    TntGroupBox16->setTitle(LangMsg(73));
    TntGroupBox15->setTitle(LangMsg(72));
    TntLabel1->setText(LangMsg(12));
    TntLabel3->setText(LangMsg(11));
    TntLabel5->setText(LangMsg(73));
    TntLabel7->setText(LangMsg(54));
    TntLabel10->setText(LangMsg(72));
    TntGroupBox1->setTitle(LangMsg(86));
    TntCheckBox1->setText(LangMsg(60));
    TntGroupBox2->setTitle(LangMsg(54));
    TntLabel9->setText(LangMsg(87));
    TntCheckBox2->setText(LangMsg(43));
    TntGroupBox3->setTitle(LangMsg(89));
    TntLabel12->setText(LangMsg(91));
    TntLabel13->setText(LangMsg(90));
    TntGroupBox4->setTitle(LangMsg(41));
    TntGroupBox5->setTitle(LangMsg(101));
    TntGroupBox6->setTitle(LangMsg(102));
    TntGroupBox7->setTitle(LangMsg(42));
    TntGroupBox8->setTitle(RtlMarks::leftToRight(LangMsg(11) + QStringLiteral(" -> ") + LangMsg(12)));
    Label38->setText(LangMsg(58));
    Label39->setText(LangMsg(96));
    Label41->setText(LangMsg(97));
    TntCheckBox12->setText(LangMsg(62));
    GroupBox3->setTitle(LangMsg(98));
    startbtn->setText(LangMsg(99));
    // A paused run keeps saying so in the new language ("Continue").
    pausebtn->setText(LangMsg(Ecu && Ecu->IsCalibrationRunning() && calShownPaused() ? 18 : 17));
    stopbtn->setText(LangMsg(82));
    GroupBox2->setTitle(LangMsg(100));
    TntGroupBox17->setTitle(LangMsg(100));
    GroupBox1->setTitle(LangMsg(23));
    TntGroupBox9->setTitle(LangMsg(25));
    TntGroupBox10->setTitle(LangMsg(59));
    TntGroupBox11->setTitle(LangMsg(53));
    injGroup->setTitle(ExtraText(ExtraTexts::kInjectionScope));
    // The values beside the injection scope keep a fixed width (they change
    // ten times a second): as wide as the longer caption of this language
    // with a two-digit time.
    for (QLabel *l : {injPetrol, injGas}) {
        int width = 0;
        for (int n : {63, 64})
            width = std::max(width, l->fontMetrics().horizontalAdvance(LangMsg(n) + QStringLiteral(" 00,00 ms")));
        l->setFixedWidth(width + 4);
    }
    if (calibrationStoppedShown)
        Label44->setText(ExtraText(ExtraTexts::kCalibrationStopped));
    updateCalNote();
    updateInjectorTestNote();
    // "<----->" and the empty cell say what they do.
    if (Button16)
        Button16->setToolTip(ExtraText(ExtraTexts::kFlattenTip));
    if (g && g->item(0, 0)) {
        g->item(0, 0)->setToolTip(ExtraText(ExtraTexts::kStepCellTip));
        g->item(0, 0)->setData(Qt::AccessibleTextRole, ExtraText(ExtraTexts::kStepCellTip));
    }

    // Texts that event handlers build are rebuilt in the new language.
    if (Ecu)
        Ecu->FireSettingEvents();
    setSbPanel(1, linkPanelText());
    // The link's own panel too, now rather than at its next tick: a text
    // in the old script keeps the status bar at that script's height.
    refreshLinkStatus();
    Accessibility::nameControls(this);
    // The strip's instruments sit under their captions, not beside them.
    Accessibility::nameFrom(VrLevelBar1, TntLabel7);
    Accessibility::nameFrom(VrLevelBar2, TntLabel10);
    Accessibility::nameFrom(VrLevelBar3, TntLabel5);
    applyRecordCaptions();
    applyPlaybackTexts();
    // A list box measures its items once, at its first show, in the script
    // it had then: after a switch to Thai an Arabic-sized box would cut the
    // Thai words. Each measures again when its items or its font change.
    for (QComboBox *list : findChildren<QComboBox *>())
        list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    applyPointCalTexts();
}

bool TForm1::event(QEvent *event)
{
    // Qt's own translation changes with the language: the application then
    // hands every widget of the window a language-change event, which the
    // window's controls ignore (their texts come from the language tables,
    // set above) but which walks all of them, twice per switch. The file
    // and message dialogs are windows of their own and still get theirs.
    if (event->type() == QEvent::LanguageChange)
        return true;
    // A dialog over the window closed: the keys come back to the window,
    // also on a display without a window manager to hand them back.
    if (event->type() == QEvent::WindowUnblocked) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget()
                && !QApplication::activeWindow())
                activateWindow();
        });
    }
    return QMainWindow::event(event);
}

// Applies a language picked by the user and stores it in the INI file. The result tells the menu
// handlers where the check mark goes: false means the code was unknown and English was applied.
// Once the window is closing nothing is changed or written, and true leaves the mark on the item
// clicked.
bool TForm1::SelectLanguage(const QString &code)
{
    if (m_closeState != CloseState::Running)
        return true;
    bool known = false;
    ApplyLanguage(LanguageNameForCode(code, &known));
    // The table's own code, exactly as it holds it ("TR " keeps its blank).
    writeIniString(QStringLiteral("Language"), QString::fromLocal8Bit(LangMsgAnsi(1)));
    return known;
}

// Accepts a code or a name in either case: "de" matches as "DE", while "deutsch" fails as a code
// and is then found by name. Blanks are not trimmed. On failure *name is left as it was, and name
// may be null.
bool TForm1::IsKnownLanguage(const QString &codeOrName, QString *name)
{
    bool known = false;
    QString found = LanguageNameForCode(codeOrName.toUpper(), &known);
    if (!known) {
        for (const Language &language : kLanguages) {
            if (codeOrName.compare(QLatin1String(language.name), Qt::CaseInsensitive) == 0) {
                found = QString::fromLatin1(language.name);
                known = true;
                break;
            }
        }
    }
    if (known && name)
        *name = found;
    return known;
}

// Shows a language given by code or name without storing it as SelectLanguage() does. An unknown
// one returns false before anything in the window changes.
bool TForm1::ShowLanguage(const QString &codeOrName)
{
    QString name;
    if (!IsKnownLanguage(codeOrName, &name))
        return false;
    ApplyLanguage(name);
    // The mark follows the code in the table just loaded, trimmed because languageItemForCode()
    // compares exactly; a code it does not find marks English.
    languageItemForCode(LangMsg(1).trimmed())->setChecked(true);
    return true;
}

// The language menu: each item selects its table and keeps the check mark
// on itself, or on English when the code is not one of the eight.
void TForm1::Arabic1Click()
{
    (SelectLanguage(QStringLiteral("AR")) ? Arabic1 : English1)->setChecked(true);
}

void TForm1::Deutsch1Click()
{
    (SelectLanguage(QStringLiteral("DE")) ? Deutsch1 : English1)->setChecked(true);
}

void TForm1::English1Click()
{
    // The result is not needed, since the fallback for an unknown code is English too.
    SelectLanguage(QStringLiteral("EN"));
    English1->setChecked(true);
}

void TForm1::Farsian1Click()
{
    (SelectLanguage(QStringLiteral("FA")) ? Farsian1 : English1)->setChecked(true);
}

void TForm1::Italiano1Click()
{
    (SelectLanguage(QStringLiteral("IT")) ? Italiano1 : English1)->setChecked(true);
}

void TForm1::Russian1Click()
{
    (SelectLanguage(QStringLiteral("RU")) ? Russian1 : English1)->setChecked(true);
}

void TForm1::Thai1Click()
{
    (SelectLanguage(QStringLiteral("TH")) ? Thai1 : English1)->setChecked(true);
}

// As in the other handlers, the mark follows the code passed in, whereas ShowLanguage() reads it
// back from the loaded table.
void TForm1::Turkish1Click()
{
    (SelectLanguage(QStringLiteral("TR")) ? Turkish1 : English1)->setChecked(true);
}
