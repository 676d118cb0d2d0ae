#pragma once

#include <QWidget>

class QToolButton;

// A pair of arrow buttons that step an integer position within a range
// (no wrap). Each click on an arrow moves the position by one, then emits
// clicked(); at a limit the position stays and clicked() is still emitted.
// setPosition never emits. Up/Down keys act like the arrows when focused.
class UpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int position READ position WRITE setPosition)

public:
    explicit UpDown(QWidget *parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int position() const { return m_position; }
    void setPosition(int position); // clamped

    // What an arrow click does; public so keyboard and tests share it.
    void step(bool up);

    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

signals:
    void clicked(bool up);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
