#pragma once

// What the files of the window's pages share: the design's palette, the
// small constructors the page builders use, and how a reported setting is
// shown without being sent back. Only for ui/window's own sources.

#include "ui/controls/valuelabel.h"

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QSignalBlocker>
#include <QString>

namespace Unit1Pages {

// Colours of the design's palette.
inline const QColor kLime(0, 255, 0);
inline const QColor kRed(255, 0, 0);
inline const QColor kGreen(0, 128, 0);
inline const QColor kNavy(0, 0, 128);
inline const QColor kMaroon(128, 0, 0);
inline const QColor kOlive(128, 128, 0);
inline const QColor kYellow(255, 255, 0);
inline const QColor kAqua(0, 255, 255);
inline const QColor kSkyBlue(166, 202, 240);
inline const QColor kUnlitLamp(0, 62, 0);
inline const QColor kTankPanel(0, 64, 128);

// The window's text size; larger texts are given relative to it.
inline constexpr int kFontPixels = 13;

template <typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

inline QGroupBox *groupBox(const char *name, const QString &title)
{
    return named(new QGroupBox(title), name);
}

inline QLabel *label(const char *name, const QString &text, bool bold = false)
{
    auto *l = named(new QLabel(text), name);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

inline QCheckBox *checkBox(const char *name, const QString &text)
{
    return named(new QCheckBox(text), name);
}

inline void setFaceColors(QWidget *w, const QColor &face, const QColor &text)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, face);
    if (qobject_cast<QCheckBox *>(w))
        pal.setColor(QPalette::Button, face); // check boxes fill with this role
    pal.setColor(QPalette::Active, QPalette::WindowText, text);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, text);
    w->setPalette(pal);
}

// A label that shows a live value: as wide as its longest expected text,
// whatever it shows now, and opaque. A changing width would relayout the
// window, and a see-through label would make its parents repaint beneath
// it, on every one of the 40 updates a second.
inline void reserveWidth(QLabel *l, const QString &sample)
{
    // Fixed in both directions: only then does a new text not invalidate
    // the layouts above it.
    l->setFixedSize(l->fontMetrics().horizontalAdvance(sample) + 4, l->sizeHint().height());
    if (auto *value = dynamic_cast<ValueLabel *>(l))
        value->setOpaque();
    else
        l->setAutoFillBackground(true);
}

// Sets a label's text only when it differs: an unchanged text costs
// nothing, not even a relayout.
template <typename Label>
void setTextIfChanged(Label *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

// A setting the ECU reported, shown on its box; the box's signals are
// blocked so that showing it never sends it back.
inline void showChecked(QCheckBox *box, bool checked)
{
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

} // namespace Unit1Pages
