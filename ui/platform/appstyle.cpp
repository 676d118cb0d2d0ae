#include "ui/platform/appstyle.h"

#include <QGuiApplication>
#include <QStyleFactory>
#include <QThread>

AppStyle::AppStyle(QStyle *base)
    : QProxyStyle(base)
{
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // With an option the icon may follow it (its direction, its state):
    // made each time, as the style makes it.
    // A file dialog's folder model asks for file and folder icons from its
    // own thread: made there each time, the kept ones belong to this thread.
    if (option || QThread::currentThread() != thread())
        return QProxyStyle::standardIcon(icon, option, widget);
    // Without one, arrows follow the application's direction, which a switch
    // to Arabic or Farsi changes: one entry per direction.
    const int key = int(icon) * 2 + (QGuiApplication::isRightToLeft() ? 1 : 0);
    const auto kept = m_icons.constFind(key);
    if (kept != m_icons.cend())
        return *kept;
    const QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    m_icons.insert(key, made);
    return made;
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_UnderlineShortcut)
        return 1;
    // Qt's own Alt handling of the menu bar: the window has its own, the
    // same on every platform (Qt's depends on the desktop on X11).
    if (hint == SH_MenuBar_AltKeyNavigation)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QStyle *NewAppStyle()
{
    return new AppStyle(QStyleFactory::create(QStringLiteral("Fusion")));
}
