/*
 * Turns a recording's CSV text into a table of times and optional values, and paints chosen
 * columns as strips stacked over one time axis. read() passes the file's bytes to parse(), which
 * fills the table; render() then scales and draws each strip from it. Each accepted row adds one
 * time and one value slot per column, so a row index means the same row in every list. An empty
 * slot becomes a gap in the trace, not a zero.
 */
#include "csvplot.h"

#include "ecu/parsefile.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A "nice" step (1, 2 or 5 times a power of ten) for about n divisions.
double niceStep(double span, int n)
{
    // Keeps zero, negative and NaN spans away from the logarithm below.
    if (span <= 0 || !std::isfinite(span))
        return 1;
    const double raw = span / n;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    // A span of 47 in 10 parts gives raw 4.7, mag 1 and a step of 5; 3000 in 4 parts gives 750, f
    // 7.5 and a step of 1000.
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

QString label(double v, double step)
{
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.2 gives 1, 0.05 gives 2,
    // and 6 is the limit.
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step))));
    return QString::number(v, 'f', decimals);
}

const QColor kColours[] = {QColor(0, 90, 200), QColor(200, 40, 40), QColor(0, 140, 60), QColor(150, 80, 0),
                           QColor(120, 0, 160), QColor(0, 130, 140)};

} // namespace

QStringList CsvPlot::defaultColumns()
{
    return {QStringLiteral("rpm"), QStringLiteral("petrol_ms"), QStringLiteral("gas_ms_1"), QStringLiteral("lambda_v"),
            QStringLiteral("pressure_bar"), QStringLiteral("fuel")};
}

bool CsvPlot::parse(const QByteArray &text, CsvTable &out, QString *error)
{
    // Cleared first, so nothing of an earlier table remains; after a failure the table may hold
    // the rows read so far.
    out = CsvTable{};
    QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first().trimmed().isEmpty()) {
        SetError(error, QStringLiteral("empty file, no header line"));
        return false;
    }
    for (const QByteArray &c : lines.first().trimmed().split(','))
        out.columns << QString::fromUtf8(c.trimmed());
    const int timeColumn = int(out.columns.indexOf(QStringLiteral("time_s")));
    if (timeColumn < 0) {
        SetError(error, QStringLiteral("not a recording: the header has no time_s column"));
        return false;
    }
    out.values.resize(out.columns.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> cells = line.split(',');
        // Checked before a cell is used: it keeps cells.at(timeColumn) in range and the value
        // lists equally long.
        if (cells.size() != out.columns.size()) {
            SetError(error, QStringLiteral("line %1 has %2 cells, the header %3").arg(i + 1).arg(cells.size()).arg(out.columns.size()));
            return false;
        }
        bool ok = false;
        const double t = cells.at(timeColumn).toDouble(&ok);
        if (!ok) {
            SetError(error, QStringLiteral("line %1: time_s is not a number").arg(i + 1));
            return false;
        }
        out.time << t;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            // The words gas and petrol become 1 and 0, in whichever column they stand, so that
            // fuel can be drawn as a step line.
            const QByteArray cell = cells.at(c).trimmed();
            std::optional<double> v;
            if (cell == "gas")
                v = 1;
            else if (cell == "petrol")
                v = 0;
            else if (!cell.isEmpty()) {
                const double d = cell.toDouble(&ok);
                // Text that is no number, and nan or inf, leave the slot empty but keep the row;
                // only a bad time_s rejects the file.
                if (ok && std::isfinite(d))
                    v = d;
            }
            out.values[c] << v;
        }
    }
    return true;
}

bool CsvPlot::read(const QString &path, CsvTable &out, QString *error)
{
    return ParseFile(
        path, [&out](const QByteArray &data, QString *why) { return parse(data, out, why); }, error);
}

QStringList CsvPlot::missingColumns(const CsvTable &table, const QStringList &columns)
{
    QStringList missing;
    for (const QString &c : columns) {
        if (!table.columns.contains(c))
            missing << c;
    }
    return missing;
}

