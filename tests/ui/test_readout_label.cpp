// The large read-out: bounded memory whatever values and sizes it shows,
// text that grows with the read-out, drawn where and as drawText draws it.

#include "ui/controls/readoutlabel.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// inkBox takes this colour as "nothing drawn", so widget and reference image must both be filled
// with it. Its red of 48 against the yellow's 255 is what staleIsDimmed measures.
const QColor kBack(48, 96, 96);
const QColor kYellow(255, 255, 0);

// Smallest rectangle around the pixels that differ from kBack, faint antialiased edges included.
// An image without ink leaves right at -1 and gives a null QRect.
QRect inkBox(const QImage &image)
{
    const QRgb back = kBack.rgb();
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb needs a 32-bit format, which is why the images are made as
        // Format_RGB32. The mask drops the top byte, which holds no colour there.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != (back & 0xFFFFFF)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// render() paints the label without a window on screen, so the tests can inspect pixels without
// calling show().
QImage shot(ReadoutLabel &label)
{
    QImage image(label.size(), QImage::Format_RGB32);
    image.fill(kBack);
    label.render(&image);
    return image;
}

QFont readoutFont()
{
    QFont f(QStringLiteral("DejaVu Serif"));
    f.setStyleHint(QFont::Serif);
    f.setPixelSize(96);
    return f;
}

// The Window colour has to be kBack, or the label's own background would count as ink.
void setUp(ReadoutLabel &label, QSize size)
{
    label.setFont(readoutFont());
    QPalette pal = label.palette();
    pal.setColor(QPalette::Window, kBack);
    label.setPalette(pal);
    label.setFontColor(kYellow);
    label.resize(size);
}

} // namespace

class TestReadoutLabel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each data row as well, so no row starts with glyphs cached by an
    // earlier one.
    void init() { ReadoutLabel::clearGlyphCache(); }

    void cacheStaysUnderItsBound_data();
    void cacheStaysUnderItsBound();
    void textGrowsWithTheReadout();
    void drawnAsDrawTextDrawsIt_data();
    void drawnAsDrawTextDrawsIt();
    void longValuesShrinkToFit();
    void staleIsDimmed();
};

void TestReadoutLabel::cacheStaysUnderItsBound_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kind");
    QTest::newRow("full HD, engine speeds") << QSize(900, 420) << 0;
    QTest::newRow("full HD, every length and colour") << QSize(900, 420) << 1;
    QTest::newRow("4K, every length and colour") << QSize(1900, 900) << 1;
    QTest::newRow("small window, every length") << QSize(300, 140) << 1;
}

// Paints 1500 values in turn on four labels and keeps the highest cache size seen after a paint,
// so a passing excess fails even if the cache shrinks again later.
void TestReadoutLabel::cacheStaysUnderItsBound()
{
    QFETCH(QSize, size);
    QFETCH(int, kind);
    // Four read-outs share the cache, as on the status page.
    std::vector<std::unique_ptr<ReadoutLabel>> labels;
    for (int i = 0; i < 4; ++i) {
        labels.push_back(std::make_unique<ReadoutLabel>(QString()));
        setUp(*labels.back(), size);
    }
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    const QColor colours[] = {kYellow, QColor(0, 255, 0), QColor(255, 0, 0)};
    qint64 most = 0;
    for (int i = 0; i < 1500; ++i) {
        ReadoutLabel &l = *labels[i % 4];
        QString value;
        if (kind == 0) {
            value = QString::number(rng.bounded(600, 9000));
        } else {
            // Values of every length: each long one shrinks to its own size.
            const int digits = 1 + rng.bounded(14);
            // With 1 to 14 digits and a unit of up to 5 characters, a value has at most 19
            // characters.
            for (int d = 0; d < digits; ++d)
                value += QChar(u'0' + rng.bounded(10));
            value += QStringList{QStringLiteral(",5 mS"), QStringLiteral(" bar"), QStringLiteral(" °C"),
                                 QStringLiteral(" V"), QString()}[rng.bounded(5)];
            l.setFontColor(colours[rng.bounded(3)]);
            l.setStale(rng.bounded(4) == 0);
        }
        l.setText(value);
        shot(l);
        most = std::max(most, ReadoutLabel::glyphCacheBytes());
    }
    // Without this check the limit would also hold if nothing were ever cached.
    QVERIFY(most > 0);
    QVERIFY2(most <= ReadoutLabel::glyphCacheLimitBytes(),
             qPrintable(QStringLiteral("%1 > %2").arg(most).arg(ReadoutLabel::glyphCacheLimitBytes())));
}

