/*
 * Starts and stops a recording for the command line, and draws a recorded CSV as a PNG. The
 * recording half wraps a Recorder that the caller owns: start it, let its failure callback report
 * a refused write, then stop it to get the closing figures. The plot half runs on its own with its
 * own application object, going from arguments to CSV reader to collected data to image to file.
 * Each stage of it returns its own exit code on failure, and nothing is written before the image
 * is complete.
 */
#include "recordcommands.h"

#include "clicommon.h"
#include "recording/csvplot.h"

#include "recording/recorder.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>
#include <cstring>

namespace {

using Cli::err;

} // namespace

std::unique_ptr<Recorder> StartCliRecording(Tecu &ecu, const QString &baseName, std::function<void()> onFailed)
{
    auto recorder = std::make_unique<Recorder>(ecu, ecu.clock()); // the link's time
    QString error;
    if (!recorder->start(baseName, &error)) {
        err(QStringLiteral("pellamor-cli: recording not started: %1").arg(error));
        return nullptr;
    }
    // The callback needs a plain pointer because the unique_ptr is moved out to the caller on
    // return. The recorder holds the callback itself, so the pointer stays good for as long as the
    // callback can run from it.
    Recorder *r = recorder.get();
    recorder->onFailed = [r, onFailed](const QString &message) {
        err(QStringLiteral("pellamor-cli: recording stopped after %1 s: %2")
                       .arg(r->elapsedMs() / 1000.0, 0, 'f', 1)
                       .arg(message));
        if (onFailed)
            onFailed();
    };
    err(QStringLiteral("recording to %1 and %2").arg(recorder->csvPath(), recorder->wireLogPath()));
    return recorder;
}

bool StopCliRecording(Recorder &recorder)
{
    // Already stopped, for instance by a refused write that onFailed has reported, so only the
    // result is returned and no message is printed twice.
    if (!recorder.isRecording())
        return recorder.lastError().isEmpty();
    recorder.stop();
    // Asked again after stop(), because closing writes what is pending and that write can fail
    // too.
    if (!recorder.lastError().isEmpty()) {
        err(QStringLiteral("pellamor-cli: recording ended with an error: %1").arg(recorder.lastError()));
        return false;
    }
    err(QStringLiteral("recorded %1 s: %2 rows, %3 bytes in %4 and %5; %7 writes handed over, "
                              "longest %6 us, %8 over 1 ms")
                   .arg(recorder.elapsedMs() / 1000.0, 0, 'f', 1)
                   .arg(recorder.rowsWritten())
                   .arg(recorder.sizeBytes())
                   .arg(recorder.csvPath(), recorder.wireLogPath())
                   .arg(recorder.longestFlushUs())
                   .arg(recorder.flushCount())
                   .arg(recorder.slowFlushCount()));
    return true;
}

bool IsPlotCommand(int argc, char **argv)
{
    // Only the first argument counts: "plot" after another option or command does not match.
    return argc > 1 && std::strcmp(argv[1], "plot") == 0;
}

