#pragma once

// Msgdlg_ / Tmsgdlg: the program's message dialog ("Error..File unable to
// write", "ECU Communication Error" with a "Finish" button). One instance
// lives for the whole run; each ShowMsg overwrites its text and button caption.

#include <QDialog>

class QLabel;
class QPushButton;

class Tmsgdlg : public QDialog {
    Q_OBJECT

public:
    static constexpr const char *kCaption = "Pellamor ECU SETUP";

    explicit Tmsgdlg(QWidget *parent = nullptr);

    // Shows `message` with a button captioned `button`, modally; returns
    // when the fitter presses the button or closes the window.
    void ShowMsg(const QString &message, const QString &button);

    QLabel *l1 = nullptr;           // the message text
    QPushButton *Button1 = nullptr; // the one button ("Finish")

    void FormCreate();   // sets the title "Pellamor ECU SETUP"
    void Button1Click(); // the button closes the dialog
};
