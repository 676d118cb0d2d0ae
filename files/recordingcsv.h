#pragma once

// RecordingCsv: reads the CSV of a recording (recording/recorder.h writes
// it, by the format of recordingcsvformat.h: a header line naming the
// columns, then one row per sample, comma separated, dot decimals). Used by `pellamor-cli plot` and `adapt` and by the window's
// drive viewer. QtCore only.
//
// The file is outside input: only a regular file is opened; a line longer
// than kMaxLineBytes, or a row with another number of cells than the
// header, stops the reading with a message naming the line. The file is
// read in blocks of kBlockBytes and rows are cut out in place, so memory
// stays at one block however long the drive, and a million rows read in a
// fraction of the time a line-by-line read takes.
//
//   RecordingCsv csv;
//   if (!csv.open(path, &error)) ...;
//   const QVector<int> want{csv.column(u"time_s"), csv.column(u"rpm")};
//   QVector<QByteArrayView> cells;
//   while (csv.next(cells, want)) { ... cells[0], cells[1] ... }
//   if (!csv.error().isEmpty()) ...;  // a malformed line, a read error
//
// The views handed out by next() point into the reader's block and stay
// valid only until the next call of next() or rewind().

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class RecordingCsv {
public:
    static constexpr qint64 kMaxLineBytes = 64 * 1024;
    static constexpr qint64 kBlockBytes = 256 * 1024;

    RecordingCsv() = default;
    RecordingCsv(const RecordingCsv &) = delete;
    RecordingCsv &operator=(const RecordingCsv &) = delete;

    // Opens the file and reads the header (it must name time_s).
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

    const QStringList &columns() const { return m_columns; }
    // Index of the column of that name, -1 when the header has none.
    int column(QStringView name) const;
    int column(QLatin1StringView name) const;
    int timeColumn() const { return m_timeColumn; }

    // Back to the first row after the header.
    bool rewind(QString *error);

    // The cells of the next non-blank row at the `wanted` column indices, in
    // that order (an index of -1 gives an empty cell), blanks around each
    // cell trimmed; false at the end or on an error (error() says which,
    // empty at the end).
    bool next(QVector<QByteArrayView> &cells, const QVector<int> &wanted);
    // The same, with copies.
    bool next(QList<QByteArray> &cells, const QVector<int> &wanted);

    QString error() const { return m_error; }
    // Line of the row last read (the header is line 1).
    qint64 lineNumber() const { return m_line; }
    QString path() const { return m_path; }
    // Bytes of the file, and how far the reading has come (for a progress bar).
    qint64 fileSize() const { return m_size; }
    qint64 position() const { return m_blockStart + m_at; }

    // Reading cells: a number (finite or not), "gas" as 1 and "petrol" as 0.
    enum class Cell { Blank, Value, NotFinite };
    static Cell readCell(QByteArrayView cell, double &value);
    // A finite number, or nothing (blank, text, inf, nan).
    static std::optional<double> number(QByteArrayView cell);

private:
    // The next line without its line end, in place; false at the end or on
    // an error.
    bool nextLine(QByteArrayView &line);
    bool fill();

    QFile m_file;
    QString m_path;
    QStringList m_columns;
    int m_timeColumn = -1;
    qint64 m_dataStart = 0;
    qint64 m_size = 0;
    qint64 m_line = 0;
    QString m_error;

    QByteArray m_block;      // bytes read and not yet consumed start at m_at
    qsizetype m_at = 0;
    qint64 m_blockStart = 0; // file offset of m_block[0]
    bool m_eof = false;
    QVector<QByteArrayView> m_scratch;
};
