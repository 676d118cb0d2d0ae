#pragma once

// The main window set up for tests, and the colours its lamps and bars
// show.

#include "ui/window/Unit1.h"

#include <QColor>
#include <QString>
#include <QStringList>

inline const QColor kLime(0, 255, 0);
inline const QColor kRed(255, 0, 0);
inline const QColor kUnlit(0, 62, 0);

// A menu caption as the fitter reads it: the access key's marker "&" is
// drawn as an underline, "&&" as one "&"; the shortcut column is left off.
inline QString menuCaption(const QString &text)
{
    const QString label = text.section(QLatin1Char('\t'), 0, 0);
    QString out;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('&') && i + 1 < label.size())
            ++i;
        out += label.at(i);
    }
    return out;
}

// Options for a window that asks nobody anything: it opens `port` (empty:
// the one its settings file names), its port menu lists `present`, and no
// port chooser comes up.
inline TForm1::Options windowOptions(const QString &iniPath, const QString &port, const QStringList &present = {})
{
    TForm1::Options o;
    o.iniPath = iniPath;
    o.portOverride = port;
    o.portLister = [present] { return present; };
    o.portChooser = [] { return QString(); };
    return o;
}

// Options for the window on the demo ECU (simulated in-process, real time).
inline TForm1::Options demoWindowOptions(const QString &iniPath)
{
    TForm1::Options o;
    o.iniPath = iniPath;
    o.portOverride = QStringLiteral("DEMO");
    return o;
}
