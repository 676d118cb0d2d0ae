#pragma once

// DriveData: the part of a recording the drive viewer shows, held in
// memory as one column of times and one column per value (NaN where the
// recording has none: the petrol time while on gas, the gas time on
// petrol). The columns are shared, so the chart draws from them without a
// copy. At most kMaxRows rows are kept; a longer recording is cut there
// and says so.

#include <QString>

#include <array>
#include <memory>
#include <vector>

struct DriveData {
    enum Channel { Rpm, Petrol, Gas, Lambda, Pressure, ChannelCount };
    static constexpr int kChannels = ChannelCount;
    // Seven hours of 25 ms rows: about 28 MB of columns.
    static constexpr qint64 kMaxRows = 1'000'000;

    QString path;
    std::shared_ptr<const std::vector<double>> times;
    std::array<std::shared_ptr<const std::vector<float>>, ChannelCount> values;
    bool truncated = false; // more rows than kMaxRows

    qint64 rows() const { return times ? qint64(times->size()) : 0; }
    bool isEmpty() const { return rows() == 0; }
    double start() const { return isEmpty() ? 0 : times->front(); }
    double end() const { return isEmpty() ? 0 : times->back(); }

    // From columns already in memory (all the same length as `t`, which
    // must rise); false when they do not fit together.
    static bool fromColumns(std::vector<double> t, std::array<std::vector<float>, ChannelCount> v, DriveData &out);
    // Reads a recording's CSV, at most `maxRows` rows. False with a message
    // when it is not one or cannot be read; the drive is then left as it was.
    static bool load(const QString &path, DriveData &out, QString *error, qint64 maxRows = kMaxRows);
};
