// Fuzz target for the recording CSV reader (RecordingCsv) and the map
// adaptation fed from it: any bytes, as a .csv handed to `pellamor-cli plot`
// or `adapt` or to the window's drive viewer would be. The reader reads
// files, so each input goes through one temporary file. Checks after each
// input: a refused file says why; an accepted one hands out rows of the
// header's width whose line numbers only rise and never reads past the
// file; the adaptation ends, says why when it refuses, and its proposal keeps
// its bounds (at most 8 steps a point, never further out of 0..63 than the
// map was, point 1 untouched).

#include "ecu/mapadaptation.h"
#include "files/recordingcsv.h"

#include <QTemporaryFile>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void check(bool ok, const char *rule)
{
    if (!ok) {
        std::fprintf(stderr, "recording rule broken: %s\n", rule);
        std::abort();
    }
}

std::unique_ptr<QTemporaryFile> g_file;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!g_file) {
        g_file = std::make_unique<QTemporaryFile>();
        check(g_file->open(), "the temporary file opens");
    }
    g_file->resize(0);
    g_file->seek(0);
    g_file->write(reinterpret_cast<const char *>(data), qint64(size));
    g_file->flush();

    RecordingCsv csv;
    QString error;
    if (!csv.open(g_file->fileName(), &error)) {
        check(!error.isEmpty(), "a refused recording says why");
        return 0;
    }
    check(csv.timeColumn() >= 0, "an accepted recording has time_s");
    QVector<int> all;
    for (int i = 0; i < csv.columns().size(); ++i)
        all << i;
    QVector<QByteArrayView> cells;
    qint64 line = csv.lineNumber();
    while (csv.next(cells, all)) {
        check(cells.size() == all.size(), "a row has the header's width");
        check(csv.lineNumber() > line, "line numbers rise");
        line = csv.lineNumber();
        check(csv.position() <= csv.fileSize(), "the reader stays inside the file");
        for (const QByteArrayView &c : cells)
            check(c.size() < RecordingCsv::kMaxLineBytes, "a cell is shorter than a line may be");
    }

    MapAdaptation model;
    if (!MapAdaptation::feedRecording(csv, model, MapAdaptation::Use::Both, &error)) {
        check(!error.isEmpty(), "a refused adaptation says why");
        return 0;
    }
    const MapAdaptation::Result r = model.result();
    check(r.points.size() == 12, "twelve points");
    for (std::size_t i = 0; i < 12; ++i) {
        const auto &p = r.points[i];
        check(r.proposed[i] == p.proposed, "the proposed map is the points' proposals");
        check(std::abs(p.proposed - p.map) <= MapAdaptation::kMaxStepsPerRound, "at most 8 steps a round");
        check(p.proposed >= std::min(0, p.map) && p.proposed <= std::max(63, p.map), "never further out of 0..63");
        check(p.seconds >= 0, "seconds are not negative");
    }
    check(r.proposed[0] == r.map[0], "point 1 stays with the idle calibration");
    return 0;
}
