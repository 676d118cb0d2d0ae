// The keyboard reaches everything: every menu and item has an access key in
// every language, distinct within its menu, over the table's own caption;
// Alt+letter, a tap of Alt and F10 open the menus; the control with the
// focus wears a frame, whatever its kind; the window has the focus once
// shown, so F1 works without a click.

#include "tests/common/fakeport.h"

#include "tests/common/testwindow.h"

#include "ecu/ecuclass_k8.h"
#include "ui/controls/focusring.h"
#include "ui/controls/menumnemonics.h"
#include "ui/controls/pagecontrol.h"
#include "ui/platform/appstyle.h"
#include "ui/window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What the fitter reads: the marker gone, "&&" as "&", without the
// shortcut column. Written out here rather than taken from the class.
QString readText(const QString &text)
{
    QString out;
    const QString label = text.section(QLatin1Char('\t'), 0, 0);
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('&') && i + 1 < label.size())
            ++i;
        out += label.at(i);
    }
    return out;
}

// The letter after the single '&', or a null QChar; -1 count when two.
QChar accessKey(const QString &text, int *markers)
{
    QChar key;
    *markers = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        ++*markers;
        key = text.at(i + 1);
    }
    return key;
}

QList<QAction *> shownItems(QWidget *menu)
{
    QList<QAction *> items;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator() && a->isVisible())
            items << a;
    }
    return items;
}

// Pixels of `colour` on the outermost line of `r` in `image`, as a share.
double borderShare(const QImage &image, const QRect &r, const QColor &colour)
{
    int hits = 0, all = 0;
    auto look = [&](int x, int y) {
        if (!image.rect().contains(x, y))
            return;
        ++all;
        if (image.pixelColor(x, y) == colour)
            ++hits;
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        look(x, r.top());
        look(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        look(r.left(), y);
        look(r.right(), y);
    }
    return all ? double(hits) / all : 0.0;
}

} // namespace

class TestUiKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyMenuItemHasDistinctKey_data();
    void everyMenuItemHasDistinctKey();
    void keysFollowCaptionChanges();
    void menuBarFitsItsNewCaptions();
    void markedKeepsGivenMarkers();
    void altLetterOpensMenuAndItem();
    void f10OpensFirstMenu();
    void altTapPutsBarUnderKeyboard();
    void altHeldForALetterOpensOnlyThatMenu();
    void focusFrameOnEveryKind_data();
    void focusFrameOnEveryKind();
    void focusFrameFollowsTab();
    void windowHasFocusOnceShown();

private:
    std::unique_ptr<TForm1> makeWindow();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;
    std::shared_ptr<FakePortLog> m_log;
};

void TestUiKeys::initTestCase()
{
    QApplication::setStyle(NewAppStyle()); // as the program runs
}

void TestUiKeys::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath(QStringLiteral("PellamorSetup.ini"));
    m_log = std::make_shared<FakePortLog>();
}

void TestUiKeys::cleanup()
{
    m_dir.reset();
}

std::unique_ptr<TForm1> TestUiKeys::makeWindow()
{
    // A few ports, so the port menu has more than its playback item.
    TForm1::Options o = windowOptions(m_ini, QStringLiteral("/dev/ttyUSB0"),
                                      {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS0"),
                                       QStringLiteral("/dev/ttyACM0")});
    o.devicePortFactory = [log = m_log] { return std::make_unique<FakePort>(log); };
    return std::make_unique<TForm1>(o);
}

