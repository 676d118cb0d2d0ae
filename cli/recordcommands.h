#pragma once

// pellamor-cli's recording side: `monitor --record BASE` and `plot`.

#include <QString>

#include <functional>
#include <memory>

class Recorder;
class Tecu;

inline constexpr int kExitRecording = 8;

// Starts recording BASE.csv and BASE.wirelog; prints where on stderr.
// Null (message printed) when the files cannot be created. onFailed runs
// when the disk refuses a later write; the recording has stopped then.
std::unique_ptr<Recorder> StartCliRecording(Tecu &ecu, const QString &baseName, std::function<void()> onFailed);
// Writes what is pending, closes and prints the sizes; false when that
// last write failed (message printed).
bool StopCliRecording(Recorder &recorder);

// True when argv names the plot command (it needs fonts, so a GUI
// application object, and is dispatched before the core one exists).
bool IsPlotCommand(int argc, char **argv);
int RunPlotCommand(int argc, char **argv);
