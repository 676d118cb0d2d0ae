#pragma once

// CsvPlot: draws a recording's CSV as a PNG chart with QPainter, one strip
// per column over a shared time axis, each strip with its own scale. Used
// by `pellamor-cli plot`; needs a QGuiApplication (fonts), not a screen.
//
// The CSV (files/recordingcsv.h) is outside input: it is read twice as a stream (ranges, then one
// minimum, maximum, first and last value per pixel column), so memory does
// not grow with the number of rows, and every axis is drawn in a bounded
// number of steps whatever its values (1e308, a span of nothing).

#include "files/recordingcsv.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace CsvPlot {

// One pixel column of one strip.
struct Bin {
    double min = 0, max = 0, first = 0, last = 0;
    bool hasValue = false;
    bool endsBlank = false; // the last row in it had no value
};

struct Strip {
    QString column;
    double lo = 0, hi = 1; // data range (finite values only)
    bool hasValue = false;
    QVector<Bin> bins;
};

struct Data {
    double t0 = 0, t1 = 1;
    qint64 rows = 0;          // rows drawn
    qint64 skippedRows = 0;   // rows whose time is not a finite number
    qint64 skippedValues = 0; // values that are not finite numbers
    QVector<Strip> strips;
};

// The columns drawn when none are asked for.
QStringList defaultColumns();
QStringList missingColumns(const QStringList &have, const QStringList &columns);

// Reads every row of the named columns (all present) into `bins` pixel
// columns. False with a message for a malformed file.
bool collect(RecordingCsv &reader, const QStringList &columns, int bins, Data &out, QString *error);

// The plot area's width in pixels for an image `width` wide.
int plotWidth(int width);

// Renders the collected strips; title at the top.
QImage render(const Data &data, const QString &title, int width = 1200, int stripHeight = 170);

} // namespace CsvPlot
