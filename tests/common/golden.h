#pragma once

// Settings files written by hand from the file format, not by the program:
// what a saved file must equal byte for byte, and files a real fitter could
// hand the program. Both are 160 bytes:
//
//   0..23    "Ravik Ecu Settings File" and a zero byte
//   24..99   zeros
//   100..103 checksum: the byte sum of all 160 bytes with this field 0, u32 LE
//   104      base correction u32 | 108 injector enable mask u32
//   112      rpm pin u8 | 113 MAP sensor u8 | 114 fast change u8 | 115 zero
//   116      injector protection | 120 rpm divider | 124 change-over temp
//   128      change-over rpm index | 132 min gas pressure | 136 tank high
//   140      tank low (each u32 LE) | 144 the constant 4 (u32 LE)
//   148..159 the twelve map points, one byte each
//
// start.ECU: what a program that never heard an ECU holds (its start values):
//   checksum c5 0a 00 00 (2757); base 0, mask 0, flags 0 0 0, protection 0,
//   divider 01, temp 0, rpm index 0, min gas 0, tank high e8 03 (1000),
//   tank low 0a (10), 04, map 20 x 12 (32, the map's zero).
// fitting.ECU: a fitted car, every setting away from the start values:
//   checksum 15 0c 00 00 (3093); base 42 (66), mask 07, rpm pin 01, MAP
//   sensor 01, fast change 01, protection 05, divider 03, temp 1f (31),
//   rpm index 04, min gas c8 (200), tank high 20 03 (800), tank low 96
//   (150), 04, map 21 22 .. 2c (33 .. 44).

#include "files/settingsrecord.h"

#include <QByteArray>
#include <QFile>
#include <QString>

inline QString goldenPath(const char *name)
{
    return QStringLiteral(PELLAMOR_GOLDEN_DIR "/") + QString::fromLatin1(name);
}

// The file's bytes; empty when it is missing (the comparison then fails).
inline QByteArray golden(const char *name)
{
    QFile f(goldenPath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The settings fitting.ECU holds, as its bytes above say.
inline EcuSettings goldenFittingSettings()
{
    EcuSettings s;
    s.BaseCorrection = 66;
    s.InjectorEnableMask = 0x07;
    s.RpmPin = 1;
    s.MapSensor = 1;
    s.FastChange = 1;
    s.InjectorProtection = 5;
    s.RpmDivider = 3;
    s.ChangeOverTemp = 31;
    s.ChangeOverRpm = 4;
    s.MinGasPressure = 200;
    s.TankHigh = 800;
    s.TankLow = 150;
    s.CorrectionMap = {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
    return s;
}
