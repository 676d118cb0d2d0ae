/*
 * Turns rows from a RecordingCsv reader into per-pixel summaries and paints those as stacked step
 * charts. collect streams the file twice, first to learn the time and value ranges, then to sort
 * each cell into a bin, and leaves everything in Data. render works from Data alone and never
 * touches the reader. Both build their time axis through Axis::make with the same arguments, and
 * render puts bin i at kLeft + i, so the trace fits the time grid only if collect was given
 * plotWidth(width) bins for the width that render gets.
 */
#include "csvplot.h"

#include "files/recordingcsvformat.h"
#include "files/regularfile.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Margins in pixels, with kGap between strips. kLeft must hold the value labels, kTop the title,
// and kBottom both the time labels and the "time (s)" line, which ends 38 pixels below the last
// strip.
constexpr int kLeft = 80, kRight = 20, kTop = 40, kGap = 14, kBottom = 40;
// More grid lines than this on one axis are not drawn (no nice step fits).
constexpr double kMaxGridLines = 40;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A "nice" step (1, 2 or 5 times a power of ten) for about n divisions of
// a finite, positive span.
double niceStep(double span, int n)
{
    // For example, a span of 74 in 4 divisions gives raw 18.5, mag 10 and f 1.85, so the step is
    // 20. A quotient that underflows to 0 or is not finite falls back to 1, because the logarithm
    // below needs a positive finite number.
    const double raw = span / n;
    if (!(raw > 0) || !std::isfinite(raw))
        return 1;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

// An axis from lo to hi. pos() works on halves, so even -1e308..1e308
// (whose span is no finite number) maps without overflow; a span of
// nothing (all values alike, or too close for a double to tell apart) is
// widened around its middle.
struct Axis {
    double lo = 0, hi = 1, step = 1;

    // Gives 0 at lo and 1 at hi and does not clamp, so callers must handle values outside the
    // range. It divides by the half span, which is why make widens an empty one first.
    double pos(double v) const { return (v * 0.5 - lo * 0.5) / (hi * 0.5 - lo * 0.5); }

    static Axis make(double lo, double hi, int divisions, bool roundToSteps)
    {
        Axis a;
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
            lo = 0;
            hi = 1;
        }
        const double mid = lo * 0.5 + hi * 0.5;
        // Two equal values of 5 become 4.5..5.5. For large values the margin grows with the
        // middle, since adding 0.5 to something like 1e300 would change nothing and leave the span
        // at zero.
        if (hi * 0.5 - lo * 0.5 < 0.5e-9 || !(hi > lo)) {
            const double d = std::max(0.5, std::abs(mid) * 1e-6);
            lo = mid - d;
            hi = mid + d;
        }
        a.lo = lo;
        a.hi = hi;
        // Beyond the largest double the span is taken in halves.
        const double span = hi - lo;
        a.step = std::isfinite(span) ? niceStep(span, divisions) : niceStep(hi * 0.5 - lo * 0.5, divisions) * 2;
        // Moves the ends out to whole steps: 13..87 with step 20 becomes 0..100. If rounding
        // overflows or collapses the range, the unrounded ends stay.
        if (roundToSteps) {
            const double rlo = std::floor(lo / a.step) * a.step;
            const double rhi = std::ceil(hi / a.step) * a.step;
            if (std::isfinite(rlo) && std::isfinite(rhi) && rhi > rlo) {
                a.lo = rlo;
                a.hi = rhi;
            }
        }
        return a;
    }

    // Grid values: multiples of step inside the axis, none when too many.
    QVector<double> grid() const
    {
        QVector<double> out;
        const double first = std::ceil(lo / step), last = std::floor(hi / step);
        const double count = last - first;
        if (!std::isfinite(count) || count < 0 || count > kMaxGridLines)
            return out;
        // Counted in integers: near 1e300, first + 1 == first.
        for (int i = 0; i <= int(count); ++i)
            out << (first + i) * step;
        return out;
    }
};

QString label(double v, double step)
{
    if (v == 0)
        return QStringLiteral("0");
    if (std::abs(v) >= 1e9 || step < 1e-6)
        return QString::number(v, 'g', 7);
    // Just enough decimals to tell neighbouring grid lines apart: step 0.5 gives 1, step 0.02
    // gives 2.
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
    return QString::number(v, 'f', decimals);
}

const QColor kColours[] = {QColor(0, 90, 200), QColor(200, 40, 40), QColor(0, 140, 60), QColor(150, 80, 0),
                           QColor(120, 0, 160), QColor(0, 130, 140)};

using Cell = RecordingCsv::Cell;

} // namespace

// ---- Plot -----------------------------------------------------------------------

