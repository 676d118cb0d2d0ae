/*
 * Turns a recording's CSV into shared, read-only columns of equal length. Loading picks out the
 * wanted columns, checks each row's time as it comes, reduces the cylinders' gas times to one
 * value per row, and hands the result to the same column check that serves data already in memory.
 * The caller's drive is replaced in a single step at the end, so a failure on the way leaves it
 * untouched.
 */
#include "ui/dialogs/drivedata.h"

#include "files/recordingcsv.h"

#include <cmath>
#include <limits>

namespace {
constexpr int kGasCylinders = 8;
// A recorder row is about 150 bytes: enough room reserved up front for most
// of a drive without guessing high for a file full of something else.
constexpr qint64 kBytesPerRowGuess = 150;
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

// An unreadable value becomes NaN instead of dropping the row, which keeps the columns the same
// length as the times.
float value(QByteArrayView cell)
{
    const std::optional<double> v = RecordingCsv::number(cell);
    return v ? float(*v) : kNone;
}
} // namespace

// Equal neighbouring times pass; a falling or non-finite one is refused. The whole of `out` is
// replaced, path and truncated flag included, so callers set those afterwards.
bool DriveData::fromColumns(std::vector<double> t, std::array<std::vector<float>, ChannelCount> v, DriveData &out)
{
    for (const std::vector<float> &c : v) {
        if (c.size() != t.size())
            return false;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (!std::isfinite(t[i]) || (i > 0 && t[i] < t[i - 1]))
            return false;
    }
    DriveData d;
    d.times = std::make_shared<const std::vector<double>>(std::move(t));
    for (int c = 0; c < ChannelCount; ++c)
        d.values[std::size_t(c)] = std::make_shared<const std::vector<float>>(std::move(v[std::size_t(c)]));
    out = std::move(d);
    return true;
}

bool DriveData::load(const QString &path, DriveData &out, QString *error, qint64 maxRows)
{
    RecordingCsv csv;
    if (!csv.open(path, error))
        return false;
    const int rpm = csv.column(u"rpm"), petrol = csv.column(u"petrol_ms");
    const int lambda = csv.column(u"lambda_v"), pressure = csv.column(u"pressure_bar");
    // The order here fixes the cell positions used below: time 0, rpm 1, petrol 2, lambda 3,
    // pressure 4, gas from 5. A missing one of the first five keeps its place as a negative index,
    // while missing gas columns are left out: with just gas_ms_1 and gas_ms_3 the gas cells are 5
    // and 6.
    QVector<int> want{csv.timeColumn(), rpm, petrol, lambda, pressure};
    int gasColumns = 0;
    for (int k = 1; k <= kGasCylinders; ++k) {
        const int c = csv.column(QStringLiteral("gas_ms_%1").arg(k));
        if (c >= 0) {
            want << c;
            ++gasColumns;
        }
    }
    if (rpm < 0 && petrol < 0 && gasColumns == 0 && lambda < 0 && pressure < 0) {
        if (error)
            *error = QStringLiteral("%1: not a recording: none of rpm, petrol_ms, gas_ms_1..8, lambda_v, pressure_bar").arg(path);
        return false;
    }

    std::vector<double> t;
    std::array<std::vector<float>, ChannelCount> v;
    maxRows = std::clamp<qint64>(maxRows, 1, kMaxRows);
    // A file of 1,500,000 bytes reserves 10,001 rows; the row limit caps the guess.
    const std::size_t guess = std::size_t(std::min(maxRows, csv.fileSize() / kBytesPerRowGuess + 1));
    t.reserve(guess);
    for (std::vector<float> &c : v)
        c.reserve(guess);
    bool truncated = false;
    QVector<QByteArrayView> cells;
    while (csv.next(cells, want)) {
        double time = 0;
        const RecordingCsv::Cell kind = RecordingCsv::readCell(cells.at(0), time);
        // A time that is not finite costs just its row, whereas a blank one fails the whole file.
        if (kind == RecordingCsv::Cell::NotFinite)
            continue;
        if (kind == RecordingCsv::Cell::Blank || cells.at(0) == "gas" || cells.at(0) == "petrol") {
            if (error)
                *error = QStringLiteral("%1: line %2: time_s is not a number").arg(path).arg(csv.lineNumber());
            return false;
        }
        if (!t.empty() && time < t.back()) {
            if (error)
                *error = QStringLiteral("%1: line %2: time_s goes back").arg(path).arg(csv.lineNumber());
            return false;
        }
        // Tested only once a further valid row has been read, so a recording of exactly maxRows
        // rows does not count as truncated.
        if (qint64(t.size()) >= maxRows) {
            truncated = true;
            break;
        }
        t.push_back(time);
        v[Rpm].push_back(value(cells.at(1)));
        v[Petrol].push_back(value(cells.at(2)));
        v[Lambda].push_back(value(cells.at(3)));
        v[Pressure].push_back(value(cells.at(4)));
        // The gas time: the mean of the cylinders the row has one for.
        double sum = 0;
        int n = 0;
        for (int k = 0; k < gasColumns; ++k) {
            const float g = value(cells.at(5 + k));
            if (std::isfinite(g)) {
                sum += g;
                ++n;
            }
        }
        // Divides by the cylinders that had a value: 4.0, 4.4 and a blank give 4.2, not 2.8.
        v[Gas].push_back(n ? float(sum / n) : kNone);
    }
    // The loop also ends when reading fails, so the reader's error is checked before the gathered
    // rows are accepted.
    if (!csv.error().isEmpty()) {
        if (error)
            *error = csv.error();
        return false;
    }
    if (t.empty()) {
        if (error)
            *error = QStringLiteral("%1: no rows").arg(path);
        return false;
    }
    t.shrink_to_fit();
    for (std::vector<float> &c : v)
        c.shrink_to_fit();
    DriveData d;
    if (!fromColumns(std::move(t), std::move(v), d))
        return false; // cannot happen: the times were checked as they came
    d.path = path;
    d.truncated = truncated;
    out = std::move(d);
    return true;
}
