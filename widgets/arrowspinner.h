#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

class QTimer;

// Two arrow buttons side by side (horizontal) or stacked (vertical).
// Vertical: the top arrow raises upClicked(), the bottom one downClicked().
// Horizontal: the right arrow raises upClicked(), the left one downClicked().
// Pressing an arrow emits at once, then repeats while it is held; with focus,
// the arrow keys pointing the same way act as the buttons.
class ArrowSpinner : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(QColor faceColor READ faceColor WRITE setFaceColor)
    Q_PROPERTY(QColor arrowColor READ arrowColor WRITE setArrowColor)
    Q_PROPERTY(int repeatDelay READ repeatDelay WRITE setRepeatDelay)
    Q_PROPERTY(int repeatInterval READ repeatInterval WRITE setRepeatInterval)

public:
    explicit ArrowSpinner(Qt::Orientation orientation, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation);

    void setColors(const QColor &face, const QColor &arrow);
    QColor faceColor() const { return m_face; }
    QColor arrowColor() const { return m_arrow; }
    void setFaceColor(const QColor &color) { setColors(color, m_arrow); }
    void setArrowColor(const QColor &color) { setColors(m_face, color); }

    // Auto-repeat timing in ms: first repeat after repeatDelay(), then every repeatInterval().
    int repeatDelay() const { return m_repeatDelay; }
    void setRepeatDelay(int ms);
    int repeatInterval() const { return m_repeatInterval; }
    void setRepeatInterval(int ms);

    // The button areas that raise upClicked() and downClicked().
    QRect upArrowRect() const;
    QRect downArrowRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void upClicked();
    void downClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Button { None, Up, Down };

    void ensureLayout() const;
    void relayout() const;
    Button buttonAt(const QPoint &pos) const;
    void fire(Button button);
    void repeat();
    void release();
    void drawButton(QPainter &p, const QRect &r, Button button) const;

    Qt::Orientation m_orientation;
    QColor m_face = QColor(40, 40, 40);
    QColor m_arrow = QColor(0, 255, 0);
    int m_repeatDelay = 400;
    int m_repeatInterval = 100;

    Button m_pressed = Button::None;
    bool m_pressedUnderMouse = false;
    QTimer *m_repeatTimer = nullptr;

    mutable QSize m_layoutSize;
    mutable QRect m_upRect;
    mutable QRect m_downRect;
    mutable QPolygon m_upArrow;
    mutable QPolygon m_downArrow;
};