void TestUiKeys::everyMenuItemHasDistinctKey_data()
{
    QTest::addColumn<QStringList>("codes"); // applied in turn; the last one is checked
    for (const char *code : {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"})
        QTest::newRow(code) << QStringList{QString::fromLatin1(code)};
    // Switched at run time: what the first language chose must not linger.
    QTest::newRow("EN-AR-TH") << QStringList{"EN", "AR", "TH"};
    QTest::newRow("TH-DE-EN") << QStringList{"TH", "DE", "EN"};
}

void TestUiKeys::everyMenuItemHasDistinctKey()
{
    QFETCH(QStringList, codes);
    auto w = makeWindow();
    for (const QString &code : codes)
        QVERIFY(w->ShowLanguage(code));
    w->BuildPortMenu();

    QList<QWidget *> menus{w->TntMainMenu1, w->N11, w->Dil1, w->comport};
    for (QWidget *menu : menus) {
        QSet<QString> keys;
        for (QAction *item : shownItems(menu)) {
            int markers = 0;
            const QChar key = accessKey(item->text(), &markers);
            QVERIFY2(markers == 1, qPrintable(QStringLiteral("%1 in %2: \"%3\"")
                                                  .arg(item->objectName(), menu->objectName(), item->text())));
            QVERIFY2(key.isLetterOrNumber(), qPrintable(item->text()));
            const QString folded = QString(key).toCaseFolded();
            QVERIFY2(!keys.contains(folded), qPrintable(QStringLiteral("%1 twice in %2 (\"%3\")")
                                                            .arg(key).arg(menu->objectName(), item->text())));
            keys.insert(folded);
        }
    }
    // Each caption reads as its table gives it.
    QCOMPARE(readText(w->N11->title()), w->LangTable.at(104));
    QCOMPARE(readText(w->Dil1->title()), w->LangTable.at(33));
    QCOMPARE(readText(w->comport->title()), w->LangTable.at(32));
    QCOMPARE(readText(w->Programdank1->text()), w->LangTable.at(37));
    QCOMPARE(readText(w->N21->text()), w->LangTable.at(28));
    QCOMPARE(readText(w->Ecuyekaydet1->text()), w->LangTable.at(27));
    QCOMPARE(readText(w->Benzin1->text()), w->LangTable.at(12));
    QCOMPARE(readText(w->Deutsch1->text()), QStringLiteral("Deutsch"));
    // The action behind the items keeps the plain caption: the buttons show no marker.
    QCOMPARE(w->adosyayayaz->text(), w->LangTable.at(28));
}

void TestUiKeys::keysFollowCaptionChanges()
{
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    // The fuel item changes its caption with the fuel: its key follows.
    w->asivic->setText(QStringLiteral("Gas"));
    int markers = 0;
    accessKey(w->Benzin1->text(), &markers);
    QCOMPARE(markers, 1);
    QCOMPARE(readText(w->Benzin1->text()), QStringLiteral("Gas"));
    // An item added later gets one too, distinct from the rest.
    QAction *added = w->N11->addAction(QStringLiteral("Print"));
    const QChar key = accessKey(added->text(), &markers);
    QCOMPARE(markers, 1);
    for (QAction *other : shownItems(w->N11)) {
        if (other != added) {
            int m = 0;
            QVERIFY(accessKey(other->text(), &m).toCaseFolded() != key.toCaseFolded());
        }
    }
}

void TestUiKeys::menuBarFitsItsNewCaptions()
{
    // A language switch lays the menu bar out once, at its end: every item
    // then has room for its new caption, and they do not overlap.
    auto w = makeWindow();
    w->resize(1024, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    for (const char *code : {"EN", "TH", "DE", "AR", "RU"}) {
        QVERIFY(w->ShowLanguage(QLatin1String(code)));
        QCoreApplication::processEvents();
        const QFontMetrics fm(w->TntMainMenu1->font());
        int right = -1;
        QList<QAction *> items = shownItems(w->TntMainMenu1);
        if (QGuiApplication::isRightToLeft())
            std::reverse(items.begin(), items.end());
        for (QAction *item : items) {
            const QRect r = w->TntMainMenu1->actionGeometry(item);
            QVERIFY2(r.width() >= fm.horizontalAdvance(readText(item->text())),
                     qPrintable(QStringLiteral("%1: \"%2\" in %3 px").arg(QLatin1String(code), item->text()).arg(r.width())));
            QVERIFY(r.left() > right);
            right = r.right();
        }
    }
}

void TestUiKeys::markedKeepsGivenMarkers()
{
    // A caption that brings its own key keeps it, and the others avoid it;
    // the shortcut column is never chosen; a caption with no free letter
    // stays unmarked rather than sharing one.
    const QStringList out = MenuMnemonics::marked(
        {QStringLiteral("Save"), QStringLiteral("&Send"), QStringLiteral("S\tF5"), QStringLiteral("ss")});
    QCOMPARE(out.at(1), QStringLiteral("&Send"));
    QCOMPARE(out.at(0), QStringLiteral("S&ave"));
    QCOMPARE(out.at(2), QStringLiteral("S\tF5"));
    QCOMPARE(out.at(3), QStringLiteral("ss"));
}

void TestUiKeys::altLetterOpensMenuAndItem()
{
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    int markers = 0;
    const QChar menuKey = accessKey(w->Dil1->title(), &markers).toUpper();
    QVERIFY(menuKey >= QLatin1Char('A') && menuKey <= QLatin1Char('Z'));
    QTest::keyClick(w.get(), Qt::Key(Qt::Key_A + (menuKey.unicode() - 'A')), Qt::AltModifier);
    QTRY_VERIFY(w->Dil1->isVisible());
    // Inside the open menu the item's own letter picks it.
    const QChar itemKey = accessKey(w->Deutsch1->text(), &markers).toUpper();
    QTest::keyClick(w->Dil1, Qt::Key(Qt::Key_A + (itemKey.unicode() - 'A')));
    QTRY_COMPARE(w->LangTable.value(1).trimmed(), QStringLiteral("DE"));
    QVERIFY(w->Deutsch1->isChecked());
    QTRY_VERIFY(!w->Dil1->isVisible());
}

void TestUiKeys::f10OpensFirstMenu()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_F10);
    QTRY_VERIFY(w->N11->isVisible());
    QCOMPARE(w->TntMainMenu1->activeAction(), w->N11->menuAction());
    QTest::keyClick(w->N11, Qt::Key_Escape);
}

void TestUiKeys::altTapPutsBarUnderKeyboard()
{
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QVERIFY(!w->TntMainMenu1->activeAction());
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
    // A tap of Alt: the first menu opens.
    QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(target, Qt::Key_Alt);
    QTRY_VERIFY(w->N11->isVisible());
    QCOMPARE(w->TntMainMenu1->activeAction(), w->N11->menuAction());
}

void TestUiKeys::altHeldForALetterOpensOnlyThatMenu()
{
    auto w = makeWindow();
    QVERIFY(w->ShowLanguage(QStringLiteral("EN")));
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w.get();
    QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyClick(target, Qt::Key_L, Qt::AltModifier);
    QTRY_VERIFY(w->Dil1->isVisible());
    QTest::keyRelease(w->Dil1, Qt::Key_Alt);
    QCoreApplication::processEvents();
    QVERIFY(w->Dil1->isVisible());
    QVERIFY(!w->N11->isVisible());
}

void TestUiKeys::focusFrameOnEveryKind_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("page");
    QTest::newRow("button") << "gfxFreeze" << 6;
    QTest::newRow("page tabs") << "tab1" << 6;
    QTest::newRow("combo box") << "ComboBox1" << 2;
    QTest::newRow("check box") << "TntCheckBox12" << 2;
    QTest::newRow("spin box") << "CSpinEdit1" << 2;
    QTest::newRow("up-down") << "TntUpDown2" << 2;
    QTest::newRow("calibration button") << "startbtn" << 3;
    QTest::newRow("slider") << "VrTrackBar13" << 3;
    QTest::newRow("arrow spinner") << "tabanspin" << 3;
    QTest::newRow("cell row") << "g" << 4;
    QTest::newRow("curve slider") << "bb" << 4;
    QTest::newRow("tank slider") << "TrackBar1" << 1;
}

