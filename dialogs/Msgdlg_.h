#pragma once

// Tmsgdlg: the program's message dialog. One instance lives for the whole
// run; each ShowMsg overwrites its text and button caption.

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

    QLabel *l1 = nullptr;
    QPushButton *Button1 = nullptr;

    void FormCreate();
    void Button1Click();
};