QImage CsvPlot::render(const CsvTable &table, const QStringList &columns, const QString &title, int width, int stripHeight)
{
    constexpr int kLeft = 80, kRight = 20, kTop = 40, kGap = 14, kBottom = 40;
    const int n = int(columns.size());
    // Gaps lie only between strips: six strips of 170 give 40 + 1020 + 70 + 40 = 1170 pixels.
    const int height = kTop + n * stripHeight + std::max(0, n - 1) * kGap + kBottom;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    const QFontMetrics fm(font);

    QFont titleFont = font;
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(Qt::black);
    p.drawText(QRect(kLeft, 8, width - kLeft - kRight, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setFont(font);

    // The first and last rows set the range, so the rows are taken to be in rising time order.
    const double t0 = table.time.isEmpty() ? 0 : table.time.constFirst();
    double t1 = table.time.isEmpty() ? 1 : table.time.constLast();
    // A single row, or equal times, would make xOf() divide by zero.
    if (t1 <= t0)
        t1 = t0 + 1;
    const int plotW = width - kLeft - kRight;
    auto xOf = [&](double t) { return kLeft + (t - t0) / (t1 - t0) * plotW; };
    const double tStep = niceStep(t1 - t0, 10);

    for (int s = 0; s < n; ++s) {
        const int col = int(table.columns.indexOf(columns.at(s)));
        const QRect area(kLeft, kTop + s * (stripHeight + kGap), plotW, stripHeight);
        // A column the table lacks has index -1 and yields an empty list: its strip is drawn with
        // a scale but no trace.
        const auto &vals = table.values.value(col);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto &v : vals) {
            if (v) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
        }
        // lo is still infinite when the column had no value.
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        // A constant column needs some height: 12 throughout becomes 11.5 to 12.5, which the
        // rounding below widens to 11.4 to 12.6.
        if (hi - lo < 1e-9) {
            lo -= 0.5;
            hi += 0.5;
        }
        // Both ends move outwards to whole steps so that grid lines fall on the frame: 830 to 3120
        // gives a step of 500 and a range of 500 to 3500.
        const double step = niceStep(hi - lo, 4);
        lo = std::floor(lo / step) * step;
        hi = std::ceil(hi / step) * step;
        // Image y grows downwards, so lo maps to the bottom edge.
        auto yOf = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

        p.setPen(QColor(235, 235, 235));
        // Starts at the first multiple of tStep not before t0, for example 15 for 12.3 and a step
        // of 5. The small tolerance keeps the last line when the repeated additions round upwards.
        for (double t = std::ceil(t0 / tStep) * tStep; t <= t1 + 1e-9; t += tStep)
            p.drawLine(QPointF(xOf(t), area.top()), QPointF(xOf(t), area.bottom()));
        for (double v = lo; v <= hi + step * 1e-6; v += step) {
            p.setPen(QColor(235, 235, 235));
            p.drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
            p.setPen(QColor(80, 80, 80));
            p.drawText(QRectF(0, yOf(v) - 8, kLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, label(v, step));
        }
        p.setPen(QColor(150, 150, 150));
        p.drawRect(area);

        // A step line: the value holds until the next row changes it.
        const QColor colour = kColours[s % std::size(kColours)];
        p.setPen(QPen(colour, 1.4));
        QPainterPath path;
        bool open = false;
        double lastY = 0;
        for (qsizetype r = 0; r < vals.size() && r < table.time.size(); ++r) {
            const double x = xOf(table.time.at(r));
            if (!vals.at(r)) {
                if (open) {
                    // The last value holds up to the time of the first empty row; the next value
                    // then starts a new piece with moveTo().
                    path.lineTo(x, lastY);
                    open = false;
                }
                continue;
            }
            const double y = yOf(*vals.at(r));
            if (!open) {
                path.moveTo(x, y);
                open = true;
            } else {
                // Across at the old value first, then straight up or down to the new one; a single
                // lineTo() would draw a slope the recording does not contain.
                path.lineTo(x, lastY);
                path.lineTo(x, y);
            }
            lastY = y;
        }
        // The last value runs on to the right edge, so even a one-row recording shows a line.
        if (open)
            path.lineTo(xOf(t1), lastY);
        p.drawPath(path);

        p.setPen(colour);
        QFont bold = font;
        bold.setBold(true);
        p.setFont(bold);
        // On a white tag, so a busy trace never hides the name.
        const QRect tag = QFontMetrics(bold).boundingRect(columns.at(s)).adjusted(-4, -1, 4, 1);
        const QRect at(area.left() + 6, area.top() + 4, tag.width(), tag.height());
        p.fillRect(at, QColor(255, 255, 255, 230));
        p.drawText(at, Qt::AlignCenter, columns.at(s));
        // Back to the plain font, or the next strip's scale labels would come out bold.
        p.setFont(font);
    }

    p.setPen(QColor(80, 80, 80));
    // The bottom edge of the last strip; the labels below it use the same tick times as the grid
    // lines in the strips.
    const int axisY = kTop + n * stripHeight + std::max(0, n - 1) * kGap;
    for (double t = std::ceil(t0 / tStep) * tStep; t <= t1 + 1e-9; t += tStep) {
        const double x = xOf(t);
        const QString text = label(t, tStep);
        p.drawText(QRectF(x - 40, axisY + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    p.drawText(QRect(kLeft, axisY + 20, plotW, 18), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("time (s)"));
    Q_UNUSED(fm);
    return image;
}