QStringList CsvPlot::defaultColumns()
{
    namespace F = RecordingCsvFormat;
    return {F::kRpm, F::kPetrolMs, F::gasMs(1), F::kLambda, F::kPressure, F::kFuel};
}

QStringList CsvPlot::missingColumns(const QStringList &have, const QStringList &columns)
{
    QStringList missing;
    for (const QString &c : columns) {
        if (!have.contains(c))
            missing << c;
    }
    return missing;
}

// Never below 1, so a very narrow image still gives collect a bin to fill; its clamp to bins - 1
// needs at least one.
int CsvPlot::plotWidth(int width)
{
    return std::max(1, width - kLeft - kRight);
}

// The columns must have been checked with missingColumns first, as a name not in the header gets
// index -1 here. out is reset at the start and may be partly filled when this returns false.
bool CsvPlot::collect(RecordingCsv &reader, const QStringList &columns, int bins, Data &out, QString *error)
{
    out = Data{};
    QVector<int> index;
    for (const QString &c : columns) {
        Strip s;
        s.column = c;
        // Starting from an inverted infinite range lets the first finite value set both ends.
        s.lo = std::numeric_limits<double>::infinity();
        s.hi = -s.lo;
        out.strips << s;
        index << int(reader.columns().indexOf(c));
    }
    QVector<int> wanted{reader.timeColumn()};
    wanted += index;

    // Calls row(t, strip, cell kind, value) for every drawn cell; false on a
    // malformed file.
    auto pass = [&](auto &&row, bool count) {
        QString why;
        if (!reader.rewind(&why)) {
            setError(error, why);
            return false;
        }
        QVector<QByteArrayView> cells; // the time, then the strips' columns
        while (reader.next(cells, wanted)) {
            double t = 0;
            const Cell time = RecordingCsv::readCell(cells.at(0), t);
            // The words gas and petrol are refused by their text here, whatever kind readCell
            // reports for them; in a value column they are left to readCell.
            if (time == Cell::Blank || cells.at(0) == "gas" || cells.at(0) == "petrol") {
                setError(error, QStringLiteral("%1: line %2: time_s is not a number").arg(reader.path()).arg(reader.lineNumber()));
                return false;
            }
            // A row without a finite time has no place on the axis, so both passes leave it out
            // entirely. Only the first pass counts, otherwise the totals would double.
            if (time == Cell::NotFinite) {
                if (count)
                    ++out.skippedRows;
                continue;
            }
            if (count)
                ++out.rows;
            for (int s = 0; s < index.size(); ++s) {
                double v = 0;
                const Cell kind = RecordingCsv::readCell(cells.at(s + 1), v);
                if (kind == Cell::NotFinite && count)
                    ++out.skippedValues;
                row(t, s, kind, v);
            }
        }
        // The loop ends the same way at the end of the file and on a read failure; only the error
        // text tells them apart.
        if (!reader.error().isEmpty()) {
            setError(error, reader.error());
            return false;
        }
        return true;
    };

    // First pass: the ranges.
    double tMin = std::numeric_limits<double>::infinity(), tMax = -tMin;
    if (!pass(
            [&](double t, int s, Cell kind, double v) {
                // Rows with blank cells still widen the time range, so a gap at either end of the
                // recording stays visible.
                tMin = std::min(tMin, t);
                tMax = std::max(tMax, t);
                if (kind == Cell::Value) {
                    Strip &strip = out.strips[s];
                    strip.lo = std::min(strip.lo, v);
                    strip.hi = std::max(strip.hi, v);
                    strip.hasValue = true;
                }
            },
            true))
        return false;
    if (out.rows > 0) {
        out.t0 = tMin;
        out.t1 = tMax;
    }
    const Axis tAxis = Axis::make(out.t0, out.t1, 10, false);
    // The widened ends are stored so that render, making the axis again from t0 and t1, maps times
    // as the second pass does.
    out.t0 = tAxis.lo;
    out.t1 = tAxis.hi;
    for (Strip &s : out.strips) {
        if (!s.hasValue) {
            s.lo = 0;
            s.hi = 1;
        }
        s.bins.resize(bins);
    }

    // Second pass: per pixel column the first, last, lowest and highest value.
    return pass(
        [&](double t, int s, Cell kind, double v) {
            // With 1100 bins over 0..100 s, t = 50 lands in bin 550. t = 100 gives 1100, one past
            // the end, and is clamped into bin 1099.
            const double p = tAxis.pos(t) * bins;
            const int i = std::clamp(std::isfinite(p) ? int(std::clamp(p, 0.0, double(bins - 1))) : 0, 0, bins - 1);
            Bin &b = out.strips[s].bins[i];
            // Values already in the bin are kept; the flag only says that the trace stops after
            // them. A later value in the same bin clears it, so a gap shorter than a pixel column
            // is not drawn.
            if (kind != Cell::Value) {
                b.endsBlank = true;
                return;
            }
            if (!b.hasValue) {
                b.min = b.max = b.first = v;
                b.hasValue = true;
            }
            b.min = std::min(b.min, v);
            b.max = std::max(b.max, v);
            b.last = v;
            b.endsBlank = false;
        },
        false);
}

