#pragma once

#include <QHash>
#include <QLabel>
#include <QStaticText>

// A QLabel for a live value on the instrument strip, 40 new texts a second.
// A plain QLabel lays out and shapes its text on every paint; values repeat
// (an idling engine shows a handful of speeds), so this one keeps the laid
// out text of recent values and only draws it. Plain text, one line.
class ValueLabel : public QLabel
{
public:
    explicit ValueLabel(const QString &text, QWidget *parent = nullptr);

    // Paints its own background (the palette's window colour), so it can
    // stand for an opaque label.
    void setOpaque();

    int cachedTexts() const { return int(m_laidOut.size()); }
    static constexpr int kMaxCachedTexts = 64;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QHash<QString, QStaticText> m_laidOut;
};
