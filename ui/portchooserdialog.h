#pragma once

#include <QDialog>

class QListWidget;

// Lets the fitter pick the ECU's port when none is configured: the serial
// ports present plus the simulated ECU. Returns the chosen name ("ttyUSB0",
// "COM3", "DEMO"), or an empty string when cancelled.
class PortChooserDialog : public QDialog
{
    Q_OBJECT

public:
    PortChooserDialog(const QStringList &ports, const QString &title, const QString &cancelText,
                      QWidget *parent = nullptr);

    QString chosenPort() const;

    static QString choose(QWidget *parent, const QStringList &ports, const QString &title,
                          const QString &cancelText);

    static constexpr const char *kDemoCaption = "Demo ECU";

private:
    QListWidget *m_list = nullptr;
};