QImage CsvPlot::render(const Data &data, const QString &title, int width, int stripHeight)
{
    const int n = int(data.strips.size());
    // The six default columns at 170 pixels each give 40 + 1020 + 70 + 40 = 1170. The max keeps
    // the gap term from going negative when there are no strips.
    const int height = kTop + n * stripHeight + std::max(0, n - 1) * kGap + kBottom;
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it must be filled before painting.
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);

    QFont titleFont = font;
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(Qt::black);
    p.drawText(QRect(kLeft, 8, width - kLeft - kRight, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font);

    const int plotW = plotWidth(width);
    const Axis tAxis = Axis::make(data.t0, data.t1, 10, false);
    auto xOf = [&](double t) { return kLeft + tAxis.pos(t) * plotW; };
    const QVector<double> tGrid = tAxis.grid();

    for (int s = 0; s < n; ++s) {
        const Strip &strip = data.strips.at(s);
        const QRect area(kLeft, kTop + s * (stripHeight + kGap), plotW, stripHeight);
        const Axis vAxis = Axis::make(strip.lo, strip.hi, 4, true);
        auto yOf = [&](double v) { return area.bottom() - vAxis.pos(v) * area.height(); };

        p.setPen(QColor(235, 235, 235));
        for (double t : tGrid)
            p.drawLine(QPointF(xOf(t), area.top()), QPointF(xOf(t), area.bottom()));
        for (double v : vAxis.grid()) {
            p.setPen(QColor(235, 235, 235));
            p.drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
            p.setPen(QColor(80, 80, 80));
            p.drawText(QRectF(0, yOf(v) - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, label(v, vAxis.step));
        }
        p.setPen(QColor(150, 150, 150));
        p.drawRect(area);

        // A step line: the value holds until the next row changes it; a
        // pixel column with many rows shows their whole range.
        const QColor colour = kColours[s % std::size(kColours)];
        p.setPen(QPen(colour, 1.4));
        QPainterPath path;
        bool open = false;
        double lastY = 0;
        for (int i = 0; i < strip.bins.size(); ++i) {
            const Bin &b = strip.bins.at(i);
            const double x = kLeft + i;
            // A bin with neither a value nor a blank had no rows in it. It leaves the path open,
            // and the next value's horizontal line bridges it at lastY.
            if (b.hasValue) {
                const double firstY = yOf(b.first);
                if (open) {
                    path.lineTo(x, lastY);
                    path.lineTo(x, firstY);
                } else {
                    path.moveTo(x, firstY);
                }
                // The order of minimum and maximum does not matter, as both strokes lie on the
                // same x; the path then goes on to the last value, where the next step begins.
                if (b.min != b.max) {
                    path.lineTo(x, yOf(b.min));
                    path.lineTo(x, yOf(b.max));
                }
                lastY = yOf(b.last);
                path.lineTo(x, lastY);
                open = true;
            }
            // Ends the line at this pixel column, so the next value starts a new piece with moveTo
            // instead of being joined across the gap.
            if (b.endsBlank && open) {
                path.lineTo(x, lastY);
                open = false;
            }
        }
        // The last value holds to the end of the time range, even when this column has no later
        // rows.
        if (open)
            path.lineTo(xOf(data.t1), lastY);
        p.drawPath(path);

        p.setPen(colour);
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        // On a white tag, so a busy trace never hides the name.
        const QRect tag = QFontMetrics(bold).boundingRect(strip.column).adjusted(-4, -1, 4, 1);
        // Only the size of the text's bounding box is used; its origin is relative to the
        // baseline, so the tag is placed afresh in the strip's corner.
        const QRect at(area.left() + 6, area.top() + 4, tag.width(), tag.height());
        p.fillRect(at, QColor(255, 255, 255, 230));
        p.drawText(at, Qt::AlignCenter, strip.column);
        p.setFont(font);
    }

    p.setPen(QColor(80, 80, 80));
    // The lower edge of the last strip, which equals the image height less kBottom.
    const int axisY = kTop + n * stripHeight + std::max(0, n - 1) * kGap;
    for (double t : tGrid) {
        const double x = xOf(t);
        p.drawText(QRectF(x - 40, axisY + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop, label(t, tAxis.step));
    }
    p.drawText(QRect(kLeft, axisY + 20, plotW, 18), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("time (s)"));
    return image;
}
