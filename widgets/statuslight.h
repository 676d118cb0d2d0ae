/*
 * Holds a lamp's state and its two colours, with the drawing data derived from them kept in
 * mutable members so that const code can rebuild it on demand.
 */
#pragma once

#include <QBrush>
#include <QColor>
#include <QRectF>
#include <QWidget>

// A small round lamp: litColor() when lit, unlitColor() (black) when not.
class StatusLight : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool lit READ isLit WRITE setLit)
    Q_PROPERTY(QColor litColor READ litColor WRITE setLitColor)
    Q_PROPERTY(QColor unlitColor READ unlitColor WRITE setUnlitColor)

public:
    explicit StatusLight(QWidget *parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    QColor litColor() const { return m_litColor; }
    void setLitColor(const QColor &color);
    QColor unlitColor() const { return m_unlitColor; }
    void setUnlitColor(const QColor &color);

    // The colour the lamp shows now.
    QColor currentColor() const { return m_lit ? m_litColor : m_unlitColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ensureLayout() const;
    // Needed after a colour change, since the size check alone would keep brushes of the old
    // colour.
    void invalidateLayout();

    bool m_lit = false;
    QColor m_litColor = QColor(0, 255, 0);
    QColor m_unlitColor = Qt::black;

    // Size the lamp and brushes were built for; it starts invalid, so the first ensureLayout()
    // builds them.
    mutable QSize m_layoutSize;
    mutable QRectF m_lamp;
    mutable QBrush m_litBrush;
    mutable QBrush m_unlitBrush;
};
