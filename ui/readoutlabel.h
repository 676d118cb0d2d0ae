#pragma once

#include <QLabel>

// A large read-out: centred text on a transparent background, drawn in the
// label's font while it fits and scaled down just enough when a long value
// or a wide language would not fit, so it is never clipped.
class ReadoutLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ReadoutLabel(const QString &text, QWidget *parent = nullptr);

    QColor fontColor() const;
    void setFontColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
