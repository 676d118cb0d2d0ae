#pragma once

#include "ui/platform/portlist.h"

#include <QDialog>

class QListWidget;

// Lets the fitter pick the ECU's port when none is configured: the serial
// ports present, captioned as in the port menu, plus the simulated ECU.
// Returns the chosen name ("ttyUSB0", "/dev/serial/by-id/...", "COM3",
// "DEMO"), or an empty string when cancelled.
class PortChooserDialog : public QDialog
{
    Q_OBJECT

public:
    // demoCaption: the simulated ECU's caption in the window's language
    // (empty: kDemoCaption). The title also heads the dialog (a desktop
    // without window frames shows no title bar), and reason, when given,
    // says under it why the dialog asks.
    PortChooserDialog(const QList<PortEntry> &ports, const QString &title, const QString &cancelText,
                      const QString &demoCaption = QString(), QWidget *parent = nullptr,
                      const QString &reason = QString());

    QString chosenPort() const;
    // Shows a newer list, keeping the selected port selected.
    void setPorts(const QList<PortEntry> &ports);

    // Shows ports' list now and follows it while the dialog is open.
    static QString choose(QWidget *parent, PortList *ports, const QString &title,
                          const QString &cancelText, const QString &demoCaption = QString(),
                          const QString &reason = QString());

    static constexpr const char *kDemoCaption = "Demo ECU";

private:
    QListWidget *m_list = nullptr;
    QString m_demoCaption;
};
