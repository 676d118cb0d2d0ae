#pragma once

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

class QStyle;

// The program's look (Fusion) with its standard icons kept once made. The
// style decodes a fresh set of PNGs for every standard icon asked for, and a
// file dialog asks for thirteen while it is built: with them kept, the
// second dialog builds in a quarter of the time, and a warm-up can make them
// ahead, a few at a time (DialogWarmup). Icons are kept only for the thread
// the style lives in.
class AppStyle : public QProxyStyle
{
public:
    explicit AppStyle(QStyle *base);

    // Access keys are underlined at all times (the window opens its menus
    // on a tap of Alt itself).
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

private:
    mutable QHash<int, QIcon> m_icons;
};

// The style the program runs with.
QStyle *NewAppStyle();
