// The keyboard: access keys on the menus, F10 and Alt for the menu bar, the
// focus frame, and the focus the window takes when it first shows.

#include "ui/window/Unit1.h"

#include "ui/controls/focusring.h"
#include "ui/controls/menumnemonics.h"
#include "ui/controls/pagecontrol.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>

#include <functional>
#include <utility>

namespace {

// A tap of Alt (pressed and let go with nothing in between) opens the menu
// bar's first menu, as F10 does. Qt leaves that to the desktop on X11, where
// a bare session has none to do it.
class AltTap : public QObject
{
public:
    AltTap(QWidget *window, std::function<void()> open) : QObject(window), m_window(window), m_open(std::move(open))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Each key event reaches the window's QWindow first, then the
            // focus widget and its parents: the widgets' copies count.
            if (key->isAutoRepeat() || !mine(watched))
                break;
            m_armed = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            break;
        }
        case QEvent::ShortcutOverride: // Alt+letter may end as a shortcut, never as a key press
            if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Alt)
                m_armed = false;
            break;
        case QEvent::KeyRelease: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->isAutoRepeat() || !mine(watched))
                break;
            if (key->key() != Qt::Key_Alt) {
                m_armed = false;
                break;
            }
            if (std::exchange(m_armed, false) && !QApplication::activePopupWidget()
                && !QApplication::activeModalWidget())
                m_open();
            break;
        }
        case QEvent::MouseButtonPress:
            m_armed = false;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool mine(QObject *watched) const
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && widget->window() == m_window;
    }

    QWidget *m_window;
    std::function<void()> m_open;
    bool m_armed = false;
};

} // namespace

void TForm1::buildKeyboard()
{
    MenuMnemonics::install(TntMainMenu1);
    focusRing = FocusRing::install(this);

    // F10 opens the menu bar's first menu, as on the fitters' other
    // programs; the arrows go on from there.
    amenukey = new QAction(this);
    amenukey->setObjectName(QStringLiteral("amenukey"));
    amenukey->setShortcut(QKeySequence(Qt::Key_F10));
    amenukey->setShortcutContext(Qt::WindowShortcut);
    addAction(amenukey);
    auto openFirstMenu = [this] {
        for (QAction *item : TntMainMenu1->actions()) {
            if (item->isVisible() && !item->isSeparator()) {
                TntMainMenu1->setActiveAction(item);
                return;
            }
        }
    };
    connect(amenukey, &QAction::triggered, this, openFirstMenu);
    new AltTap(this, openFirstMenu);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous() || property("_shownOnce").toBool())
        return;
    setProperty("_shownOnce", true);
    // Without a click on it, a window shown on a bare X server (no window
    // manager, as in the workshop's kiosk set-up) gets no keys: the first F1
    // would go nowhere. Asked once the window is mapped.
    QTimer::singleShot(0, this, [this] {
        if (m_closeState != CloseState::Running)
            return;
        activateWindow();
        if (!focusWidget())
            tab1->tabBar()->setFocus(Qt::ActiveWindowFocusReason);
    });
}