void TestUiKeys::focusFrameOnEveryKind()
{
    QFETCH(QString, control);
    QFETCH(int, page);
    auto w = makeWindow();
    w->resize(1024, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->tab1->setCurrentIndex(page);
    QWidget *widget = w->findChild<QWidget *>(control);
    QVERIFY(widget);
    if (widget == w->tab1)
        widget = w->tab1->tabBar();
    QTRY_VERIFY(widget->isVisible());

    QWidget *host = widget->parentWidget();
    const QRect ringRect = widget->geometry().adjusted(-FocusRing::kWidth, -FocusRing::kWidth, FocusRing::kWidth,
                                                       FocusRing::kWidth)
                           & host->rect();
    const QRect inWindow(host->mapTo(w.get(), ringRect.topLeft()), ringRect.size());

    // Without the focus: no frame there.
    (widget == w->tab1->tabBar() ? static_cast<QWidget *>(w->gfxClear) : w->tab1->tabBar())
        ->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const double before = borderShare(w->grab().toImage(), inWindow, FocusRing::kOuter);

    widget->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget->focusProxy() ? widget->focusProxy() : widget);
    QApplication::processEvents();
    const double after = borderShare(w->grab().toImage(), inWindow, FocusRing::kOuter);
    QVERIFY2(after > 0.9, qPrintable(QStringLiteral("frame covers %1 of the border").arg(after)));
    QVERIFY2(before < 0.2, qPrintable(QStringLiteral("frame already there: %1").arg(before)));
}

void TestUiKeys::focusFrameFollowsTab()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->tab1->setCurrentIndex(2);
    w->ComboBox1->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now);
        QCOMPARE(w->focusRing->target(), now);
        QVERIFY(w->focusRing->isVisible());
        QCOMPARE(w->focusRing->parentWidget(), now->parentWidget());
    }
}

void TestUiKeys::windowHasFocusOnceShown()
{
    auto w = makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Nobody clicks: the window is active and a control has the focus, so
    // the keys reach the window's shortcuts.
    QTRY_COMPARE(QApplication::activeWindow(), w.get());
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(QApplication::focusWidget()->window(), w.get());
}

QTEST_MAIN(TestUiKeys)
#include "test_ui_keys.moc"
