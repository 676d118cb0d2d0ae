// At 150 % scaling (QT_SCALE_FACTOR=1.5; PELLAMOR_TEST_SCALE picks 1.25
// or 2 for the other runs), in every language, every caption
// on every page fits its control: no clipped text. Runs offscreen, where
// the scale factor applies as on a real screen.

#include "tests/common/testwindow.h"
#include "ui/window/Unit1.h"
#include "ui/controls/pagecontrol.h"
#include "ui/controls/panel.h"
#include "ui/controls/readoutlabel.h"

#include "tests/common/fakeport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Shows the real main window once per language under a scale factor and measures its captions
// against the room their controls give them. main() sets the factor before the application exists,
// and the test first confirms that it took effect. Each row builds a window on a fake port,
// switches the language, walks through the pages and gathers misfits in one list, so a failure
// names them all. At the end a label is narrowed on purpose to show that the measurement can fail.
class TestUiScaling : public QObject {
    Q_OBJECT

private slots:
    void noClippedTextWhenScaled_data();
    void noClippedTextWhenScaled();
};

void TestUiScaling::noClippedTextWhenScaled_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"EN", "TR", "IT", "AR", "RU", "TH", "DE", "FA"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void TestUiScaling::noClippedTextWhenScaled()
{
    QFETCH(QString, code);
    QVERIFY(qEnvironmentVariableIsSet("QT_SCALE_FACTOR"));
    // The limit lies just below 1.25, the smallest factor in use. At a ratio of 1 the captions
    // could fit without scaling having been tested at all.
    QVERIFY(qApp->devicePixelRatio() > 1.2);
    QTemporaryDir dir;
    auto log = std::make_shared<FakePortLog>();
    log->openable = {QStringLiteral("fake0")};
    TForm1::Options o = windowOptions(dir.filePath(QStringLiteral("PellamorSetup.ini")), QStringLiteral("fake0"),
                                      {QStringLiteral("fake0")});
    o.devicePortFactory = [log] { return std::make_unique<FakePort>(log); };
    TForm1 w(o);
    QVERIFY(w.ShowLanguage(code));
    w.OnLinkUp(); // every page shows its link-up texts
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QStringList clipped;
    int checks = 0;
    // The texts are measured as one line in the widget's own font. One pixel of slack absorbs
    // rounding: with 100 px available, 101 passes and 102 is reported.
    auto check = [&clipped, &checks](const QWidget *widget, const QString &text, int available) {
        ++checks;
        const int needed = widget->fontMetrics().horizontalAdvance(text);
        if (needed > available + 1)
            clipped << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(widget->objectName(), text).arg(needed).arg(available);
    };
    for (int page = 0; page < w.tab1->count(); ++page) {
        w.tab1->setCurrentIndex(page);
        // Lets pending layout work finish, so that the widths read below belong to the page just
        // selected.
        QCoreApplication::processEvents();
        for (QWidget *widget : w.findChildren<QWidget *>()) {
            // isVisible() is false for widgets on hidden pages, so a page's controls are measured
            // only while it is shown. The window() test leaves out children that are windows of
            // their own, such as menus.
            if (!widget->isVisible() || widget->window() != &w || qobject_cast<ReadoutLabel *>(widget))
                continue;
            if (widget->parentWidget() && qobject_cast<QStatusBar *>(widget->parentWidget()))
                continue; // the status bar's last panel wraps its long texts; tooltips show all
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
                    continue;
                check(label, label->text(), label->contentsRect().width() - 2 * label->margin() - label->indent() * 0);
            } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
                if (box->text().isEmpty())
                    continue;
                QStyleOptionButton option;
                option.initFrom(box);
                // The style decides how much width the tick box and its gap take. With 16 and 6
                // px, a box 120 px wide leaves 98 for the text.
                const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box)
                                      + box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, box);
                check(box, box->text(), box->width() - indicator);
            } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
                if (button->text().isEmpty())
                    continue;
                check(button, button->text().remove(QLatin1Char('&')), button->width() - 8);
            } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
                if (!group->title().isEmpty())
                    check(group, group->title(), group->width() - 8);
            } else if (auto *bar = qobject_cast<QTabBar *>(widget)) {
                for (int i = 0; i < bar->count(); ++i)
                    check(bar, bar->tabText(i), bar->tabRect(i).width() - 8);
            }
        }
    }
    // Controls outside the pages are measured again on each page, so one misfit there would
    // otherwise be listed many times.
    clipped.removeDuplicates();
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    // Guards against a loop that skips nearly everything and so finds nothing clipped.
    QVERIFY2(checks > 100, qPrintable(QString::number(checks)));

    // The check sees a caption that does not fit.
    w.tab1->setCurrentWidget(w.tabsensors);
    w.TntLabel9->setFixedWidth(w.TntLabel9->fontMetrics().horizontalAdvance(w.TntLabel9->text()) / 2);
    QCoreApplication::processEvents();
    check(w.TntLabel9, w.TntLabel9->text(), w.TntLabel9->contentsRect().width());
    QCOMPARE(clipped.size(), 1);
}

int main(int argc, char **argv)
{
    // Must be in place before the application exists.
    const QByteArray scale = qgetenv("PELLAMOR_TEST_SCALE");
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1.5") : scale);
    QApplication app(argc, argv);
    TestUiScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ui_scaling.moc"
