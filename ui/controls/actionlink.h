#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QAction;

// Binds a push button or a menu item to an action: activating the client
// triggers the action, and the action passes on each change of its caption
// and of its enabled state. Only what changed is passed on, so a client may
// carry a caption of its own until the action's caption changes again.
// A menu item also shows the action's shortcut, unless it sits on the
// menu bar itself.
class ActionLink : public QObject
{
    Q_OBJECT

public:
    static ActionLink *bind(QAbstractButton *button, QAction *action);
    static ActionLink *bind(QAction *menuItem, QAction *action, bool showShortcut = true);

private:
    ActionLink(QObject *client, QAction *action);
    void pushAll();
    void actionChanged();
    void setClientText(const QString &text);
    void setClientEnabled(bool enabled);

    QPointer<QAbstractButton> m_button;
    QPointer<QAction> m_item;
    QPointer<QAction> m_action;
    QString m_lastText;
    bool m_lastEnabled = true;
    bool m_showShortcut = true;
};
