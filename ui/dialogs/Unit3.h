#pragma once

// Unit3 / TForm3: the short progress window shown after F5 "Save to ECU"
// asked the ECU to store its settings. Ten ticks of 20 ms fill its bar,
// then it closes itself; it has no title text and nothing to press. The
// ticks run on the clock it is given (the program's by default).

#include <QDialog>

class Clock;
class ClockTimer;
class QProgressBar;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTicks = 10;
    static constexpr int kTickMs = 20;

    explicit TForm3(QWidget *parent = nullptr);
    explicit TForm3(Clock &clock, QWidget *parent = nullptr);

    QProgressBar *p = nullptr; // the bar, 0..10
    ClockTimer *Timer1 = nullptr; // 20 ms tick that fills the bar

    void FormCreate();  // empty bar, no title
    void FormShow();    // starts the tick
    void Timer1Timer(); // one step of the bar; closes after the tenth

    // Number of timer ticks seen (for tests).
    int ticks() const { return m_ticks; }

public slots:
    void reject() override; // Escape does not close it

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int m_ticks = 0;
    bool m_done = false;
};
