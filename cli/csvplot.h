#pragma once

// CsvPlot: draws a recording's CSV as a PNG chart with QPainter, one strip
// per column over a shared time axis, each strip with its own scale. Used
// by `pellamor-cli plot`; needs a QGuiApplication (fonts), not a screen.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct CsvTable {
    QStringList columns;
    QVector<double> time;                       // column time_s
    QVector<QVector<std::optional<double>>> values; // [column][row], blank cells empty
};

namespace CsvPlot {

// Reads a CSV written by the recorder (header line, comma separated, dot
// decimals). "gas"/"petrol" read as 1/0. False with a message otherwise.
bool read(const QString &path, CsvTable &out, QString *error);
bool parse(const QByteArray &text, CsvTable &out, QString *error);

// The columns drawn when none are asked for.
QStringList defaultColumns();

// Renders the named columns (all must exist; checked by the caller with
// missingColumns). width x height pixels; title at the top.
QImage render(const CsvTable &table, const QStringList &columns, const QString &title, int width = 1200,
              int stripHeight = 170);

QStringList missingColumns(const CsvTable &table, const QStringList &columns);

} // namespace CsvPlot
