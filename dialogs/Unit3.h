#pragma once

// TForm3: the short progress window shown after asking the ECU to store its
// settings. Ten ticks of 20 ms fill its bar, then it closes itself; it has
// no title text and nothing to press.

#include <QDialog>

class QProgressBar;
class QTimer;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTicks = 10;
    static constexpr int kTickMs = 20;

    explicit TForm3(QWidget *parent = nullptr);

    QProgressBar *p = nullptr;
    QTimer *Timer1 = nullptr;

    void FormCreate();
    void FormShow();
    void Timer1Timer();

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
