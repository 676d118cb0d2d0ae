#pragma once

#include <QColor>
#include <QLabel>

// A plain panel: a face colour, an optional centred caption and a bevel.
// Stands for the window's coloured panels (lamps, cylinder numbers, the
// lambda indicator) and for frames that hold other controls.
class Panel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor fontColor READ fontColor WRITE setFontColor)

public:
    enum class Bevel { None, Raised, Lowered };

    explicit Panel(QWidget *parent = nullptr);
    Panel(const QString &caption, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor fontColor() const;
    void setFontColor(const QColor &color);
    void setBevel(Bevel bevel);

private:
    QColor m_color;
};