void TestReadoutLabel::textGrowsWithTheReadout()
{
    ReadoutLabel label(QStringLiteral("8888"));
    setUp(label, QSize(260, 110));
    QCOMPARE(label.displayPixelSize(), 96); // never below the font's own size
    const QRect small = inkBox(shot(label));
    QVERIFY(!small.isEmpty());

    label.resize(900, 420); // a read-out of a maximised full-HD window
    QVERIFY2(label.displayPixelSize() >= 180, qPrintable(QString::number(label.displayPixelSize())));
    const QRect large = inkBox(shot(label));
    // Growing from 96 to 180 pixels is a factor of 1.875; asking for 1.8 leaves room for rounding.
    // Ink 70 pixels high must become at least 126.
    QVERIFY2(large.height() >= small.height() * 18 / 10,
             qPrintable(QStringLiteral("%1 vs %2").arg(large.height()).arg(small.height())));
    // Centred.
    QVERIFY(std::abs(large.center().x() - 450) <= 6);
    // The vertical tolerance is wider because the line box is centred, with its space for
    // descenders, and digits do not fill it evenly.
    QVERIFY(std::abs(large.center().y() - 210) <= large.height() / 4);
    // The sizing value fits whole.
    label.setText(QStringLiteral("0,00 bar"));
    const QRect sample = inkBox(shot(label));
    // Columns 0 and 899 must stay free, since ink touching an edge could mean clipped text.
    QVERIFY(sample.left() > 0 && sample.right() < 899);
}

void TestReadoutLabel::drawnAsDrawTextDrawsIt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QSize>("size");
    QTest::newRow("rpm, large") << QStringLiteral("7850") << QSize(900, 420);
    QTest::newRow("pressure, large") << QStringLiteral("1,23 bar") << QSize(900, 420);
    QTest::newRow("temperature, negative") << QStringLiteral("-12 °C") << QSize(600, 300);
    QTest::newRow("injection time, small") << QStringLiteral("4,5 mS") << QSize(440, 130);
    QTest::newRow("Arabic text, drawn whole") << QStringLiteral("١٢٣ بار") << QSize(600, 300);
}

// Compares the label with a plain drawText image twice: first the ink boxes, within 2 pixels on
// each side, then the pixels inside the reference's box.
void TestReadoutLabel::drawnAsDrawTextDrawsIt()
{
    QFETCH(QString, value);
    QFETCH(QSize, size);
    ReadoutLabel label(value);
    setUp(label, size);
    const QImage mine = shot(label);

    // The reference: drawText at the size the read-out chose (before any
    // shrink, which these values do not need).
    QImage reference(size, QImage::Format_RGB32);
    reference.fill(kBack);
    {
        // The block ends the painter before the image is read.
        QPainter p(&reference);
        QFont f = label.font();
        f.setPixelSize(label.displayPixelSize());
        p.setFont(f);
        p.setPen(kYellow);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, value);
    }
    const QRect a = inkBox(mine);
    const QRect b = inkBox(reference);
    QVERIFY(!a.isEmpty());
    QVERIFY2(std::abs(a.left() - b.left()) <= 2 && std::abs(a.right() - b.right()) <= 2
                 && std::abs(a.top() - b.top()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2,
             qPrintable(QStringLiteral("ink %1,%2 %3x%4 vs drawText %5,%6 %7x%8")
                            .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                            .arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
    // Sharp: pixel for pixel close to drawText, not a scaled or blurred copy.
    int differ = 0, ink = 0;
    for (int y = b.top(); y <= b.bottom(); ++y) {
        for (int x = b.left(); x <= b.right(); ++x) {
            const QColor m = mine.pixelColor(x, y), r = reference.pixelColor(x, y);
            if (r != kBack)
                ++ink;
            // Full yellow and the background differ by 207 + 159 + 96 = 462, so a missing stroke
            // counts, while small antialiasing differences stay below 200.
            if (std::abs(m.red() - r.red()) + std::abs(m.green() - r.green()) + std::abs(m.blue() - r.blue()) > 200)
                ++differ;
        }
    }
    // At most one pixel in twenty may differ: 1000 ink pixels allow 50.
    QVERIFY2(differ * 20 <= ink, qPrintable(QStringLiteral("%1 of %2 ink pixels differ").arg(differ).arg(ink)));
}

void TestReadoutLabel::longValuesShrinkToFit()
{
    // The 14 digits alone would have under 29 pixels each in a width of 400, far too little for
    // the 96 pixel font, so the text has to shrink.
    ReadoutLabel label(QStringLiteral("123456789012,34 bar"));
    setUp(label, QSize(400, 200));
    const QRect box = inkBox(shot(label));
    QVERIFY(!box.isEmpty());
    QVERIFY2(box.left() >= 0 && box.right() < 400 && box.left() > 0 && box.right() < 399,
             qPrintable(QStringLiteral("%1..%2").arg(box.left()).arg(box.right())));
}

void TestReadoutLabel::staleIsDimmed()
{
    ReadoutLabel label(QStringLiteral("850"));
    setUp(label, QSize(400, 200));
    // Highest red value in the image. The background gives 48 and fully covered yellow 255, so it
    // follows the text's brightness.
    auto brightest = [](const QImage &image) {
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, image.pixelColor(x, y).red());
        return most;
    };
    QCOMPARE(brightest(shot(label)), 255);
    label.setStale(true);
    QVERIFY(label.isStale());
    const int dimmed = brightest(shot(label));
    // Above the background's red the text is still visible; below 200 it is clearly dimmer than
    // live text.
    QVERIFY2(dimmed < 200 && dimmed > kBack.red(), qPrintable(QString::number(dimmed)));
    label.setStale(false);
    QCOMPARE(brightest(shot(label)), 255);
}

// The label is a widget, so this test needs the full application object, unlike a GUI-less one.
QTEST_MAIN(TestReadoutLabel)
#include "test_readout_label.moc"
