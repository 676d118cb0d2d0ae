#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

// A frame drawn around whichever control of one window has the keyboard
// focus: buttons, the cell row, lists, sliders, arrows and the page tabs
// alike, whatever the style draws for them (several of our instruments and
// the style's own buttons show focus faintly or not at all on the window's
// dark faces). It sits beside the control, in the control's parent, lets
// every mouse event through and paints only its frame.
class FocusRing : public QWidget
{
    Q_OBJECT

public:
    // Follows the focus inside `window` from now on; owned by it.
    static FocusRing *install(QWidget *window);

    // The control the ring is drawn around (null: none, the ring is hidden).
    QWidget *target() const { return m_target; }

    static constexpr int kWidth = 3; // outer light band 2 px, inner dark line 1 px
    static inline const QColor kOuter = QColor(255, 200, 0);
    static inline const QColor kInner = QColor(0, 0, 0);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FocusRing(QWidget *window);
    void follow(QWidget *focused);
    void place();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
};
