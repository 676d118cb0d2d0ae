// The keyboard: access keys on the menus, F10 and Alt for the menu bar, the
// focus frame, and the focus the window takes when it first shows.

#include "ui/window/Unit1.h"

#include "ui/controls/focusring.h"
#include "ui/controls/menumnemonics.h"
#include "ui/controls/pagecontrol.h"

#include <QAction>
#include <QMenuBar>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>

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
    connect(amenukey, &QAction::triggered, this, [this] {
        for (QAction *item : TntMainMenu1->actions()) {
            if (item->isVisible() && !item->isSeparator()) {
                TntMainMenu1->setActiveAction(item);
                return;
            }
        }
    });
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
