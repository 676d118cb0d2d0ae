#pragma once

// CsvPlot: draws a recording's CSV as a PNG chart with QPainter, one strip
// per column over a shared time axis, each strip with its own scale. Used
// by `pellamor-cli plot`; needs a QGuiApplication (fonts), not a screen.
//
// The CSV is outside input: it is read twice as a stream (ranges, then one
// minimum, maximum, first and last value per pixel column), so memory does
// not grow with the number of rows, and every axis is drawn in a bounded
// number of steps whatever its values (1e308, a span of nothing).

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// Reads a CSV written by the recorder line by line: header line, comma
// separated, dot decimals. Only a regular file; a line longer than
// kMaxLineBytes is refused.
class CsvReader {
public:
    static constexpr qint64 kMaxLineBytes = 64 * 1024;

    // Opens the file and reads the header (it must have time_s).
    bool open(const QString &path, QString *error);
    const QStringList &columns() const { return m_columns; }
    int timeColumn() const { return m_timeColumn; }
    // Back to the first row after the header.
    bool rewind(QString *error);
    // The cells of the next non-blank row at the `wanted` column indices,
    // in that order; false at the end or on an error (error() says which,
    // empty at the end).
    bool next(QList<QByteArray> &cells, const QVector<int> &wanted);
    QString error() const { return m_error; }
    qint64 lineNumber() const { return m_line; }
    QString path() const { return m_path; }

private:
    bool readLine(QByteArray &line);

    QFile m_file;
    QString m_path;
    QStringList m_columns;
    int m_timeColumn = -1;
    qint64 m_dataStart = 0;
    qint64 m_line = 0;
    QString m_error;
};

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
bool collect(CsvReader &reader, const QStringList &columns, int bins, Data &out, QString *error);

// The plot area's width in pixels for an image `width` wide.
int plotWidth(int width);

// Renders the collected strips; title at the top.
QImage render(const Data &data, const QString &title, int width = 1200, int stripHeight = 170);

} // namespace CsvPlot