int RunPlotCommand(int argc, char **argv)
{
    // Drawing needs fonts, not a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built after the variable is set, since Qt picks its platform plugin while constructing this
    // object. A platform the user has already chosen is kept.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pellamor-cli"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "pellamor-cli plot FILE.csv --out FILE.png [--columns rpm,lambda_v,...]\n"
        "Draws a recording's CSV as a PNG: one strip per column over the time axis.\n"
        "Exit codes: 0 written, 2 usage or unknown column, 5 CSV unreadable, 7 PNG not written."));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("FILE"));
    const QCommandLineOption colOpt(QStringLiteral("columns"),
                                    QStringLiteral("Columns to draw, comma separated (default: %1).")
                                        .arg(CsvPlot::defaultColumns().join(QLatin1Char(','))),
                                    QStringLiteral("LIST"));
    const QCommandLineOption widthOpt(QStringLiteral("width"), QStringLiteral("Image width in pixels (default 1200)."),
                                      QStringLiteral("PX"), QStringLiteral("1200"));
    parser.addOptions({outOpt, colOpt, widthOpt});
    const QCommandLineOption helpOpt = parser.addHelpOption();
    // parse() rather than process(), which would end the program by itself on an error or on
    // --help; this way the exit codes stay those listed in the help text.
    if (!parser.parse(QCoreApplication::arguments())) {
        err(QStringLiteral("pellamor-cli plot: %1 (see plot --help)").arg(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOpt)) {
        std::printf("%s\n", qPrintable(parser.helpText().trimmed()));
        return 0;
    }
    const QStringList args = parser.positionalArguments(); // "plot" FILE
    // The word "plot" is itself the first positional argument, so exactly two are needed and the
    // file is at index 1.
    if (args.size() != 2 || !parser.isSet(outOpt) || parser.value(outOpt).isEmpty()) {
        err(QStringLiteral("usage: pellamor-cli plot FILE.csv --out FILE.png [--columns rpm,lambda_v,...]"));
        return 2;
    }
    bool ok = false;
    const int width = parser.value(widthOpt).toInt(&ok);
    // Both ends are allowed; text that is not a whole number, such as "12.5", clears ok and is
    // refused as well.
    if (!ok || width < 300 || width > 10000) {
        err(QStringLiteral("pellamor-cli plot: --width needs 300..10000 pixels"));
        return 2;
    }
    RecordingCsv reader;
    QString error;
    if (!reader.open(args.at(1), &error)) {
        err(QStringLiteral("pellamor-cli plot: %1").arg(error));
        return 5;
    }
    QStringList columns = CsvPlot::defaultColumns();
    if (parser.isSet(colOpt)) {
        // Columns asked for by name replace the defaults and are not filtered, so a misspelt one
        // is reported below instead of silently dropped. Empty entries vanish: "rpm,,lambda_v"
        // gives two columns.
        columns.clear();
        for (const QString &c : parser.value(colOpt).split(QLatin1Char(','), Qt::SkipEmptyParts))
            columns << c.trimmed();
    } else {
        // The defaults are only a suggestion, so those this CSV lacks are left out without
        // complaint.
        columns.erase(std::remove_if(columns.begin(), columns.end(),
                                     [&](const QString &c) { return !reader.columns().contains(c); }),
                      columns.end());
    }
    const QStringList missing = CsvPlot::missingColumns(reader.columns(), columns);
    // The list can be empty when the file has none of the default columns or --columns held
    // nothing but commas; there would be nothing to draw.
    if (columns.isEmpty() || !missing.isEmpty()) {
        err(QStringLiteral("pellamor-cli plot: no column %1 in %2 (it has: %3)")
                       .arg(missing.join(QStringLiteral(", ")), args.at(1), reader.columns().join(QLatin1Char(','))));
        return 2;
    }
    CsvPlot::Data data;
    // Collects for the width of the plot area, which is derived from the same image width that
    // render() gets below; the two must stay in step.
    if (!CsvPlot::collect(reader, columns, CsvPlot::plotWidth(width), data, &error)) {
        err(QStringLiteral("pellamor-cli plot: %1").arg(error));
        return 5;
    }
    // Left-out data is only noted: the image is still drawn and the exit code stays 0.
    if (data.skippedRows > 0 || data.skippedValues > 0)
        err(QStringLiteral("pellamor-cli plot: note: %1 rows left out (time_s not a finite number), "
                                  "%2 values left out (not finite numbers)")
                       .arg(data.skippedRows)
                       .arg(data.skippedValues));
    const QImage image = CsvPlot::render(
        data, QStringLiteral("%1  (%2 rows)").arg(QFileInfo(args.at(1)).fileName()).arg(data.rows), width);
    // Written beside the old image and renamed over it: a full disk or a
    // failed write leaves the old PNG as it was.
    const QString outPath = parser.value(outOpt);
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        err(QStringLiteral("pellamor-cli plot: cannot write %1: %2").arg(outPath, out.errorString()));
        return 7;
    }
    QImageWriter writer(&out, "png");
    if (!writer.write(image)) {
        out.cancelWriting();
        err(QStringLiteral("pellamor-cli plot: cannot write %1: %2").arg(outPath, writer.errorString()));
        return 7;
    }
    // The image replaces the old file only here, so a successful write() above is not yet a
    // written PNG, and a failure at this point must also return 7.
    if (!out.commit()) {
        err(QStringLiteral("pellamor-cli plot: cannot write %1: %2").arg(outPath, out.errorString()));
        return 7;
    }
    return 0;
}
